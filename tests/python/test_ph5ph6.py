import decimal
import math

import numpy as np
import pytest

import pyvorta_internal as pv
from ragged import RAGGED_POINTS_MESSAGE

COMPUTE = ["compute_persistence_cohomology", "compute_persistence_compressed_witness",
           "compute_persistence_block_sparse", "compute_persistence_hybrid"]
METRIC_FIELDS = ["computation_time_ms", "peak_memory_bytes", "original_simplices", "final_simplices",
                 "compression_ratio", "quality_score", "passed_stability_checks", "numerical_errors",
                 "checksum_validation_passed"]
NOT_UNSIGNED = [-1, 1.0, np.float32(1), decimal.Decimal(1), 2 ** 64, "1", None]
TWO_POINTS = [[0.0, 0.0], [0.5, 0.0]]


def metrics_tuple(engine):
    m = engine.get_computation_metrics()
    return tuple(getattr(m, f) for f in METRIC_FIELDS)


def test_config_defaults_and_types():
    c = pv.PH5PH6Config()
    values = (c.numerical_tolerance, c.max_iterations, c.validate_results,
              c.require_bitwise_reproducibility, c.enable_checksum_validation, c.computation_id)
    assert values == (1e-12, 10000, True, False, True, "")
    assert [type(v) for v in values] == [float, int, bool, bool, bool, str]
    assert [n for n in vars(pv.PH5PH6Config) if not n.startswith("_")] == [
        "numerical_tolerance", "max_iterations", "validate_results",
        "require_bitwise_reproducibility", "enable_checksum_validation", "computation_id"]
    c.numerical_tolerance = 2
    c.max_iterations = np.int64(7)
    c.computation_id = "run \u00e9"
    assert (c.numerical_tolerance, c.max_iterations, c.computation_id) == (2.0, 7, "run \u00e9")
    assert type(c.numerical_tolerance) is float and type(c.max_iterations) is int
    with pytest.raises(TypeError):
        pv.PH5PH6Config(1)
    for cls in (pv.PH5PH6Config, pv.PH5PH6Metrics, pv.PH5PH6Engine):
        assert cls.__doc__ is None


@pytest.mark.parametrize("value", [v for v in NOT_UNSIGNED if v is not None])
def test_config_max_iterations_refuses_non_unsigned(value):
    c = pv.PH5PH6Config()
    with pytest.raises(TypeError):
        c.max_iterations = value
    assert c.max_iterations == 10000


def test_metrics_class_is_read_only_and_copied():
    with pytest.raises(TypeError, match=r"^pyvorta_internal\.PH5PH6Metrics: No constructor defined!$"):
        pv.PH5PH6Metrics()
    assert [n for n in vars(pv.PH5PH6Metrics) if not n.startswith("_")] == METRIC_FIELDS
    e = pv.PH5PH6Engine()
    fresh = e.get_computation_metrics()
    assert tuple(getattr(fresh, f) for f in METRIC_FIELDS) == (0.0, 0, 0, 0, 1.0, 1.0, True, 0, True)
    for name in METRIC_FIELDS:
        with pytest.raises(AttributeError):
            setattr(fresh, name, getattr(fresh, name))
    e.compute_persistence_cohomology(TWO_POINTS, 1)
    a, b = e.get_computation_metrics(), e.get_computation_metrics()
    assert a is not b
    assert tuple(getattr(a, f) for f in METRIC_FIELDS) == tuple(getattr(b, f) for f in METRIC_FIELDS)
    # The object taken before the run is a copy the run did not touch.
    assert fresh.original_simplices == 0 and a.original_simplices == 2
    types = [type(getattr(a, f)) for f in METRIC_FIELDS]
    assert types == [float, int, int, int, float, float, bool, int, bool]


@pytest.mark.parametrize("field,value,message", [
    ("numerical_tolerance", -1.0, "PH5PH6Config numerical_tolerance must be finite and non-negative"),
    ("numerical_tolerance", math.nan, "PH5PH6Config numerical_tolerance must be finite and non-negative"),
    ("numerical_tolerance", math.inf, "PH5PH6Config numerical_tolerance must be finite and non-negative"),
    ("max_iterations", 0, "PH5PH6Config max_iterations must be positive"),
])
def test_engine_refuses_invalid_config(field, value, message):
    c = pv.PH5PH6Config()
    setattr(c, field, value)
    with pytest.raises(ValueError, match=f"^{message}$"):
        pv.PH5PH6Engine(c)


def test_engine_construction_and_config_copy():
    with pytest.raises(TypeError):
        pv.PH5PH6Engine(None)
    c = pv.PH5PH6Config()
    c.numerical_tolerance = -0.0
    engines = [pv.PH5PH6Engine(), pv.PH5PH6Engine(pv.PH5PH6Config()), pv.PH5PH6Engine(config=c)]
    # The engine keeps its own copy: a tolerance the pipeline would refuse,
    # set afterwards, changes nothing.
    c.numerical_tolerance = math.nan
    results = [e.compute_persistence_cohomology(TWO_POINTS, 1) for e in engines]
    assert results[0] == results[1] == results[2]
    for e in engines:
        assert e.has_errors() is False
        assert e.get_last_error() == "No errors recorded"


def test_two_points_through_every_method():
    e = pv.PH5PH6Engine()
    results = [getattr(e, name)(TWO_POINTS, 1) for name in COMPUTE]
    assert results[0] == [([0, 0], 0.5), ([0, 1], math.inf)]
    assert all(r == results[0] for r in results)
    for key, value in results[0]:
        assert type(key) is list and all(type(k) is int for k in key) and type(value) is float
    m = e.get_computation_metrics()
    assert (m.original_simplices, m.final_simplices, m.compression_ratio, m.peak_memory_bytes) == (2, 2, 1.0, 96)
    assert m.computation_time_ms >= 0.0
    # The radius is always 1.0: two points 2 apart stay two classes.
    assert e.compute_persistence_hybrid(np.array([[0.0, 0.0], [2.0, 0.0]]), 1) == [
        ([0, 0], math.inf), ([0, 1], math.inf)]


# Small-input path, its hand-over to the general path, and the general path.
@pytest.mark.parametrize("n,d,scale,max_dimension", [(12, 2, 0.6, 1), (30, 3, 0.8, 2), (180, 2, 2.5, 1),
                                                     (240, 2, 3.0, 1)])
def test_features_match_the_module_function(rng, n, d, scale, max_dimension):
    points = rng.random((n, d)) * scale
    options = pv.PersistenceOptions()
    options.max_dim = max_dimension
    pairs = pv.compute_persistence(points, options)["pairs"]
    expected = [([max(dim, 0), i], math.inf if math.isinf(death) else max(death - birth, 0.0))
                for i, (birth, death, dim) in enumerate(pairs)]
    e = pv.PH5PH6Engine()
    for name in COMPUTE:
        assert getattr(e, name)(points, max_dimension) == expected
        m = e.get_computation_metrics()
        assert m.final_simplices == m.original_simplices == len(expected)
        assert m.peak_memory_bytes == 8 * (n * d + 4 * len(expected))
    # Nested lists and an integer array reach the same rows.
    assert e.compute_persistence_cohomology(points.tolist(), max_dimension) == expected
    grid = np.array([[0, 0], [1, 0], [0, 1]])
    assert e.compute_persistence_cohomology(grid, 1) == e.compute_persistence_cohomology(grid.astype(float), 1)


def _call(engine, method, points, max_dimension):
    return getattr(engine, method)(points, max_dimension)


@pytest.mark.parametrize("method", COMPUTE + ["validate_deterministic_result", "run_stability_test"])
def test_integer_checks_come_first(method):
    e = pv.PH5PH6Engine()
    e.compute_persistence_cohomology(TWO_POINTS, 1)
    before = metrics_tuple(e)
    for points in (None, [[math.nan]], TWO_POINTS):
        with pytest.raises(ValueError, match="^max_dimension must be positive$"):
            _call(e, method, points, 0)
    for bad in NOT_UNSIGNED:
        with pytest.raises(TypeError):
            _call(e, method, TWO_POINTS, bad)
    # Nothing reached the engine.
    assert metrics_tuple(e) == before
    assert e.has_errors() is False


@pytest.mark.parametrize("method", COMPUTE + ["validate_deterministic_result", "run_stability_test"])
@pytest.mark.parametrize("points,message", [
    (None, "points must be a 2D array"),
    ([1.0, 2.0], "points must be a 2D array"),
    (np.zeros((0, 2)), "points cannot be empty"),
    ([[0.0, 1.0], [math.inf, 0.0]], "points contain NaN or infinite values"),
    ([[0.0], [1.0, 2.0]], RAGGED_POINTS_MESSAGE),
])
def test_point_argument_errors(method, points, message):
    e = pv.PH5PH6Engine()
    with pytest.raises(ValueError, match=f"^{message}$"):
        _call(e, method, points, 1)


def test_run_stability_test_arguments():
    e = pv.PH5PH6Engine()
    with pytest.raises(ValueError, match="^max_dimension must be positive$"):
        e.run_stability_test(None, 0, 0)
    with pytest.raises(ValueError, match="^num_runs must be positive$"):
        e.run_stability_test(None, 1, 0)
    for bad in NOT_UNSIGNED:
        with pytest.raises(TypeError):
            e.run_stability_test(TWO_POINTS, 1, bad)
    assert e.run_stability_test(points=TWO_POINTS, max_dimension=1, num_runs=1) is True
    assert e.run_stability_test(TWO_POINTS, 1) is True
    assert e.validate_deterministic_result(TWO_POINTS, 1) is True
    assert e.get_computation_metrics().final_simplices == 2
    assert e.has_errors() is False
