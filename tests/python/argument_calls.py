"""Every argument of both modules whose conversion runs the caller's own code,
each as a statement to execute with the argument under test as B and small
valid values beside it: sF (float32) and sD (float64), arrays of 2 rows of 3
values, and MF and MD, a Mapper result of each variant."""

import re

# Every call with valid arguments, each converted one by keyword: arrays as sF
# or sD, integers as digits.
CALLS = ["ostrand.pairwise_distances(points=sF, n_points=2, dim=3)",
         "ostrand.knn(points=sF, n_points=2, dim=3, k=1)"]
for v in "FD":
    CALLS += [f"ostrand.DistanceMatrixComputer{v}().compute(points=s{v}, n_points=2, dim=3)",
              f"ostrand.DistanceMatrixComputer{v}().compute_pairwise(set_a=s{v}, n_a=2, set_b=s{v}, n_b=2, dim=3)",
              f"ostrand.KNNComputer{v}().compute(points=s{v}, n_points=2, dim=3)",
              f"ostrand.KNNComputer{v}().compute_query(reference=s{v}, n_ref=2, queries=s{v}, n_query=2, dim=3)",
              f"ostrand.MapperAlgorithm{v}().compute(point_cloud=s{v}, n_points=2, dim=3)",
              f"ostrand.DiagramConv1D{v}().forward(diagram=s{v}, features=s{v}, batch_size=1, n_pairs=2)"]
CALLS += [f"pv.compute_persistence{suffix}(points=sD)" for suffix in ("", "_ph4", "_ph5", "_ph6", "_cohomology")]
CALLS += [f"pv.PH5PH6Engine().{method}(points=sD, max_dimension=1)" for method in (
    "compute_persistence_cohomology", "compute_persistence_compressed_witness", "compute_persistence_block_sparse",
    "compute_persistence_hybrid", "validate_deterministic_result")]
CALLS += ["pv.PH5PH6Engine().run_stability_test(points=sD, max_dimension=1, num_runs=2)"]


def _with_b(pattern):
    """Each call once per argument whose value matches pattern, with B in its place."""
    return [call[:m.start(1)] + "B" + call[m.end(1):] for call in CALLS for m in re.finditer(pattern, call)]


ARRAY_CALLS = _with_b(r"=(s[FD])\b")
INTEGER_CALLS = _with_b(r"=(\d+)\b") + ["pv.determinism_seed(B)"]
ENUMS = ["pv.PersistenceMode", "pv.PersistenceBackend"] + [
    f"ostrand.{prefix}{v}" for v in "FD" for prefix in (
        "DistanceMetricDistanceMatrixComputer", "KNNAlgorithmKNNComputer", "KNNMetricKNNComputer")]
INTEGER_CALLS += [f"{enum}(value=B)" for enum in ENUMS]
INTEGER_CALLS += [f"{enum}.__new__({enum}).__setstate__(B)" for enum in ENUMS]

# Every property setter whose value converts through the caller's code:
# owner -> {property: (value with B in it, the method of B that converting it calls)}.
INDEX, FLOAT, FLAG = "__index__", "__float__", "__bool__"
SETTERS = {"pv.PersistenceOptions()": {"max_dim": ("B", INDEX), "max_radius": ("B", FLOAT),
                                       "threads": ("B", INDEX), "error_tolerance": ("B", FLOAT)},
           "pv.PH5PH6Config()": {"numerical_tolerance": ("B", FLOAT), "max_iterations": ("B", INDEX),
                                 "validate_results": ("B", FLAG), "require_bitwise_reproducibility": ("B", FLAG),
                                 "enable_checksum_validation": ("B", FLAG)}}
for v in "FD":
    SETTERS.update({
        f"ostrand.DistanceConfigDistanceMatrixComputer{v}()": {
            "use_simd": ("B", FLAG), "use_openmp": ("B", FLAG), "block_size": ("B", INDEX)},
        f"ostrand.KNNConfigKNNComputer{v}()": {"k": ("B", INDEX), "use_openmp": ("B", FLAG)},
        f"ostrand.MapperConfigMapperAlgorithm{v}()": {
            "cover_resolution": ("B", INDEX), "cover_overlap": ("B", FLOAT), "return_graph": ("B", FLAG),
            "compute_meta": ("B", FLAG)},
        f"ostrand.DiagramConvConfigDiagramConv1D{v}()": {
            "in_channels": ("B", INDEX), "out_channels": ("B", INDEX), "kernel_size": ("B", INDEX),
            "stride": ("B", INDEX), "use_persistence_weighting": ("B", FLAG)},
        f"M{v}.graph.nodes[0]": {"id": ("B", INDEX), "point_indices": ("[0, B]", INDEX),
                                 "centroid": ("[0.5, B]", FLOAT)},
        f"M{v}.graph.edges[0]": {"source": ("B", INDEX), "target": ("B", INDEX), "weight": ("B", FLOAT),
                                 "overlap_size": ("B", INDEX)},
        f"M{v}": {"filter_values": ("[0.5, B]", FLOAT), "cover_sets": ("[[0], [1, B]]", INDEX),
                  "metadata": ("{'a': 1.0, 'b': B}", FLOAT)}})
SETTER_CALLS = {f"{owner}.{name} = {value}": hook
                for owner, setters in SETTERS.items() for name, (value, hook) in setters.items()}

# The event stream of update_persistence: the iterable itself, an item, a vertex id.
EVENTS = "pv.update_persistence(B)"
EVENT_ITEM = "pv.update_persistence([('add', [0]), B])"
VERTEX_IDS = ["pv.update_persistence([('add', [0]), ('add', [1, B])])",
              "pv.update_persistence([('add', [0]), ('add', (1, B))])"]
