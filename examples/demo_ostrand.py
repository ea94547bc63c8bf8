"""Distance matrices and k-nearest neighbours of ostrand on a small cloud."""

import numpy as np

import ostrand


def run() -> None:
    # Six points in the plane: a unit square and two points beyond it.
    cloud = np.array([[0, 0], [1, 0], [0, 1], [1, 1], [3, 0], [3, 1]], dtype=np.float32)
    n, dim = cloud.shape
    np.set_printoptions(precision=3, suppress=True)

    print("points:")
    for i, p in enumerate(cloud):
        print(f"  {i}: {p}")

    print("\nEuclidean distance matrix (pairwise_distances):")
    print(ostrand.pairwise_distances(cloud, n, dim))

    config = ostrand.DistanceConfigDistanceMatrixComputerD()
    config.metric = ostrand.DistanceMetricDistanceMatrixComputerD.MANHATTAN
    manhattan = ostrand.DistanceMatrixComputerD(config).compute(cloud.astype(np.float64), n, dim)
    print("\nManhattan distances from point 0 (DistanceMatrixComputerD):")
    print(manhattan[0])

    distances, indices = ostrand.knn(cloud, n, dim, k=2)
    print("\n2 nearest neighbours of every point (knn; ties go to the smaller index):")
    for i in range(n):
        pairs = ", ".join(f"{j} at {d:.3f}" for j, d in zip(indices[i], distances[i]))
        print(f"  {i}: {pairs}")

    queries = np.array([[0.2, 0.1], [2.9, 0.6]], dtype=np.float32)
    result = ostrand.KNNComputerF().compute_query(cloud, n, queries, len(queries), dim)
    q_distances, q_indices = result.to_numpy()
    print(f"\nquery search (KNNComputerF.compute_query, effective k = {result.k}):")
    for q, (row_i, row_d) in enumerate(zip(q_indices, q_distances)):
        print(f"  query {queries[q]}: nearest {row_i[:3].tolist()} at {row_d[:3]}")


if __name__ == "__main__":
    run()
