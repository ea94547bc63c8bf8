"""Every protocol pickles an instance of a bound class or enum as protocol 2
does: an enum member round-trips, anything else is refused with TypeError.
The binding library's base type refuses to make an instance. Where the fault
would abort the interpreter, one child process records every outcome."""

import json
import subprocess
import sys

import pytest

import ostrand
import pyvorta_internal as pv

CHILD = r"""
import io, json, pickle, sys
import numpy as np
import ostrand
import pyvorta_internal as pv

def record(key, outcome):
    print(json.dumps([key, outcome]), flush=True)

def outcome(do):
    try:
        return ["value", do()]
    except Exception as error:
        return [type(error).__name__, str(error)]

def made(module, name):
    cls = getattr(module, name)
    x = np.linspace(0, 1, 50)
    for s, t in (("F", np.float32), ("D", np.float64)):
        mapper = getattr(ostrand, "MapperAlgorithm" + s)().compute(x.astype(t), 50, 1)
        knn = getattr(ostrand, "KNNComputer" + s)().compute(x.astype(t), 50, 1)
        found = {"MapperResult": mapper, "MapperGraph": mapper.graph, "MapperNode": mapper.graph.nodes[0],
                 "MapperEdge": mapper.graph.edges[0], "KNNResult": knn}
        for value in found.values():
            if type(value) is cls:
                return [value]
    if cls is pv.PH5PH6Metrics:
        return [pv.PH5PH6Engine(pv.PH5PH6Config()).get_computation_metrics()]
    if hasattr(cls, "__members__"):
        return list(cls.__members__.values())
    return [cls()]

def pickled(obj, protocol, table=None):
    out = io.BytesIO()
    pickler = pickle.Pickler(out, protocol)
    if table is not None:
        pickler.dispatch_table = table
    pickler.dump(obj)
    return out.getvalue()

def round_trip(obj, protocol):
    back = pickle.loads(pickle.dumps(obj, protocol))
    return type(back) is type(obj) and back == obj

for module in (pv, ostrand):
    for name, cls in vars(module).items():
        if not isinstance(cls, type) or name.startswith("__"):
            continue
        for k, obj in enumerate(made(module, name)):
            key = f"{module.__name__}.{name}[{k}]"
            for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
                record(f"{key} {protocol}", outcome(lambda: round_trip(obj, protocol)))
            # From protocol 2 on, the pickle is the one Python makes on its own.
            record(f"{key} same bytes", outcome(lambda: all(pickled(obj, p) == pickled(obj, p, {})
                                                            for p in range(2, pickle.HIGHEST_PROTOCOL + 1))))
            # Protocols 0 and 1 as Python makes them reach the base type, which refuses.
            for protocol in (0, 1):
                record(f"{key} own {protocol}", outcome(lambda: len(pickled(obj, protocol, {}))))

base = type(pv.PersistenceOptions()).__mro__[1]
class Below(base):
    pass
record("base()", outcome(lambda: base()))
record("base.__new__(base)", outcome(lambda: base.__new__(base)))
record("Below()", outcome(lambda: Below()))
"""


@pytest.fixture(scope="module")
def outcomes():
    out = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=120)
    found = dict(json.loads(line) for line in out.stdout.splitlines())
    assert out.returncode == 0, (list(found)[-1:], out.stderr[-2000:])
    return found


def bound_classes():
    for module in (pv, ostrand):
        for name, value in vars(module).items():
            if isinstance(value, type) and not name.startswith("__"):
                yield pytest.param(module, value, id=f"{module.__name__}.{name}")


@pytest.mark.parametrize("module, cls", list(bound_classes()))
def test_every_protocol_pickles_as_protocol_two(outcomes, module, cls):
    keys = [k[:-2] for k in outcomes if k.startswith(f"{module.__name__}.{cls.__name__}[") and k.endswith(" 2")]
    assert keys
    for key in keys:
        two = outcomes[f"{key} 2"]
        if hasattr(cls, "__members__"):
            assert two == ["value", True], key
        else:
            assert two == ["TypeError", f"cannot pickle '{module.__name__}.{cls.__name__}' object"], key
        for protocol in (0, 1, 3, 4, 5):
            assert outcomes[f"{key} {protocol}"] == two, (key, protocol)
        assert outcomes[f"{key} same bytes"] in (["value", True], two), key
        for protocol in (0, 1):
            assert outcomes[f"{key} own {protocol}"] == ["TypeError", "pybind11_object: No constructor defined!"], key


@pytest.mark.parametrize("call, name", [("base()", "pybind11_object"), ("base.__new__(base)", "pybind11_object"),
                                        ("Below()", "Below")])
def test_the_base_type_refuses_to_make_an_instance(outcomes, call, name):
    assert outcomes[call] == ["TypeError", f"{name}: No constructor defined!"]
