"""Times update_persistence against a simplex-tree library on the same complexes.

Cases: square grids (graph; filled with diagonals and triangles; filled and
then torn back to the graph) and the 2-skeleton of a Vietoris-Rips complex of
random points in the plane. Every simplex is filtered by its dimension, as the
event stream does. Each measurement runs in a fresh process: ours with the
interpreter running this script (the project's .venv), the reference with the
interpreter given by --gudhi-python, which needs only gudhi and numpy:

    python3.11 -m venv /tmp/gudhi-venv
    /tmp/gudhi-venv/bin/pip install gudhi numpy
    .venv/bin/python benchmarks/event_stream_grid.py \
        --gudhi-python /tmp/gudhi-venv/bin/python

Ours is timed from the prebuilt event list (parsing included); the reference
from the prebuilt simplex list, inserting it from a Python loop into a
SimplexTree and then calling compute_persistence(homology_coeff_field=2).
Both sides start from a fresh garbage collection. Peak memory growth is the rise of the peak resident set over the resident set
just before the timed part (the peak is reset through /proc/self/clear_refs).
Runs of ours and of the reference alternate; each figure is the best of the
repetitions.
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import time


def grid_events(k, filled=False, torn=False):
    events = [("add", [v]) for v in range(k * k)]
    for r in range(k):
        for c in range(k):
            v = r * k + c
            if c + 1 < k:
                events.append(("add", [v, v + 1]))
            if r + 1 < k:
                events.append(("add", [v, v + k]))
    if filled or torn:
        for r in range(k - 1):
            for c in range(k - 1):
                v = r * k + c
                events += [("add", [v, v + k + 1]), ("add", [v, v + 1, v + k + 1]),
                           ("add", [v, v + k, v + k + 1])]
    if torn:
        for r in range(k - 1):
            for c in range(k - 1):
                v = r * k + c
                events += [("remove", [v, v + 1, v + k + 1]), ("remove", [v, v + k, v + k + 1]),
                           ("remove", [v, v + k + 1])]
    return events


def rips_events(n, neighbours, seed=7):
    """Vertices, edges and triangles of the Rips complex of n uniform points in
    the unit square, at the radius where a point has about `neighbours`
    neighbours."""
    import numpy as np

    rng = np.random.default_rng(seed)
    pts = rng.random((n, 2))
    radius = (neighbours / (n * np.pi)) ** 0.5
    d2 = ((pts[:, None, :] - pts[None, :, :]) ** 2).sum(-1)
    near = d2 <= radius * radius
    np.fill_diagonal(near, False)
    adj = [set(np.nonzero(near[v])[0].tolist()) for v in range(n)]
    events = [("add", [v]) for v in range(n)]
    events += [("add", [a, b]) for a in range(n) for b in sorted(adj[a]) if a < b]
    for a in range(n):
        for b in sorted(adj[a]):
            if b > a:
                events += [("add", [a, b, c]) for c in sorted(adj[a] & adj[b]) if c > b]
    return events


def make_case(name):
    kind, _, arg = name.partition(":")
    if kind == "rips":
        n, nb = (int(x) for x in arg.split("x"))
        return rips_events(n, nb)
    shape, size = kind, int(arg)
    return grid_events(size, filled=shape == "filled", torn=shape == "torn")


def final_simplices(name, events):
    kind, _, arg = name.partition(":")
    if kind == "torn":
        # Tearing restores the graph: its simplices, in the stream's order.
        return [tuple(s) for _, s in grid_events(int(arg))]
    return [tuple(sorted(set(s))) for _, s in events]


def read_status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


def worker(side, name):
    events = make_case(name)
    if side == "ours":
        import pyvorta_internal as pv

        def run():
            return pv.update_persistence(events)["betti_numbers"]
    else:
        import gudhi

        simplices = final_simplices(name, events)
        del events

        def run():
            st = gudhi.SimplexTree()
            for s in simplices:
                st.insert(s, filtration=float(len(s) - 1))
            st.compute_persistence(homology_coeff_field=2)
            return [int(b) for b in st.betti_numbers()]
    # A full collection that building the input made due would otherwise fall
    # into whichever side allocates next.
    gc.collect()
    rss0 = read_status("VmRSS")
    reset_peak()
    t0 = time.perf_counter()
    betti = run()
    secs = time.perf_counter() - t0
    peak = read_status("VmHWM")
    print(json.dumps({"secs": secs, "growth": max(0, peak - rss0), "betti": betti}))


def strip(betti):
    while betti and betti[-1] == 0:
        betti = betti[:-1]
    return betti


def measure(python, side, name):
    out = subprocess.run([python, os.path.abspath(__file__), "--worker", side, name],
                         check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gudhi-python", required=False,
                    help="interpreter with gudhi installed (see the module docstring)")
    ap.add_argument("--sizes", type=int, nargs="+", default=[120, 300])
    ap.add_argument("--rips", default="3000x20", help="points x expected neighbours; empty to skip")
    ap.add_argument("--repeats", type=int, default=2)
    ap.add_argument("--worker", nargs=2, metavar=("SIDE", "CASE"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.worker:
        worker(*args.worker)
        return
    if not args.gudhi_python:
        ap.error("--gudhi-python is required")

    cases = [f"{shape}:{k}" for k in args.sizes for shape in ("graph", "filled", "torn")]
    if args.rips:
        cases.append(f"rips:{args.rips}")
    best = {}
    for rep in range(args.repeats):
        for name in cases:
            # Alternate which side goes first, so that drift on a shared
            # machine does not favour one of them.
            sides = [("ours", sys.executable), ("gudhi", args.gudhi_python)]
            if rep % 2:
                sides.reverse()
            for side, python in sides:
                r = measure(python, side, name)
                b = best.setdefault((name, side), r)
                b["secs"] = min(b["secs"], r["secs"])
                b["growth"] = min(b["growth"], r["growth"])
                if b["betti"] != r["betti"]:
                    raise SystemExit(f"{name} {side}: betti numbers differ between runs")

    print(f"{'case':14s} {'betti':>16s} {'ours s':>8s} {'gudhi s':>8s} {'time':>6s} "
          f"{'ours MB':>8s} {'gudhi MB':>9s} {'memory':>7s}")
    for name in cases:
        o, g = best[(name, "ours")], best[(name, "gudhi")]
        betti = o["betti"]
        # compute_persistence leaves out the top dimension unless asked.
        if strip(betti[:len(g["betti"])]) != strip(g["betti"]):
            print(f"  warning: betti numbers differ: ours {betti}, gudhi {g['betti']}")
        print(f"{name:14s} {str(betti):>16s} {o['secs']:8.3f} {g['secs']:8.3f} {o['secs'] / g['secs']:5.2f}x "
              f"{o['growth'] / 2**20:8.1f} {g['growth'] / 2**20:9.1f} {o['growth'] / max(g['growth'], 1):6.2f}x")


if __name__ == "__main__":
    main()
