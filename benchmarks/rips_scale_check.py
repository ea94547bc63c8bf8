"""Vietoris-Rips persistence of random clouds scaled far up or down: right, and about as fast as at scale 1.

Usage:
    .venv/bin/python benchmarks/rips_scale_check.py [--clouds 1000] [--seed 0] [--low 20] [--high 152]
        [--timeout 20] [--threads 1] [--oracle scale1|gudhi] [--peer-python PEER/bin/python]
        [--peer-timeout 60]

With --oracle gudhi the peer lives in its own virtual environment, never in
this project's:

    python3 -m venv PEER && PEER/bin/pip install gudhi numpy scipy

Each cloud (30 to 100 points of dimension 2 to 4 on the small path, 210 to 400
points of dimension 2 or 3 on the general path; uniform, or a coarse lattice
with many equal lengths) is computed at scale 1 and at a scale 10^e with e
uniform in [low, high] (negative to scale down), with max_dim 1 to 3 and
max_radius a quantile of its pairwise distances (half-way between two of
them, so that no edge sits on the radius) or +infinity (max_dim 3: the 10% or
25% quantile). Both runs of a cloud happen in one worker process, the best of
three calls each; the scaled calls get ten times the scale-1 time (and a
second), and a worker that takes longer is killed and counts as over 10x; a
cloud whose scale-1 calls take longer than --timeout is skipped.

A scaled result is right when, divided by the scale, it lies within bottleneck
distance 6e-6 (1 + 1/scale) of the result at scale 1: each is within 1e-6 of
the exact barcode (deaths rounded to 1e-6, births exact or rounded) and drops
pairs shorter than 1e-5, which lie within 5e-6 of the diagonal. A ValueError
counts as refused. The report tabulates, per max_dim and path, how many clouds
were right, refused, wrong, over 10x or skipped, and the median and worst
ratios of the scaled time to the scale-1 time (best calls).

With --oracle gudhi, max_dim 0 joins the table and the reference is gudhi's
Rips persistence over Z/2 of the unscaled cloud, in a worker under
--peer-python: the clique complex up to dimension max_dim + 1 at the same
radius, or, for an infinite radius, at the enclosing radius (past it every
complex is a cone, so the barcode is the same), with the homology of its top
dimension computed (gudhi leaves it out by default, and where no simplex of
dimension max_dim + 1 exists that top dimension is max_dim) and dropped. On
the general path the plain complex of a cloud at the median length has some
1e8 simplices, beyond memory, so gudhi first collapses the edges of its graph
(which keeps the barcode) and then expands it. The scale-1 run still sets the
time limits and the time ratios; a cloud that gudhi cannot do within
--peer-timeout seconds and 4 GiB counts as skipped by gudhi.
"""

import argparse
import json
import os
import select
import subprocess
import sys

import numpy as np
from scipy.spatial.distance import pdist, squareform

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from rips_oracle import within_bottleneck  # noqa: E402

WORKER = r"""
import json, sys, time
import numpy as np
import pyvorta_internal as pv
for line in sys.stdin:
    c = json.loads(line)
    x, radius = np.array(c["points"]), float(c["radius"])
    o = pv.PersistenceOptions()
    o.max_dim = c["max_dim"]
    o.max_radius = radius * c["scale"]
    best = np.inf
    try:
        for _ in range(c["calls"]):
            t0 = time.perf_counter()
            r = pv.compute_persistence(x * c["scale"], o)
            best = min(best, time.perf_counter() - t0)
        out = {"pairs": [(k, b / c["scale"], d / c["scale"]) for b, d, k in r["pairs"]], "seconds": best}
    except ValueError as e:
        out = {"refused": str(e)}
    print(json.dumps(out), flush=True)
"""

PEER = r"""
import json, resource, sys, time
import numpy as np
resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
import gudhi
for line in sys.stdin:
    c = json.loads(line)
    x, radius = np.array(c["points"]), float(c["radius"])
    try:
        t0 = time.perf_counter()
        if c["collapse"]:
            st = gudhi.RipsComplex(points=x, max_edge_length=radius).create_simplex_tree(max_dimension=1)
            st.collapse_edges(nb_iterations=20)
            st.expansion(c["max_dim"] + 1)
        else:
            st = gudhi.RipsComplex(points=x, max_edge_length=radius).create_simplex_tree(max_dimension=c["max_dim"] + 1)
        # The top dimension is the complex's, which may be max_dim itself when no larger clique exists.
        bars = st.persistence(homology_coeff_field=2, min_persistence=0, persistence_dim_max=True)
        out = {"pairs": [(k, b, d) for k, (b, d) in bars if k <= c["max_dim"]], "seconds": time.perf_counter() - t0}
    except MemoryError:
        out = {"failed": "more than 4 GiB"}
    print(json.dumps(out), flush=True)
"""


class Worker:
    def __init__(self, threads, python=sys.executable, code=WORKER):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        self.proc = subprocess.Popen([python, "-c", code], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=env)

    def run(self, case, timeout):
        self.proc.stdin.write(json.dumps(case) + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        line = self.proc.stdout.readline() if ready else ""
        if not line:
            # Timed out, or died (a native allocation failure may abort the process).
            self.proc.kill()
            self.proc.wait()
            return None
        return json.loads(line)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def cases(count, seed, low, high, with_dim0):
    rng = np.random.default_rng(seed)
    for i in range(count):
        general = i % 4 == 3
        # Four clouds in a row share max_dim, so each max_dim meets both paths.
        max_dim = (i // 4) % 4 if with_dim0 else 1 + i % 3
        n = int(rng.integers(210, 400)) if general else int(rng.integers(30, 100))
        if max_dim == 3:
            n = int(rng.integers(210, 260)) if general else int(rng.integers(30, 60))
        d = int(rng.integers(2, 4)) if general else int(rng.integers(2, 5))
        quantile = [0.1, 0.25, 0.5, None][int(rng.integers(0, 4))]
        if max_dim == 3 and quantile in (0.5, None):
            quantile = 0.25
        yield {"seed": int(rng.integers(0, 2**31)), "n": n, "d": d, "max_dim": max_dim, "quantile": quantile,
               "kind": "lattice" if i % 5 == 4 else "uniform", "scale": float(10.0 ** rng.uniform(low, high)),
               "path": "general" if n > 200 else "small"}


def cloud(case):
    """The unscaled points of a case, its radius, and the enclosing radius (the largest that matters)."""
    rng = np.random.default_rng(case["seed"])
    if case["kind"] == "lattice":
        x = rng.integers(0, 4, size=(case["n"], case["d"])) * 0.25 + rng.integers(0, 2, size=(case["n"], 1)) * 0.125
    else:
        x = rng.random((case["n"], case["d"]))
    distances = pdist(x)
    lengths = np.unique(distances)
    if case["quantile"] is None:
        radius = np.inf
    else:
        k = int(case["quantile"] * (len(lengths) - 2))
        radius = 0.5 * (lengths[k] + lengths[k + 1])
    # A little past it, whatever the rounding of gudhi's own lengths: the complex is a cone from there on.
    enclosing = float(squareform(distances).max(axis=1).min()) * (1 + 1e-9)
    return x.tolist(), radius, min(radius, enclosing)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clouds", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--low", type=float, default=20)
    ap.add_argument("--high", type=float, default=152)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--oracle", choices=("scale1", "gudhi"), default="scale1",
                    help="compare with the same cloud at scale 1 (ours) or with gudhi on the unscaled cloud")
    ap.add_argument("--peer-python", default=os.environ.get("VORTA_PEER_PYTHON", sys.executable),
                    help="the interpreter that has gudhi; see the instructions at the top of this file")
    ap.add_argument("--peer-timeout", type=float, default=60)
    args = ap.parse_args()
    against_gudhi = args.oracle == "gudhi"
    if against_gudhi and subprocess.run([args.peer_python, "-c", "import gudhi"], capture_output=True).returncode:
        sys.exit("gudhi is not installed for --peer-python; see the instructions at the top of this file")

    rows = {}
    worker = Worker(args.threads)
    peer = Worker(1, args.peer_python, PEER) if against_gudhi else None
    for case in cases(args.clouds, args.seed, args.low, args.high, against_gudhi):
        points, radius, peer_radius = cloud(case)
        job = dict(case, points=points, radius=radius)
        one = worker.run(dict(job, scale=1.0, calls=3), args.timeout)
        row = rows.setdefault((case["max_dim"], case["path"]), {"right": 0, "refused": 0, "wrong": 0, "hung": 0,
                                                                "skipped": 0, "peer": 0, "ratios": []})
        if one is None or "refused" in one:
            row["skipped"] += 1
            print("skipped, scale 1 too slow or refused:", json.dumps(case), flush=True)
            worker = Worker(args.threads) if one is None else worker
            continue
        # Three calls at ten times the scale-1 time, and a second for the start of the worker's work.
        scaled = worker.run(dict(job, calls=3), 30.0 * one["seconds"] + 1.0)
        if scaled is None:
            row["hung"] += 1
            print("more than 10x or hung:", json.dumps(case), flush=True)
            worker = Worker(args.threads)
            continue
        if "refused" in scaled:
            row["refused"] += 1
            continue
        row["ratios"].append(scaled["seconds"] / max(one["seconds"], 1e-6))
        want = one
        if against_gudhi:
            want = peer.run({"points": points, "radius": peer_radius, "max_dim": case["max_dim"],
                             "collapse": case["path"] == "general"}, args.peer_timeout)
            if want is None or "failed" in want:
                row["peer"] += 1
                print("skipped, gudhi too slow or out of memory:", json.dumps(case), flush=True)
                peer = Worker(1, args.peer_python, PEER) if want is None else peer
                continue
        eps = 6e-6 * (1.0 + 1.0 / case["scale"]) + 1e-12
        if within_bottleneck(scaled["pairs"], want["pairs"], eps):
            row["right"] += 1
        else:
            row["wrong"] += 1
            print("wrong:", json.dumps(case), flush=True)
    worker.close()
    if peer:
        peer.close()

    print(f"\n{args.clouds} clouds, scales 1e{args.low:g} to 1e{args.high:g}, {args.threads} thread(s), "
          f"against {'gudhi' if against_gudhi else 'scale 1'}\n")
    peer_column = " skipped by gudhi |" if against_gudhi else ""
    print("| max_dim | path | clouds | right | refused | wrong | over 10x | skipped |" + peer_column +
          " median time ratio | worst time ratio |")
    print("|---|---|---|---|---|---|---|---|---|---|" + ("---|" if against_gudhi else ""))
    for (max_dim, path), row in sorted(rows.items()):
        r = row["ratios"]
        total = row["right"] + row["refused"] + row["wrong"] + row["hung"] + row["skipped"] + row["peer"]
        median = f"{np.median(r):.2f}" if r else "-"
        worst = f"{max(r):.2f}" if r else "-"
        print(f"| {max_dim} | {path} | {total} | {row['right']} | {row['refused']} | {row['wrong']} | {row['hung']} "
              f"| {row['skipped']} |" + (f" {row['peer']} |" if against_gudhi else "") + f" {median} | {worst} |")


if __name__ == "__main__":
    main()
