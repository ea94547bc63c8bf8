"""NumPy oracle for the per-pair distance rules.

Each pair's sum runs over the coordinates in ascending order with one
accumulator of the element type, exactly as the native loops do; NumPy only
evaluates all pairs side by side, so the oracle has the same bits.
"""

import numpy as np


def _coordinate_differences(a, b):
    for k in range(a.shape[1]):
        yield a[:, None, k] - b[None, :, k]


def _sequential_sum(terms, shape, dtype):
    total = np.zeros(shape, dtype)
    for term in terms:
        total = total + term
    return total


def _dot(a, b):
    shape, dtype = (a.shape[0], b.shape[0]), a.dtype
    return _sequential_sum((a[:, None, k] * b[None, :, k] for k in range(a.shape[1])), shape, dtype)


def matrix(a, b, metric):
    """Distances of the distance-matrix rules: metric 0..3, other bytes Euclidean."""
    a = np.asarray(a)
    b = np.asarray(b, dtype=a.dtype)
    dtype, shape = a.dtype, (a.shape[0], b.shape[0])
    if metric == 1:  # absolute differences summed per 64-byte chunk, chunk sums added up
        chunk = 64 // dtype.itemsize
        total = np.zeros(shape, dtype)
        for s in range(0, a.shape[1], chunk):
            part = _sequential_sum((np.abs(d) for d in _coordinate_differences(a[:, s:s + chunk], b[:, s:s + chunk])),
                                   shape, dtype)
            total = total + part
        return total
    if metric == 2:  # only an exactly zero norm is special
        dot = _dot(a, b)
        na = np.sqrt(_dot(a, a).diagonal())[:, None]
        nb = np.sqrt(_dot(b, b).diagonal())[None, :]
        with np.errstate(divide="ignore", invalid="ignore"):
            c = np.clip(dot / (nb * na), dtype.type(-1), dtype.type(1))
        return np.where((na == 0) | (nb == 0), dtype.type(1), dtype.type(1) - c)
    if metric == 3:
        m = np.zeros(shape, dtype)
        for d in _coordinate_differences(a, b):
            d = np.abs(d)
            m = np.where(d > m, d, m)
        return m
    return np.sqrt(_sequential_sum((d * d for d in _coordinate_differences(a, b)), shape, dtype))


def neighbour(a, b, metric):
    """Distances of the k-NN rules: 1 Manhattan, 2 cosine, anything else Euclidean."""
    a = np.asarray(a)
    b = np.asarray(b, dtype=a.dtype)
    dtype, shape = a.dtype, (a.shape[0], b.shape[0])
    if metric == 1:
        return _sequential_sum((np.abs(d) for d in _coordinate_differences(a, b)), shape, dtype)
    if metric == 2:
        pa = _dot(a, a).diagonal()[:, None]
        pb = _dot(b, b).diagonal()[None, :]
        dot = _dot(a, b)
        e = dtype.type(1e-10)
        with np.errstate(divide="ignore", invalid="ignore"):
            c = dot / np.sqrt(pb * pa)
            far = np.where(c > 1, dtype.type(0), np.where(c < -1, dtype.type(2), dtype.type(1) - c))
        return np.where((pa <= e) & (pb <= e), dtype.type(0), np.where((pa <= e) | (pb <= e), dtype.type(1), far))
    return matrix(a, b, 0)


def nearest(distances, k, exclude_self):
    """The k smallest (distance, index) pairs of every row, ascending."""
    rows = []
    for q, row in enumerate(distances):
        idx = np.arange(row.size)
        if exclude_self:
            keep = idx != q
            row, idx = row[keep], idx[keep]
        order = np.lexsort((idx, row))[:k]
        rows.append((row[order], idx[order]))
    d = np.array([r[0] for r in rows], dtype=distances.dtype).reshape(len(rows), k)
    i = np.array([r[1] for r in rows], dtype=np.uint64).reshape(len(rows), k)
    return d, i
