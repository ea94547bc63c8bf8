"""Under an address-space limit a little above what the process holds once the
modules are loaded, a computation that runs out of memory on any thread of its
team reports it, one whose team has no room runs without it, and the process
lives on."""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

# A team of eight whatever the machine. It starts only where its threads have
# room for their stacks and allocator arenas (some 520 MiB above the
# baseline), which leaves the computation little: memory runs out, on
# whichever thread meets the limit first, where the limit leaves a little
# more than that.
ENV = dict(os.environ, OMP_NUM_THREADS="8")
HEADROOMS_MIB = list(range(516, 557, 4))

CHILD = r"""
import json, resource, sys
import numpy as np
import pyvorta_internal as pv

X = np.random.default_rng(0).random((3000, 3))
options = pv.PersistenceOptions()
options.max_radius = 0.4
options.max_dim = 1
if sys.argv[1] != "none":
    with open("/proc/self/status") as status:
        used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    limit = used + (int(sys.argv[1]) << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    outcome = pv.compute_persistence(X, options)["betti_numbers"]
except Exception as error:
    outcome = f"{type(error).__name__}: {error}"
print(json.dumps(outcome))
"""


def run(headroom):
    out = subprocess.run([sys.executable, "-c", CHILD, str(headroom)], env=ENV, capture_output=True, text=True,
                         timeout=120)
    return out.returncode, out.stdout.strip(), out.stderr[-500:]


def test_running_out_of_memory_on_a_worker_is_reported_not_fatal():
    status, free, _ = run("none")
    assert status == 0
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        runs = list(pool.map(run, HEADROOMS_MIB))
    # The computation's own failures arrive as RuntimeError with the
    # exception's text; one around it would be a MemoryError.
    failures = {json.dumps("RuntimeError: std::bad_alloc"), json.dumps("MemoryError: std::bad_alloc")}
    for headroom, (status, outcome, stderr) in zip(HEADROOMS_MIB, runs):
        assert status == 0 and outcome in failures | {free}, (headroom, status, outcome, stderr)
    assert any(outcome in failures for _, outcome, _ in runs), "no limit made the computation fail"


# A team's new threads need room for their stacks and allocator arenas (some
# 72 MiB each of address space, of which some 9 MiB are data), and the runtime
# ends the process when it cannot create one. Under a limit a little above the
# process's size, up to just past where a whole team fits, every call returns
# the bytes it returns without a limit, or fails with the computation's own
# out-of-memory error; with room to spare it still runs on its team.
TEAM_CHILD = r"""
import json, os, pickle, resource, sys
import numpy as np
import ostrand
import pyvorta_internal as pv

call, limited, headroom = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = np.random.default_rng(0)
options = pv.PersistenceOptions()
if call == "knn":
    X = rng.random((5000, 64), dtype=np.float32)
    run = lambda: [a.tobytes() for a in ostrand.knn(X, 5000, 64, 10)]
else:
    n, radius, options.max_dim = {"full radius": (400, float("inf"), 1), "rips dim 2": (20000, 0.05, 2),
                                  "rips dim 1": (50000, 0.03, 1)}[call]
    options.max_radius = radius
    X = rng.random((n, 3))
    run = lambda: (lambda r: (r["pairs"], r["betti_numbers"]))(pv.compute_persistence(X, options))
if headroom >= 0:
    # The address space or the data (with the stack), as the limits count them.
    field = {"RLIMIT_AS": 0, "RLIMIT_DATA": 5}[limited]
    with open("/proc/self/statm") as statm:
        used = int(statm.read().split()[field]) * os.sysconf("SC_PAGE_SIZE")
    limit = used + (headroom << 20)
    resource.setrlimit(getattr(resource, limited), (limit, limit))
try:
    outcome = pickle.dumps(run()).hex()
except Exception as error:
    outcome = f"{type(error).__name__}: {error}"
print(json.dumps([outcome, len(os.listdir("/proc/self/task"))]))
"""

# The other calls at eight threads only, to keep the sweep short.
TEAM_CASES = [("full radius", 2, "RLIMIT_AS"), ("full radius", 4, "RLIMIT_AS")] + [
    (call, 8, "RLIMIT_AS") for call in ("full radius", "knn", "rips dim 2", "rips dim 1")] + [
    (call, 8, "RLIMIT_DATA") for call in ("full radius", "knn")]
# Where a whole team of 1 + t threads fits, in MiB: t times what a thread
# takes (address space, data), and a little.
THREAD_MIB = {"RLIMIT_AS": 72, "RLIMIT_DATA": 9}


def run_team_child(call, threads, limited, headroom):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OPENBLAS_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", TEAM_CHILD, call, limited, str(headroom)], env=env,
                         capture_output=True, text=True, timeout=120)
    return out.returncode, out.stdout.strip(), out.stderr[-500:]


@pytest.mark.parametrize("call, threads, limited", TEAM_CASES)
def test_a_team_without_room_never_ends_the_process(call, threads, limited):
    fits = (threads - 1) * THREAD_MIB[limited] + 16
    headrooms = sorted({*range(0, 97, 24), *range(fits - 4, fits + 21, 6), fits + 96})
    status, free, stderr = run_team_child(call, threads, limited, -1)
    assert status == 0, stderr
    free_outcome, _ = json.loads(free)
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        runs = list(pool.map(lambda h: run_team_child(call, threads, limited, h), headrooms))
    failures = {"RuntimeError: std::bad_alloc", "MemoryError: std::bad_alloc"}
    for headroom, (status, out, stderr) in zip(headrooms, runs):
        assert status == 0, (headroom, status, stderr)
        outcome, _ = json.loads(out)
        assert outcome == free_outcome or outcome in failures or outcome.startswith("MemoryError: "), (
            headroom, outcome[:200])
    # With room to spare the call ran on its whole team.
    roomy, team = json.loads(runs[-1][1])
    assert team == threads and roomy == free_outcome
