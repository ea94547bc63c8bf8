"""Mapper: a graph of overlapping clusters that shows the shape of a point cloud."""

import numpy as np

import ostrand


def run() -> None:
    # Two noisy arcs that do not touch, filtered by their x coordinate.
    rng = np.random.default_rng(7)
    t = np.linspace(0.0, np.pi, 40)
    upper = np.c_[np.cos(t), np.sin(t) + 0.5]
    lower = np.c_[np.cos(t) + 3.0, -np.sin(t) - 0.5]
    points = (np.vstack([upper, lower]) + rng.normal(scale=0.02, size=(80, 2))).astype(np.float32)

    config = ostrand.MapperConfigMapperAlgorithmF()
    config.cover_resolution = 8
    config.cover_overlap = 0.3
    result = ostrand.MapperAlgorithmF(config).compute(points, len(points), 2)
    graph = result.graph
    print(f"MapperAlgorithmF: resolution={config.cover_resolution} overlap={config.cover_overlap:.2f} "
          f"on {len(points)} points")
    print(f"  {len(result.cover_sets)} cover sets, sizes {[len(s) for s in result.cover_sets]}")
    print(f"  graph: {graph.n_nodes()} one-point nodes, {graph.n_edges()} edges; metadata {result.metadata}")
    components = ostrand.connected_components(graph)
    # Without a clusterer every member of a cover set is a node of its own, so
    # each component gathers the copies of one point across overlapping sets.
    single = all(len({p for i in c for p in graph.nodes[i].point_indices}) == 1 for c in components)
    sizes = np.bincount([len(c) for c in components])
    print(f"  {len(components)} components, each one point's copies: {single}; "
          f"components by node count: {dict((k, int(v)) for k, v in enumerate(sizes) if v)}")

    # The graph refers into the result: edits show up there; copies do not.
    node = graph.nodes[0]
    node.id = 1000
    print(f"  node 0 renamed through its element object: id now {result.graph.nodes[0].id}")
    graph.edges = []
    print(f"  edges cleared: {len(ostrand.connected_components(graph))} components until build_adjacency(), "
          "then ", end="")
    graph.build_adjacency()
    print(f"{len(ostrand.connected_components(graph))}")
    try:
        config.cover_overlap = float("nan")
        ostrand.MapperAlgorithmF(config).compute(points, len(points), 2)
    except ValueError as error:
        print(f"  NaN overlap -> ValueError: {error}")


if __name__ == "__main__":
    run()
