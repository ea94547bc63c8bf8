import gc
import math
import time
from collections import deque

import numpy as np
import pytest

import ostrand

PREFIXES = ("MapperNode", "MapperEdge", "MapperGraph", "MapperResult", "MapperConfig")


def family(dtype):
    main = "MapperAlgorithmF" if dtype == np.float32 else "MapperAlgorithmD"
    ns = {p: getattr(ostrand, p + main) for p in PREFIXES}
    ns["Algorithm"] = getattr(ostrand, main)
    return ns


def mapper(dtype, resolution=10, overlap=0.25, compute_meta=True):
    f = family(dtype)
    config = f["MapperConfig"]()
    config.cover_resolution = resolution
    config.cover_overlap = overlap
    config.compute_meta = compute_meta
    return f["Algorithm"](config)


def line(dtype, values):
    return np.asarray(values, dtype=dtype)


# A plain reference of the construction with default hooks, computed with
# NumPy scalars of the element type so every rounding matches.
def reference(points, resolution, overlap):
    T = points.dtype.type
    n = points.shape[0]
    values = points[:, 0]
    r = max(resolution, 1)
    ov = min(max(T(overlap), T(0)), T(0.95))
    lo, hi = values.min(), values.max()
    span = hi - lo
    if span < (T(1e-6) if T is np.float32 else T(1e-10)):
        sets = [list(range(n))]
    else:
        width = span / T(r)
        ow = width * ov
        sets = []
        for i in range(r):
            start = (T(i) * width + lo) - ow
            end = (T(i + 1) * width + lo) + ow
            members = [k for k in range(n) if start <= values[k] <= end]
            if members:
                sets.append(members)
    nodes = [p for s in sets for p in s]  # one node per member
    edges = [(i, l) for i in range(len(nodes)) for l in range(i + 1, len(nodes)) if nodes[i] == nodes[l]]
    adjacency = [[] for _ in nodes]
    for s, t in edges:
        adjacency[s].append(t)
        adjacency[t].append(s)
    seen, components = set(), []
    for i in range(len(nodes)):
        if i in seen:
            continue
        seen.add(i)
        queue, comp = deque([i]), []
        while queue:
            u = queue.popleft()
            comp.append(u)
            for v in adjacency[u]:
                if v not in seen:
                    seen.add(v)
                    queue.append(v)
        components.append(comp)
    return values, sets, nodes, edges, components


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("resolution,overlap", [(1, 0.25), (4, 0.0), (7, 0.3), (12, 0.9), (3, 2.0)])
def test_graph_matches_reference(rng, dtype, resolution, overlap):
    points = rng.normal(size=(60, 3)).astype(dtype)
    points[:5, 0] = np.round(points[:5, 0], 1)  # a few values on common grid lines
    result = mapper(dtype, resolution, overlap).compute(points, 60, 3)
    values, sets, nodes, edges, components = reference(points, resolution, overlap)

    assert result.filter_values == values.tolist()
    assert result.cover_sets == sets
    graph = result.graph
    assert [n.point_indices for n in graph.nodes] == [[p] for p in nodes]
    assert [n.id for n in graph.nodes] == list(range(len(nodes)))
    assert [n.centroid for n in graph.nodes] == [points[p].tolist() for p in nodes]
    assert [(e.source, e.target, e.weight, e.overlap_size) for e in graph.edges] == [(s, t, 1.0, 1) for s, t in edges]
    assert ostrand.connected_components(graph) == components
    assert graph.n_nodes() == len(graph.nodes) == result.metadata["n_nodes"]
    assert graph.n_edges() == len(graph.edges) == result.metadata["n_edges"]
    assert result.metadata == {"n_points": 60.0, "n_nodes": float(len(nodes)), "n_edges": float(len(edges))}


# Each point's intervals are searched for, not scanned: the largest resolution
# on a few points answers at once, with every set well formed.
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_largest_resolution_is_fast(dtype):
    points = np.c_[np.arange(20.0), np.arange(20.0) % 7].astype(dtype)
    start = time.perf_counter()
    result = mapper(dtype, 2**31 - 1).compute(points, 20, 2)
    assert time.perf_counter() - start < 0.5
    sets = result.cover_sets
    assert sets and all(s and s == sorted(set(s)) and s[-1] < 20 for s in sets)
    assert set().union(*map(set, sets)) == set(range(20))


def test_names_are_joined_from_prefixes():
    for suffix in ("F", "D"):
        for prefix in PREFIXES:
            cls = getattr(ostrand, prefix + "MapperAlgorithm" + suffix)
            assert cls.__name__ == prefix + "MapperAlgorithm" + suffix
            assert cls.__doc__ is None
    for name in ("MapperGraph", "MapperNode", "MapperEdge", "MapperResult"):
        with pytest.raises(TypeError):
            getattr(ostrand, name + "MapperAlgorithmF")()
    assert ostrand.MapperAlgorithmF.compute.__doc__.strip().endswith("Run mapper algorithm on point cloud")
    doc = ostrand.connected_components.__doc__
    assert doc.index("MapperGraphMapperAlgorithmF") < doc.index("MapperGraphMapperAlgorithmD")
    assert "Find connected components of mapper graph" in doc


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_configuration_defaults_and_conversions(dtype):
    config = family(dtype)["MapperConfig"]()
    assert (config.cover_resolution, config.cover_overlap, config.return_graph, config.compute_meta) == (
        10, 0.25, True, True)
    config.cover_overlap = 0.1
    assert config.cover_overlap == float(dtype(0.1))
    config.cover_overlap = 1  # an int is taken for a float field
    assert config.cover_overlap == 1.0
    config.cover_resolution = np.int64(-3)
    assert config.cover_resolution == -3
    for bad in (2**31, -(2**31) - 1, 2.0, np.float32(2), "3", None):
        with pytest.raises(TypeError):
            config.cover_resolution = bad
    assert config.cover_resolution == -3
    config.cover_overlap = math.nan  # accepted here, refused by compute
    with pytest.raises(ValueError, match="^cover overlap must be finite$"):
        family(dtype)["Algorithm"](config).compute(line(dtype, [0, 1]), 2, 1)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_compute_argument_checks_in_order(dtype):
    alg = mapper(dtype)
    x = line(dtype, [[0, 1], [2, 3]])
    cases = [
        ((x, 0, 0), ValueError, "point_cloud row count must be positive"),
        ((x, 2, 0), ValueError, "point_cloud dimension must be positive"),
        ((x, 2**63, 2), ValueError, "point_cloud shape overflows size_t"),
        ((x, 1, 2), ValueError, "point_cloud size must equal rows \\* dim"),
        ((x, 4, 1), ValueError, "point_cloud shape must match rows and dim"),
        ((x.reshape(1, 2, 2), 2, 2), ValueError, "point_cloud must be a rank-1 flat or rank-2 array"),
        ((line(dtype, [0, math.inf]), 2, 1), ValueError, "point_cloud must contain only finite values"),
    ]
    for args, exc, message in cases:
        with pytest.raises(exc, match="^" + message + "$"):
            alg.compute(*args)
    # Counts are converted before the array is looked at.
    for n_points in (-1, 2.0, np.float32(2), None):
        with pytest.raises(TypeError):
            alg.compute(line(dtype, [math.nan]), n_points, 1)
    with pytest.raises(TypeError):
        alg.compute(object(), 1, 1)
    assert alg.compute(point_cloud=[0.0, 1.0], n_points=1, dim=2).metadata["n_points"] == 1.0


def test_cover_overflow_is_overflow_error():
    with pytest.raises(OverflowError, match="^cover range overflowed$"):
        mapper(np.float32).compute(line(np.float32, [-3e38, 3e38]), 2, 1)
    # The same values in double are harmless; float64 input to F is rounded first.
    assert mapper(np.float64, 2).compute(line(np.float64, [-3e38, 3e38]), 2, 1).cover_sets == [[0], [1]]
    with pytest.raises(ValueError, match="^point_cloud must contain only finite values$"), np.errstate(over="ignore"):
        mapper(np.float32).compute(line(np.float64, [0, 1e300]), 2, 1)


def test_range_threshold_per_element_type():
    assert mapper(np.float32, 2, 0.0).compute(line(np.float32, [0, 5e-7]), 2, 1).cover_sets == [[0, 1]]
    assert mapper(np.float64, 2, 0.0).compute(line(np.float64, [0, 5e-7]), 2, 1).cover_sets == [[0], [1]]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_flags_and_copied_configuration(dtype):
    f = family(dtype)
    config = f["MapperConfig"]()
    config.cover_resolution = 2
    alg = f["Algorithm"](config)
    config.cover_resolution = 1  # the algorithm holds its own copy
    config.return_graph = False
    x = line(dtype, [0, 1, 2, 3, 4])
    assert alg.compute(x, 5, 1).cover_sets == [[0, 1, 2], [2, 3, 4]]
    result = f["Algorithm"](config).compute(x, 5, 1)
    assert result.graph.n_nodes() == 5  # return_graph is not consulted
    config.compute_meta = False
    result = f["Algorithm"](config=config).compute(x, 5, 1)
    assert result.metadata == {} and result.graph.n_nodes() == 5
    nodes = reference(x.reshape(5, 1), 10, 0.25)[2]  # default configuration
    assert f["Algorithm"]().compute(x, 5, 1).metadata["n_nodes"] == len(nodes)
    other = family(np.float64 if dtype == np.float32 else np.float32)
    for bad in (other["MapperConfig"](), None, 3):
        with pytest.raises(TypeError):
            f["Algorithm"](bad)


def sample_result(dtype):
    return mapper(dtype, 2).compute(line(dtype, [0, 1, 2, 3, 4]), 5, 1)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_number_fields_are_copies(dtype):
    result = sample_result(dtype)
    values = result.filter_values
    values.append(9.0)
    sets = result.cover_sets
    sets[0].append(7)
    meta = result.metadata
    meta["extra"] = 1.0
    assert result.filter_values == [0, 1, 2, 3, 4]
    assert result.cover_sets == [[0, 1, 2], [2, 3, 4]]
    assert "extra" not in result.metadata
    node = result.graph.nodes[0]
    node.point_indices.append(5)
    assert node.point_indices == [0]
    # Setters copy the assigned value in.
    result.filter_values = (0.5, 1)
    result.cover_sets = [(4, 3)]
    result.metadata = {"n_points": 2}
    node.point_indices = np.array([3, 1], dtype=np.uint64)
    node.centroid = [0.1]
    assert (result.filter_values, result.cover_sets, result.metadata) == ([0.5, 1.0], [[4, 3]], {"n_points": 2.0})
    assert (node.point_indices, node.centroid, node.size()) == ([3, 1], [float(dtype(0.1))], 2)
    for field, bad in (("id", -1), ("id", 2**64), ("id", 1.0), ("point_indices", [1.5]), ("point_indices", [-1])):
        with pytest.raises(TypeError):
            setattr(node, field, bad)
    assert (node.id, node.point_indices) == (0, [3, 1])
    with pytest.raises(TypeError):
        result.metadata = {1: 2.0}


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_graph_nodes_and_edges_refer_into_the_owner(dtype):
    result = sample_result(dtype)
    graph = result.graph
    nodes = graph.nodes
    nodes.append(nodes[0])
    assert graph.n_nodes() == 6
    nodes[1].id = 42
    graph.edges[0].weight = 0.5
    graph.edges[0].target = 4
    assert result.graph.nodes[1].id == 42
    assert (result.graph.edges[0].weight, result.graph.edges[0].target) == (0.5, 4)
    # The graph keeps the result alive, the elements keep the graph alive.
    node = graph.nodes[3]
    del result, graph, nodes
    gc.collect()
    assert node.point_indices == [2]
    node.id = 8
    assert node.id == 8


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_replaced_lists_leave_elements_detached(dtype):
    result = sample_result(dtype)
    graph = result.graph
    old_nodes, old_edges = graph.nodes, graph.edges
    graph.nodes = old_nodes[::-1][:3]  # elements are copied in
    graph.edges = []
    old_nodes[0].id = 100  # writes to the detached copy only
    old_edges[0].weight = 7.0
    assert [n.id for n in graph.nodes] == [5, 4, 3]
    assert graph.n_edges() == 0
    assert (old_nodes[0].id, old_nodes[5].point_indices, old_edges[0].weight) == (100, [4], 7.0)
    graph.nodes = graph.nodes  # read and assign the same list
    assert [n.id for n in graph.nodes] == [5, 4, 3]
    # Mismatched variants are refused and leave the list unchanged.
    other = sample_result(np.float64 if dtype == np.float32 else np.float32).graph
    with pytest.raises(TypeError):
        graph.nodes = [graph.nodes[0], other.nodes[0]]
    with pytest.raises(TypeError):
        graph.edges = [None]
    with pytest.raises(TypeError):
        result.graph = other
    assert [n.id for n in graph.nodes] == [5, 4, 3]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_assigning_a_graph_copies_it(dtype):
    f = family(dtype)
    first = sample_result(dtype)
    second = f["Algorithm"]().compute(line(dtype, [0, 0, 0]), 3, 1)
    graph = first.graph
    element = graph.nodes[2]
    first.graph = second.graph
    assert graph.n_nodes() == 3 and graph.n_edges() == 0  # same field, new content
    assert element.point_indices == [2]  # detached, still readable
    second.graph.nodes[0].id = 9
    assert graph.nodes[0].id == 0
    assert ostrand.connected_components(graph) == [[0], [1], [2]]  # adjacency came along
    first.graph = first.graph
    assert first.graph.n_nodes() == 3


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_components_follow_adjacency_until_rebuilt(dtype):
    graph = sample_result(dtype).graph
    assert ostrand.connected_components(graph) == [[0], [1], [2, 3], [4], [5]]
    graph.edges = []
    assert ostrand.connected_components(graph) == [[0], [1], [2, 3], [4], [5]]
    graph.build_adjacency()
    assert ostrand.connected_components(graph) == [[i] for i in range(6)]
    # With the node count changed, the current edges are followed.
    edges = sample_result(dtype).graph.edges
    graph.edges = edges
    graph.nodes = graph.nodes[:5]
    assert ostrand.connected_components(graph=graph) == [[0], [1], [2, 3], [4]]
    for bad in (sample_result(dtype), [], None):
        with pytest.raises(TypeError):
            ostrand.connected_components(bad)
