import os
import subprocess
import sys

# Digests of every distance and neighbour result in one child process; the
# thread count is fixed per process through the OpenMP environment.
CHILD = r"""
import hashlib, sys
import numpy as np
import ostrand

openmp = sys.argv[1] == "1"
rng = np.random.default_rng(5)
x = rng.normal(size=(301, 19))
q = rng.normal(size=(77, 19))
h = hashlib.sha256()
for suffix in "FD":
    comp = getattr(ostrand, "DistanceMatrixComputer" + suffix)
    cfg_cls = getattr(ostrand, "DistanceConfigDistanceMatrixComputer" + suffix)
    metric_cls = getattr(ostrand, "DistanceMetricDistanceMatrixComputer" + suffix)
    for metric in range(4):
        for simd in (True, False):
            cfg = cfg_cls(); cfg.metric = metric_cls(metric); cfg.use_simd = simd; cfg.use_openmp = openmp
            c = comp(cfg)
            h.update(c.compute(x, 301, 19).tobytes())
            h.update(c.compute_pairwise(x, 301, q, 77, 19).tobytes())
    knn = getattr(ostrand, "KNNComputer" + suffix)
    knn_cfg_cls = getattr(ostrand, "KNNConfigKNNComputer" + suffix)
    knn_metric = getattr(ostrand, "KNNMetricKNNComputer" + suffix)
    for metric in range(3):
        cfg = knn_cfg_cls(); cfg.k = 9; cfg.metric = knn_metric(metric); cfg.use_openmp = openmp
        for arr in knn(cfg).compute(x, 301, 19).to_numpy() + knn(cfg).compute_query(x, 301, q, 77, 19).to_numpy():
            h.update(arr.tobytes())
for arr in (ostrand.pairwise_distances(x, 301, 19),) + ostrand.knn(x, 301, 19, 7):
    h.update(arr.tobytes())
# Sets large enough that every path runs on the team: the tiles need more
# pairs than the per-pair rules.
for suffix in "FD":
    comp = getattr(ostrand, "DistanceMatrixComputer" + suffix)
    cfg_cls = getattr(ostrand, "DistanceConfigDistanceMatrixComputer" + suffix)
    metric_cls = getattr(ostrand, "DistanceMetricDistanceMatrixComputer" + suffix)
    for metric, n in ((0, 2300), (1, 2300), (2, 700), (3, 700)):
        a, b = rng.normal(size=(n, 21)), rng.normal(size=(n, 21))
        cfg = cfg_cls(); cfg.metric = metric_cls(metric); cfg.use_openmp = openmp
        h.update(comp(cfg).compute(a, n, 21).tobytes())
        h.update(comp(cfg).compute_pairwise(a, n, b, n, 21).tobytes())
    knn = getattr(ostrand, "KNNComputer" + suffix)
    knn_cfg_cls = getattr(ostrand, "KNNConfigKNNComputer" + suffix)
    knn_metric = getattr(ostrand, "KNNMetricKNNComputer" + suffix)
    for metric, n in ((0, 2600), (1, 2600), (2, 1000)):
        a, b = rng.normal(size=(n, 9)), rng.normal(size=(n + n // 10, 9))
        cfg = knn_cfg_cls(); cfg.k = 9; cfg.metric = knn_metric(metric); cfg.use_openmp = openmp
        for arr in knn(cfg).compute(a, n, 9).to_numpy() + knn(cfg).compute_query(a, n, b, len(b), 9).to_numpy():
            h.update(arr.tobytes())
print(h.hexdigest())
"""


def digest(threads, openmp):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    out = subprocess.run([sys.executable, "-c", CHILD, "1" if openmp else "0"], env=env, check=True,
                         capture_output=True, text=True)
    return out.stdout.strip()


def test_results_do_not_depend_on_threads():
    one = digest(1, True)
    assert digest(4, True) == one
    assert digest(8, True) == one
    # use_openmp off runs every loop on the calling thread, with the same results.
    assert digest(8, False) == one
