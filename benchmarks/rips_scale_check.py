"""Vietoris-Rips persistence of random clouds scaled far up or down: right, and about as fast as at scale 1.

Usage:
    .venv/bin/python benchmarks/rips_scale_check.py [--clouds 1000] [--seed 0] [--low 20] [--high 152]
        [--timeout 20] [--threads 1]

Each cloud (30 to 100 points of dimension 2 to 4 on the small path, 210 to 400
points of dimension 2 or 3 on the general path; uniform, or a coarse lattice
with many equal lengths) is computed at scale 1 and at a scale 10^e with e
uniform in [low, high], with max_dim 1 to 3 and max_radius a quantile of its
pairwise distances (half-way between two of them, so that no edge sits on the
radius) or +infinity (max_dim 3: the 10% or 25% quantile). Both runs of a
cloud happen in one worker process, the best of three calls each; the scaled
calls get ten times the scale-1 time (and a second), and a worker that takes
longer is killed and counts as over 10x; a cloud whose scale-1 calls take
longer than --timeout is skipped.

A scaled result is right when, divided by the scale, it lies within bottleneck
distance 6e-6 (1 + 1/scale) of the result at scale 1: each is within 1e-6 of
the exact barcode (deaths rounded to 1e-6, births exact or rounded) and drops
pairs shorter than 1e-5, which lie within 5e-6 of the diagonal. A ValueError
counts as refused. The report tabulates, per max_dim and path, how many clouds
were right, refused, wrong, over 10x or skipped, and the median and worst
ratios of the scaled time to the scale-1 time (best calls).
"""

import argparse
import json
import os
import select
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from rips_oracle import within_bottleneck  # noqa: E402

WORKER = r"""
import json, sys, time
import numpy as np
import pyvorta_internal as pv
from scipy.spatial.distance import pdist
for line in sys.stdin:
    c = json.loads(line)
    rng = np.random.default_rng(c["seed"])
    if c["kind"] == "lattice":
        x = rng.integers(0, 4, size=(c["n"], c["d"])) * 0.25 + rng.integers(0, 2, size=(c["n"], 1)) * 0.125
    else:
        x = rng.random((c["n"], c["d"]))
    lengths = np.unique(pdist(x))
    if c["quantile"] is None:
        radius = np.inf
    else:
        k = int(c["quantile"] * (len(lengths) - 2))
        radius = 0.5 * (lengths[k] + lengths[k + 1])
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


class Worker:
    def __init__(self, threads):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        self.proc = subprocess.Popen([sys.executable, "-c", WORKER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=env)

    def run(self, case, timeout):
        self.proc.stdin.write(json.dumps(case) + "\n")
        self.proc.stdin.flush()
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            self.proc.kill()
            self.proc.wait()
            return None
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def cases(count, seed, low, high):
    rng = np.random.default_rng(seed)
    for i in range(count):
        general = i % 4 == 3
        max_dim = 1 + i % 3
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


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--clouds", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--low", type=float, default=20)
    ap.add_argument("--high", type=float, default=152)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--threads", type=int, default=1)
    args = ap.parse_args()

    rows = {}
    worker = Worker(args.threads)
    for case in cases(args.clouds, args.seed, args.low, args.high):
        one = worker.run(dict(case, scale=1.0, calls=3), args.timeout)
        row = rows.setdefault((case["max_dim"], case["path"]),
                              {"right": 0, "refused": 0, "wrong": 0, "hung": 0, "skipped": 0, "ratios": []})
        if one is None or "refused" in one:
            row["skipped"] += 1
            print("skipped, scale 1 too slow or refused:", json.dumps(case), flush=True)
            worker = Worker(args.threads) if one is None else worker
            continue
        # Three calls at ten times the scale-1 time, and a second for the start of the worker's work.
        scaled = worker.run(dict(case, calls=3), 30.0 * one["seconds"] + 1.0)
        if scaled is None:
            row["hung"] += 1
            print("more than 10x or hung:", json.dumps(case), flush=True)
            worker = Worker(args.threads)
            continue
        if "refused" in scaled:
            row["refused"] += 1
            continue
        eps = 6e-6 * (1.0 + 1.0 / case["scale"]) + 1e-12
        if within_bottleneck(scaled["pairs"], one["pairs"], eps):
            row["right"] += 1
        else:
            row["wrong"] += 1
            print("wrong:", json.dumps(case), flush=True)
        row["ratios"].append(scaled["seconds"] / max(one["seconds"], 1e-6))
    worker.close()

    print(f"\n{args.clouds} clouds, scales 1e{args.low:g} to 1e{args.high:g}, {args.threads} thread(s)\n")
    print("| max_dim | path | clouds | right | refused | wrong | over 10x | skipped | median time ratio "
          "| worst time ratio |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (max_dim, path), row in sorted(rows.items()):
        r = row["ratios"]
        total = row["right"] + row["refused"] + row["wrong"] + row["hung"] + row["skipped"]
        median = f"{np.median(r):.2f}" if r else "-"
        worst = f"{max(r):.2f}" if r else "-"
        print(f"| {max_dim} | {path} | {total} | {row['right']} | {row['refused']} | {row['wrong']} | {row['hung']} "
              f"| {row['skipped']} | {median} | {worst} |")


if __name__ == "__main__":
    main()
