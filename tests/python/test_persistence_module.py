"""The compute functions' Python surface: registration, arguments, result dictionary."""

import math

import numpy as np
import pytest

import pyvorta_internal as pv
from ragged import RAGGED_POINTS_MESSAGE

COMPUTE = ["compute_persistence", "compute_persistence_ph4", "compute_persistence_ph5",
           "compute_persistence_ph6", "compute_persistence_cohomology"]

TWO_FAR = np.array([[0.0, 0.0], [3.0, 4.0]])


def options(**fields):
    o = pv.PersistenceOptions()
    for name, value in fields.items():
        setattr(o, name, value)
    return o


@pytest.mark.parametrize("name", COMPUTE)
def test_signature_and_docstring(name):
    fn = getattr(pv, name)
    doc = fn.__doc__.strip()
    assert doc.startswith(f"{name}(points: object, options: pyvorta_internal.PersistenceOptions = ")
    assert doc.endswith(") -> dict")
    assert "\n" not in doc
    with pytest.raises(TypeError):
        fn(TWO_FAR, None)
    with pytest.raises(TypeError):
        fn()
    with pytest.raises(TypeError):
        fn(TWO_FAR, options=3)


@pytest.mark.parametrize("name", COMPUTE)
def test_two_far_points_dictionary(name):
    result = getattr(pv, name)(points=TWO_FAR)
    assert list(result) == ["pairs", "betti_numbers", "diagnostics"]
    assert result["pairs"] == [(0.0, math.inf, 0), (0.0, math.inf, 0)]
    for birth, death, dim in result["pairs"]:
        assert type(birth) is float and type(death) is float and type(dim) is int
    assert result["betti_numbers"] == [2]
    assert all(type(b) is int for b in result["betti_numbers"])
    diag = result["diagnostics"]
    assert list(diag) == ["elapsed_ms", "operations", "pairs", "memory_bytes", "backend", "mode",
                          "approximation_applied", "approximation_tolerance"]
    backend = 1 if name == "compute_persistence_cohomology" else 0
    assert diag == {"elapsed_ms": diag["elapsed_ms"], "operations": 2, "pairs": 2, "memory_bytes": 96,
                    "backend": backend, "mode": 0, "approximation_applied": False,
                    "approximation_tolerance": 1e-12}
    assert type(diag["elapsed_ms"]) is float and diag["elapsed_ms"] >= 0.0
    for key in ("operations", "pairs", "memory_bytes", "backend", "mode"):
        assert type(diag[key]) is int
    assert type(diag["approximation_applied"]) is bool


def test_default_options_object_matches_fresh_one(rng):
    pts = rng.uniform(size=(30, 3))
    a = pv.compute_persistence(pts)
    b = pv.compute_persistence(pts, pv.PersistenceOptions())
    a["diagnostics"].pop("elapsed_ms")
    b["diagnostics"].pop("elapsed_ms")
    assert a == b


def test_mode_and_backend_are_plain_ints():
    diag = pv.compute_persistence(TWO_FAR, options(mode=pv.APPROX, backend=pv.CUDA_HYBRID))["diagnostics"]
    assert diag["mode"] == 1 and type(diag["mode"]) is int and diag["mode"] != pv.PersistenceMode.APPROX
    assert diag["backend"] == 2 and type(diag["backend"]) is int
    assert diag["approximation_applied"] is True
    diag = pv.compute_persistence_cohomology(TWO_FAR, options(backend=pv.CUDA_HYBRID))["diagnostics"]
    assert diag["backend"] == 1


@pytest.mark.parametrize("tolerance, kept", [(0.6, [(0.0, math.inf, 0)]),
                                             (0.5, [(0.0, 0.5, 0), (0.0, math.inf, 0)])])
def test_approx_filter_is_strict(tolerance, kept):
    pts = [[0.0, 0.0], [0.5, 0.0]]
    result = pv.compute_persistence(pts, options(mode=pv.APPROX, error_tolerance=tolerance))
    assert result["pairs"] == kept
    assert result["diagnostics"]["pairs"] == len(kept)
    assert result["diagnostics"]["approximation_tolerance"] == tolerance


@pytest.mark.parametrize("radius, tolerance, message", [
    (math.nan, 1e-12, "max_radius must be finite and non-negative (inf allowed)"),
    (-math.inf, 1e-12, "max_radius must be finite and non-negative (inf allowed)"),
    (-1e-300, 1e-12, "max_radius must be finite and non-negative (inf allowed)"),
    (-1.0, math.nan, "max_radius must be finite and non-negative (inf allowed)"),
    (1.0, math.nan, "error_tolerance must be finite and non-negative"),
    (1.0, math.inf, "error_tolerance must be finite and non-negative"),
    (1.0, -1.0, "error_tolerance must be finite and non-negative"),
])
@pytest.mark.parametrize("name", ["compute_persistence", "compute_persistence_ph5"])
def test_bad_options_reported_before_points(name, radius, tolerance, message):
    bad = options(max_radius=radius, error_tolerance=tolerance)
    for points in (TWO_FAR, [1.0, 2.0], None):
        with pytest.raises(ValueError) as err:
            getattr(pv, name)(points, bad)
        assert str(err.value) == message


@pytest.mark.parametrize("radius, tolerance", [(math.inf, 0.0), (0.0, 0.0), (-0.0, -0.0)])
def test_boundary_options_pass(radius, tolerance):
    result = pv.compute_persistence(TWO_FAR, options(max_radius=radius, error_tolerance=tolerance))
    assert result["betti_numbers"] == ([1] if radius == math.inf else [2])


@pytest.mark.parametrize("points, message", [
    (np.zeros((0, 3)), "points cannot be empty"),
    (np.zeros((3, 0)), "points cannot be empty"),
    ([[], []], "points cannot be empty"),
    (np.zeros(0), "points must be a 2D array"),
    ([1.0, 2.0, 3.0], "points must be a 2D array"),
    (np.zeros((2, 2, 2)), "points must be a 2D array"),
    (np.zeros((2, 2, 2), dtype=np.int32), "points must be a 2D array"),
    (3.5, "points must be a 2D array"),
    (None, "points must be a 2D array"),
    ("abc", "points must be a 2D array"),
    ([[1.0, 2.0], [3.0]], RAGGED_POINTS_MESSAGE),
    ([[0.0, math.nan]], "points contain NaN or infinite values"),
    (np.array([[0.0, 1.0], [math.inf, 0.0]]), "points contain NaN or infinite values"),
    (np.array([[-math.inf, 1.0]], dtype=np.float32), "points contain NaN or infinite values"),
])
def test_bad_points(points, message):
    with pytest.raises(ValueError) as err:
        pv.compute_persistence(points)
    assert str(err.value) == message


def test_unparsable_string_raises_numpys_error():
    with pytest.raises(ValueError) as err:
        pv.compute_persistence([["x", 1.0], [2.0, 3.0]])
    assert "could not convert string to float" in str(err.value)


BOUND_2D = "point coordinates must be at most 2.370187977027294e+153 in magnitude in dimension 2"
MAX_DIM = "persistence max_dim must be at most 2147483647"


# Input beyond what any Vietoris-Rips path takes is refused, never answered
# with an empty success.
@pytest.mark.parametrize("call, message", [
    (lambda: pv.compute_persistence([[0, 0], [1e160, 0], [0.5, 0]]), BOUND_2D),
    (lambda: pv.compute_persistence([[np.finfo(np.float64).max, 0.0], [5e-324, -0.0]]), BOUND_2D),
    (lambda: pv.compute_persistence_cohomology([[0, 0], [1e160, 0]]), BOUND_2D),
    (lambda: pv.compute_persistence_ph5([[0, 0], [1e160, 0]]), BOUND_2D),
    (lambda: pv.compute_persistence([[0], [4e153]]),
     "point coordinates must be at most 3.351951982485649e+153 in magnitude in dimension 1"),
    (lambda: pv.compute_persistence([[0, 0], [1, 0]], options(max_dim=2**31)), MAX_DIM),
    (lambda: pv.compute_persistence_cohomology([[0, 0], [1, 0]], options(max_dim=2**31)), MAX_DIM),
    (lambda: pv.PH5PH6Engine().compute_persistence_hybrid([[0, 0], [1, 0]], 2**31), MAX_DIM),
    (lambda: pv.PH5PH6Engine().compute_persistence_cohomology([[0, 0], [1e160, 0]], 1), BOUND_2D),
])
def test_refusals_name_the_limit(call, message):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == message


def test_limits_themselves_are_accepted():
    assert pv.compute_persistence([[0, 0], [1e150, 0]])["betti_numbers"] == [2]
    assert pv.compute_persistence([[0, 0], [1, 0]], options(max_dim=2**31 - 1))["betti_numbers"] == [1]
    # The variants that cap max_dim keep capping.
    for name in ("compute_persistence_ph4", "compute_persistence_ph5", "compute_persistence_ph6"):
        assert getattr(pv, name)([[0, 0], [1, 0]], options(max_dim=2**31))["betti_numbers"] == [1]


def _conversions(rng):
    base = rng.uniform(size=(12, 3)).round(3)
    fortran = np.asfortranarray(base)
    wide = np.zeros((24, 3))
    wide[::2] = base
    readonly = base.copy()
    readonly.flags.writeable = False
    # A C-contiguous float64 view one byte off its doubles' alignment.
    misaligned = np.frombuffer(bytearray(base.nbytes + 1), dtype=np.float64, offset=1,
                               count=base.size).reshape(base.shape)
    misaligned[...] = base
    assert not misaligned.flags.aligned and misaligned.flags.c_contiguous
    return base, {
        "list": base.tolist(),
        "tuple": tuple(tuple(r) for r in base),
        "fortran": fortran,
        "strided": wide[::2],
        "readonly": readonly,
        "subclass": base.view(np.matrix),
        "misaligned": misaligned,
    }


def test_point_conversions_reach_the_engine_unchanged(rng):
    base, variants = _conversions(rng)
    want = pv.compute_persistence(base, options(max_radius=0.5))["pairs"]
    for label, pts in variants.items():
        assert pv.compute_persistence(pts, options(max_radius=0.5))["pairs"] == want, label


@pytest.mark.parametrize("dtype", [np.int64, np.int8, np.float32, bool])
def test_other_dtypes_convert_value_by_value(dtype):
    pts = np.array([[0, 0], [1, 0], [0, 1]], dtype=dtype)
    got = pv.compute_persistence(pts, options(max_radius=2.0))["pairs"]
    assert got == pv.compute_persistence(pts.astype(np.float64), options(max_radius=2.0))["pairs"]


def test_bool_points():
    got = pv.compute_persistence(np.array([[True, False], [False, False]]), options(max_radius=2.0))
    assert got["pairs"] == [(0.0, 1.0, 0), (0.0, math.inf, 0)]


def test_input_array_is_left_alone(rng):
    pts = rng.uniform(size=(10, 2))
    keep = pts.copy()
    pv.compute_persistence(pts)
    assert np.array_equal(pts, keep)


# Cross-polytope in R^6: with radius 1.5 its clique complex is a 5-sphere.
CROSS6 = np.vstack([np.eye(6), -np.eye(6)])


@pytest.mark.parametrize("name, max_dim, top", [
    ("compute_persistence_ph4", 9, 4), ("compute_persistence_ph5", 9, 5),
    ("compute_persistence_ph6", 9, 5), ("compute_persistence_ph4", 3, 3)])
def test_max_dim_caps(name, max_dim, top):
    result = getattr(pv, name)(CROSS6, options(max_radius=1.5, max_dim=max_dim))
    dims = {d for _, _, d in result["pairs"]}
    assert max(dims) <= top
    sphere = [(b, d) for b, d, dim in result["pairs"] if dim == 5]
    assert sphere == ([(pytest.approx(math.sqrt(2), abs=1e-6), math.inf)] if top >= 5 else [])


def test_ph4_below_cap_behaves_like_compute_persistence(rng):
    pts = rng.uniform(size=(25, 3))
    a = pv.compute_persistence_ph4(pts, options(max_dim=2, max_radius=0.6))
    b = pv.compute_persistence(pts, options(max_dim=2, max_radius=0.6))
    assert a["pairs"] == b["pairs"] and a["betti_numbers"] == b["betti_numbers"]
