"""What stops the caller while an argument converts (an interrupt, an exit, a
generator closed, any other exception that is not an Exception, running out of
memory), raised by the caller's own code that the conversion runs, reaches the
caller as the very object raised: from every argument and property setter of
both modules. Any other failure to convert keeps its own error."""

import re

import numpy as np
import pytest

import ostrand
import pyvorta_internal as pv
from argument_calls import (ARRAY_CALLS, CALLS, ENUMS, EVENT_ITEM, EVENTS, INTEGER_CALLS, SETTER_CALLS, SETTERS,
                            VERTEX_IDS)


class Stop(BaseException):
    pass


CALLERS_ERRORS = [KeyboardInterrupt(), SystemExit(3), GeneratorExit(), Stop(), MemoryError("no room")]

# Statement -> (the method of B that its conversion calls; what an ordinary
# exception raised there gives, and what a B of no use (object()) gives: an
# error type and message, or None for the exception itself).
WRONG = (TypeError, "incompatible (function|constructor) arguments")
CAST = (RuntimeError, "^Unable to cast Python instance")
TABLE = {**{text: ("__array__", WRONG, WRONG) for text in ARRAY_CALLS if text.startswith("ostrand.")},
         **{text: ("__array__", (ValueError, "^points must be a 2D array-like object$"),
                   (ValueError, "^points must be a 2D array$")) for text in ARRAY_CALLS if text.startswith("pv.")},
         **{text: ("__index__", WRONG, WRONG) for text in INTEGER_CALLS},
         **{text: (hook, WRONG, WRONG) for text, hook in SETTER_CALLS.items()},
         EVENTS: ("__iter__", WRONG, WRONG),
         EVENT_ITEM: ("__iter__", None, (TypeError, "object is not iterable$")),
         **{text: ("__index__", CAST, CAST) for text in VERTEX_IDS}}


def mapper_result(v):
    points = np.array([[0, 0, 0], [0.1, 0, 0], [1, 0, 0]], np.float32 if v == "F" else np.float64)
    return getattr(ostrand, f"MapperAlgorithm{v}")().compute(points, 3, 3)


def namespace(b):
    return {"ostrand": ostrand, "pv": pv, "B": b, "sF": np.zeros((2, 3), np.float32), "sD": np.zeros((2, 3)),
            "MF": mapper_result("F"), "MD": mapper_result("D")}


def hostile(hook, error):
    """An object whose hook raises error."""
    def raising(*args, **kwargs):
        raise error

    return type("Raising", (), {hook: raising})()


@pytest.mark.parametrize("error", CALLERS_ERRORS, ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("text", TABLE)
def test_the_callers_own_errors_arrive_as_raised(text, error):
    with pytest.raises(type(error)) as raised:
        exec(text, namespace(hostile(TABLE[text][0], error)))
    assert raised.value is error


@pytest.mark.parametrize("text", TABLE)
def test_other_failures_keep_their_errors(text):
    hook, ordinary, wrong = TABLE[text]
    error = ValueError("not a number")
    for b, expected in ((hostile(hook, error), ordinary), (object(), wrong)):
        if expected is None:
            with pytest.raises(ValueError) as raised:
                exec(text, namespace(b))
            assert raised.value is error
        else:
            with pytest.raises(expected[0], match=expected[1]):
                exec(text, namespace(b))


def rendered_arguments(member):
    """The arguments of a function or method that take a number, a flag, an
    array or an iterable (or a container of them), by the signature that the
    binding library renders."""
    signature, depth = "", 0
    for c in member.__doc__.splitlines()[0]:
        depth += (c == "[") - (c == "]")
        signature += ";" if c == "," and depth else c  # commas between arguments only
    return {name for name, kind in re.findall(r"(\w+): ([^,=)]+)", signature)
            if re.search(r"Supports|bool|ArrayLike|Iterable|object", kind) and name != "self"}


def test_the_table_holds_every_argument_that_converts():
    functions, setters = set(), set()
    for module in (pv, ostrand):
        for name, obj in vars(module).items():
            if not isinstance(obj, type):
                if callable(obj):
                    functions |= {(f"{module.__name__}.{name}", arg) for arg in rendered_arguments(obj)}
                continue
            for attr, member in vars(obj).items():
                if isinstance(member, property) and member.fset is not None:
                    setters |= {(obj, attr)} if rendered_arguments(member.fset) else set()
                elif callable(member) and (not attr.startswith("_") or attr in ("__init__", "__setstate__")):
                    functions |= {(f"{module.__name__}.{name}.{attr}", arg) for arg in rendered_arguments(member)}
    ns = namespace(None)
    assert setters == {(type(eval(owner, ns)), attr) for owner, names in SETTERS.items() for attr in names}

    def qualified(text):
        return text.replace("()", "").replace("pv.", "pyvorta_internal.")

    tabled = {(qualified(re.match(r"(.*?)\(\w+=", call)[1]), arg)
              for call in CALLS for arg in re.findall(r"(\w+)=", call)}
    tabled |= {(qualified(enum) + ".__init__", "value") for enum in ENUMS}
    tabled |= {(qualified(enum) + ".__setstate__", "state") for enum in ENUMS}
    tabled |= {("pyvorta_internal.determinism_seed", "arg0"), ("pyvorta_internal.update_persistence", "events")}
    assert functions == tabled
