"""Distance matrices and k-NN of ostrand against SciPy, scikit-learn and FAISS.

Every figure is a ratio measured in the same run: this project's time over the
reference's time on the same array with the same number of threads (below 1
means faster), and a call's peak memory over the size of its result. Each case
runs in a fresh child process, ours and theirs one after the other, repeated;
the machine may be shared, so the ratios of the best times are printed next to
those of the medians. Run it from the environment that `bash scripts/demo.sh`
makes, after adding the peers to it:

    .venv/bin/python -m pip install scipy scikit-learn threadpoolctl faiss-cpu
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE .venv/bin/python benchmarks/bench_distances_knn.py

FAISS (its exact flat index, IndexFlatL2) is optional: without it the k-NN
table is skipped. Options: --quick (small sizes), --threads N (default: all
cores), --repeats N (default 2), --skip matrices,knn,memory.
"""

import argparse
import os
import statistics
import subprocess
import sys

# One timed call in a fresh process: generate the data, run the call once on a
# small slice (threads started, code paged in), then time it on the whole.
TIME_CHILD = r"""
import sys, time
import numpy as np
what, n, d, k, threads = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
dtype = np.float64 if what.endswith("64") else np.float32
x = np.random.default_rng(2026).standard_normal((n, d)).astype(dtype)
if what == "ours-knn":
    import ostrand
    call = lambda a: ostrand.knn(a, len(a), d, k)
elif what == "faiss-knn":
    import faiss
    faiss.omp_set_num_threads(threads)
    def call(a):
        index = faiss.IndexFlatL2(d)
        index.add(a)
        return index.search(a, k + 1)  # every point finds itself first
elif what == "sklearn-knn":
    from sklearn.neighbors import NearestNeighbors
    from threadpoolctl import threadpool_limits
    threadpool_limits(threads)
    call = lambda a: NearestNeighbors(n_neighbors=k, algorithm="brute", n_jobs=threads).fit(a).kneighbors()
elif what.startswith("ours-"):
    import ostrand
    suffix = "D" if dtype == np.float64 else "F"
    config = getattr(ostrand, "DistanceConfigDistanceMatrixComputer" + suffix)()
    config.metric = getattr(getattr(ostrand, "DistanceMetricDistanceMatrixComputer" + suffix), what.split("-")[1])
    computer = getattr(ostrand, "DistanceMatrixComputer" + suffix)(config)
    call = lambda a: computer.compute(a, len(a), d)
elif what.startswith("scipy-"):
    from scipy.spatial.distance import cdist
    name = {"EUCLIDEAN": "euclidean", "MANHATTAN": "cityblock"}[what.split("-")[1]]
    call = lambda a: cdist(a, a, name)
elif what.startswith("sklearn-"):
    from sklearn.metrics import pairwise_distances
    from threadpoolctl import threadpool_limits
    threadpool_limits(threads)
    name = what.split("-")[1].lower()
    call = lambda a: pairwise_distances(a, metric=name, n_jobs=threads)
call(np.ascontiguousarray(x[: min(n, 500)]))
start = time.perf_counter()
call(x)
print(time.perf_counter() - start)
"""

# The growth of the peak resident size over one call, in a fresh process whose
# peak is reset just before the call (Linux), next to the result's size.
MEMORY_CHILD = r"""
import sys
import numpy as np
import ostrand
what, n, d = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
dtype = np.float64 if what.endswith("D") else np.float32
rng = np.random.default_rng(7)
x = rng.standard_normal((n, d), dtype=dtype)
calls = {
    "pairwise_distances": lambda: ostrand.pairwise_distances(x, n, d),
    "DistanceMatrixComputerF.compute": lambda: ostrand.DistanceMatrixComputerF().compute(x, n, d),
    "DistanceMatrixComputerD.compute": lambda: ostrand.DistanceMatrixComputerD().compute(x, n, d),
    "DistanceMatrixComputerF.compute_pairwise":
        lambda: ostrand.DistanceMatrixComputerF().compute_pairwise(x, n, x[: n // 2], n // 2, d),
    "knn": lambda: ostrand.knn(x, n, d, 10),
    "KNNComputerF.compute": lambda: ostrand.KNNComputerF().compute(x, n, d),
    "KNNComputerF.compute_query": lambda: ostrand.KNNComputerF().compute_query(x, n, x[: n // 2], n // 2, d),
}
ostrand.knn(x[:300], 300, d)  # threads started before the measurement
def peak():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak()
result = calls[what]()
if isinstance(result, tuple):
    size = sum(a.nbytes for a in result)
elif isinstance(result, np.ndarray):
    size = result.nbytes
else:
    size = result.n_points * result.k * (4 + 8)
print(peak() - before, size)
"""


def child_env(threads):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        env.pop(name, None)
    return env


def timed(what, n, d, k, threads):
    out = subprocess.run([sys.executable, "-c", TIME_CHILD, what, str(n), str(d), str(k), str(threads)],
                         env=child_env(threads), check=True, capture_output=True, text=True).stdout
    return float(out)


def compare(ours, theirs, n, d, k, threads, repeats):
    """Best and median times of both, runs interleaved."""
    mine, peer = [], []
    for _ in range(repeats):
        mine.append(timed(ours, n, d, k, threads))
        peer.append(timed(theirs, n, d, k, threads))
    return min(mine), min(peer), statistics.median(mine), statistics.median(peer)


def have(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


def bench_knn(sizes, dims, k, threads, repeats):
    peers = [p for p, m in (("faiss", "faiss"), ("sklearn", "sklearn")) if have(m)]
    if not peers:
        print("\nk-NN: neither faiss-cpu nor scikit-learn is installed; skipped")
        return
    print(f"\nk-NN float32, k = {k}, {threads} threads for every library: time ours / theirs")
    print(f"{'n':>7} {'d':>4} {'peer':8} {'ours s':>8} {'theirs s':>9} {'best':>7} {'median':>7}")
    for n in sizes:
        for d in dims:
            for peer in peers:
                if peer == "sklearn" and n > 20000:
                    continue  # its brute force holds an n x chunk matrix; slow at this size
                a, b, ma, mb = compare("ours-knn", f"{peer}-knn", n, d, k, threads, repeats)
                print(f"{n:7d} {d:4d} {peer:8} {a:8.3f} {b:9.3f} {a / b:6.2f}x {ma / mb:6.2f}x", flush=True)


def bench_matrices(sizes, dims, threads, repeats):
    peers = [p for p, m in (("scipy", "scipy"), ("sklearn", "sklearn")) if have(m)]
    if not peers:
        return
    print(f"\ndistance matrix of n points, {threads} threads: time ours / theirs")
    print(f"{'dtype':8} {'n':>6} {'d':>4} {'metric':10} {'peer':8} {'ours s':>8} {'best':>7} {'median':>7}")
    for dtype in ("32", "64"):
        for n in sizes:
            for d in dims:
                for metric in ("EUCLIDEAN", "MANHATTAN"):
                    for peer in peers:
                        a, b, ma, mb = compare(f"ours-{metric}-{dtype}", f"{peer}-{metric}-{dtype}", n, d, 0,
                                               threads, repeats)
                        print(f"float{dtype:3} {n:6d} {d:4d} {metric.lower():10} {peer:8} {a:8.3f} "
                              f"{a / b:6.2f}x {ma / mb:6.2f}x", flush=True)


def bench_memory(cases, threads):
    print(f"\npeak memory of one call ({threads} threads): growth of the peak resident size / result size")
    print(f"{'call':42} {'n':>7} {'d':>4} {'result MB':>10} {'peak / result':>14}")
    for what, n, d in cases:
        out = subprocess.run([sys.executable, "-c", MEMORY_CHILD, what, str(n), str(d)], env=child_env(threads),
                             check=True, capture_output=True, text=True).stdout.split()
        growth, size = int(out[0]), int(out[1])
        print(f"{what:42} {n:7d} {d:4d} {size / 1e6:10.1f} {growth / size:13.3f}x", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--repeats", type=int, default=2)
    parser.add_argument("--skip", default="")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    if have("threadpoolctl"):
        from threadpoolctl import threadpool_info
        for pool in threadpool_info():
            print(f"# {pool.get('internal_api')} {pool.get('version')} {pool.get('architecture')}")
    if have("faiss"):
        import faiss
        print(f"# faiss {faiss.__version__}")
    if args.quick:
        knn_sizes, matrix_sizes, matrix_dims = (5000,), (2000,), (3, 128)
        memory = [("pairwise_distances", 5000, 16), ("knn", 50000, 3), ("knn", 20000, 128)]
    else:
        knn_sizes, matrix_sizes, matrix_dims = (20000, 200000), (4000, 10000), (3, 16, 128)
        memory = [("pairwise_distances", 20000, 16), ("DistanceMatrixComputerF.compute", 20000, 16),
                  ("DistanceMatrixComputerD.compute", 10000, 16),
                  ("DistanceMatrixComputerF.compute_pairwise", 20000, 16),
                  ("knn", 200000, 3), ("knn", 200000, 128), ("KNNComputerF.compute", 200000, 16),
                  ("KNNComputerF.compute_query", 200000, 16)]
    if "knn" not in skip:
        bench_knn(knn_sizes, (3, 16, 128), 10, args.threads, args.repeats)
    if "memory" not in skip:
        bench_memory(memory, args.threads)
    if "matrices" not in skip:
        bench_matrices(matrix_sizes, matrix_dims, args.threads, args.repeats)


if __name__ == "__main__":
    main()
