"""Vietoris-Rips persistence against the fastest public Rips codes, case by case.

Usage:
    .venv/bin/python benchmarks/bench_rips.py --peer-python PEER/bin/python [--reps 2] [--only NAME] [--skip-huge]
        [--scale-cases] [--skip NAME] [--extra-peers ripser,gudhi] [--baseline-python OTHER/.venv/bin/python]

The peers live in their own virtual environment, never in this project's:

    python3 -m venv PEER && PEER/bin/pip install giotto-ph ripser gudhi scipy numpy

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
"""

import argparse
import json
import math
import os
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
engine, threads, sparse = sys.argv[5], int(sys.argv[6]), sys.argv[7] == "1"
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
    if sparse:
        x, metric = sparse_graph(), "precomputed"
    else:
        x, metric = pts, "euclidean"
    if engine == "giotto":
        dgms = ripser_parallel(x, maxdim=max_dim, thresh=thresh, metric=metric, n_threads=threads)["dgms"]
    else:
        dgms = ripser(x, maxdim=max_dim, thresh=thresh, metric=metric, distance_matrix=sparse)["dgms"]
    for k, dgm in enumerate(dgms):
        out.extend((b, d, k) for b, d in dgm)
t1 = time.perf_counter()
mib = peak_growth_mib(before)
np.save(sys.argv[4], np.array(out, dtype=float).reshape(-1, 3))
print(json.dumps({"seconds": t1 - t0, "mib": mib}))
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


def run_child(python, script, args, env_threads):
    env = dict(os.environ)
    if env_threads is not None:
        env["OMP_NUM_THREADS"] = str(env_threads)
    proc = subprocess.run([python, "-c", script, *args], capture_output=True, text=True, env=env, timeout=3600)
    if proc.returncode != 0:
        return {"error": proc.stderr.strip().splitlines()[-1] if proc.stderr.strip() else "failed"}
    return json.loads(proc.stdout.strip().splitlines()[-1])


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
    args = ap.parse_args()

    def has(module):
        return subprocess.run([args.peer_python, "-c", f"import {module}"], capture_output=True).returncode == 0

    wanted = set(filter(None, args.extra_peers.split(",")))
    peers = [p for p, m in (("ripser", "ripser"), ("gudhi", "gudhi")) if p in wanted and has(m)]
    if not has("gph"):
        sys.exit("giotto-ph is not installed for --peer-python; see the instructions at the top of this file")
    rng = np.random.default_rng(1)
    makers = {"sphere": sphere, "torus": torus, "orthogonal": orthogonal}
    tmp = tempfile.mkdtemp(prefix="bench_rips_")
    t = args.threads
    print(f"best of {args.reps} fresh processes per engine; time in seconds, memory = peak resident growth in MiB;")
    print(f"ratios are ours / giotto-ph at the same thread count (1 and {t}); agreement is ours vs giotto-ph")
    header = (f"{'case':30} {'radius':>8} {'ours1':>8} {'gph1':>8} {'x1':>6} {'ours' + str(t):>8} "
              f"{'gph' + str(t):>8} {'x' + str(t):>6} {'MiB':>7} {'gMiB':>7} {'xMiB':>6}  agree")
    print(header + "".join(f" {p:>8}" for p in peers))
    log = {"time1": [], "timeN": [], "mem": [], "base1": [], "baseN": [], "baseMem": [], "bg1": [], "bgN": [], "bgMem": []}
    base = args.baseline_python
    for name, shape, n, scale, max_dim, huge in cases(args.skip_huge, args.scale_cases):
        if args.only and args.only not in name:
            continue
        if any(text in name for text in args.skip):
            continue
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
                r = run_child(args.peer_python, PEER, [part, str(max_dim), repr(radius), out, "giotto", str(t), "1"],
                              None)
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
        best = {}
        outputs = {}
        for rep in range(args.reps):
            for engine, threads in runs:
                out = os.path.join(tmp, f"{engine}{threads}.npy")
                common = [cloud, str(max_dim), repr(radius), out]
                if engine in ("ours", "base"):
                    r = run_child(sys.executable if engine == "ours" else base, OURS, common, threads)
                else:
                    r = run_child(args.peer_python, PEER, common + [engine, str(threads), "1" if huge else "0"],
                                  None)
                key = (engine, threads)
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

        def sec(key):
            r = best.get(key, {})
            return r.get("seconds", math.nan)

        def mib(key):
            r = best.get(key, {})
            return max(r.get("mib", math.nan), 1.0)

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

    def gmean(v):
        v = [x for x in v if np.isfinite(x) and x > 0]
        return math.exp(sum(map(math.log, v)) / len(v)) if v else math.nan

    print(f"geometric mean of the ratios: 1 thread {gmean(log['time1']):.2f}x, {t} threads "
          f"{gmean(log['timeN']):.2f}x, memory {gmean(log['mem']):.2f}x; worst: {max(log['time1']):.2f}x, "
          f"{max(log['timeN']):.2f}x, {max(log['mem']):.2f}x")
    if base:
        print(f"the same for the baseline: 1 thread {gmean(log['bg1']):.2f}x, {t} threads {gmean(log['bgN']):.2f}x, "
              f"memory {gmean(log['bgMem']):.2f}x")
        print(f"geometric mean of ours / baseline: 1 thread {gmean(log['base1']):.3f}x, {t} threads "
              f"{gmean(log['baseN']):.3f}x, memory {gmean(log['baseMem']):.3f}x; worst: {max(log['base1']):.2f}x, "
              f"{max(log['baseN']):.2f}x, {max(log['baseMem']):.2f}x")


if __name__ == "__main__":
    main()
