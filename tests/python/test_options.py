import decimal

import numpy as np
import pytest

import pyvorta_internal as pv

def test_enum_members_and_exports():
    assert pv.APPROX is pv.PersistenceMode.APPROX
    assert pv.EXACT is pv.PersistenceMode.EXACT
    assert int(pv.CUDA_HYBRID) == 2
    assert pv.PersistenceBackend.CPU_ADAPTIVE_ACCELERATION.value == 1
    assert pv.PersistenceBackend.CPU_EXACT != pv.PersistenceMode.EXACT
    assert pv.PersistenceMode.EXACT != 0
    assert pv.PersistenceMode.__doc__ is None
    assert pv.PersistenceOptions.__doc__ is None
    assert [m for m in pv.PersistenceBackend.__members__] == [
        "CPU_EXACT", "CPU_ADAPTIVE_ACCELERATION", "CUDA_HYBRID"]


def test_options_defaults():
    o = pv.PersistenceOptions()
    assert o.mode == pv.EXACT
    assert o.backend == pv.CPU_EXACT
    assert (o.max_dim, o.max_radius, o.threads, o.error_tolerance) == (2, 1.0, 0, 1e-12)
    assert type(o.max_dim) is int and type(o.max_radius) is float


def test_options_constructor_takes_no_arguments():
    with pytest.raises(TypeError):
        pv.PersistenceOptions(max_dim=3)


@pytest.mark.parametrize("field,value", [
    ("mode", 1), ("backend", 0), ("max_dim", -1), ("max_dim", 2.0), ("threads", 2 ** 64),
    ("max_dim", np.float32(3)), ("threads", decimal.Decimal(2)), ("max_radius", "1"),
])
def test_options_refuse_wrong_types(field, value):
    o = pv.PersistenceOptions()
    with pytest.raises(TypeError):
        setattr(o, field, value)


def test_options_setters_convert_and_copy():
    o = pv.PersistenceOptions()
    o.max_radius = 2
    assert o.max_radius == 2.0 and type(o.max_radius) is float
    o.max_dim = np.int64(3)
    o.threads = 2 ** 64 - 1
    assert (o.max_dim, o.threads) == (3, 2 ** 64 - 1)
    o.max_radius = float("inf")
    assert o.max_radius == float("inf")


def test_enum_reads_are_copies():
    o = pv.PersistenceOptions()
    first, second = o.mode, o.mode
    assert first is not second
    assert first == pv.EXACT and second == pv.EXACT
    o.mode = pv.APPROX
    assert first == pv.EXACT
    assert o.mode == pv.APPROX
    assert pv.EXACT == pv.PersistenceMode.EXACT and int(pv.EXACT) == 0


def test_determinism_seed():
    assert pv.determinism_seed(5) is None
    assert pv.determinism_seed(2 ** 64 - 1) is None
    assert "Set the thread-local RNG seed for deterministic reproducibility" in pv.determinism_seed.__doc__
    for bad in (-1, 2 ** 64, 1.5, np.float32(1)):
        with pytest.raises(TypeError):
            pv.determinism_seed(bad)
    with pytest.raises(TypeError):
        pv.determinism_seed(seed=5)
