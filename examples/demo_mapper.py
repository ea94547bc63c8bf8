"""Mapper: a graph of overlapping clusters that shows the shape of a point cloud."""

import numpy as np

import ostrand
import pictures
from demo_rips import noisy_circle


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
    clustered_cover()


def single_linkage(points: np.ndarray, members: np.ndarray, eps: float) -> list[np.ndarray]:
    """The members split into groups chained by steps of at most eps."""
    rows = points[members]
    near = ostrand.DistanceMatrixComputerD().compute(rows, len(rows), rows.shape[1]) <= eps
    label = np.full(len(members), -1)
    for seed in range(len(members)):
        if label[seed] >= 0:
            continue
        label[seed] = seed
        todo = [seed]
        while todo:
            fresh = np.flatnonzero(near[todo.pop()] & (label < 0))
            label[fresh] = seed
            todo.extend(fresh)
    return [members[label == k] for k in np.unique(label)]


def clustered_cover() -> None:
    # The module leaves clustering to the caller: each cover set is split here
    # into clusters, which become the nodes; clusters that share points are joined.
    points = noisy_circle()
    config = ostrand.MapperConfigMapperAlgorithmD()
    config.cover_resolution = 8
    config.cover_overlap = 0.4
    result = ostrand.MapperAlgorithmD(config).compute(points, len(points), 2)
    nodes = [c for members in result.cover_sets for c in single_linkage(points, np.asarray(members), 0.3)]
    edges = [(i, j) for i in range(len(nodes)) for j in range(i + 1, len(nodes))
             if np.intersect1d(nodes[i], nodes[j]).size]
    print(f"  the noisy circle, its {len(result.cover_sets)} cover sets (filter: x) clustered by single "
          f"linkage at 0.3: {len(nodes)} nodes, {len(edges)} edges")
    draw(points, nodes, edges)


def draw(points: np.ndarray, nodes: list[np.ndarray], edges: list[tuple[int, int]]) -> None:
    plt = pictures.pyplot()
    if plt is None:
        return
    centres = np.array([points[n].mean(axis=0) for n in nodes])
    fig, ax = plt.subplots(figsize=(5.5, 5.5))
    ax.scatter(points[:, 0], points[:, 1], s=6, color="0.75", label="points", zorder=1)
    for i, j in edges:
        ax.plot(*centres[[i, j]].T, color="tab:green", linewidth=2, zorder=2)
    ax.scatter(centres[:, 0], centres[:, 1], s=[12 * len(n) for n in nodes], color="tab:green",
               edgecolor="black", label="nodes (area: members)", zorder=3)
    ax.set(title="Mapper graph of a noisy circle\n(cover of MapperAlgorithmD on x, clusters by single linkage)",
           xlabel="x (the filter)", ylabel="y")
    ax.set_aspect("equal")
    ax.legend(loc="center")
    pictures.save(fig, "mapper_graph.png")
    plt.close(fig)


if __name__ == "__main__":
    run()
