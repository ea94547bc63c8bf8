"""A process forked after a parallel call returns from its own parallel calls
with the parent's bytes, although the fork left the child none of the
parent's OpenMP threads: whichever module the parent used, and whichever the
child imports only after the fork."""

import os
import signal
import subprocess
import sys

import pytest

# One process per case, so that a hang fails the case rather than the run.
# Eight threads make a team on any machine; BLAS threads stay out of the count.
ENV = dict(os.environ, OMP_NUM_THREADS="8", OPENBLAS_NUM_THREADS="1")

CALLS = ["pairwise_distances", "knn", "compute_persistence"]

# Each call imports its module when it first runs, so that a child can be the
# first to import it.
PRELUDE = r"""
import hashlib, os, pickle, sys
import numpy as np

rng = np.random.default_rng(0)
X = {"pairwise_distances": rng.random((5000, 16), dtype=np.float32),
     "knn": rng.random((20000, 16), dtype=np.float32),
     "compute_persistence": rng.random((800, 3))}

def call(name):
    x = X[name]
    if name == "pairwise_distances":
        import ostrand
        out = ostrand.pairwise_distances(x, len(x), 16).tobytes()
    elif name == "knn":
        import ostrand
        out = pickle.dumps([a.tobytes() for a in ostrand.knn(x, len(x), 16, 10)])
    else:
        import pyvorta_internal as pv
        options = pv.PersistenceOptions()
        options.max_radius = float("inf")
        options.max_dim = 1
        r = pv.compute_persistence(x, options)
        out = pickle.dumps((r["pairs"], r["betti_numbers"]))
    return hashlib.sha256(out).hexdigest()

def threads():
    return len(os.listdir("/proc/self/task"))
"""

FORK = PRELUDE + r"""
parent, child = sys.argv[1:]
if parent.endswith(" on a thread"):
    # The team is that thread's, which waits while the main thread forks.
    import threading
    done, forked = threading.Event(), threading.Event()
    worker = threading.Thread(target=lambda: (call(parent.split()[0]), done.set(), forked.wait()))
    worker.start()
    done.wait()
elif parent != "nothing":
    call(parent)
    assert threads() > 1, "the parent's call started no team"
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(read)
    with os.fdopen(write, "w") as out:
        out.write(call(child))
    os._exit(0)
os.close(write)
with os.fdopen(read) as source:
    got = source.read()
assert os.waitpid(pid, 0)[1] == 0
if parent.endswith(" on a thread"):
    forked.set()
    worker.join()
assert got == call(child), "the child computed other bytes"
print("same")
"""

# The parent runs one call, then workers forked from it run the others, each
# importing its module when its first task needs it.
POOL = PRELUDE + r"""
import multiprocessing
first, *others = sys.argv[1:]
call(first)
with multiprocessing.get_context("fork").Pool(2) as pool:
    got = pool.map(call, others, chunksize=1)
assert got == [call(name) for name in others], "a worker computed other bytes"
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
@pytest.mark.parametrize("parent", ["nothing", *CALLS, "knn on a thread"])
def test_a_forked_child_computes_the_parents_bytes(parent, child):
    run(FORK, parent, child)


@pytest.mark.parametrize("first", ["knn", "compute_persistence"])
def test_a_fork_pool_computes_the_parents_bytes(first):
    run(POOL, first, *CALLS)
