"""Times update_persistence on a square grid graph and on its filled form.

The grid of k x k vertices with horizontal and vertical edges has Betti
numbers [1, (k - 1)^2]. Reported against the time Python itself needs to build
the event list in the same run, since the machines are shared and noisy.
Run with `.venv/bin/python benchmarks/event_stream_grid.py` after
`bash scripts/demo.sh`.
"""

import argparse
import time

import pyvorta_internal as pv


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


def best_of(fn, repeats):
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return min(times), out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", type=int, default=120)
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    k = args.size
    for label, kw in (("graph", {}), ("filled", {"filled": True}), ("filled then torn", {"torn": True})):
        build, events = best_of(lambda: grid_events(k, **kw), args.repeats)
        secs, result = best_of(lambda: pv.update_persistence(events), args.repeats)
        betti = result["betti_numbers"]
        print(f"{k}x{k} {label:16s} events {len(events):7d}  betti {betti}  "
              f"update_persistence {secs * 1e3:8.1f} ms (engine {result['diagnostics']['elapsed_ms']:7.1f} ms)  "
              f"= {secs / build:5.2f} x building the list")


if __name__ == "__main__":
    main()
