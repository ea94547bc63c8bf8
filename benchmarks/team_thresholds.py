"""Small and large calls on the full OpenMP team against the same calls on one
thread, on a quiet machine and on one loaded with busy processes.

A call whose work takes about a millisecond on one thread starts no team: on
a busy machine waking the team and waiting for its last thread costs far more
than such work. The goal: with twice as many busy processes as cores, every
call of the smallest sizes below takes at most 1.5 times as long on the full
team as on one thread, while the large calls keep their scaling.

Each case runs in a fresh child process per thread count, one thread and the
full team one after the other, repeated; a child makes its data, calls once
(the team starts, the code is paged in) and then times the call at least
three times and for at least half a second, reporting the median. Printed per case: the medians over the repetitions at
one thread and on the team, their ratio (team over one thread: below 1 means
the team is faster) and the children's peak resident sizes. The machine may be
shared: the ratios hold, absolute times mean little.

Run it from the environment that `bash scripts/demo.sh` makes:

    .venv/bin/python benchmarks/team_thresholds.py            # as it is, then loaded
    .venv/bin/python benchmarks/team_thresholds.py --load 0   # as it is only

Options: --threads N (the team, default: all cores), --load L (busy processes
per core for the loaded run, default 2; 0 skips it), --repeats N (default 3),
--only NAME,... (cases whose name starts with one of these). The children
inherit the environment: OMP_WAIT_POLICY=PASSIVE in front of the command shows
how much of a team's cost on a busy machine is the runtime's spinning.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

CHILD = r"""
import statistics, sys, time
import numpy as np
import ostrand
import pyvorta_internal as pv

kind, n, d = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(2026)
if kind.startswith("rips"):
    x = rng.random((n, d))
    options = pv.PersistenceOptions()
    options.max_dim = 1
    options.max_radius = float("inf") if kind == "rips-full" else float(sys.argv[4])
    call = lambda: pv.compute_persistence(x, options)
else:
    x = rng.standard_normal((n, d)).astype(np.float32)
    if kind == "pairwise":
        call = lambda: ostrand.pairwise_distances(x, n, d)
    elif kind == "knn":
        call = lambda: ostrand.knn(x, n, d, 10)
    elif kind == "knn-cosine":
        config = ostrand.KNNConfigKNNComputerF()
        config.k = 10
        config.metric = ostrand.KNNMetricKNNComputerF.COSINE
        computer = ostrand.KNNComputerF(config)
        call = lambda: computer.compute(x, n, d)
    elif kind == "matrix-cosine":
        config = ostrand.DistanceConfigDistanceMatrixComputerF()
        config.metric = ostrand.DistanceMetricDistanceMatrixComputerF.COSINE
        computer = ostrand.DistanceMatrixComputerF(config)
        call = lambda: computer.compute(x, n, d)
    elif kind == "query":
        q = x[: n // 4].copy()
        call = lambda: ostrand.KNNComputerF().compute_query(x, n, q, len(q), d)
    elif kind == "cross":
        q = x[: n // 4].copy()
        call = lambda: ostrand.DistanceMatrixComputerF().compute_pairwise(x, n, q, len(q), d)
call()
times = []
spent = 0.0
while len(times) < 3 or (spent < 0.5 and len(times) < 200):
    start = time.perf_counter()
    call()
    times.append(time.perf_counter() - start)
    spent += times[-1]
print(statistics.median(times))
"""

# (name, kind, points, dimension, extra): the smallest of each family first.
CASES = [
    ("pairwise 300x8", "pairwise", 300, 8, ""),
    ("pairwise 1000x8", "pairwise", 1000, 8, ""),
    ("pairwise 3000x8", "pairwise", 3000, 8, ""),
    ("pairwise 8000x16", "pairwise", 8000, 16, ""),
    ("cross 1200x8", "cross", 1200, 8, ""),
    ("cross 12000x16", "cross", 12000, 16, ""),
    ("matrix-cosine 300x8", "matrix-cosine", 300, 8, ""),
    ("matrix-cosine 3000x8", "matrix-cosine", 3000, 8, ""),
    ("knn 2000x8", "knn", 2000, 8, ""),
    ("knn 5000x8", "knn", 5000, 8, ""),
    ("knn 20000x16", "knn", 20000, 16, ""),
    ("knn 50000x16", "knn", 50000, 16, ""),
    ("query 8000x8", "query", 8000, 8, ""),
    ("query 80000x16", "query", 80000, 16, ""),
    ("knn-cosine 500x8", "knn-cosine", 500, 8, ""),
    ("knn-cosine 10000x8", "knn-cosine", 10000, 8, ""),
    ("rips-full 150", "rips-full", 150, 3, ""),
    ("rips-full 300", "rips-full", 300, 3, ""),
    ("rips-full 800", "rips-full", 800, 3, ""),
    ("rips-full 1500", "rips-full", 1500, 3, ""),
    ("rips 2000 r0.1", "rips-radius", 2000, 3, "0.1"),
    ("rips 100000 r0.03", "rips-radius", 100000, 3, "0.03"),
]


def timed(case, threads):
    _, kind, n, d, extra = case
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OPENBLAS_NUM_THREADS="1")
    child = subprocess.Popen([sys.executable, "-c", CHILD, kind, str(n), str(d), extra], env=env,
                             stdout=subprocess.PIPE, text=True)
    out = child.stdout.read()
    child.stdout.close()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError(f"{case[0]} at {threads} threads failed")
    return float(out), usage.ru_maxrss / 1024


def start_load(processes):
    # Busy processes in a session of their own, ended by their ids.
    spin = "while True: pass"
    return [subprocess.Popen([sys.executable, "-c", spin], start_new_session=True) for _ in range(processes)]


def stop_load(busy):
    for p in busy:
        p.kill()
    for p in busy:
        p.wait()


def run(cases, team, repeats, label):
    print(f"\n{label}: one thread against {team}; median per call over {repeats} runs of each")
    print(f"{'case':22} {'1 thread ms':>12} {f'{team} threads ms':>14} {'ratio':>7} {'peak MiB 1/' + str(team):>16}")
    for case in cases:
        one, many, rss_one, rss_many = [], [], [], []
        for _ in range(repeats):
            t, rss = timed(case, 1)
            one.append(t)
            rss_one.append(rss)
            t, rss = timed(case, team)
            many.append(t)
            rss_many.append(rss)
        a, b = statistics.median(one), statistics.median(many)
        print(f"{case[0]:22} {a * 1e3:12.3f} {b * 1e3:14.3f} {b / a:7.2f} "
              f"{max(rss_one):8.0f}/{max(rss_many):.0f}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--threads", type=int, default=os.cpu_count())
    parser.add_argument("--load", type=float, default=2.0)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    cases = CASES
    if args.only:
        prefixes = tuple(args.only.split(","))
        cases = [c for c in CASES if c[0].startswith(prefixes)]
    print(f"{os.cpu_count()} cores")
    run(cases, args.threads, args.repeats, f"as the machine is (load average {os.getloadavg()[0]:.1f})")
    if args.load > 0:
        # Ended from outside, the run still ends its busy processes.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
        busy = start_load(round(args.load * os.cpu_count()))
        try:
            time.sleep(1.0)
            run(cases, args.threads, args.repeats,
                f"with {len(busy)} busy processes added (load average {os.getloadavg()[0]:.1f})")
        finally:
            stop_load(busy)


if __name__ == "__main__":
    main()
