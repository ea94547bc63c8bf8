"""Vietoris-Rips persistence end to end, against brute-force references."""

import math

import numpy as np
import pytest
from scipy.spatial.distance import cdist

import pyvorta_internal as pv
from clouds import circle, clump_with_noise, fibonacci_sphere, noisy_circle, torus, unit_sphere
from rips_oracle import assert_same_pairs, clique_complex_pairs, module_pairs, significant, \
    single_linkage_deaths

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
