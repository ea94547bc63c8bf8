"""Vietoris-Rips persistence against the fastest public Rips codes, case by case.

Usage:
    .venv/bin/python benchmarks/bench_rips.py --peer-python PEER/bin/python [--reps 2] [--only NAME] [--skip-huge]
        [--scale-cases] [--skip NAME] [--extra-peers ripser,gudhi] [--baseline-python OTHER/.venv/bin/python]
        [--ours-python TREE/.venv/bin/python] [--high-dim] [--radius-graph TREE ...] [--radius-graph-only]
        [--write-clouds DIR] [--dense] [--dense-large] [--ties] [--reference PATH] [--slow-after SECONDS]

The peers live in their own virtual environment, never in this project's:

    python3 -m venv PEER && PEER/bin/pip install giotto-ph ripser gudhi scipy numpy scikit-learn

scikit-learn is there for its bundled digits, which the high-dimensional group loads from this Python's
scikit-learn where it has one, else from the peer's. The script itself needs NumPy and SciPy: where the
project's .venv lacks SciPy, run it with the peer's Python and name ours with --ours-python.

Each run of each case is a fresh child process, so that its peak resident
memory is its own: ours (compute_persistence, threads through OMP_NUM_THREADS)
with 1 and 8 threads, giotto-ph's ripser_parallel with n_threads 1 and 8, and
ripser and gudhi (single-threaded) where installed, named in --extra-peers, and
the case is small enough for them. The runs of one case are interleaved and
repeated; a case reports the best time and the smallest peak-memory growth
(over the child's resident size before the call) of each engine, and our
ratios to giotto-ph at the same thread count. It also checks that our barcodes
agree with giotto-ph's: pairs with persistence of at least 1e-5, values within
1e-5.

With --baseline-python, another build of ours (the Python of its virtual
environment, say a checkout of an earlier commit) runs beside ours, interleaved
in the same way; each case then also gives ours / baseline, time at 1 and N
threads and memory, and whether the two barcodes are identical.

For the clouds of 100,000 and more points the peers get a sparse radius graph,
built inside their timed run from a k-d tree, as a user would hand it to them.

--scale-cases adds the clouds at the limits of a run: 3,000,000 and 10,000,000
points at ~10 neighbours with max_dim 1, 200,000 and 1,000,000 with max_dim 2,
30,000 with max_dim 3, and 5,000 points at full radius with max_dim 1. Where
the simplices of max_dim + 1 among n points outnumber 2^63, giotto-ph cannot
index them: the cloud is then made of far-apart translated copies of a few
spheres (coordinates multiples of 2^-20, shifts multiples of 128, so that each
copy's distances are its sphere's to the bit), and our barcodes are checked
against the union of giotto-ph's barcodes of the spheres. A run that fails
(ours too, where an index does not fit) is reported with its message, and the
other cases go on.

The high-dimensional group (cases hd-..., after the others; --high-dim runs it alone, --skip hd- leaves it
out): clouds like embeddings, 8 latent Gaussian coordinates through tanh mapped linearly into d coordinates
plus noise 0.05, of n x d = 5,000 x 64, 5,000 x 784, 10,000 x 128 (also max_dim 2), 20,000 x 64, 20,000 x 49
and 50,000 x 16, and scikit-learn's digits (1,797 x 64, also max_dim 2, and at full radius), each cloud made
from a seed of its own shape. The radius is the median distance to the 15th neighbour (for the digits, whose
distances tie, moved between two squared distances). Ours runs on 1 and N threads beside ripser on 1 and
giotto-ph on N; the peers get the full distance matrix (scikit-learn's euclidean_distances, a matrix
product, inside their timed run), which is their fast way here, and above 20,000 points the sparse radius
graph, as the matrix would not fit. Every run's thread count also holds NumPy's BLAS in that run
(OMP_NUM_THREADS, OPENBLAS_NUM_THREADS, MKL_NUM_THREADS), so that ripser's one thread is one. The rows give ours 1 thread / ripser and ours N threads / giotto-ph N
threads against the goals of at most 0.3 and 0.4, peak memory, and whether our barcodes agree with each
peer's (and are the same on 1 and N threads).

--radius-graph TREE (repeatable) adds the radius graph's own time: benchmarks/radius_graph_bench.cpp is
compiled against each TREE's build/wheel/libvorta_persistence.a, measures the machine's peak of coordinate
differences (at the start and the end, and in the widest variant before each cloud), and builds the graph of
each high-dimensional cloud on 1 and N threads, each tree in fresh processes, interleaved: time, coordinate
differences per second (n(n-1)/2 x d / time) as a share of the peak, the speed-up on N threads, edges,
memory, and a hash of the graph (with two trees also their ratio and whether the graphs are the same).
--radius-graph-only leaves the engines out. --write-clouds DIR writes the
high-dimensional clouds and their radii (DIR/clouds.txt) for running the program alone.

--dense runs only the dense group (cases dense-...): uniform points in [0,1]^d of 80 x 16 (max_dim 4),
60 x 16 and 40 x 12 (max_dim 5), 150 and 250 x 3 (max_dim 3), 650 and 1,000 x 2 (max_dim 2) and 50 x 2
(max_dim 3); 400 points on the flat torus (cos u, sin u, cos v, sin v) and 300 on the unit sphere (max_dim 2);
1,800 and 2,000 near the sphere, Gaussian noise 0.05 (max_dim 1); all at full radius, each from a seed of its
own; and the reference program's own samples of orthogonal matrices o3_1024, o3_2048 and o3_4096 at radii 1.8,
1.6 and 1.4 with max_dim 3. --dense-large (or --scale-cases) adds 800 points in the square at full radius, with
the goal of a peak below 4 GB. Beside ours on 1 and N threads run the reference program (a single-file binary on
one thread, --reference, default ../shared/peers/ripser/ripser beside this checkout, examples/ beside it; it reads the cloud as
text, each value written by repr so that it reads the same doubles), giotto-ph on 1 and N threads and ripser.
The reference is timed and measured whole: its process's wall time, reading its text included, and its whole
peak resident size (from GNU time where installed, else from wait4 in its small launcher, whose few MiB it then
includes). giotto-ph on 1 thread and ripser, no faster than the reference, are left out of a case where the
reference's first run took more than --slow-after seconds (30). The rows give ours 1 thread / reference (goal at
most 0.5), ours N / giotto-ph N threads (at most 0.5), ours 1 / ours N threads (at least 4 where ours takes a
second or more on 1), our larger peak growth / the reference's whole peak (at most 1), and whether our barcodes
agree with the reference's, with giotto-ph's and between 1 and N threads; summary lines count the cases meeting
each goal. The reference computes in single precision and prints 6 significant digits: against it, the number
of classes longer than 1e-3 per dimension must match, and those classes match within 1e-5 of the largest finite
value; against giotto-ph, as above.

--ties runs only the group of lengths that tie after rounding to 1e-6 (cases ties-...): a clump of k points in
a ball of diameter 1e-8 with one point at 0.5 (k = 100 to 500 with max_dim 1, 100 and 200 with max_dim 2), five
such clumps of 60 on a pentagon of side 0.9 (max_dim 1 and 2), 100 points each three times, the 6 x 6 x 6
integer lattice (max_dim 2, full radius) and a 15 x 15 grid of spacing 3e-7 with two points at 0.5 (max_dim 1
and 2); at radius 1.0 where not said. The engines as in the dense group, all on every case; the goal is ours 1
thread / giotto-ph 1 thread at most 2. Each row also gives the simplices of dimensions 0 to max_dim + 1 that the
radius admits (at full radius, the enclosing radius): binomials where it reaches the diameter, else cliques
counted exactly up to 4 vertices, beyond that an upper bound (marked <=).
"""

import argparse
import functools
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

# Both children measure their peak the same way: from their own high-water
# mark, reset before the call, as ru_maxrss would carry over the parent's peak
# across exec and hide every growth below it.
PEAK = r"""
def status_kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return status_kib("VmRSS")

def peak_growth_mib(before):
    return (status_kib("VmHWM") - before) / 1024
"""

OURS = PEAK + r"""
import json, sys, time
import numpy as np
import pyvorta_internal as pv
pts = np.load(sys.argv[1])
o = pv.PersistenceOptions()
o.max_dim = int(sys.argv[2])
o.max_radius = float(sys.argv[3])
before = reset_peak()
t0 = time.perf_counter()
r = pv.compute_persistence(pts, o)
t1 = time.perf_counter()
mib = peak_growth_mib(before)
np.save(sys.argv[4], np.array([(b, d, k) for b, d, k in r["pairs"]], dtype=float).reshape(-1, 3))
print(json.dumps({"seconds": t1 - t0, "mib": mib}))
"""

PEER = PEAK + r"""
import json, sys, time
import numpy as np
# The peers' input: the points ("points"), the sparse radius graph ("sparse") or the full distance matrix
# ("dense"), each made inside the timed run.
engine, threads, given = sys.argv[5], int(sys.argv[6]), sys.argv[7]
pts = np.load(sys.argv[1])
max_dim, radius = int(sys.argv[2]), float(sys.argv[3])
if engine == "giotto":
    from gph import ripser_parallel
elif engine == "ripser":
    from ripser import ripser
else:
    import gudhi
from scipy.spatial import cKDTree
from scipy.sparse import coo_matrix

def sparse_graph():
    pairs = cKDTree(pts).query_pairs(radius, output_type="ndarray")
    d = np.linalg.norm(pts[pairs[:, 0]] - pts[pairs[:, 1]], axis=1)
    n = len(pts)
    return coo_matrix((d, (pairs[:, 0], pairs[:, 1])), shape=(n, n)).tocsr()

before = reset_peak()
t0 = time.perf_counter()
out = []
if engine == "gudhi":
    st = gudhi.RipsComplex(points=pts, max_edge_length=radius).create_simplex_tree(max_dimension=max_dim + 1)
    for k, (b, d) in st.persistence(homology_coeff_field=2, persistence_dim_max=False):
        if k <= max_dim:
            out.append((b, d, k))
else:
    thresh = radius if np.isfinite(radius) else np.inf
    if given == "sparse":
        x, metric = sparse_graph(), "precomputed"
    elif given == "dense":
        from sklearn.metrics.pairwise import euclidean_distances
        x, metric = euclidean_distances(pts), "precomputed"
    else:
        x, metric = pts, "euclidean"
    if engine == "giotto":
        dgms = ripser_parallel(x, maxdim=max_dim, thresh=thresh, metric=metric, n_threads=threads)["dgms"]
    else:
        dgms = ripser(x, maxdim=max_dim, thresh=thresh, metric=metric, distance_matrix=given != "points")["dgms"]
    for k, dgm in enumerate(dgms):
        out.extend((b, d, k) for b, d in dgm)
t1 = time.perf_counter()
mib = peak_growth_mib(before)
np.save(sys.argv[4], np.array(out, dtype=float).reshape(-1, 3))
print(json.dumps({"seconds": t1 - t0, "mib": mib}))
"""

# The reference program is measured whole, from outside: its wall time, and its peak resident size. An exec keeps
# the peak of the image it replaces, so the peak comes from GNU time where there is one (about 1 MiB of its own
# beneath it); else from wait4 here, which counts this launcher's few MiB too. Only the standard library, run
# with -I -S, to keep the launcher small.
REFERENCE = r"""
import json, os, sys, time
gnu_time, printed, errors = sys.argv[1:4]
cmd = sys.argv[4:]
peak_file = printed + ".peak"
if gnu_time:
    cmd = [gnu_time, "-f", "%M", "-o", peak_file] + cmd
t0 = time.perf_counter()
pid = os.fork()
if pid == 0:
    try:
        os.dup2(os.open(printed, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
        os.dup2(os.open(errors, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
        os.execv(cmd[0], cmd)
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
t1 = time.perf_counter()
if status != 0:
    with open(errors) as f:
        lines = f.read().strip().splitlines()
    sys.exit(lines[-1] if lines else f"the reference program failed (wait status {status})")
if gnu_time:
    with open(peak_file) as f:
        kib = int(f.read().split()[-1])
else:
    kib = usage.ru_maxrss
print(json.dumps({"seconds": t1 - t0, "mib": kib / 1024}))
"""


def sphere(n, rng):
    v = rng.normal(size=(n, 3))
    return v / np.linalg.norm(v, axis=1, keepdims=True) + rng.normal(scale=0.02, size=(n, 3))


def torus(n, rng):
    u, w = rng.uniform(0, 2 * math.pi, size=(2, n))
    return np.c_[(2 + np.cos(w)) * np.cos(u), (2 + np.cos(w)) * np.sin(u), np.sin(w)]


def orthogonal(n, rng):
    """Random orthogonal 3x3 matrices (both determinants) as points in R^9."""
    q, r = np.linalg.qr(rng.normal(size=(n, 3, 3)))
    q = q * np.sign(np.diagonal(r, axis1=1, axis2=2))[:, None, :]
    return q.reshape(n, 9)


def radius_for(points, neighbours):
    """Radius at which a point has `neighbours` neighbours on average (over 1,000,000 sampled points of larger
    clouds)."""
    from scipy.spatial import cKDTree
    sample = points
    if len(points) > 1_000_000:
        sample = points[np.random.default_rng(2).choice(len(points), 1_000_000, replace=False)]
    d, _ = cKDTree(points).query(sample, k=neighbours + 1)
    return float(np.mean(d[:, -1]))


def peer_can_index(n, max_dim):
    """Whether the simplices of max_dim + 1 among n points number below 2^63."""
    return math.comb(n, max_dim + 2) < 2 ** 63


def sphere_copies(n, rng, spheres=4):
    """n points as far-apart translated copies of `spheres` distinct noisy spheres, each with the same number of
    copies: (cloud, the spheres, copies of each)."""
    copies = max(1, n // (spheres * 100_000))
    size = n // (spheres * copies)
    grain = 2.0 ** -20
    distinct = [np.round(sphere(size, rng) / grain) * grain for _ in range(spheres)]
    side = math.ceil((spheres * copies) ** (1 / 3))
    parts = []
    for k in range(spheres * copies):
        shift = 128.0 * np.array([k % side, (k // side) % side, k // (side * side)], dtype=float)
        parts.append(distinct[k % spheres] + shift)
    return np.concatenate(parts), distinct, copies


def cases(skip_huge, scale):
    """(name, cloud maker, n, neighbours or radius, max_dim, huge)."""
    out = []
    for shape in ("sphere", "torus"):
        for n in (1000, 2000, 4000, 8000):
            for nb in (10, 30, 100):
                for max_dim in (1, 2):
                    out.append((f"{shape}-{n}-k{nb}-d{max_dim}", shape, n, ("k", nb), max_dim, False))
    for n in (1024, 4096):
        for max_dim in (2, 3):
            out.append((f"orthogonal-{n}-r1.4-d{max_dim}", "orthogonal", n, ("r", 1.4), max_dim, False))
    for n in (200, 400, 800):
        out.append((f"sphere-{n}-full-d2", "sphere", n, ("r", math.inf), 2, False))
    if not skip_huge:
        for n in (100_000, 1_000_000):
            out.append((f"sphere-{n}-k10-d1", "sphere", n, ("k", 10), 1, True))
    out.append(("sphere-3000-full-d1", "sphere", 3000, ("r", math.inf), 1, False))
    if scale:
        out.append(("sphere-5000-full-d1", "sphere", 5000, ("r", math.inf), 1, False))
        for n, max_dim in ((3_000_000, 1), (10_000_000, 1), (200_000, 2), (1_000_000, 2), (30_000, 3)):
            out.append((f"sphere-{n}-k10-d{max_dim}", "sphere", n, ("k", 10), max_dim, True))
    return out


# ---- the high-dimensional group ----------------------------------------------------------------------------

HERE = os.path.dirname(os.path.abspath(__file__))

# The peers get the full distance matrix up to this many points, the sparse radius graph above: the matrix of
# 50,000 points would take 20 GB. Handed the points, giotto-ph's own euclidean path took seconds on 1,500 x 784
# where the matrix took a tenth of one, and more than 15 minutes and 7 GB on 5,000 x 784.
DENSE_PEER_POINTS = 20_000

GOAL_RIPSER = 0.3
GOAL_GIOTTO = 0.4


def latent(n, d, rng):
    """Points like embeddings: 8 latent Gaussian coordinates through tanh, mapped linearly into d coordinates,
    plus Gaussian noise of 0.05."""
    z = np.tanh(rng.normal(size=(n, 8)))
    return z @ rng.normal(size=(8, d)) + rng.normal(scale=0.05, size=(n, d))


def load_digits(args, tmp):
    """scikit-learn's bundled digits (1,797 images of 8 x 8 pixels, values 0 to 16): from this Python's
    scikit-learn where it has one, else from the peer's."""
    try:
        from sklearn.datasets import load_digits as load
        return np.ascontiguousarray(load().data, dtype=float)
    except ImportError:
        path = os.path.join(tmp, "digits.npy")
        code = ("import sys, numpy as np; from sklearn.datasets import load_digits; "
                "np.save(sys.argv[1], load_digits().data)")
        proc = subprocess.run([args.peer_python, "-c", code, path], capture_output=True, text=True)
        if proc.returncode != 0:
            sys.exit("the digits need scikit-learn in --peer-python (or in this Python): see the top of this file")
        return np.ascontiguousarray(np.load(path), dtype=float)


def neighbour_radius(pts, k=15, block=1024):
    """The median distance from a point to its k-th nearest neighbour: from a k-d tree in up to 16 dimensions,
    above that by brute force in the product form (a tree does not help there; exact for integer coordinates). Where
    the coordinates are integers and distances tie, the radius is sqrt(m + 1/2) for the median's square m, so
    that no pair lies at it, however a peer rounds its distances."""
    if pts.shape[1] <= 16:
        from scipy.spatial import cKDTree
        kth = cKDTree(pts).query(pts, k=k + 1, workers=-1)[0][:, k]
    else:
        squares = np.einsum("ij,ij->i", pts, pts)
        kth = np.empty(len(pts))
        for s in range(0, len(pts), block):
            d2 = pts[s:s + block] @ pts.T
            d2 *= -2.0
            d2 += squares[None, :]
            d2 += squares[s:s + block, None]
            kth[s:s + block] = np.sqrt(np.maximum(np.partition(d2, k, axis=1)[:, k], 0.0))
    median = float(np.median(kth))
    if np.array_equal(pts, np.round(pts)):
        return math.sqrt(round(median * median) + 0.5)
    return median


def high_dim_cases():
    """(name, cloud, radius, max_dim): a cloud is ("latent", n, d) or ("digits", 1797, 64); the radius is "k15"
    (the median distance to the 15th neighbour) or "full"."""
    out = []
    for n, d in ((5000, 64), (5000, 784), (10000, 128), (20000, 64), (20000, 49), (50000, 16)):
        out.append((f"hd-latent-{n}x{d}-k15-d1", ("latent", n, d), "k15", 1))
        if (n, d) == (10000, 128):
            out.append((f"hd-latent-{n}x{d}-k15-d2", ("latent", n, d), "k15", 2))
    out.append(("hd-digits-k15-d1", ("digits", 1797, 64), "k15", 1))
    out.append(("hd-digits-k15-d2", ("digits", 1797, 64), "k15", 2))
    out.append(("hd-digits-full-d1", ("digits", 1797, 64), "full", 1))
    return out


class HighDimClouds:
    """The clouds of the group, each made (from a seed of its own shape) once and saved as .npy, with its k15
    radius."""

    def __init__(self, args, tmp):
        self.args, self.tmp, self.made = args, tmp, {}

    def get(self, cloud, radius_kind):
        """(path of the .npy, radius)."""
        if cloud not in self.made:
            kind, n, d = cloud
            pts = load_digits(self.args, self.tmp) if kind == "digits" else \
                latent(n, d, np.random.default_rng([30, n, d]))
            path = os.path.join(self.tmp, f"{kind}-{n}x{d}.npy")
            np.save(path, pts)
            self.made[cloud] = (path, neighbour_radius(pts))
        path, k15 = self.made[cloud]
        return path, (k15 if radius_kind == "k15" else math.inf)


def build_graph_bench(tree, exe):
    """benchmarks/radius_graph_bench.cpp of this checkout compiled against TREE's headers and static library (with
    the graph's older names where TREE has them)."""
    library = os.path.join(tree, "build", "wheel", "libvorta_persistence.a")
    if not os.path.exists(library):
        sys.exit(f"{library} is missing: run `bash scripts/setup.sh` in {tree} first")
    names = []
    header_path = os.path.join(tree, "persistence", "rips", "radius_graph", "radius_graph.hpp")
    if not os.path.exists(header_path):  # a tree from before the graph's folder
        header_path = os.path.join(tree, "persistence", "rips", "radius_graph.hpp")
    with open(header_path) as header:
        if "NeighbourhoodGraph" in header.read():
            names = ["-DVORTA_NEIGHBOURHOOD_GRAPH_NAMES"]
    subprocess.run(["g++", "-std=c++20", "-O3", "-DNDEBUG", "-fopenmp", "-ffp-contract=off", "-fno-fast-math",
                    "-march=x86-64", "-mtune=generic", *names, f"-I{tree}", os.path.join(HERE, "radius_graph_bench.cpp"),
                    library, "-o", exe], check=True)
    return exe


def run_graph_bench(exe, args):
    proc = subprocess.run([exe, *args], capture_output=True, text=True, timeout=3600)
    if proc.returncode != 0 and not proc.stdout.strip().endswith("}"):
        return {"error": (proc.stderr.strip() or "failed").splitlines()[-1]}
    return json.loads(proc.stdout.strip().splitlines()[-1])


def write_clouds(args, tmp, chosen):
    os.makedirs(args.write_clouds, exist_ok=True)
    clouds = HighDimClouds(args, tmp)
    listed = os.path.join(args.write_clouds, "clouds.txt")
    done = set()
    with open(listed, "w") as f:
        for name, cloud, radius_kind, _ in chosen:
            if (cloud, radius_kind) in done:
                continue
            done.add((cloud, radius_kind))
            path, radius = clouds.get(cloud, radius_kind)
            target = os.path.join(args.write_clouds, f"{name}.npy")
            shutil.copyfile(path, target)
            f.write(f"{target} {radius!r}\n")
    print(f"wrote the clouds into {args.write_clouds}; each line of {listed} is a cloud and its radius, e.g.")
    print(f"  while read cloud radius; do build/bench/radius_graph_bench $cloud $radius; done < {listed}")


def measure_peak(exe, threads, widest_only):
    """The machine's peak of coordinate differences (radius_graph_bench --peak): the table, and the figures of
    the widest variant."""
    proc = subprocess.run([exe, "--peak", "--threads", str(threads), "--json"] + (["--widest"] if widest_only else []),
                          capture_output=True, text=True, check=True)
    lines = proc.stdout.strip().splitlines()
    return "\n".join(lines[:-1]), json.loads(lines[-1])


def graph_rows(trees, exes, cloud, radius, args):
    """Times the radius graph of one cloud on 1 and N threads with each tree's program, interleaved in fresh
    processes, and prints a row per tree, with its rate as a share of the peak measured just before (which the
    load lowers as it lowers the graph's)."""
    t = args.threads
    peak = measure_peak(exes[0], t, True)[1]
    best = [None] * len(exes)
    for _ in range(args.reps):
        for k, exe in enumerate(exes):
            r = run_graph_bench(exe, [cloud, repr(radius), "--threads", str(t), "--reps", "1", "--json", "--no-peak"])
            # A failure in any repetition stands.
            if best[k] is None or "error" in r:
                best[k] = r
            elif "error" not in best[k]:
                for key in ("seconds1", "secondsN", "mib1", "mibN"):
                    best[k][key] = min(best[k][key], r[key])
                best[k]["same"] = best[k]["same"] and r["same"] and r["hash"] == best[k]["hash"]
    print(f"  graph peak now ({peak['peak_variant']}): {peak['peak_one_core']:.3g} differences/s on 1 core, "
          f"{peak['peak_all']:.3g} on {t} threads")
    for tree, r in zip(trees, best):
        if "error" in r:
            print(f"  radius graph of {tree}: {r['error']}")
            continue
        rate1 = r["differences"] / r["seconds1"]
        rateN = r["differences"] / r["secondsN"]
        print(f"  graph {tree:30.30} {r['seconds1']:8.3f} {rate1:9.2e} {100 * rate1 / peak['peak_one_core']:5.1f}% "
              f"{r['secondsN']:8.3f} {rateN:9.2e} {100 * rateN / peak['peak_all']:5.1f}% "
              f"{r['seconds1'] / r['secondsN']:5.2f} {r['edges']:10d} {r['graph_mib']:7.1f} {r['mib1']:7.1f} "
              f"{r['mibN']:7.1f}  {r['hash']}{'' if r['same'] else ' DIFFERS BETWEEN RUNS'}", flush=True)
    if len(best) > 1 and all("error" not in r for r in best):
        a, b = best[0], best[1]
        print(f"  graph {trees[0]} / {trees[1]}: 1 thread {a['seconds1'] / b['seconds1']:.3f}x, {t} threads "
              f"{a['secondsN'] / b['secondsN']:.3f}x, {'same graph' if a['hash'] == b['hash'] else 'GRAPHS DIFFER'}",
              flush=True)


def high_dim_group(args, with_ripser, tmp):
    """The high-dimensional clouds against ripser at 1 thread and giotto-ph at N threads; with --radius-graph,
    the radius graph's own time and throughput beside the machine's peak."""
    chosen = [c for c in high_dim_cases() if wanted_case(args, c[0])]
    if not chosen:
        return
    if args.write_clouds:
        write_clouds(args, tmp, chosen)
        return
    t = args.threads
    clouds = HighDimClouds(args, tmp)
    trees = [os.path.abspath(tree) for tree in args.radius_graph]
    exes = [build_graph_bench(tree, os.path.join(tmp, f"radius_graph_bench_{k}")) for k, tree in enumerate(trees)]
    print(f"\nhigh-dimensional clouds; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if exes:
        print(measure_peak(exes[0], t, False)[0])
    engines = not args.radius_graph_only
    if engines:
        print(f"best of {args.reps} fresh processes per engine; time in seconds, MiB = peak resident growth;")
        print(f"x/rip = ours 1 thread / ripser (goal <= {GOAL_RIPSER}), x/gph = ours {t} threads / giotto-ph {t} "
              f"threads (goal <= {GOAL_GIOTTO}); agree: ours (1 thread) vs ripser / vs giotto-ph")
        if not with_ripser:
            print("ripser is not installed for --peer-python: its columns stay empty")
        print(f"{'case':26} {'radius':>8} {'ours1':>8} {'ripser':>8} {'x/rip':>6} {'ours' + str(t):>8} "
              f"{'gph' + str(t):>8} {'x/gph':>6} {'MiB1':>7} {'MiB' + str(t):>7} {'rMiB':>7} {'gMiB':>7}  agree")
    if exes:
        print(f"  graph rows: {'tree':30} {'1 thr s':>8} {'diff/s':>9} {'peak':>6} {str(t) + ' thr s':>8} "
              f"{'diff/s':>9} {'peak':>6} {'x' + str(t) + '/1':>5} {'edges':>10} {'MiB':>7} {'grow1':>7} "
              f"{'grow' + str(t):>7}  hash  (peak: of the widest variant, on 1 core and on {t} threads, "
              f"measured before each cloud's runs)")
    base = args.baseline_python
    log = {"rip": [], "gph": [], "base1": [], "baseN": []}
    timed_graphs = set()
    for name, cloud, radius_kind, max_dim in chosen:
        path, radius = clouds.get(cloud, radius_kind)
        n = cloud[1]
        if engines:
            runs = [("ours", 1)] + ([("ripser", 1)] if with_ripser else []) + [("ours", t), ("giotto", t)]
            if base:
                runs += [("base", 1), ("base", t)]
            given = "sparse" if n > DENSE_PEER_POINTS else "dense"
            best, outputs = run_engines(args, runs, path, max_dim, radius, given, tmp)
            sec, mib = functools.partial(seconds_of, best), functools.partial(mib_of, best)
            xr = sec(("ours", 1)) / sec(("ripser", 1))
            xg = sec(("ours", t)) / sec(("giotto", t))
            if math.isfinite(radius):
                log["rip"].append(xr)
                log["gph"].append(xg)
            ours = outputs.get(("ours", 1))
            verdicts = []
            for peer in ("ripser", "giotto"):
                theirs = outputs.get((peer, 1 if peer == "ripser" else t))
                verdicts.append(agree(ours, theirs) if ours is not None and theirs is not None else "-")
            agreement = " / ".join(verdicts)
            if ours is not None and ("ours", t) in outputs and not np.array_equal(ours, outputs[("ours", t)]):
                agreement += f"; OURS DIFFER BETWEEN 1 AND {t} THREADS"
            failures = "; ".join(f"{k[0]}{k[1]}: {v['error']}" for k, v in best.items() if "error" in v)
            if failures:
                agreement += "; " + failures
            print(f"{name:26} {radius:8.4f} {sec(('ours', 1)):8.3f} {sec(('ripser', 1)):8.3f} {xr:6.2f} "
                  f"{sec(('ours', t)):8.3f} {sec(('giotto', t)):8.3f} {xg:6.2f} {mib(('ours', 1)):7.1f} "
                  f"{mib(('ours', t)):7.1f} {mib(('ripser', 1)):7.1f} {mib(('giotto', t)):7.1f}  {agreement}",
                  flush=True)
            if base:
                b1 = sec(("ours", 1)) / sec(("base", 1))
                bt = sec(("ours", t)) / sec(("base", t))
                log["base1"].append(b1)
                log["baseN"].append(bt)
                same = ours is not None and ("base", 1) in outputs and np.array_equal(ours, outputs[("base", 1)])
                print(f"{'':26} {'':8} {sec(('base', 1)):8.3f} ours/baseline {b1:6.2f} {sec(('base', t)):8.3f} "
                      f"ours/baseline {bt:6.2f} {mib(('base', t)):7.1f} MiB  "
                      f"{'identical' if same else 'BARCODES DIFFER'}", flush=True)
        elif exes:
            print(f"{name:26} {radius:8.4f}")
        if exes and (cloud, radius_kind) not in timed_graphs:
            timed_graphs.add((cloud, radius_kind))
            graph_rows(trees, exes, path, radius, args)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if exes:
        print(measure_peak(exes[0], t, False)[0])
    if log["rip"] or log["gph"]:
        def goal(v, limit):
            v = [x for x in v if np.isfinite(x)]
            met = sum(x <= limit for x in v)
            return (f"{met} of {len(v)} at most {limit}x (geometric mean {gmean(v):.2f}x, "
                    f"worst {max(v, default=math.nan):.2f}x)")

        print(f"at finite radii: ours 1 thread / ripser {goal(log['rip'], GOAL_RIPSER)}; ours {t} threads / "
              f"giotto-ph {t} threads {goal(log['gph'], GOAL_GIOTTO)}")
    if log["base1"]:
        print(f"geometric mean of ours / baseline: 1 thread {gmean(log['base1']):.3f}x, {t} threads "
              f"{gmean(log['baseN']):.3f}x")


def run_child(python, script, args, env_threads):
    env = dict(os.environ)
    if env_threads is not None:
        # Ours reads the first; the peers' matrix products (NumPy's BLAS) the others, so that a peer's run on
        # one thread is on one thread.
        for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
            env[name] = str(env_threads)
    proc = subprocess.run([python, "-c", script, *args], capture_output=True, text=True, env=env, timeout=3600)
    if proc.returncode != 0:
        return {"error": proc.stderr.strip().splitlines()[-1] if proc.stderr.strip() else "failed"}
    return json.loads(proc.stdout.strip().splitlines()[-1])


def gnu_time():
    """The path of GNU time, or "" where there is none."""
    path = shutil.which("time")
    if not path:
        return ""
    proc = subprocess.run([path, "--version"], capture_output=True, text=True)
    return path if "GNU" in proc.stdout + proc.stderr else ""


def run_reference(args, points, max_dim, radius, out):
    """The reference program on the text file `points`, timed and measured whole by the launcher REFERENCE; its
    pairs saved into `out` as ours are."""
    cmd = [args.reference, "--format", "point-cloud", "--dim", str(max_dim)]
    if math.isfinite(radius):
        cmd += ["--threshold", repr(radius)]
    printed = out + ".txt"
    proc = subprocess.run([sys.executable, "-I", "-S", "-c", REFERENCE, args.gnu_time, printed, out + ".err", *cmd,
                           points], capture_output=True, text=True, timeout=3600)
    if proc.returncode != 0:
        return {"error": proc.stderr.strip().splitlines()[-1] if proc.stderr.strip() else "failed"}
    np.save(out, reference_pairs(printed))
    return json.loads(proc.stdout.strip().splitlines()[-1])


def reference_pairs(path):
    """The pairs the reference program printed: "persistence intervals in dim k:", then " [b,d)" or " [b, )"."""
    out, k = [], None
    with open(path) as f:
        for line in f:
            if line.startswith("persistence intervals in dim "):
                k = int(line.split()[-1].rstrip(":"))
            elif k is not None and line.startswith(" ["):
                b, d = line.strip()[1:-1].split(",")
                out.append((float(b), float(d) if d.strip() else math.inf, k))
    return np.array(out, dtype=float).reshape(-1, 3)


def significant(pairs, floor=1e-5):
    keep = ~np.isfinite(pairs[:, 1]) | (pairs[:, 1] - pairs[:, 0] >= floor)
    return pairs[keep]


def unmatched(x, y, tol):
    """Pairs (birth, death) of x and of y left without a partner on the other side within tol in both values.

    Mutual nearest neighbours pair up first, round after round on what is left, so that each pair takes its
    closest partner even where the diagram is dense; the few left after that are paired greedily, by ascending
    death and birth, with the first free partner within tol."""
    from scipy.spatial import cKDTree
    free_x, free_y = np.arange(len(x)), np.arange(len(y))
    # A partner within tol in both values lies within tol * sqrt(2) in the plane.
    reach = 1.5 * tol
    # Each round pairs at least the closest two that are left, mostly nearly all; the greedy pass takes over
    # from rounds that stall.
    for _ in range(100):
        if len(free_x) == 0 or len(free_y) == 0:
            break
        a, b = x[free_x], y[free_y]
        dist, to_b = cKDTree(b).query(a, distance_upper_bound=reach, workers=-1)
        _, to_a = cKDTree(a).query(b, distance_upper_bound=reach, workers=-1)
        hit = np.flatnonzero(np.isfinite(dist))
        hit = hit[to_a[to_b[hit]] == hit]
        hit = hit[np.max(np.abs(a[hit] - b[to_b[hit]]), axis=1) <= tol]
        if len(hit) == 0:
            break
        keep_a = np.ones(len(a), dtype=bool)
        keep_b = np.ones(len(b), dtype=bool)
        keep_a[hit] = False
        keep_b[to_b[hit]] = False
        free_x, free_y = free_x[keep_a], free_y[keep_b]
    a, b = x[free_x], y[free_y]
    if len(a) == 0 or len(b) == 0:
        return a, b
    order = np.lexsort((b[:, 0], b[:, 1]))
    b = b[order]
    tree = cKDTree(b)
    used = np.zeros(len(b), dtype=bool)
    left = []
    for p in a[np.lexsort((a[:, 0], a[:, 1]))]:
        for j in sorted(tree.query_ball_point(p, tol, p=np.inf)):
            if not used[j]:
                used[j] = True
                break
        else:
            left.append(p)
    return np.array(left).reshape(-1, 2), b[~used]


def agree(ours, theirs, tol=1e-5, floor=1e-5):
    """Per dimension, the pairs with persistence of at least `floor` on both sides, matched one to one within
    tol in birth and death. A pair whose persistence is within tol of the floor may lack a partner: the other
    side's may sit just below it and be left out."""
    for k in sorted(set(ours[:, 2]).union(theirs[:, 2])):
        x = ours[ours[:, 2] == k][:, :2]
        y = theirs[theirs[:, 2] == k][:, :2]
        # Essential classes: the same births, in order.
        ex = np.sort(x[~np.isfinite(x[:, 1])][:, 0])
        ey = np.sort(y[~np.isfinite(y[:, 1])][:, 0])
        if len(ex) != len(ey) or not np.allclose(ex, ey, rtol=0, atol=tol):
            return f"H{int(k)}: {len(ex)} vs {len(ey)} essential classes, or their births differ"
        x, y = x[np.isfinite(x[:, 1])], y[np.isfinite(y[:, 1])]
        left_x, left_y = unmatched(significant(x, floor), significant(y, floor), tol)
        left = np.r_[left_x, left_y]
        persistence = left[:, 1] - left[:, 0]
        lone = persistence[persistence >= floor + tol]
        if len(lone):
            return f"H{int(k)}: {len(lone)} pairs without a partner, persistence up to {np.max(lone):.3g}"
    return "ok"


def run_engines(args, runs, cloud, max_dim, radius, given, tmp, slow=()):
    """Runs each (engine, threads) of `runs` once per repetition, interleaved, each in a fresh process: the best
    time and smallest peak growth of each ({"error": message} where its last failing run failed), and the pairs of
    each from its first run. The peers are given "points", the "sparse" radius graph or the "dense" distance
    matrix; the reference program reads the cloud's text file beside the .npy. The runs named in `slow` are left
    out of the case once the reference program's first run took more than --slow-after seconds."""
    best = {}
    outputs = {}
    left_out = set()
    for rep in range(args.reps):
        for engine, threads in runs:
            key = (engine, threads)
            if key in left_out:
                continue
            out = os.path.join(tmp, f"{engine}{threads}.npy")
            common = [cloud, str(max_dim), repr(radius), out]
            if engine in ("ours", "base"):
                r = run_child(args.ours_python if engine == "ours" else args.baseline_python, OURS, common, threads)
            elif engine == "reference":
                r = run_reference(args, os.path.splitext(cloud)[0] + ".txt", max_dim, radius, out)
                if rep == 0 and r.get("seconds", 0.0) > args.slow_after:
                    left_out.update(slow)
            else:
                r = run_child(args.peer_python, PEER, common + [engine, str(threads), given], threads)
            if "error" in r:
                best[key] = r
                continue
            if key not in best or "error" in best[key]:
                best[key] = r
            else:
                best[key] = {"seconds": min(best[key]["seconds"], r["seconds"]),
                             "mib": min(best[key]["mib"], r["mib"])}
            if rep == 0:
                outputs[key] = np.load(out)
    return best, outputs


def seconds_of(best, key):
    return best.get(key, {}).get("seconds", math.nan)


def mib_of(best, key):
    return max(best.get(key, {}).get("mib", math.nan), 1.0)


def gmean(v):
    v = [x for x in v if np.isfinite(x) and x > 0]
    return math.exp(sum(map(math.log, v)) / len(v)) if v else math.nan


def wanted_case(args, name):
    return (not args.only or args.only in name) and not any(text in name for text in args.skip)


def low_dim_group(args, peers, tmp):
    """The clouds in 3 and 9 dimensions against giotto-ph at 1 and N threads."""
    chosen = [c for c in cases(args.skip_huge, args.scale_cases) if wanted_case(args, c[0])]
    if not chosen:
        return
    rng = np.random.default_rng(1)
    makers = {"sphere": sphere, "torus": torus, "orthogonal": orthogonal}
    t = args.threads
    print(f"best of {args.reps} fresh processes per engine; time in seconds, memory = peak resident growth in MiB;")
    print(f"ratios are ours / giotto-ph at the same thread count (1 and {t}); agreement is ours vs giotto-ph")
    header = (f"{'case':30} {'radius':>8} {'ours1':>8} {'gph1':>8} {'x1':>6} {'ours' + str(t):>8} "
              f"{'gph' + str(t):>8} {'x' + str(t):>6} {'MiB':>7} {'gMiB':>7} {'xMiB':>6}  agree")
    print(header + "".join(f" {p:>8}" for p in peers))
    log = {"time1": [], "timeN": [], "mem": [], "base1": [], "baseN": [], "baseMem": [], "bg1": [], "bgN": [], "bgMem": []}
    base = args.baseline_python
    for name, shape, n, scale, max_dim, huge in chosen:
        # Where giotto-ph cannot run, a union of spheres whose barcodes it gives: the reference.
        reference = None
        if peer_can_index(n, max_dim):
            pts = makers[shape](n, rng)
            radius = radius_for(pts, scale[1]) if scale[0] == "k" else scale[1]
        else:
            pts, distinct, copies = sphere_copies(n, rng)
            radius = float(np.mean([radius_for(x, scale[1]) for x in distinct]))
            reference = []
            for x in distinct:
                part = os.path.join(tmp, "part.npy")
                np.save(part, x)
                out = os.path.join(tmp, "reference.npy")
                r = run_child(args.peer_python, PEER,
                              [part, str(max_dim), repr(radius), out, "giotto", str(t), "sparse"], t)
                if "error" in r:
                    reference = f"reference: {r['error']}"
                    break
                reference.append(np.load(out))
            if not isinstance(reference, str):
                reference = np.concatenate([np.concatenate(reference)] * copies)
        cloud = os.path.join(tmp, "cloud.npy")
        np.save(cloud, pts)
        del pts
        runs = [("ours", 1), ("ours", t)] if reference is not None else \
            [("ours", 1), ("giotto", 1), ("ours", t), ("giotto", t)]
        if base:
            runs += [("base", 1), ("base", t)]
        small = n <= 4000 and not huge
        # gudhi builds every simplex explicitly: only where that stays small.
        runs += [(p, 1) for p in peers
                 if small and not (p == "gudhi" and (max_dim > 2 or n > 2000 or not math.isfinite(radius)))]
        best, outputs = run_engines(args, runs, cloud, max_dim, radius, "sparse" if huge else "points", tmp)
        sec, mib = functools.partial(seconds_of, best), functools.partial(mib_of, best)
        x1 = sec(("ours", 1)) / sec(("giotto", 1))
        xt = sec(("ours", t)) / sec(("giotto", t))
        xm = mib(("ours", t)) / mib(("giotto", t))
        log["time1"].append(x1)
        log["timeN"].append(xt)
        log["mem"].append(xm)
        failures = "; ".join(f"{k[0]}{k[1]}: {v['error']}" for k, v in best.items() if "error" in v)
        if isinstance(reference, str):
            agreement = "; ".join(filter(None, [reference, failures]))
        elif reference is not None and ("ours", 1) in outputs:
            agreement = "union of spheres: " + agree(outputs[("ours", 1)], reference)
        elif ("ours", 1) in outputs and ("giotto", 1) in outputs:
            agreement = agree(outputs[("ours", 1)], outputs[("giotto", 1)])
        else:
            agreement = failures
        line = (f"{name:30} {radius:8.4f} {sec(('ours', 1)):8.3f} {sec(('giotto', 1)):8.3f} {x1:6.2f} "
                f"{sec(('ours', t)):8.3f} {sec(('giotto', t)):8.3f} {xt:6.2f} {mib(('ours', t)):7.1f} "
                f"{mib(('giotto', t)):7.1f} {xm:6.2f}  {agreement}")
        print(line + "".join(f" {sec((p, 1)):8.3f}" for p in peers), flush=True)
        if base:
            b1 = sec(("ours", 1)) / sec(("base", 1))
            bt = sec(("ours", t)) / sec(("base", t))
            bm = mib(("ours", t)) / mib(("base", t))
            log["base1"].append(b1)
            log["baseN"].append(bt)
            log["baseMem"].append(bm)
            log["bg1"].append(sec(("base", 1)) / sec(("giotto", 1)))
            log["bgN"].append(sec(("base", t)) / sec(("giotto", t)))
            log["bgMem"].append(mib(("base", t)) / mib(("giotto", t)))
            same = ("ours", 1) in outputs and ("base", 1) in outputs and \
                np.array_equal(outputs[("ours", 1)], outputs[("base", 1)])
            print(f"{'':30} {'':8} {sec(('base', 1)):8.3f} ours/baseline {b1:6.2f} {sec(('base', t)):8.3f} "
                  f"ours/baseline {bt:6.2f} {mib(('base', t)):7.1f} MiB, ours/baseline {bm:6.2f}  "
                  f"{'identical' if same else 'BARCODES DIFFER'}", flush=True)

    print(f"geometric mean of the ratios: 1 thread {gmean(log['time1']):.2f}x, {t} threads "
          f"{gmean(log['timeN']):.2f}x, memory {gmean(log['mem']):.2f}x; worst: {max(log['time1']):.2f}x, "
          f"{max(log['timeN']):.2f}x, {max(log['mem']):.2f}x")
    if base:
        print(f"the same for the baseline: 1 thread {gmean(log['bg1']):.2f}x, {t} threads {gmean(log['bgN']):.2f}x, "
              f"memory {gmean(log['bgMem']):.2f}x")
        print(f"geometric mean of ours / baseline: 1 thread {gmean(log['base1']):.3f}x, {t} threads "
              f"{gmean(log['baseN']):.3f}x, memory {gmean(log['baseMem']):.3f}x; worst: {max(log['base1']):.2f}x, "
              f"{max(log['baseN']):.2f}x, {max(log['baseMem']):.2f}x")



# ---- the dense and tie groups ------------------------------------------------------------------------------

GOAL_REFERENCE = 0.5
GOAL_GIOTTO_DENSE = 0.5
GOAL_SPEED_UP = 4.0
GOAL_TIES = 2.0
# The reference program computes in single precision and prints 6 significant digits: its barcodes are compared
# on the classes longer than this, within REFERENCE_RTOL of the largest finite value.
REFERENCE_FLOOR = 1e-3
REFERENCE_RTOL = 1e-5


def uniform(n, d, seed):
    return np.random.default_rng(seed).uniform(size=(n, d))


def flat_torus(n, seed):
    u, v = np.random.default_rng(seed).uniform(0, 2 * math.pi, size=(2, n))
    return np.c_[np.cos(u), np.sin(u), np.cos(v), np.sin(v)]


def on_sphere(n, noise, seed):
    rng = np.random.default_rng(seed)
    v = rng.normal(size=(n, 3))
    return v / np.linalg.norm(v, axis=1, keepdims=True) + rng.normal(scale=noise, size=(n, 3))


def o3_sample(args, n):
    """The reference program's own sample of n orthogonal 3 x 3 matrices."""
    return np.loadtxt(os.path.join(os.path.dirname(args.reference), "examples", f"o3_{n}.txt"))


def dense_cases(args):
    """(name, cloud maker, max_dim, radius, memory limit in MiB or None); each cloud from a seed of its own."""
    inf = math.inf
    out = [
        ("dense-cube16-80-d4", functools.partial(uniform, 80, 16, 501), 4, inf, None),
        ("dense-cube16-60-d5", functools.partial(uniform, 60, 16, 502), 5, inf, None),
        ("dense-cube12-40-d5", functools.partial(uniform, 40, 12, 503), 5, inf, None),
        ("dense-cube-150-d3", functools.partial(uniform, 150, 3, 504), 3, inf, None),
        ("dense-cube-250-d3", functools.partial(uniform, 250, 3, 505), 3, inf, None),
        ("dense-flat-torus-400-d2", functools.partial(flat_torus, 400, 506), 2, inf, None),
        ("dense-square-650-d2", functools.partial(uniform, 650, 2, 507), 2, inf, None),
        ("dense-square-1000-d2", functools.partial(uniform, 1000, 2, 508), 2, inf, None),
        ("dense-sphere-300-d2", functools.partial(on_sphere, 300, 0.0, 509), 2, inf, None),
        ("dense-sphere-1800-d1", functools.partial(on_sphere, 1800, 0.05, 510), 1, inf, None),
        ("dense-sphere-2000-d1", functools.partial(on_sphere, 2000, 0.05, 511), 1, inf, None),
        ("dense-square-50-d3", functools.partial(uniform, 50, 2, 512), 3, inf, None),
    ]
    for n, radius in ((1024, 1.8), (2048, 1.6), (4096, 1.4)):
        out.append((f"dense-o3-{n}-r{radius}-d3", functools.partial(o3_sample, args, n), 3, radius, None))
    if args.dense_large or args.scale_cases:
        out.append(("dense-square-800-large-d2", functools.partial(uniform, 800, 2, 513), 2, inf, 4096))
    return out


def clump_ball(k, rng, centre=(0.0, 0.0, 0.0)):
    """k points uniform in a ball of diameter 1e-8."""
    v = rng.normal(size=(k, 3))
    v *= 0.5e-8 * rng.uniform(size=(k, 1)) ** (1 / 3) / np.linalg.norm(v, axis=1, keepdims=True)
    return v + np.asarray(centre)


def clump(k, seed):
    """A clump of k points and one point at distance 0.5: all lengths from it tie to 1e-6, as do those within."""
    return np.r_[clump_ball(k, np.random.default_rng(seed)), [[0.5, 0.0, 0.0]]]


def clumps(count, k, seed, side=0.9):
    """`count` clumps of k points at the corners of a regular polygon of side 0.9: at radius 1.0 each clump is
    joined to its two neighbours only, around one essential cycle."""
    rng = np.random.default_rng(seed)
    r = side / (2 * math.sin(math.pi / count))
    angles = 2 * math.pi * np.arange(count) / count
    return np.concatenate([clump_ball(k, rng, (r * math.cos(a), r * math.sin(a), 0.0)) for a in angles])


def duplicates(distinct, copies, seed):
    return np.tile(np.random.default_rng(seed).uniform(size=(distinct, 3)), (copies, 1))


def lattice(side):
    return np.stack(np.meshgrid(*[np.arange(side, dtype=float)] * 3, indexing="ij"), axis=-1).reshape(-1, 3)


def fine_grid(side, spacing=3e-7):
    """A side x side grid of spacing 3e-7, finer than 1e-6, and two points at 0.5 from its corner."""
    g = np.stack(np.meshgrid(*[spacing * np.arange(side)] * 2, indexing="ij"), axis=-1).reshape(-1, 2)
    return np.r_[g, [[0.5, 0.0], [0.0, 0.5]]]


def ties_cases():
    """(name, cloud maker, max_dim, radius): at radius 1.0 every cloud but the clumps' is within its diameter."""
    out = []
    for k, max_dim in ((100, 1), (200, 1), (300, 1), (500, 1), (100, 2), (200, 2)):
        out.append((f"ties-clump-{k}-d{max_dim}", functools.partial(clump, k, 600 + k), max_dim, 1.0))
    for max_dim in (1, 2):
        out.append((f"ties-clumps-5x60-d{max_dim}", functools.partial(clumps, 5, 60, 601), max_dim, 1.0))
    out.append(("ties-duplicates-100x3-d2", functools.partial(duplicates, 100, 3, 602), 2, math.inf))
    out.append(("ties-lattice-6x6x6-d2", functools.partial(lattice, 6), 2, math.inf))
    for max_dim in (1, 2):
        out.append((f"ties-fine-grid-15x15-d{max_dim}", functools.partial(fine_grid, 15), max_dim, 1.0))
    return out


def write_cloud(tmp, pts):
    """The cloud as .npy for ours and the peers and as text for the reference program, each value by repr, which
    reads back as the same double."""
    path = os.path.join(tmp, "cloud.npy")
    np.save(path, pts)
    with open(os.path.join(tmp, "cloud.txt"), "w") as f:
        f.writelines(",".join(repr(float(x)) for x in row) + "\n" for row in pts)
    return path


def simplex_count(pts, radius, max_dim, budget=3e10):
    """The simplices of dimensions 0 to max_dim + 1 whose edges are at most the radius (for an infinite one, the
    enclosing radius, where the engines stop): (count, exact). Binomials where the radius reaches the diameter;
    otherwise each clique is counted from its first vertex among that vertex's later neighbours, exactly up to 4
    vertices while the matrix products stay within `budget`, beyond that bounded above by their binomials."""
    from scipy.spatial.distance import pdist, squareform
    d = squareform(pdist(pts))
    n = len(pts)
    if not math.isfinite(radius):
        radius = float(np.min(np.max(d, axis=1)))
    top = max_dim + 2
    if radius >= d.max():
        return sum(math.comb(n, q) for q in range(1, top + 1)), True
    adjacent = np.triu(d <= radius, 1)
    later = adjacent.sum(axis=1)
    total = n + int(later.sum())
    exact = top <= 4 and float(np.sum(later.astype(float) ** 3)) <= budget
    for i in range(n):
        m = int(later[i])
        if exact:
            nb = np.flatnonzero(adjacent[i])
            b = adjacent[np.ix_(nb, nb)]
            if top >= 3:
                total += int(b.sum())
            if top >= 4:
                # Triangles j < k < l of the upper-triangular b: b_jk b_jl b_kl summed.
                f = b.astype(np.float32)
                total += int(np.rint((f * (f @ f.T)).sum(dtype=np.float64)))
        else:
            total += sum(math.comb(m, q) for q in range(2, top))
    return total, exact


def reference_verdict(ours, theirs):
    """Ours against the reference program: per dimension the number of classes longer than REFERENCE_FLOOR
    (essential ones among them; a class within the tolerance of the floor may count on one side only), then
    `agree` on those classes."""
    values = np.r_[ours[:, :2].ravel(), theirs[:, :2].ravel()]
    tol = REFERENCE_RTOL * max(1.0, float(np.max(np.abs(values[np.isfinite(values)]), initial=0.0)))
    for k in sorted(set(ours[:, 2]).union(theirs[:, 2])):
        lengths = [p[p[:, 2] == k][:, 1] - p[p[:, 2] == k][:, 0] for p in (ours, theirs)]
        counts = [int(np.sum(x > REFERENCE_FLOOR)) for x in lengths]
        near = sum(int(np.sum(np.abs(x - REFERENCE_FLOOR) <= tol)) for x in lengths)
        if abs(counts[0] - counts[1]) > near:
            return f"H{int(k)}: {counts[0]} vs {counts[1]} classes longer than {REFERENCE_FLOOR:g}"
    return agree(ours, theirs, tol=tol, floor=REFERENCE_FLOOR)


def verdicts(outputs, t, peer):
    """Ours (1 thread) vs the reference program / vs giotto-ph (`peer`, a run key) / ours on 1 vs t threads."""
    ours = outputs.get(("ours", 1))
    if ours is None:
        return "-"
    ref = outputs.get(("reference", 1))
    gph = outputs.get(peer)
    parts = ["ref " + (reference_verdict(ours, ref) if ref is not None else "-"),
             "gph " + (agree(ours, gph) if gph is not None else "-")]
    many = outputs.get(("ours", t))
    if many is None:
        parts.append("-")
    elif np.array_equal(ours, many):
        parts.append("same")
    elif np.array_equal(ours[np.lexsort(ours.T[::-1])], many[np.lexsort(many.T[::-1])]):
        parts.append(f"same pairs, another order on {t} threads")
    else:
        parts.append(f"OURS DIFFER BETWEEN 1 AND {t} THREADS")
    return " / ".join(parts)


def cell(x, width, digits=3):
    return f"{x:{width}.{digits}f}" if np.isfinite(x) else f"{'-':>{width}}"


def goal_line(label, entries, limit, at_most=True):
    """How many of the (case, ratio) entries meet the goal, and the worst."""
    entries = [(name, x) for name, x in entries if np.isfinite(x)]
    if not entries:
        return f"{label}: no cases"
    met = sum((x <= limit) if at_most else (x >= limit) for _, x in entries)
    name, worst = (max if at_most else min)(entries, key=lambda e: e[1])
    return f"{label}: {met} of {len(entries)} meet it; worst {worst:.2f}x ({name})"


def failures_of(best):
    return "; ".join(f"{k[0]}{k[1]}: {v['error']}" for k, v in best.items() if "error" in v)


def agreement_cell(outputs, t, peer, best, log):
    """The row's agreement verdicts, logged for the summary, and the runs that failed."""
    agreement = verdicts(outputs, t, peer)
    log["agree"].append(agreement)
    failures = failures_of(best)
    return agreement + "; " + failures if failures else agreement


def memory_note(args):
    if args.gnu_time:
        return "the reference's MiB: its whole peak, from GNU time"
    return "the reference's MiB: its whole peak from wait4, a few MiB of its launcher beneath it (no GNU time here)"


def dense_group(args, with_ripser, tmp):
    """Dense clouds, mostly at full radius, against the reference program on 1 thread and giotto-ph on 1 and N."""
    chosen = [c for c in dense_cases(args) if wanted_case(args, c[0])]
    if not chosen:
        return
    t = args.threads
    print(f"\ndense clouds; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"best of {args.reps} fresh processes per engine; time in seconds (the reference program's: its whole "
          f"process, reading its text file included), MiB = peak resident growth; {memory_note(args)}")
    print(f"x/ref = ours 1 thread / reference (goal <= {GOAL_REFERENCE}), x/gph = ours {t} / giotto-ph {t} threads "
          f"(goal <= {GOAL_GIOTTO_DENSE}), x1/{t} = ours 1 / ours {t} threads (goal >= {GOAL_SPEED_UP:g} where ours 1 "
          f"takes 1 s or more), xMiB = our larger peak / the reference's (goal <= 1)")
    print(f"giotto-ph on 1 thread and ripser run only where the reference took at most {args.slow_after:g} s; "
          f"agree: ours vs the reference (classes longer than {REFERENCE_FLOOR:g}) / vs giotto-ph {t} threads / "
          f"ours on 1 vs {t} threads")
    if not with_ripser:
        print("ripser is not installed for --peer-python: its column stays empty")
    print(f"{'case':26} {'dim':>3} {'ours1':>8} {'ref':>8} {'x/ref':>6} {'gph1':>8} {'ours' + str(t):>8} "
          f"{'gph' + str(t):>8} {'x/gph':>6} {'x1/' + str(t):>6} {'ripser':>8} {'MiB1':>7} {'MiB' + str(t):>7} "
          f"{'refMiB':>7} {'xMiB':>6} {'gMiB' + str(t):>7}  agree")
    log = {"ref": [], "gph": [], "speed_up": [], "mem": [], "limit": [], "agree": []}
    slow = [("giotto", 1), ("ripser", 1)]
    for name, make, max_dim, radius, limit in chosen:
        cloud = write_cloud(tmp, make())
        runs = [("ours", 1), ("reference", 1), ("giotto", 1), ("ours", t), ("giotto", t)]
        runs += [("ripser", 1)] if with_ripser else []
        best, outputs = run_engines(args, runs, cloud, max_dim, radius, "points", tmp, slow=slow)
        sec, mib = functools.partial(seconds_of, best), functools.partial(mib_of, best)
        ours_mib = max(mib(("ours", 1)), mib(("ours", t)))
        xr = sec(("ours", 1)) / sec(("reference", 1))
        xg = sec(("ours", t)) / sec(("giotto", t))
        up = sec(("ours", 1)) / sec(("ours", t))
        xm = ours_mib / mib(("reference", 1))
        log["ref"].append((name, xr))
        log["gph"].append((name, xg))
        if sec(("ours", 1)) >= 1.0:
            log["speed_up"].append((name, up))
        log["mem"].append((name, xm))
        if limit is not None:
            log["limit"].append((name, ours_mib, limit))
        agreement = agreement_cell(outputs, t, ("giotto", t), best, log)
        print(f"{name:26} {max_dim:3d} {cell(sec(('ours', 1)), 8)} {cell(sec(('reference', 1)), 8)} {cell(xr, 6, 2)} "
              f"{cell(sec(('giotto', 1)), 8)} {cell(sec(('ours', t)), 8)} {cell(sec(('giotto', t)), 8)} "
              f"{cell(xg, 6, 2)} {cell(up, 6, 2)} {cell(sec(('ripser', 1)), 8)} {cell(mib(('ours', 1)), 7, 1)} "
              f"{cell(mib(('ours', t)), 7, 1)} {cell(mib(('reference', 1)), 7, 1)} {cell(xm, 6, 2)} "
              f"{cell(mib(('giotto', t)), 7, 1)}  {agreement}", flush=True)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(goal_line(f"ours 1 thread / reference at most {GOAL_REFERENCE}", log["ref"], GOAL_REFERENCE))
    print(goal_line(f"ours {t} threads / giotto-ph {t} threads at most {GOAL_GIOTTO_DENSE}", log["gph"],
                    GOAL_GIOTTO_DENSE))
    print(goal_line(f"ours 1 / ours {t} threads at least {GOAL_SPEED_UP:g} (where ours 1 takes 1 s or more)",
                    log["speed_up"], GOAL_SPEED_UP, at_most=False))
    print(goal_line("our peak / the reference's at most 1", log["mem"], 1.0))
    for name, used, limit in log["limit"]:
        print(f"{name}: our peak {used:.0f} MiB, goal below {limit} MiB: {'met' if used < limit else 'MISSED'}")
    print(agreement_line(log["agree"]))


def agreement_line(verdict_list):
    parts = [v.split(" / ") for v in verdict_list]
    ref = sum(p[0] == "ref ok" for p in parts)
    gph = sum(len(p) > 1 and p[1] == "gph ok" for p in parts)
    same = sum(len(p) > 2 and p[2] == "same" for p in parts)
    n = len(parts)
    return (f"barcodes: {ref} of {n} agree with the reference, {gph} of {n} with giotto-ph; {same} of {n} "
            f"identical on 1 and N threads")


def ties_group(args, with_ripser, tmp):
    """Clouds whose lengths tie after rounding to 1e-6, against giotto-ph on 1 and N threads, ripser and the
    reference program."""
    chosen = [c for c in ties_cases() if wanted_case(args, c[0])]
    if not chosen:
        return
    t = args.threads
    print(f"\nclouds whose lengths tie to 1e-6; load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(f"best of {args.reps} fresh processes per engine; time in seconds (the reference program's: its whole "
          f"process), MiB = peak resident growth; {memory_note(args)}")
    print(f"x1 = ours 1 thread / giotto-ph 1 thread (goal <= {GOAL_TIES:g}); simplices: of dimensions 0 to "
          f"max_dim + 1 that the radius admits (at inf, the enclosing radius), '<=' where only bounded; agree: ours "
          f"vs the reference (classes longer than {REFERENCE_FLOOR:g}) / vs giotto-ph 1 thread / ours on 1 vs {t} "
          f"threads")
    if not with_ripser:
        print("ripser is not installed for --peer-python: its column stays empty")
    print(f"{'case':26} {'n':>5} {'dim':>3} {'radius':>6} {'simplices':>10} {'ours1':>8} {'gph1':>8} {'x1':>6} "
          f"{'ours' + str(t):>8} {'gph' + str(t):>8} {'ripser':>8} {'ref':>8} {'MiB1':>7} {'MiB' + str(t):>7} "
          f"{'gMiB1':>7} {'refMiB':>7}  agree")
    log = {"gph": [], "agree": []}
    for name, make, max_dim, radius in chosen:
        pts = make()
        count, exact = simplex_count(pts, radius, max_dim)
        cloud = write_cloud(tmp, pts)
        runs = [("ours", 1), ("giotto", 1), ("ours", t), ("giotto", t), ("reference", 1)]
        runs += [("ripser", 1)] if with_ripser else []
        best, outputs = run_engines(args, runs, cloud, max_dim, radius, "points", tmp)
        sec, mib = functools.partial(seconds_of, best), functools.partial(mib_of, best)
        x1 = sec(("ours", 1)) / sec(("giotto", 1))
        log["gph"].append((name, x1))
        agreement = agreement_cell(outputs, t, ("giotto", 1), best, log)
        simplices = f"{'' if exact else '<='}{count:.3g}"
        print(f"{name:26} {len(pts):5d} {max_dim:3d} {radius:6.2f} {simplices:>10} {cell(sec(('ours', 1)), 8)} "
              f"{cell(sec(('giotto', 1)), 8)} {cell(x1, 6, 2)} {cell(sec(('ours', t)), 8)} "
              f"{cell(sec(('giotto', t)), 8)} {cell(sec(('ripser', 1)), 8)} {cell(sec(('reference', 1)), 8)} "
              f"{cell(mib(('ours', 1)), 7, 1)} {cell(mib(('ours', t)), 7, 1)} {cell(mib(('giotto', 1)), 7, 1)} "
              f"{cell(mib(('reference', 1)), 7, 1)}  {agreement}", flush=True)
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    print(goal_line(f"ours 1 thread / giotto-ph 1 thread at most {GOAL_TIES:g}", log["gph"], GOAL_TIES))
    print(agreement_line(log["agree"]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--peer-python", default=os.environ.get("VORTA_PEER_PYTHON", sys.executable))
    ap.add_argument("--reps", type=int, default=2)
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--only", default="", help="run the cases whose name contains this text")
    ap.add_argument("--skip-huge", action="store_true", help="leave out the 100,000 and 1,000,000 point clouds")
    ap.add_argument("--scale-cases", action="store_true",
                    help="add the clouds of up to 10,000,000 points and max_dim up to 3 (minutes each, GBs)")
    ap.add_argument("--extra-peers", default="ripser,gudhi",
                    help="the other peers to run where installed, comma-separated (empty for none)")
    ap.add_argument("--skip", action="append", default=[], help="leave out the cases whose name contains this text")
    ap.add_argument("--baseline-python", default="",
                    help="the Python of another build of ours, run beside ours and compared with it")
    ap.add_argument("--ours-python", default=sys.executable,
                    help="the Python whose module is ours (default: the one running this script)")
    ap.add_argument("--high-dim", action="store_true", help="run only the high-dimensional group (cases hd-...)")
    ap.add_argument("--radius-graph", action="append", default=[], metavar="TREE",
                    help="time the radius graph of the high-dimensional clouds with radius_graph_bench built "
                         "against TREE's library (repeatable: the trees run interleaved and are compared)")
    ap.add_argument("--radius-graph-only", action="store_true",
                    help="with --radius-graph, time only the radius graphs of the high-dimensional clouds")
    ap.add_argument("--write-clouds", default="", metavar="DIR",
                    help="write the high-dimensional clouds and their radii into DIR for radius_graph_bench, and stop")
    ap.add_argument("--dense", action="store_true",
                    help="run only the dense group (cases dense-...), against the reference program too")
    ap.add_argument("--dense-large", action="store_true",
                    help="with --dense, add 800 points in the unit square at full radius (memory goal 4 GB)")
    ap.add_argument("--ties", action="store_true", help="run only the group of tying lengths (cases ties-...)")
    ap.add_argument("--reference", default=os.environ.get("VORTA_REFERENCE", os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "peers", "ripser", "ripser")),
                    help="the reference program's binary, for --dense and --ties (its examples/ beside it)")
    ap.add_argument("--slow-after", type=float, default=30.0, metavar="SECONDS",
                    help="in the dense group, leave giotto-ph on 1 thread and ripser out of a case where the "
                         "reference program's first run took longer")
    args = ap.parse_args()
    if args.radius_graph_only and not args.radius_graph:
        ap.error("--radius-graph-only needs --radius-graph TREE")

    def has(module):
        return subprocess.run([args.peer_python, "-c", f"import {module}"], capture_output=True).returncode == 0

    tmp = tempfile.mkdtemp(prefix="bench_rips_")
    if args.write_clouds or args.radius_graph_only:
        high_dim_group(args, False, tmp)
        return
    wanted = set(filter(None, args.extra_peers.split(",")))
    peers = [p for p, m in (("ripser", "ripser"), ("gudhi", "gudhi")) if p in wanted and has(m)]
    if not has("gph"):
        sys.exit("giotto-ph is not installed for --peer-python; see the instructions at the top of this file")
    if args.dense or args.ties:
        if not os.access(args.reference, os.X_OK):
            sys.exit(f"the reference program {args.reference} is missing: name it with --reference")
        args.gnu_time = gnu_time()
        if args.dense:
            dense_group(args, has("ripser"), tmp)
        if args.ties:
            ties_group(args, has("ripser"), tmp)
        return
    if not args.high_dim:
        low_dim_group(args, peers, tmp)
    high_dim_group(args, has("ripser"), tmp)


if __name__ == "__main__":
    main()
