"""Instances made by Class.__new__(Class), whose __init__ never ran, are refused
with TypeError wherever a call would reach their C++ object."""

import numpy as np
import pytest

import ostrand
import pyvorta_internal as pv

# __setstate__ of an enum initialises the instance, like __init__; the conduit
# is the binding library's own and reads no C++ object.
NOT_MEMBERS = {"__init__", "__setstate__", "_pybind11_conduit_v1_"}


def bound_classes():
    for module in (pv, ostrand):
        for name, value in vars(module).items():
            if isinstance(value, type) and not name.startswith("__"):
                yield pytest.param(value, id=f"{module.__name__}.{name}")


def blank(cls):
    return cls.__new__(cls)


def refusal(cls):
    return f"{cls.__module__}.{cls.__name__} instance is not initialised: it was created without __init__"


def members(cls):
    """Every method and property accessor that takes the instance as self."""
    for name, attr in vars(cls).items():
        if name in NOT_MEMBERS:
            continue
        if type(attr).__name__ == "pybind11_static_property":
            continue  # a class attribute such as an enum's __members__
        if isinstance(attr, property):
            yield name, attr.fget
            if attr.fset is not None:
                yield name + " (set)", attr.fset
        elif type(attr).__name__ == "instancemethod":
            yield name, attr


def first_error(call):
    """The message of the first call, by argument count, that gets past the
    count check: at the right count self is converted first."""
    for count in range(8):
        try:
            call(*[None] * count)
        except TypeError as error:
            if "incompatible function arguments" not in str(error):
                return str(error)
        else:
            return "no error"
    return "no call accepted"


@pytest.mark.parametrize("cls", list(bound_classes()))
def test_every_member_refuses_an_uninitialised_self(cls):
    found = list(members(cls))
    assert found
    obj = blank(cls)
    for name, member in found:
        assert first_error(lambda *args: member(obj, *args)) == refusal(cls), name


def _as_arguments():
    points = np.zeros((3, 2))
    for name in ["compute_persistence", "compute_persistence_ph4", "compute_persistence_ph5",
                 "compute_persistence_ph6", "compute_persistence_cohomology"]:
        yield name, pv.PersistenceOptions, lambda o, f=getattr(pv, name): f(points, o)
    yield "update_persistence", pv.PersistenceOptions, lambda o: pv.update_persistence([("add", [0])], o)
    yield "PH5PH6Engine", pv.PH5PH6Config, pv.PH5PH6Engine
    yield "PersistenceOptions.mode", pv.PersistenceMode, lambda v: setattr(pv.PersistenceOptions(), "mode", v)
    yield "PersistenceOptions.backend", pv.PersistenceBackend, \
        lambda v: setattr(pv.PersistenceOptions(), "backend", v)
    for s in ("F", "D"):
        def attr(prefix, main, s=s):
            return getattr(ostrand, prefix + main + s)
        for main, config in [("DistanceMatrixComputer", "DistanceConfig"), ("KNNComputer", "KNNConfig"),
                             ("MapperAlgorithm", "MapperConfig"), ("DiagramConv1D", "DiagramConvConfig")]:
            yield main + s, attr(config, main), attr("", main)
        yield f"DistanceConfig{s}.metric", attr("DistanceMetric", "DistanceMatrixComputer"), \
            lambda v, c=attr("DistanceConfig", "DistanceMatrixComputer"): setattr(c(), "metric", v)
        for field, prefix in [("algorithm", "KNNAlgorithm"), ("metric", "KNNMetric")]:
            yield f"KNNConfig{s}.{field}", attr(prefix, "KNNComputer"), \
                lambda v, c=attr("KNNConfig", "KNNComputer"), f=field: setattr(c(), f, v)
        graph = attr("MapperGraph", "MapperAlgorithm")
        result = attr("", "MapperAlgorithm")().compute(np.zeros(2), 2, 1)
        yield f"connected_components {s}", graph, ostrand.connected_components
        yield f"MapperResult{s}.graph", graph, lambda g, r=result: setattr(r, "graph", g)
        yield f"MapperGraph{s}.nodes", attr("MapperNode", "MapperAlgorithm"), \
            lambda n, r=result: setattr(r.graph, "nodes", [n])
        yield f"MapperGraph{s}.edges", attr("MapperEdge", "MapperAlgorithm"), \
            lambda e, r=result: setattr(r.graph, "edges", [e])


AS_ARGUMENTS = list(_as_arguments())


@pytest.mark.parametrize("name, cls, call", AS_ARGUMENTS, ids=[a[0] for a in AS_ARGUMENTS])
def test_an_uninitialised_argument_is_refused(name, cls, call):
    with pytest.raises(TypeError) as error:
        call(blank(cls))
    assert str(error.value) == refusal(cls)


def test_init_after_new_makes_a_working_instance():
    options = blank(pv.PersistenceOptions)
    options.__init__()
    assert options.max_dim == 2
    assert pv.compute_persistence(np.zeros((2, 2)), options)["betti_numbers"] == [1]
