"""An interrupt, an exit or running out of memory while an array argument is
converted (here raised by an object's __array__, which runs Python code)
reaches the caller as it was raised, from every array argument of both
modules; any other failure to convert keeps its own error."""

import numpy as np
import pytest

import ostrand
import pyvorta_internal as pv
from array_calls import ARRAY_CALLS


class Raising:
    def __init__(self, error):
        self.error = error

    def __array__(self, *args, **kwargs):
        raise self.error


SMALL = {"sF": np.zeros((2, 3), np.float32), "sD": np.zeros((2, 3)), "N": 4}


def call(text, argument):
    return eval(text, {"ostrand": ostrand, "pv": pv, "B": argument, **SMALL})


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit(3), MemoryError("no room")],
                         ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("text", ARRAY_CALLS)
def test_the_callers_own_errors_pass_unchanged(text, error):
    with pytest.raises(type(error)) as raised:
        call(text, Raising(error))
    assert raised.value is error


@pytest.mark.parametrize("text", ARRAY_CALLS)
def test_other_failures_keep_their_errors(text):
    if text.startswith("ostrand."):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(text, Raising(ValueError("not numbers")))
    else:
        with pytest.raises(ValueError, match="^points must be a 2D array-like object$"):
            call(text, Raising(ValueError("not numbers")))
