import importlib
import shutil
import subprocess
import sys

import pytest

import ostrand
import pyvorta_internal


@pytest.mark.parametrize("module", [pyvorta_internal, ostrand])
def test_reimport_returns_same_module(module):
    name = module.__name__
    del sys.modules[name]
    again = importlib.import_module(name)
    assert again is module


@pytest.mark.parametrize("module", [pyvorta_internal, ostrand])
def test_only_entry_point_exported(module):
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm not available")
    out = subprocess.run([nm, "-D", "--defined-only", module.__file__],
                         check=True, capture_output=True, text=True).stdout
    symbols = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert symbols == [f"PyInit_{module.__name__}"]


def test_ostrand_attributes():
    assert ostrand.__doc__ == "Vorta Algorithms: High-performance C++ implementations"
    assert ostrand.__version__ == "0.1.0"
    for flag in ("HAS_OPENMP", "HAS_SIMD", "HAS_CUDA"):
        assert getattr(ostrand, flag) is False


def test_pyvorta_docstring():
    assert pyvorta_internal.__doc__ == "Vorta persistence bindings"
    assert not hasattr(pyvorta_internal, "__version__")


def test_both_modules_load_in_one_process():
    code = "import ostrand, pyvorta_internal; print('ok')"
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    assert out.stdout.strip() == "ok"


SUB_INTERPRETER = """
import _xxsubinterpreters as si
for name in ("ostrand", "pyvorta_internal") * 2:  # before and after the main interpreter loads them
    try:
        si.run_string(si.create(), "import " + name)
        print(name, "loaded")
    except si.RunFailedError as error:
        print(name, error)
    __import__(name)
print("main", __import__("ostrand").__name__, __import__("pyvorta_internal").__name__)
"""


def test_modules_refuse_to_load_in_a_sub_interpreter():
    out = subprocess.run([sys.executable, "-c", SUB_INTERPRETER], check=True, capture_output=True, text=True,
                         timeout=20).stdout.splitlines()
    refusal = "<class 'ImportError'>: {} cannot be loaded in a sub-interpreter: import it in the main interpreter"
    assert out == [f"{name} {refusal.format(name)}" for name in ("ostrand", "pyvorta_internal") * 2] + [
        "main ostrand pyvorta_internal"]


def _family(main, prefixes):
    return [p + main for p in prefixes] + [main]


OSTRAND_ORDER = (
    _family("DistanceMatrixComputerF", ["DistanceMetric", "DistanceConfig"])
    + _family("DistanceMatrixComputerD", ["DistanceMetric", "DistanceConfig"])
    + _family("KNNComputerF", ["KNNAlgorithm", "KNNMetric", "KNNConfig", "KNNResult"])
    + _family("KNNComputerD", ["KNNAlgorithm", "KNNMetric", "KNNConfig", "KNNResult"])
    + _family("MapperAlgorithmF", ["MapperNode", "MapperEdge", "MapperGraph", "MapperResult", "MapperConfig"])
    + ["connected_components"]
    + _family("MapperAlgorithmD", ["MapperNode", "MapperEdge", "MapperGraph", "MapperResult", "MapperConfig"])
    + _family("DiagramConv1DF", ["DiagramConvConfig"])
    + _family("DiagramConv1DD", ["DiagramConvConfig"])
    + ["pairwise_distances", "knn", "HAS_OPENMP", "HAS_SIMD", "HAS_CUDA"]
)


PYVORTA_ORDER = [
    "PersistenceMode", "EXACT", "APPROX",
    "PersistenceBackend", "CPU_EXACT", "CPU_ADAPTIVE_ACCELERATION", "CUDA_HYBRID",
    "PersistenceOptions",
    "compute_persistence", "compute_persistence_ph4", "compute_persistence_ph5",
    "compute_persistence_ph6", "compute_persistence_cohomology", "update_persistence",
    "PH5PH6Config", "PH5PH6Metrics", "PH5PH6Engine",
    "determinism_seed",
]


@pytest.mark.parametrize("module, order", [(pyvorta_internal, PYVORTA_ORDER), (ostrand, OSTRAND_ORDER)],
                         ids=["pyvorta_internal", "ostrand"])
def test_attributes_follow_registration_order(module, order):
    names = [n for n in vars(module) if not n.startswith("__")]
    assert names == order


def test_ostrand_version_precedes_the_registered_names():
    assert list(vars(ostrand))[-len(OSTRAND_ORDER) - 1] == "__version__"
