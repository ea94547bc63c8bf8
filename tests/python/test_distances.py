import decimal
import pickle

import numpy as np
import pytest
from scipy.spatial.distance import cdist

import ostrand
import sequential_distances as oracle

VARIANTS = {
    np.float32: (ostrand.DistanceMatrixComputerF, ostrand.DistanceConfigDistanceMatrixComputerF,
                 ostrand.DistanceMetricDistanceMatrixComputerF),
    np.float64: (ostrand.DistanceMatrixComputerD, ostrand.DistanceConfigDistanceMatrixComputerD,
                 ostrand.DistanceMetricDistanceMatrixComputerD),
}
METRICS = ["EUCLIDEAN", "MANHATTAN", "COSINE", "CHEBYSHEV"]


def computer(dtype, metric="EUCLIDEAN", **fields):
    cls, config_cls, metric_cls = VARIANTS[dtype]
    config = config_cls()
    config.metric = getattr(metric_cls, metric) if isinstance(metric, str) else metric_cls(metric)
    for name, value in fields.items():
        setattr(config, name, value)
    return cls(config)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("metric", range(4))
@pytest.mark.parametrize("dim", [3, 17])
def test_matrix_matches_sequential_oracle(rng, dtype, metric, dim):
    x = rng.normal(size=(23, dim)).astype(dtype)
    y = rng.normal(size=(9, dim)).astype(dtype)
    x[4] = 0  # an all-zero row exercises the cosine rule
    c = computer(dtype, METRICS[metric])

    full = c.compute(x, 23, dim)
    expected = oracle.matrix(x, x, metric)
    np.fill_diagonal(expected, 0)  # compute leaves the cosine diagonal at 0; the others are 0 anyway
    assert full.dtype == dtype and full.shape == (23, 23)
    np.testing.assert_array_equal(full, expected)

    pairwise = c.compute_pairwise(x, 23, y, 9, dim)
    assert pairwise.shape == (23, 9)
    np.testing.assert_array_equal(pairwise, oracle.matrix(x, y, metric))
    # compute_pairwise of a set with itself computes the diagonal (1 for the zero row under cosine).
    diagonal = c.compute_pairwise(x, 23, x, 23, dim).diagonal()
    assert diagonal[4] == (1 if metric == 2 else 0)


@pytest.mark.parametrize("metric, name", [(0, "euclidean"), (1, "cityblock"), (2, "cosine"), (3, "chebyshev")])
def test_close_to_scipy(rng, metric, name):
    x = rng.uniform(-5, 5, size=(40, 20))
    np.testing.assert_allclose(computer(np.float64, metric).compute(x, 40, 20), cdist(x, x, name), atol=1e-12)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_every_path_gives_the_same_matrix(rng, dtype):
    x = rng.normal(size=(150, 5)).astype(dtype)
    reference = computer(dtype).compute(x, 150, 5)
    for fields in [dict(use_simd=False), dict(use_simd=False, block_size=16, use_openmp=False), dict(use_simd=False, block_size=0),
                   dict(use_simd=False, block_size=500), dict(use_openmp=False),
                   dict(use_simd=False, block_size=7, use_openmp=False)]:
        np.testing.assert_array_equal(computer(dtype, **fields).compute(x, 150, 5), reference, err_msg=str(fields))
    # An unnamed metric byte computes Euclidean distances.
    np.testing.assert_array_equal(computer(dtype, 7).compute(x, 150, 5), reference)
    np.testing.assert_array_equal(ostrand.pairwise_distances(x, 150, 5),
                                  computer(np.float32).compute(x.astype(np.float32), 150, 5))


def test_results_are_new_owning_arrays():
    x = np.zeros((1, 3), np.float32)
    out = ostrand.DistanceMatrixComputerF().compute(x, 1, 3)
    assert out.dtype == np.float32 and out.shape == (1, 1) and out[0, 0] == 0
    assert out.flags.owndata and out.flags.writeable and out.flags.c_contiguous
    again = ostrand.pairwise_distances(x, 1, 3)
    assert not np.shares_memory(out, again)
    assert ostrand.DistanceMatrixComputerD().compute(x, 1, 3).dtype == np.float64


def test_flat_fortran_and_converted_inputs(rng):
    x = rng.normal(size=(6, 4)).astype(np.float32)
    c = ostrand.DistanceMatrixComputerF()
    expected = c.compute(x, 6, 4)
    np.testing.assert_array_equal(c.compute(x.ravel(), 6, 4), expected)
    np.testing.assert_array_equal(c.compute(np.asfortranarray(x), 6, 4), expected)
    np.testing.assert_array_equal(c.compute(x.tolist(), 6, 4), expected)
    np.testing.assert_array_equal(c.compute(x.astype(np.float64), 6, 4), expected)
    # The flat buffer may be read with other counts of the same size.
    assert c.compute(x.ravel(), 12, 2).shape == (12, 12)
    # A C-contiguous view at an odd byte offset is copied into aligned memory.
    raw = np.zeros(x.nbytes + 1, np.uint8)
    raw[1:] = np.frombuffer(x.tobytes(), np.uint8)
    misaligned = np.frombuffer(raw.data, np.float32, offset=1).reshape(6, 4)
    assert not misaligned.flags.aligned
    np.testing.assert_array_equal(c.compute(misaligned, 6, 4), expected)


def _array(shape, dtype=np.float32, fill=1.0):
    return np.full(shape, fill, dtype)


@pytest.mark.filterwarnings("ignore:overflow encountered in cast")
@pytest.mark.parametrize("points, n, dim, suffix", [
    (_array((2, 3)), 0, 3, " row count must be positive"),
    (_array((2, 3)), 0, 0, " row count must be positive"),
    (_array((2, 3)), 2, 0, " dimension must be positive"),
    (_array((2,)), 2 ** 63, 2, " shape overflows size_t"),
    (_array((2, 2, 3)), 4, 3, " must be a rank-1 flat or rank-2 array"),
    (np.float32(1.0), 1, 1, " must be a rank-1 flat or rank-2 array"),
    (_array((11,)), 3, 4, " size must equal rows * dim"),
    (_array((3, 4)), 4, 3, " shape must match rows and dim"),
    (np.array([[1, 2], [3, np.nan]], np.float32), 2, 2, " must contain only finite values"),
    (np.array([[1, 2], [3, 1e300]]), 2, 2, " must contain only finite values"),
    (_array((4,), fill=np.inf), 2, 2, " must contain only finite values"),
    (_array((2, 1), fill=3e9), 2, 1, " values exceed safe distance range"),
])
def test_array_checks(points, n, dim, suffix):
    with pytest.raises(ValueError) as err:
        ostrand.DistanceMatrixComputerF().compute(points, n, dim)
    assert str(err.value) == "points" + suffix
    with pytest.raises(ValueError) as err:
        ostrand.pairwise_distances(points, n, dim)
    assert str(err.value) == "points" + suffix


def test_pairwise_checks_set_a_first():
    c = ostrand.DistanceMatrixComputerD()
    good, bad = _array((2, 2), np.float64), _array((2, 2), np.float64, np.nan)
    with pytest.raises(ValueError, match="^set_a row count must be positive$"):
        c.compute_pairwise(bad, 0, bad, 0, 2)
    with pytest.raises(ValueError, match="^set_b shape must match rows and dim$"):
        c.compute_pairwise(good, 2, _array((1, 4), np.float64), 2, 2)
    with pytest.raises(ValueError, match="^set_b must contain only finite values$"):
        c.compute_pairwise(good, 2, bad, 2, 2)
    assert c.compute_pairwise(good, 2, _array((3, 2), np.float64), 3, 2).shape == (2, 3)


@pytest.mark.parametrize("bad", [-1, 2.0, np.float32(2), decimal.Decimal(2), "2", None])
def test_counts_must_be_unsigned_integers(bad):
    x = _array((2, 2))
    with pytest.raises(TypeError):
        ostrand.DistanceMatrixComputerF().compute(x, bad, 2)
    with pytest.raises(TypeError):
        ostrand.pairwise_distances(x, 2, bad)
    with pytest.raises(TypeError):
        ostrand.DistanceConfigDistanceMatrixComputerF().block_size = bad
    # NumPy integers are integers.
    assert ostrand.pairwise_distances(x, np.int64(2), np.uint8(2)).shape == (2, 2)


def test_array_that_numpy_cannot_convert_is_a_type_error():
    with pytest.raises(TypeError):
        ostrand.pairwise_distances([[1, 2], [3]], 2, 2)
    with pytest.raises(TypeError):
        ostrand.pairwise_distances(object(), 1, 1)


def test_config_defaults_and_copies():
    for cls, config_cls, metric_cls in VARIANTS.values():
        config = config_cls()
        assert (config.metric, config.use_simd, config.use_openmp, config.block_size) == (metric_cls.EUCLIDEAN, True,
                                                                                          True, 64)
        metric = config.metric
        config.metric = metric_cls.COSINE
        assert metric == metric_cls.EUCLIDEAN and config.metric == metric_cls.COSINE
        config.block_size = 0
        assert config.block_size == 0
        with pytest.raises(TypeError):
            cls(None)
        with pytest.raises(TypeError):
            cls({})


def test_computer_keeps_its_own_copy_of_the_config(rng):
    x = rng.normal(size=(5, 3))
    config = ostrand.DistanceConfigDistanceMatrixComputerD()
    c = ostrand.DistanceMatrixComputerD(config)
    before = c.compute(x, 5, 3)
    config.metric = ostrand.DistanceMetricDistanceMatrixComputerD.MANHATTAN
    np.testing.assert_array_equal(c.compute(x, 5, 3), before)
    np.testing.assert_array_equal(ostrand.DistanceMatrixComputerD(config=config).compute(x, 5, 3),
                                  oracle.matrix(x, x, 1))


def test_variants_do_not_mix():
    with pytest.raises(TypeError):
        ostrand.DistanceMatrixComputerF(ostrand.DistanceConfigDistanceMatrixComputerD())
    config = ostrand.DistanceConfigDistanceMatrixComputerF()
    with pytest.raises(TypeError):
        config.metric = ostrand.DistanceMetricDistanceMatrixComputerD.COSINE
    with pytest.raises(TypeError):
        config.metric = 2


def test_metric_enum_behaviour():
    F, D = ostrand.DistanceMetricDistanceMatrixComputerF, ostrand.DistanceMetricDistanceMatrixComputerD
    assert [(m, v.value) for m, v in F.__members__.items()] == [("EUCLIDEAN", 0), ("MANHATTAN", 1), ("COSINE", 2),
                                                                 ("CHEBYSHEV", 3)]
    assert F(2) == F.COSINE and F.COSINE.name == "COSINE" and int(F.COSINE) == 2
    assert F.COSINE != 2 and F.COSINE != D.COSINE
    assert pickle.loads(pickle.dumps(F.CHEBYSHEV)) == F.CHEBYSHEV
    assert F(7).value == 7
    with pytest.raises(TypeError):
        F(256)
    with pytest.raises(TypeError):
        F.COSINE + 1
    for name in ("EUCLIDEAN", "COSINE", "CHEBYSHEV"):
        assert not hasattr(ostrand, name)
    for cls in (F, ostrand.DistanceConfigDistanceMatrixComputerF, ostrand.DistanceMatrixComputerF):
        assert cls.__doc__ is None
    assert ostrand.DistanceMatrixComputerF.compute.__doc__.rstrip().endswith("Compute full distance matrix")
    assert ostrand.pairwise_distances.__doc__.rstrip().endswith(
        "Compute pairwise distance matrix (convenience function)")
