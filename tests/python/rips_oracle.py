"""Brute-force Vietoris-Rips persistence: the explicit clique complex reduced over Z/2."""

from itertools import combinations

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import maximum_bipartite_matching, minimum_spanning_tree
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


def within_bottleneck(got, want, eps):
    """Whether two lists of (dimension, birth, death) lie within bottleneck distance eps: a matching
    of equal dimensions where matched points differ by at most eps in birth and in death, essential
    classes only with essential classes, and every unmatched point within eps of the diagonal."""
    for dim in {int(p[0]) for p in list(got) + list(want)}:
        a = np.array([(b, d) for k, b, d in got if k == dim], dtype=float).reshape(-1, 2)
        b = np.array([(b, d) for k, b, d in want if k == dim], dtype=float).reshape(-1, 2)
        # Essential classes: sorted births pair up best.
        ea, eb = np.sort(a[a[:, 1] == np.inf, 0]), np.sort(b[b[:, 1] == np.inf, 0])
        if len(ea) != len(eb) or (np.abs(ea - eb) > eps).any():
            return False
        fa, fb = a[a[:, 1] != np.inf], b[b[:, 1] != np.inf]
        close = (np.abs(fa[:, None, 0] - fb[None, :, 0]) <= eps) & (np.abs(fa[:, None, 1] - fb[None, :, 1]) <= eps)
        # The points farther than eps from the diagonal must be matched. A matching that covers
        # those of one side and one that covers those of the other make one that covers both
        # (Mendelsohn-Dulmage), so each side is checked on its own.
        for far, graph in ((np.abs(fa[:, 1] - fa[:, 0]) / 2 > eps, close), (np.abs(fb[:, 1] - fb[:, 0]) / 2 > eps, close.T)):
            rows = graph[far]
            if len(rows) and (maximum_bipartite_matching(csr_matrix(rows), perm_type="column") < 0).any():
                return False
    return True
