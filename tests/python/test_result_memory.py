import os
import subprocess
import sys

import pytest

# The calls run in one child process whose peak resident size is reset just
# before each (Linux: writing 5 to /proc/self/clear_refs), so the growth of the
# peak is what the call itself needed. A fixed mmap threshold makes the C
# library hand every large block back when it is freed, so no call reuses the
# pages of the one before. A result written once into the array or object
# Python receives needs little more than its own size; one copy of it would
# need twice as much.
CHILD = r"""
import sys
import numpy as np
import ostrand

def peak():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024

def config(cls, **fields):
    c = cls()
    for name, value in fields.items():
        setattr(c, name, value)
    return c

rng = np.random.default_rng(3)
x = rng.standard_normal((3000, 8), dtype=np.float32)
xd = x[:2000].astype(np.float64)
cloud = rng.standard_normal((20000, 4), dtype=np.float32)
wide = rng.standard_normal((20000, 64), dtype=np.float32)
F, D = ostrand.DistanceMatrixComputerF, ostrand.DistanceMatrixComputerD
metric = ostrand.DistanceMetricDistanceMatrixComputerF
knn_config = config(ostrand.KNNConfigKNNComputerF, k=100)
conv = ostrand.DiagramConv1DF(config(ostrand.DiagramConvConfigDiagramConv1DF, in_channels=1, out_channels=64))
diagram = np.tile(np.array([0.0, 1.0, 1.0], np.float32), 200 * 1000)
features = rng.standard_normal(200 * 1000, dtype=np.float32)
calls = {
    "pairwise_distances": lambda: ostrand.pairwise_distances(x, 3000, 8),
    "compute": lambda: F().compute(x, 3000, 8),
    "compute double": lambda: D().compute(xd, 2000, 8),
    "compute blocked": lambda: F(config(ostrand.DistanceConfigDistanceMatrixComputerF, use_simd=False, block_size=500)).compute(x, 3000, 8),
    "compute cosine": lambda: F(config(ostrand.DistanceConfigDistanceMatrixComputerF, metric=metric.COSINE)).compute(x, 3000, 8),
    "compute_pairwise": lambda: F().compute_pairwise(x, 3000, x[:2000], 2000, 8),
    "compute_pairwise cosine": lambda: F(config(ostrand.DistanceConfigDistanceMatrixComputerF, metric=metric.COSINE)).compute_pairwise(x, 3000, x[:2000], 2000, 8),
    "knn": lambda: ostrand.knn(cloud, 20000, 4, 100),
    "knn wide": lambda: ostrand.knn(wide, 20000, 64, 100),
    "KNNComputer.compute": lambda: ostrand.KNNComputerF(knn_config).compute(cloud, 20000, 4),
    "DiagramConv1D.forward": lambda: conv.forward(diagram, features, 200, 1000),
    "KNNComputer.compute_query": lambda: ostrand.KNNComputerF(knn_config).compute_query(cloud, 20000, cloud[:15000], 15000, 4),
}

def size(result):
    if isinstance(result, tuple):
        return sum(a.nbytes for a in result)
    if isinstance(result, np.ndarray):
        return result.nbytes
    return result.n_points * result.k * (4 + 8)  # float32 distances and 64-bit indices

ostrand.knn(x[:300], 300, 8)  # start the OpenMP threads before anything is measured
for name in sys.argv[1:]:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before = peak()
    result = calls[name]()
    print(name, (peak() - before) / size(result))
    del result
"""

CALLS = ["pairwise_distances", "compute", "compute double", "compute blocked", "compute cosine", "compute_pairwise",
         "compute_pairwise cosine", "knn", "knn wide", "KNNComputer.compute", "KNNComputer.compute_query"]


@pytest.fixture(scope="module")
def peak_ratios():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pytest.skip("the peak resident size cannot be reset here")
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")
    out = subprocess.run([sys.executable, "-c", CHILD, *CALLS], env=env, check=True, capture_output=True,
                         text=True).stdout
    return {line.rsplit(" ", 1)[0]: float(line.rsplit(" ", 1)[1]) for line in out.splitlines()}


@pytest.mark.parametrize("name", CALLS)
def test_a_result_is_written_once(peak_ratios, name):
    assert peak_ratios[name] <= 1.1
