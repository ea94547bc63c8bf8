"""Vietoris-Rips persistence end to end, against brute-force references."""

import json
import math
import os
import subprocess
import sys

import numpy as np
import pytest
from scipy.spatial.distance import cdist

import pyvorta_internal as pv
from clouds import circle, clump_with_noise, fibonacci_sphere, noisy_circle, torus, unit_sphere
from rips_oracle import assert_same_pairs, clique_complex_pairs, module_pairs, significant, \
    single_linkage_deaths, within_bottleneck

inf = math.inf


def run(points, max_radius=1.0, max_dim=2, fn=pv.compute_persistence):
    o = pv.PersistenceOptions()
    o.max_radius = max_radius
    o.max_dim = max_dim
    return fn(np.asarray(points, dtype=float), o)


def test_two_points_within_radius():
    assert run([[0, 0], [0.5, 0]])["pairs"] == [(0.0, 0.5, 0), (0.0, inf, 0)]
    assert run([[0, 0], [0, 0]])["pairs"] == [(0.0, inf, 0)]
    # Exactly at the radius is joined.
    assert run([[0, 0], [3, 4]], max_radius=5.0)["pairs"] == [(0.0, 5.0, 0), (0.0, inf, 0)]


SQUARE = [[0, 0], [1, 0], [1, 1], [0, 1]]


def test_square_without_diagonals():
    result = run(SQUARE, max_radius=1.2)
    assert result["pairs"] == [(0.0, 1.0, 0)] * 3 + [(0.0, inf, 0), (1.0, inf, 1)]
    assert result["betti_numbers"] == [1, 1]


def test_square_with_diagonals():
    result = run(SQUARE, max_radius=1.5, max_dim=2)
    death = round(math.sqrt(2) * 1e6) * 1e-6
    assert result["pairs"] == [(0.0, 1.0, 0)] * 3 + [(0.0, inf, 0), (1.0, death, 1)]
    assert result["betti_numbers"] == [1, 0]


# Shapes where a reducer that mishandles apparent pairs, excluded triangles,
# next-dimension columns or wide keys goes wrong.
SHAPES = [
    ("pentagon", [[0, 0], [0.45, -0.7], [1, 0], [0.85, 0.6], [0.1, 0.62]], inf, 1,
     [(1, 0.890225, 1.040433)]),
    ("circle12", circle(12), inf, 2,
     [(1, 0.517638, 1.732051), (2, 1.732051, 1.931852), (2, 1.732051, 1.931852), (2, 1.732051, 1.931852)]),
    ("octahedron", np.vstack([np.eye(3), -np.eye(3)]) * math.sqrt(2), 2.5, 2, [(2, 2.0, inf)]),
    ("octahedron+2", [[1.2345, 0, 0], [-1.2345, 0, 0], [0, 1.2345, 0], [0, -1.2345, 0], [0, 0, 1.2345],
                      [0, 0, -1.2345], [1.802796, 1.391296, 0], [1.391296, 1.802796, 0]], 1.8, 2,
     [(1, 1.745847, inf), (2, 1.745847, inf)]),
    ("five points", [[0, 0], [1, 0], [0.2, 0.9], [1.1, 1.2], [0.6, 0.4]], inf, 3, []),
    ("wide circle", circle(8, 3000), inf, 1, [(1, 2296.100594, 5543.277195)]),
]


@pytest.mark.parametrize("name, points, radius, max_dim, higher", SHAPES, ids=[s[0] for s in SHAPES])
def test_shapes(name, points, radius, max_dim, higher):
    got = [p for p in module_pairs(run(points, radius, max_dim)) if p[0] >= 1]
    want = [p for p in significant(clique_complex_pairs(points, radius, max_dim)) if p[0] >= 1]
    assert_same_pairs(got, want)
    assert_same_pairs(got, sorted(higher))


def _clouds():
    rng = np.random.default_rng(11)
    for seed in range(30):
        n = int(rng.integers(6, 17))
        d = int(rng.integers(2, 5))
        kind = ["uniform", "integer", "sphere", "torus"][seed % 4]
        if kind == "integer":
            pts = rng.integers(0, 3, size=(n, d)).astype(float)  # many equal lengths
        elif kind == "sphere":
            pts = unit_sphere(rng, n, d)
        elif kind == "torus":
            pts = torus(rng, n)
        else:
            pts = rng.uniform(size=(n, d))
        lengths = np.sort(np.unique(np.round(cdist(pts, pts)[np.triu_indices(n, 1)], 9)))
        radius = [0.0, lengths[len(lengths) // 4], lengths[len(lengths) // 2], inf][(seed // 4) % 4]
        max_dim = 1 + seed % 3
        yield pytest.param(pts, float(radius), max_dim, id=f"{kind}-n{n}-r{radius:.3g}-dim{max_dim}")
    # Jittered spheres, where classes of dimension 2 appear and die.
    for n, radius, max_dim in [(14, 1.5, 2), (14, 2.0, 2), (16, 1.8, 3), (12, inf, 3), (18, 1.2, 2)]:
        pts = fibonacci_sphere(n)
        pts += rng.normal(scale=0.03, size=pts.shape)
        yield pytest.param(pts, radius, max_dim, id=f"fibonacci-n{n}-r{radius}-dim{max_dim}")


@pytest.mark.parametrize("points, radius, max_dim", list(_clouds()))
def test_random_clouds_match_the_clique_complex(points, radius, max_dim):
    assert_same_pairs(module_pairs(run(points, radius, max_dim)),
                      significant(clique_complex_pairs(points, radius, max_dim)))


@pytest.mark.parametrize("n, d, radius", [(30, 2, 0.2), (150, 3, 0.3), (200, 16, 1.6), (201, 16, 1.6),
                                          (260, 3, 0.25), (120, 2, inf), (90, 2, 0.0)])
def test_dimension_zero_is_single_linkage(rng, n, d, radius):
    pts = rng.uniform(size=(n, d))
    if n == 90:
        pts[45:] = pts[:45]  # coincident pairs merge without a pair
    pairs = run(pts, radius, max_dim=0)["pairs"]
    deaths, components = single_linkage_deaths(pts, radius)
    finite = sorted(death for birth, death, dim in pairs if death != inf)
    assert all(dim == 0 and birth == 0.0 for birth, _, dim in pairs)
    np.testing.assert_allclose(finite, deaths, rtol=1e-12)
    assert sum(1 for _, death, _ in pairs if death == inf) == components


@pytest.mark.parametrize("n_clump", [65, 66])
def test_neighbour_hand_over_agrees(rng, n_clump):
    # 65 points in the clump keep the small path, 66 hand over to the general
    # path; both must agree with the single-linkage oracle and order pairs by
    # dimension.
    pts = clump_with_noise(rng, n_clump)
    result = run(pts, max_radius=0.45, max_dim=1)
    dims = [d for _, _, d in result["pairs"]]
    assert dims == sorted(dims)
    deaths, components = single_linkage_deaths(pts, 0.45)
    finite0 = sorted(e for b, e, d in result["pairs"] if d == 0 and e != inf)
    np.testing.assert_allclose(finite0, deaths, rtol=1e-12)
    assert result["betti_numbers"][0] == components


def test_small_path_orders_by_dimension_birth_death(rng):
    pts = rng.uniform(size=(60, 2))
    pairs = run(pts, max_radius=0.3, max_dim=1)["pairs"]
    assert pairs == sorted(pairs, key=lambda p: (p[2], p[0], p[1]))


def test_repeated_runs_agree(rng):
    pts = rng.uniform(size=(300, 3))
    a = run(pts, max_radius=0.25, max_dim=2)["pairs"]
    assert a == run(pts, max_radius=0.25, max_dim=2)["pairs"]


def test_noisy_circle_has_one_long_loop(rng):
    pts = noisy_circle(rng, 120, 0.05)
    result = run(pts, max_radius=2.0, max_dim=1)
    loops = sorted((d - b for b, d, dim in result["pairs"] if dim == 1), reverse=True)
    assert loops[0] > 1.0 and (len(loops) == 1 or loops[1] < 0.3)


@pytest.mark.parametrize("name, points, radius, max_dim, higher", SHAPES, ids=[s[0] for s in SHAPES])
def test_isolated_padding_moves_shapes_to_the_general_path(name, points, radius, max_dim, higher):
    # Over 200 points take the general path; points farther apart than the
    # radius add essential components and change nothing else.
    pts = np.asarray(points, dtype=float)
    reach = float(cdist(pts, pts).max()) if radius == inf else radius
    spacing = 2.0 * reach + 1.0
    pad = np.zeros((201 - len(pts), pts.shape[1]))
    pad[:, 0] = 10.0 * reach + 100.0 + spacing * np.arange(len(pad))
    small = run(pts, reach, max_dim)
    general = run(np.vstack([pts, pad]), reach, max_dim)
    assert_same_pairs([p for p in module_pairs(general) if p[0] >= 1 or p[2] != inf],
                      [p for p in module_pairs(small) if p[0] >= 1 or p[2] != inf])
    assert general["betti_numbers"][0] == small["betti_numbers"][0] + len(pad)


def _circle_and(shape):
    """circle12 and a shape 10 apart from it, in the shape's dimension."""
    shape = np.asarray(shape, dtype=float)
    ring = np.c_[circle(12), np.zeros((12, shape.shape[1] - 2))]
    return np.vstack([ring, shape + np.eye(shape.shape[1])[0] * 10.0])


# The octahedron's 2-sphere lives past the radius; the cross-polytope of R^4
# is a 3-sphere that fills in at 2.
PAST_64_BITS = [
    (2, 145_100, _circle_and(np.vstack([np.eye(3), -np.eye(3)]) * math.sqrt(2)), (2, 2.0, inf)),
    (3, 18_600, _circle_and(np.vstack([np.eye(4), -np.eye(4)])), (3, 1.414214, 2.0)),
]


@pytest.mark.parametrize("max_dim, n, shapes, feature", PAST_64_BITS, ids=["d2", "d3"])
def test_clouds_past_sixty_four_bit_combinations(max_dim, n, shapes, feature):
    # C(n, max_dim + 2) >= 2^64: the simplices are numbered by graph rows.
    # Among isolated points the shapes give what they give alone, and one
    # component per point more.
    assert math.comb(n, max_dim + 2) >= 2**64
    pad = np.zeros((n - len(shapes), shapes.shape[1]))
    pad[:, 0] = 100.0 + 3.0 * np.arange(len(pad))
    small = run(shapes, 2.5, max_dim)
    general = run(np.vstack([shapes, pad]), 2.5, max_dim)
    assert_same_pairs([p for p in module_pairs(general) if p[0] >= 1 or p[2] != inf],
                      [p for p in module_pairs(small) if p[0] >= 1 or p[2] != inf])
    assert general["betti_numbers"][0] == small["betti_numbers"][0] + len(pad)
    rounded = [(k, round(b, 6), round(d, 6)) for k, b, d in module_pairs(small) if k >= 1]
    assert (1, 0.517638, 1.732051) in rounded and feature in rounded


@pytest.mark.parametrize("max_dim, computes", [(2**31 - 1, True), (2**31, False), (2**64 - 1, False)])
def test_max_dim_beyond_int32_is_refused(max_dim, computes):
    if not computes:
        with pytest.raises(ValueError, match="max_dim must be at most 2147483647"):
            run(SQUARE, max_radius=1.5, max_dim=max_dim)
        return
    assert run(SQUARE, max_radius=1.5, max_dim=max_dim)["pairs"] == run(SQUARE, max_radius=1.5, max_dim=3)["pairs"]


@pytest.mark.parametrize("scale, computes", [(1e150, True), (1e200, False)])
def test_coordinates_beyond_the_safe_magnitude_are_refused(scale, computes):
    if not computes:
        with pytest.raises(ValueError, match="in magnitude in dimension 2"):
            run(np.array(SQUARE) * scale, max_radius=inf, max_dim=1)
        return
    result = run(np.array(SQUARE) * scale, max_radius=inf, max_dim=1)
    assert len(result["pairs"]) > 0 and result["betti_numbers"][0] == 1


@pytest.mark.parametrize("radius, loops", [(1.0, inf), (1.5, round(math.sqrt(2.0) * 1e6) * 1e-6)])
def test_lattice_of_more_than_65536_points(radius, loops):
    # A 300 x 300 lattice of spacing 1: one component joined by unit edges,
    # and one loop per unit square that stays open without the diagonals and
    # closes at sqrt(2) with them.
    side = 300
    x, y = np.meshgrid(np.arange(side, dtype=float), np.arange(side, dtype=float))
    points = np.c_[x.ravel(), y.ravel()]
    pairs = run(points, max_radius=radius, max_dim=1)["pairs"]
    squares = (side - 1) ** 2
    assert len(pairs) == side * side + squares
    assert pairs[: side * side - 1] == [(0.0, 1.0, 0)] * (side * side - 1)
    assert pairs[side * side - 1] == (0.0, inf, 0)
    assert sorted(pairs[side * side:]) == [(1.0, loops, 1)] * squares


SCALES = ["1e-300", "1e-150", "1e-20", "1e-6", "1e10", "1e20", "1e60", "1e100", "1e140", "bound"]

# Clouds of one path at scale 1 and at each scale (up to just below the
# coordinate bound for "bound"), every max_dim, in a child process: a line per scale of
# (max_dim, pairs at scale 1, scaled pairs divided by the scale, both times).
SCALED_CLOUDS = r"""
import json, sys, time
import numpy as np
import pyvorta_internal as pv
from scipy.spatial.distance import pdist
rng = np.random.default_rng(21)
every = range(4)
if sys.argv[1] == "small":
    sphere = rng.normal(size=(24, 16))
    clouds = [(rng.random((40, 3)), 0.3, every), (rng.integers(0, 4, size=(30, 2)) * 0.5, 0.5, every),
              (sphere / np.linalg.norm(sphere, axis=1, keepdims=True), None, every)]
else:
    # The last one, with many edges, is where ties at one rounded value took long.
    clouds = [(rng.random((240, 2)), 0.05, every), (rng.random((220, 3)), 0.03, every),
              (rng.random((260, 2)), 0.5, (0, 1))]


def run(x, radius, max_dim, factor):
    o = pv.PersistenceOptions()
    o.max_dim = max_dim
    o.max_radius = radius * factor
    t = time.perf_counter()
    pairs = pv.compute_persistence(x * factor, o)["pairs"]
    return [(k, b / factor, d / factor) for b, d, k in pairs], time.perf_counter() - t


cases = []
for x, quantile, max_dims in clouds:
    # Half-way between two lengths: no edge sits on the radius at any scale.
    lengths = np.unique(pdist(x))
    k = int(quantile * len(lengths)) if quantile is not None else 0
    radius = np.inf if quantile is None else 0.5 * (lengths[k] + lengths[k + 1])
    cases += [(x, radius, max_dim, run(x, radius, max_dim, 1.0)) for max_dim in max_dims]
for scale in sys.argv[2:]:
    out = []
    for x, radius, max_dim, one in cases:
        bound = 0.25 * np.sqrt(sys.float_info.max / x.shape[1]) * (1.0 - 1e-15)
        s = bound / np.abs(x).max() if scale == "bound" else float(scale)
        out.append({"max_dim": max_dim, "scale": s, "one": one, "scaled": run(x, radius, max_dim, s)})
    print(json.dumps(out), flush=True)
"""


# Scaled clouds have the barcode of the cloud, scaled: within 6e-6 (1 + 1 / scale)
# in bottleneck distance of the scale-1 result once divided by the scale (each
# result is within 1e-6 of the exact barcode and drops pairs shorter than 1e-5,
# which lie within 5e-6 of the diagonal), in about the time of scale 1.
@pytest.mark.parametrize("path", ["small", "general"])
def test_scaled_clouds_keep_their_barcode(path):
    env = dict(os.environ, OMP_NUM_THREADS="1")
    try:
        child = subprocess.run([sys.executable, "-c", SCALED_CLOUDS, path, *SCALES], capture_output=True, text=True,
                               timeout=60, env=env)
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else e.stdout or ""
        pytest.fail(f"no result at scale {SCALES[out.count(chr(10))]} within 60 s")
    assert child.returncode == 0, child.stderr
    for scale, line in zip(SCALES, child.stdout.splitlines(), strict=True):
        for case in json.loads(line):
            (one, t_one), (scaled, t_scaled) = case["one"], case["scaled"]
            s = case["scale"]
            assert within_bottleneck(scaled, one, 6e-6 * (1.0 + 1.0 / s) + 1e-12), (scale, case["max_dim"])
            assert t_scaled <= 10.0 * t_one + 0.2, (scale, case["max_dim"], t_one, t_scaled)


# Lengths near 6e11: every facet that lists a coface must give it one key, or
# the column sums fail to cancel (a wrong death in dimension 2, a spurious
# essential class in dimension 3).
HUGE_R4 = [[225936948003.74854, 376787244172.66016, 622976669516.797, 781537903750.7473],
           [556145653036.0043, 568511165625.5563, 341781967528.50995, 667282319294.7303],
           [330794455750.02686, 732406512753.7114, 844692490742.3372, 498451577333.4639],
           [516684274727.38763, 340808986623.4077, 392111620280.8264, 500044162016.8387],
           [135892506787.47983, 421230920565.6793, 371199348756.2846, 567279306283.4324],
           [124908658693.03976, 422014425308.4023, 653589110673.7596, 409819430496.26117],
           [399507492398.55774, 704451760335.6632, 538420208081.8978, 931042332194.5083],
           [563905011068.624, 769353496904.4409, 703466310798.9797, 417652104353.7056]]
HUGE_R4_RADIUS = 617634449759.3351


@pytest.mark.parametrize("max_dim", [2, 3])
@pytest.mark.parametrize("pad", [0, 201 - len(HUGE_R4)], ids=["small path", "general path"])
def test_huge_lengths_give_each_coface_one_key(max_dim, pad):
    pts = np.array(HUGE_R4)
    far = np.zeros((pad, 4))
    far[:, 0] = 1e13 + 2e12 * np.arange(pad)
    got = [p for p in module_pairs(run(np.vstack([pts, far]), HUGE_R4_RADIUS, max_dim)) if p[0] >= 1 or p[2] != inf]
    want = [p for p in significant(clique_complex_pairs(pts, HUGE_R4_RADIUS, max_dim)) if p[0] >= 1 or p[2] != inf]
    # Lengths from 2^30 on are held exactly: a wrong pair is off by about 1e9.
    assert_same_pairs(got, want, tol=1.0)
    assert [p[2] for p in got if p[0] == 2] == [pytest.approx(6.090464e11, rel=1e-7)]


# Distinct points whose differences square to below the smallest double stay
# apart: at radius 0 each is its own component.
@pytest.mark.parametrize("points", [[[0.0], [1e-170]], [[1e-310], [2e-310], [0.0]], [[0.0, 0.0], [1e-170, -1e-170]]])
@pytest.mark.parametrize("pad", [0, 201], ids=["small path", "general path"])
def test_points_closer_than_an_underflowing_square_stay_apart(points, pad):
    far = np.zeros((pad, len(points[0])))
    far[:, 0] = 1.0 + np.arange(pad)
    result = run(np.vstack([points, far]), max_radius=0.0, max_dim=1)
    assert result["pairs"] == [(0.0, inf, 0)] * (len(points) + pad)
    # And one component once the radius reaches their distances.
    assert run(points, max_radius=3e-170, max_dim=0)["betti_numbers"] == [1]


# A pair whose distance rounds to exactly max_radius only under a fused
# multiply-add: every path must decide its edge with the same distance.
EXACT_EDGE = [[0.36995516654807925, 0.6039200385961945], [0.0, 0.0]]
EXACT_RADIUS = 0.7082275328407149


@pytest.mark.parametrize("pad", [0, 10, 199])
def test_edge_at_the_radius_does_not_depend_on_unrelated_points(pad):
    far = [[1000.0 + 10.0 * i, 0.0] for i in range(pad)]
    result = run(EXACT_EDGE + far, max_radius=EXACT_RADIUS, max_dim=1)
    assert [p for p in result["pairs"] if p[1] != inf] == [(0.0, EXACT_RADIUS, 0)]
    assert result["betti_numbers"] == [1 + pad]


# Every length is at most these radii, so each gives the result of an infinite
# radius, also where a margin on the radius overflows.
@pytest.mark.parametrize("n", [50, 300], ids=["small path", "general path"])
@pytest.mark.parametrize("radius", ["longest", 1e300, 1.7976914e308, 1.7976915e308, sys.float_info.max])
def test_radius_up_to_the_largest_double_joins_every_pair(n, radius):
    rng = np.random.default_rng(0)
    pts = np.c_[rng.random(n) * 1e9, rng.random(n) * 1e6]
    if radius == "longest":
        radius = float(cdist(pts, pts).max())
    pairs = run(pts, radius, max_dim=1)["pairs"]
    assert pairs == run(pts, inf, max_dim=1)["pairs"]
    deaths, _ = single_linkage_deaths(pts, inf)
    np.testing.assert_allclose(sorted(d for _, d, k in pairs if k == 0 and d != inf), deaths, rtol=1e-12)
    assert [k for _, d, k in pairs if d == inf] == [0]


def _cloud_with_near_copies():
    rng = np.random.default_rng(3)
    base = rng.uniform(size=(30, 2))
    return np.vstack([base, base[0] + [[1e-7, 0], [0, 1e-7], [-7e-8, -7e-8]]])


# Deaths are resolved to 1e-6: features far below that must not come out as
# pairs dying before they are born.
@pytest.mark.parametrize("points", [np.array(SQUARE) * 3e-7, _cloud_with_near_copies()],
                         ids=["tiny square", "near copies"])
@pytest.mark.parametrize("fn", [pv.compute_persistence, pv.compute_persistence_cohomology])
def test_no_pair_dies_before_its_birth(points, fn):
    pairs = run(points, max_radius=2.0, max_dim=2, fn=fn)["pairs"]
    assert pairs and all(d >= b for b, d, _ in pairs)
    assert all(d - b >= 1e-5 for b, d, _ in pairs if d != inf)
    if len(points) == 4:
        assert pairs == [(0.0, inf, 0)]


def test_engine_reports_no_zero_persistence_features():
    features = pv.PH5PH6Engine().compute_persistence_cohomology(_cloud_with_near_copies(), 2)
    assert features and all(value >= 1e-5 for _, value in features)
