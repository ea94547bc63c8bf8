"""Distance matrices and k-NN of ostrand against SciPy and scikit-learn.

Each figure is a ratio, this project's median time over the reference's median
time on the same array in the same run (below 1 means faster). Run it from the
environment that `bash scripts/demo.sh` makes, after adding the peers to it:

    .venv/bin/python -m pip install scipy scikit-learn threadpoolctl
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE .venv/bin/python benchmarks/bench_distances_knn.py

Options: --quick (smaller sizes, one repeat less), --no-memory.
"""

import argparse
import gc
import statistics
import subprocess
import sys
import time

import numpy as np
from scipy.spatial.distance import cdist
from sklearn.metrics import pairwise_distances as sk_pairwise
from sklearn.neighbors import NearestNeighbors

import ostrand


def median_time(fn, repeats):
    times = []
    for _ in range(repeats):
        gc.collect()
        # Let the thread pools of the previous call (OpenMP, OpenBLAS) stop
        # spinning, so that no library pays for another's idle workers.
        time.sleep(0.3)
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def distance_computer(dtype, metric):
    suffix = "F" if dtype == np.float32 else "D"
    config = getattr(ostrand, "DistanceConfigDistanceMatrixComputer" + suffix)()
    config.metric = getattr(getattr(ostrand, "DistanceMetricDistanceMatrixComputer" + suffix), metric)
    return getattr(ostrand, "DistanceMatrixComputer" + suffix)(config)


def bench_matrices(sizes, dims, repeats, rng):
    print("distance matrix: ratio ours / theirs (median of %d runs)" % repeats)
    print(f"{'dtype':8} {'n':>6} {'d':>4} {'metric':10} {'ours s':>8} {'vs scipy':>9} {'vs sklearn':>11}")
    rows = []
    for dtype in (np.float32, np.float64):
        for n in sizes:
            for d in dims:
                x = rng.normal(size=(n, d)).astype(dtype)
                for metric, scipy_name, sk_name in (("EUCLIDEAN", "euclidean", "euclidean"),
                                                    ("MANHATTAN", "cityblock", "manhattan")):
                    computer = distance_computer(dtype, metric)
                    ours = median_time(lambda: computer.compute(x, n, d), repeats)
                    scipy_t = median_time(lambda: cdist(x, x, scipy_name), repeats)
                    sk_t = median_time(lambda: sk_pairwise(x, metric=sk_name), repeats)
                    rows.append((dtype, n, d, metric, ours / scipy_t, ours / sk_t))
                    print(f"{np.dtype(dtype).name:8} {n:6d} {d:4d} {metric.lower():10} {ours:8.3f} "
                          f"{ours / scipy_t:8.3f}x {ours / sk_t:10.3f}x", flush=True)
                del x
    return rows


def bench_knn(n, dims, k, repeats, rng):
    print(f"\nk-NN float32, n = {n}, k = {k}: ratio ours / scikit-learn brute force (median of {repeats} runs)")
    print(f"{'d':>4} {'ours s':>8} {'vs sklearn':>11}")
    rows = []
    for d in dims:
        x = rng.normal(size=(n, d)).astype(np.float32)
        ours = median_time(lambda: ostrand.knn(x, n, d, k), repeats)
        model = NearestNeighbors(n_neighbors=k, algorithm="brute").fit(x)
        theirs = median_time(lambda: model.kneighbors(), repeats)  # no argument: a point is not its own neighbour
        rows.append((d, ours / theirs))
        print(f"{d:4d} {ours:8.3f} {ours / theirs:10.3f}x", flush=True)
    return rows


MEMORY_CHILD = r"""
import sys
import numpy as np
import ostrand

def high_water():  # peak resident bytes of this process image (reset at exec, unlike ru_maxrss)
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024

dtype = np.dtype(sys.argv[1]).type
n, d = int(sys.argv[2]), int(sys.argv[3])
x = np.random.default_rng(1).normal(size=(n, d)).astype(dtype)
computer = ostrand.DistanceMatrixComputerF() if dtype == np.float32 else ostrand.DistanceMatrixComputerD()
before = high_water()
result = computer.compute(x, n, d)
print((high_water() - before) / result.nbytes)
"""


def bench_memory(n, d):
    print(f"\npeak memory of one compute, n = {n}, d = {d}: growth of the peak resident size / result size")
    for dtype in ("float32", "float64"):
        out = subprocess.run([sys.executable, "-c", MEMORY_CHILD, dtype, str(n), str(d)], check=True,
                             capture_output=True, text=True).stdout
        print(f"  {dtype}: {float(out):.2f}x the result (the target is at most 2: result plus one copy)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--no-memory", action="store_true")
    args = parser.parse_args()
    try:
        from threadpoolctl import threadpool_info
        for pool in threadpool_info():
            print(f"# {pool.get('internal_api')} {pool.get('version')} {pool.get('architecture')} "
                  f"threads={pool.get('num_threads')}")
    except ImportError:
        pass
    rng = np.random.default_rng(2026)
    if args.quick:
        bench_matrices((2000,), (3, 128), 2, rng)
        bench_knn(5000, (3, 128), 10, 2, rng)
    else:
        bench_matrices((4000, 10000), (3, 16, 128), 5, rng)
        bench_knn(20000, (3, 16, 128), 10, 5, rng)
    if not args.no_memory:
        bench_memory(10000 if not args.quick else 3000, 16)


if __name__ == "__main__":
    main()
