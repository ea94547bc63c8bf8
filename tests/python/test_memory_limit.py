"""Under an address-space limit a little above what the process holds once the
modules are loaded, a Vietoris-Rips computation that runs out of memory on
any thread of its team reports it and the process lives on."""

import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# A team of eight whatever the machine. The allocator claims address space
# for each thread 64 MiB at a time, so memory runs out, on whichever thread
# meets the limit first, where the limit leaves a little more than a multiple
# of that above the baseline.
ENV = dict(os.environ, OMP_NUM_THREADS="8")
HEADROOMS_MIB = [64 * k + extra for k in range(3, 7) for extra in (-2, 0, 2, 4)]

CHILD = r"""
import json, resource, sys
import numpy as np
import pyvorta_internal as pv

X = np.random.default_rng(0).random((3000, 3))
options = pv.PersistenceOptions()
options.max_radius = 0.2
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
