"""Running out of memory while an array argument is converted raises
MemoryError, not the TypeError of an argument that does not fit; the limit is
set in a child process, above what it uses once the modules are loaded."""

import json
import subprocess
import sys

import pytest

from argument_calls import ARRAY_CALLS

CHILD = r"""
import json, resource, sys
import numpy as np
import ostrand
import pyvorta_internal as pv

# B needs a copy of 1.2 GB (float32) or 2.4 GB (float64) to convert, s converts
# as it is.
N = 10**8
B = np.broadcast_to(np.zeros(1), (N, 3))
sF = np.zeros((2, 3), np.float32)
sD = np.zeros((2, 3))
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
limit = used + (512 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
for call in sys.argv[1:]:
    try:
        eval(call)
        outcome = "returned"
    except Exception as error:
        outcome = type(error).__name__ + ": " + str(error).split("\n")[0]
    print(json.dumps([call, outcome]), flush=True)
"""

NOT_NUMBERS = "ostrand.pairwise_distances(np.array([['a', 'b', 'c']]), 1, 3)"


@pytest.fixture(scope="module")
def outcomes():
    out = subprocess.run([sys.executable, "-c", CHILD, *ARRAY_CALLS, NOT_NUMBERS], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr[-2000:]
    return dict(json.loads(line) for line in out.stdout.splitlines())


@pytest.mark.parametrize("call", ARRAY_CALLS)
def test_memory_error_while_converting_an_array_is_raised_as_such(outcomes, call):
    assert outcomes[call].startswith("MemoryError: "), outcomes[call]


def test_an_array_that_does_not_convert_is_still_a_wrong_argument(outcomes):
    assert outcomes[NOT_NUMBERS].startswith("TypeError: pairwise_distances(): incompatible function arguments")
