"""Every array argument of both modules, each as a call to evaluate with the
argument under test as B, of N rows of 3 values, and small valid arrays beside
it: sF (float32) and sD (float64), of 2 rows."""

ARRAY_CALLS = ["ostrand.pairwise_distances(B, N, 3)", "ostrand.knn(B, N, 3)"]
for v in "FD":
    ARRAY_CALLS += [f"ostrand.DistanceMatrixComputer{v}().compute(B, N, 3)",
                    f"ostrand.DistanceMatrixComputer{v}().compute_pairwise(B, N, s{v}, 2, 3)",
                    f"ostrand.DistanceMatrixComputer{v}().compute_pairwise(s{v}, 2, B, N, 3)",
                    f"ostrand.KNNComputer{v}().compute(B, N, 3)",
                    f"ostrand.KNNComputer{v}().compute_query(B, N, s{v}, 2, 3)",
                    f"ostrand.KNNComputer{v}().compute_query(s{v}, 2, B, N, 3)",
                    f"ostrand.MapperAlgorithm{v}().compute(B, N, 3)",
                    f"ostrand.DiagramConv1D{v}().forward(B, s{v}, 1, N)",
                    f"ostrand.DiagramConv1D{v}().forward(s{v}, B, 1, 2)"]
ARRAY_CALLS += [f"pv.compute_persistence{suffix}(B)" for suffix in ("", "_ph4", "_ph5", "_ph6", "_cohomology")]
ARRAY_CALLS += [f"pv.PH5PH6Engine().{method}(B, 1)" for method in (
    "compute_persistence_cohomology", "compute_persistence_compressed_witness", "compute_persistence_block_sparse",
    "compute_persistence_hybrid", "validate_deterministic_result")]
ARRAY_CALLS += ["pv.PH5PH6Engine().run_stability_test(B, 1, 2)"]
