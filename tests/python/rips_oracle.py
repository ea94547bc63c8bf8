"""Brute-force Vietoris-Rips persistence: the explicit clique complex reduced over Z/2."""

from itertools import combinations

import numpy as np
from scipy.sparse.csgraph import minimum_spanning_tree
from scipy.spatial.distance import cdist


def clique_complex_pairs(points, max_radius, max_dim):
    """(dimension, birth, death) of every class of dimension <= max_dim."""
    pts = np.asarray(points, dtype=float)
    n = len(pts)
    dist = cdist(pts, pts)
    joined = dist <= max_radius
    simplices = [((i,), 0.0) for i in range(n)]
    frontier = [(i,) for i in range(n)]
    for _ in range(max_dim + 1):
        grown = []
        for s in frontier:
            for v in range(s[-1] + 1, n):
                if all(joined[u, v] for u in s):
                    grown.append(s + (v,))
        simplices += [(s, max(dist[u, v] for u, v in combinations(s, 2))) for s in grown]
        frontier = grown
    simplices.sort(key=lambda t: (t[1], len(t[0]), t[0]))
    index = {s: k for k, (s, _) in enumerate(simplices)}
    low_owner = {}
    columns = []
    pairs = []
    paired = set()
    for k, (s, f) in enumerate(simplices):
        col = set(index[s[:i] + s[i + 1:]] for i in range(len(s))) if len(s) > 1 else set()
        while col:
            low = max(col)
            if low not in low_owner:
                break
            col ^= columns[low_owner[low]]
        columns.append(col)
        if col:
            low = max(col)
            low_owner[low] = k
            paired.update((low, k))
            birth_simplex, birth = simplices[low]
            pairs.append((len(birth_simplex) - 1, birth, f))
    for k, (s, f) in enumerate(simplices):
        if k not in paired and len(s) - 1 <= max_dim:
            pairs.append((len(s) - 1, f, np.inf))
    return [p for p in pairs if p[0] <= max_dim]


def significant(pairs, min_length=1e-5):
    """Sorted (dimension, birth, death) with the near-zero finite pairs left out."""
    kept = [(int(d), b, e) for d, b, e in pairs if e == np.inf or abs(e - b) >= min_length]
    return sorted(kept)


def module_pairs(result):
    return significant([(dim, b, d) for b, d, dim in result["pairs"]])


def assert_same_pairs(got, want, tol=1e-5):
    assert len(got) == len(want), (got, want)
    for g, w in zip(got, want):
        assert g[0] == w[0], (g, w)
        assert abs(g[1] - w[1]) <= tol, (g, w)
        assert (g[2] == w[2] == np.inf) or abs(g[2] - w[2]) <= tol, (g, w)


def single_linkage_deaths(points, max_radius):
    """Finite dimension-0 deaths above 0 (ascending) and the number of components."""
    # Coincident points merge at 0 without a pair: keep one of each.
    pts = np.unique(np.asarray(points, dtype=float), axis=0)
    dist = cdist(pts, pts)
    tree = minimum_spanning_tree(np.where(dist <= max_radius, dist, 0.0)).toarray()
    edges = tree[tree > 0]
    return np.sort(edges), len(pts) - len(edges)
