"""A process forked after a parallel call returns from its own parallel calls
with the parent's bytes, although the fork left the child none of the
parent's OpenMP threads."""

import os
import signal
import subprocess
import sys

import pytest

# One process per case, so that a hang fails the case rather than the run.
# Four threads make a team on any machine; BLAS threads stay out of the count.
ENV = dict(os.environ, OMP_NUM_THREADS="4", OPENBLAS_NUM_THREADS="1")

CALLS = ["pairwise_distances", "knn", "compute_persistence"]

PRELUDE = r"""
import os, pickle, sys
import numpy as np
import ostrand
import pyvorta_internal as pv

X = np.random.default_rng(0).random((3000, 3))
X32 = X.astype(np.float32)
options = pv.PersistenceOptions()
options.max_radius = 0.2
options.max_dim = 1

def call(name):
    if name == "pairwise_distances":
        return ostrand.pairwise_distances(X32, 3000, 3).tobytes()
    if name == "knn":
        return pickle.dumps([a.tobytes() for a in ostrand.knn(X32, 3000, 3, 10)])
    r = pv.compute_persistence(X, options)
    return pickle.dumps((r["pairs"], r["betti_numbers"]))

def threads():
    return len(os.listdir("/proc/self/task"))
"""

FORK = PRELUDE + r"""
parent, child = sys.argv[1:]
before = threads()
if parent != "nothing":
    call(parent)
    assert threads() > before, "the parent's call started no team"
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(read)
    with os.fdopen(write, "wb") as out:
        out.write(call(child))
    os._exit(0)
os.close(write)
with os.fdopen(read, "rb") as source:
    got = source.read()
assert os.waitpid(pid, 0)[1] == 0
assert got == call(child), "the child computed other bytes"
print("same")
"""

POOL = PRELUDE + r"""
import multiprocessing
expected = [call(name) for name in sys.argv[1:]]
with multiprocessing.get_context("fork").Pool(2) as pool:
    got = pool.map(call, sys.argv[1:], chunksize=1)
assert got == expected, "a worker computed other bytes"
print("same")
"""


def run(script, *args):
    # In a session of its own, so that a hung child or worker goes down with it.
    process = subprocess.Popen([sys.executable, "-c", script, *args], env=ENV, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = process.communicate(timeout=60)
    finally:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()
    assert process.returncode == 0 and out.strip() == "same", err


@pytest.mark.parametrize("child", CALLS)
@pytest.mark.parametrize("parent", ["nothing"] + CALLS)
def test_a_forked_child_computes_the_parents_bytes(parent, child):
    run(FORK, parent, child)


def test_a_fork_pool_computes_the_parents_bytes():
    run(POOL, *CALLS, *CALLS)
