import numpy as np
import pytest

import ostrand
import sequential_distances as oracle
from clouds import lattice

VARIANTS = {
    np.float32: (ostrand.KNNComputerF, ostrand.KNNConfigKNNComputerF, ostrand.KNNMetricKNNComputerF,
                 ostrand.KNNAlgorithmKNNComputerF, ostrand.KNNResultKNNComputerF),
    np.float64: (ostrand.KNNComputerD, ostrand.KNNConfigKNNComputerD, ostrand.KNNMetricKNNComputerD,
                 ostrand.KNNAlgorithmKNNComputerD, ostrand.KNNResultKNNComputerD),
}


def computer(dtype, k, metric=0, use_openmp=True):
    cls, config_cls, metric_cls, _, _ = VARIANTS[dtype]
    config = config_cls()
    config.k = k
    config.metric = metric_cls(metric)
    config.use_openmp = use_openmp
    return cls(config)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("metric", [0, 1, 2, 3])
@pytest.mark.parametrize("dim", [2, 19])
def test_neighbours_match_sorted_brute_force(rng, dtype, metric, dim):
    x, q = lattice(rng, 40, dim, dtype), lattice(rng, 11, dim, dtype)
    x[3] = 0
    c = computer(dtype, 6, metric)

    result = c.compute(x, 40, dim)
    assert (result.n_points, result.k) == (40, 6)
    d, i = result.to_numpy()
    want_d, want_i = oracle.nearest(oracle.neighbour(x, x, metric), 6, exclude_self=True)
    np.testing.assert_array_equal(i, want_i)
    np.testing.assert_array_equal(d, want_d)
    assert d.dtype == dtype and i.dtype == np.uint64

    result = c.compute_query(x, 40, q, 11, dim)
    assert (result.n_points, result.k) == (11, 6)
    d, i = result.to_numpy()
    want_d, want_i = oracle.nearest(oracle.neighbour(q, x, metric), 6, exclude_self=False)
    np.testing.assert_array_equal(i, want_i)
    np.testing.assert_array_equal(d, want_d)


def test_knn_function_matches_the_float_computer(rng):
    x = rng.normal(size=(30, 4))  # float64 in, converted to float32
    d, i = ostrand.knn(x, 30, 4)
    r = ostrand.KNNComputerF().compute(x.astype(np.float32), 30, 4)
    assert d.dtype == np.float32 and i.dtype == np.uint64 and d.shape == i.shape == (30, 5)
    np.testing.assert_array_equal(d, np.array(r.distances, np.float32).reshape(30, 5))
    np.testing.assert_array_equal(i, np.array(r.indices).reshape(30, 5))
    assert d.flags.owndata and i.flags.owndata


@pytest.mark.parametrize("n, k, effective", [(6, 0, 0), (6, 6, 5), (6, 100, 5), (1, 5, 0), (6, 2, 2)])
def test_effective_k(n, k, effective):
    x = np.arange(n * 2, dtype=np.float32)
    d, i = ostrand.knn(x, n, 2, k=k)
    assert d.shape == i.shape == (n, effective)
    r = computer(np.float64, k).compute(x, n, 2)
    assert r.k == effective and r.n_points == n
    assert len(r.distances) == len(r.indices) == n * effective
    assert [a.shape for a in r.to_numpy()] == [(n, effective)] * 2


def test_query_effective_k_and_check_order():
    ref, queries = np.zeros((2, 3)), np.ones((4, 3))
    r = computer(np.float64, 5).compute_query(ref, 2, queries, 4, 3)
    assert (r.k, r.n_points) == (2, 4)
    c = computer(np.float64, 5)
    with pytest.raises(ValueError, match="^reference row count must be positive$"):
        c.compute_query(ref, 0, np.full((4, 3), np.nan), 0, 3)
    with pytest.raises(ValueError, match="^queries row count must be positive$"):
        c.compute_query(ref, 2, queries, 0, 3)
    with pytest.raises(ValueError, match="^queries must contain only finite values$"):
        c.compute_query(ref, 2, np.full((4, 3), np.inf), 4, 3)
    with pytest.raises(ValueError, match="^points values exceed safe distance range$"):
        ostrand.knn(np.full((2, 1), 3e9, np.float32), 2, 1)


def test_line_example_and_duplicates():
    d, i = ostrand.knn(np.array([0, 1, -1, 2], np.float32), 4, 1, 2)
    assert d[0].tolist() == [1, 1] and i[0].tolist() == [1, 2]
    dup = np.array([5.0, 5.0, 9.0])
    assert computer(np.float64, 1).compute(dup, 3, 1).indices == [1, 0, 0]
    assert computer(np.float64, 2).compute_query(dup, 3, dup, 3, 1).indices == [0, 1, 0, 1, 2, 0]


@pytest.mark.parametrize("bad", [-1, 2.5, np.float32(2), None])
def test_counts_must_be_unsigned_integers(bad):
    x = np.zeros((3, 2), np.float32)
    with pytest.raises(TypeError):
        ostrand.knn(x, 3, 2, bad)
    with pytest.raises(TypeError):
        ostrand.KNNComputerF().compute(x, bad, 2)
    with pytest.raises(TypeError):
        ostrand.KNNConfigKNNComputerF().k = bad


def test_config_defaults_copies_and_variants(rng):
    for dtype, (cls, config_cls, metric_cls, algorithm_cls, result_cls) in VARIANTS.items():
        config = config_cls()
        assert (config.k, config.algorithm, config.metric, config.use_openmp) == (5, algorithm_cls.BRUTE_FORCE,
                                                                                 metric_cls.EUCLIDEAN, True)
        metric = config.metric
        config.metric = metric_cls.COSINE
        assert metric == metric_cls.EUCLIDEAN
        c = cls(config)
        config.k = 1
        assert c.compute(rng.normal(size=(8, 2)), 8, 2).k == 5
        with pytest.raises(TypeError):
            config.metric = 1
        with pytest.raises(TypeError):
            config.algorithm = 0
        with pytest.raises(TypeError):
            cls(None)
        with pytest.raises(TypeError):
            result_cls()
        assert not hasattr(config, "reserved0")
    with pytest.raises(TypeError):
        ostrand.KNNComputerF(ostrand.KNNConfigKNNComputerD())
    with pytest.raises(TypeError):
        ostrand.KNNConfigKNNComputerF().metric = ostrand.KNNMetricKNNComputerD.COSINE


def test_metric_enum_and_unknown_byte(rng):
    M = ostrand.KNNMetricKNNComputerF
    assert list(M.__members__) == ["EUCLIDEAN", "MANHATTAN", "COSINE"]
    assert M(2) == M.COSINE and M.COSINE != 2
    assert list(ostrand.KNNAlgorithmKNNComputerF.__members__) == ["BRUTE_FORCE"]
    with pytest.raises(TypeError):
        M(256)
    x = rng.normal(size=(20, 3)).astype(np.float32)
    unnamed = computer(np.float32, 4, 7).compute(x, 20, 3)
    euclidean = computer(np.float32, 4, 0).compute(x, 20, 3)
    assert unnamed.indices == euclidean.indices and unnamed.distances == euclidean.distances
    assert not hasattr(ostrand, "BRUTE_FORCE")


def test_result_is_read_only_and_hands_out_copies():
    r = ostrand.KNNComputerD().compute(np.arange(12.0), 6, 2)
    first = r.distances
    first.clear()
    assert len(r.distances) == 30 and isinstance(r.indices[0], int)
    for name in ("distances", "indices", "n_points", "k"):
        with pytest.raises(AttributeError):
            setattr(r, name, 0)
    a, b = r.to_numpy(), r.to_numpy()
    assert not np.shares_memory(a[0], b[0])
    assert ostrand.KNNComputerF.compute.__doc__.rstrip().endswith("Compute k-NN for all points")
    assert ostrand.knn.__doc__.rstrip().endswith("Compute k-nearest neighbors (convenience function)")
