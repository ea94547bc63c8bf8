"""Times compute_persistence on generated clouds.

Usage (after `bash scripts/demo.sh`, with scipy added to .venv):
       .venv/bin/python benchmarks/bench_rips.py [--max-seconds S] [--sizes 200,1000,4000]
       [--neighbours 10,30,100] [--dims 1,2]

Each case runs in a fresh child process so that its peak resident memory is
its own. Radii are chosen from the cloud itself so that a point has about 10,
30 or 100 neighbours on average. A case is skipped once a smaller one of the
same shape and radius took longer than --max-seconds.
"""

import argparse
import json
import math
import subprocess
import sys

import numpy as np

CHILD = r"""
import json, resource, sys, time
import numpy as np
import pyvorta_internal as pv
from scipy.spatial.distance import pdist
pts = np.load(sys.argv[1])
o = pv.PersistenceOptions()
o.max_dim = int(sys.argv[2])
o.max_radius = float(sys.argv[3])
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
r = pv.compute_persistence(pts, o)
t1 = time.perf_counter()
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t2 = time.perf_counter()
pdist(pts)
pdist_seconds = time.perf_counter() - t2
print(json.dumps({"seconds": t1 - t0, "peak_mib": peak / 1024, "base_mib": before / 1024,
                  "pdist_seconds": pdist_seconds,
                  "pairs": len(r["pairs"]), "betti": r["betti_numbers"]}))
"""


def cloud(shape, n, rng):
    if shape == "cube":
        return rng.uniform(size=(n, 3))
    if shape == "sphere":
        v = rng.normal(size=(n, 3))
        return v / np.linalg.norm(v, axis=1, keepdims=True) + rng.normal(scale=0.02, size=(n, 3))
    u, w = rng.uniform(0, 2 * math.pi, size=(2, n))
    return np.c_[(2 + np.cos(w)) * np.cos(u), (2 + np.cos(w)) * np.sin(u), np.sin(w)]


def radius_for(points, neighbours):
    """Radius at which a point has `neighbours` neighbours on average."""
    from scipy.spatial import cKDTree
    d, _ = cKDTree(points).query(points, k=neighbours + 1)
    return float(np.mean(d[:, -1]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-seconds", type=float, default=10.0)
    ap.add_argument("--sizes", default="200,1000,4000")
    ap.add_argument("--neighbours", default="10,30,100")
    ap.add_argument("--dims", default="1,2")
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    rng = np.random.default_rng(1)
    print("time and peak resident memory of one compute_persistence call per case; 'x pdist' is that time over")
    print("scipy's pdist on the same cloud, measured in the same process; 'MiB' is the growth over the")
    print("process's resident size before the call")
    print(f"{'shape':7} {'n':>5} {'nbrs':>4} {'radius':>8} {'dim':>3} {'seconds':>9} {'x pdist':>9} "
          f"{'MiB':>8} {'pairs':>8}")
    for shape in ("cube", "sphere", "torus"):
        for nb in (int(s) for s in args.neighbours.split(",")):
            for max_dim in (int(s) for s in args.dims.split(",")):
                slow = False
                for n in sizes:
                    pts = cloud(shape, n, rng)
                    radius = radius_for(pts, min(nb, n - 1))
                    if slow:
                        print(f"{shape:7} {n:5} {nb:4} {radius:8.4f} {max_dim:3}   skipped (smaller case too slow)")
                        continue
                    path = f"/tmp/bench_rips_{shape}_{n}.npy"
                    np.save(path, pts)
                    try:
                        out = subprocess.run([sys.executable, "-c", CHILD, path, str(max_dim), repr(radius)],
                                             capture_output=True, text=True, timeout=max(600, args.max_seconds * 4))
                    except subprocess.TimeoutExpired:
                        print(f"{shape:7} {n:5} {nb:4} {radius:8.4f} {max_dim:3}   timed out")
                        slow = True
                        continue
                    if out.returncode != 0:
                        print(f"{shape:7} {n:5} {nb:4} {radius:8.4f} {max_dim:3}   failed: {out.stderr.strip()[-200:]}")
                        continue
                    r = json.loads(out.stdout)
                    ratio = r["seconds"] / max(r["pdist_seconds"], 1e-9)
                    print(f"{shape:7} {n:5} {nb:4} {radius:8.4f} {max_dim:3} {r['seconds']:9.3f} {ratio:9.1f} "
                          f"{r['peak_mib'] - r['base_mib']:8.1f} {r['pairs']:8}", flush=True)
                    slow = r["seconds"] > args.max_seconds


if __name__ == "__main__":
    main()
