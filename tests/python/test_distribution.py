"""The modules under test are those of the installed distribution, as users get it."""

import importlib.metadata
from pathlib import Path

import ostrand
import pyvorta_internal

DISTRIBUTION = "vorta-native"


def test_modules_are_the_distributions_own():
    # Not an in-tree build shadowing the installed wheel.
    files = {Path(f.locate()).resolve() for f in importlib.metadata.files(DISTRIBUTION)}
    for module in (ostrand, pyvorta_internal):
        assert Path(module.__file__).resolve() in files


def test_version_is_the_distributions():
    assert ostrand.__version__ == importlib.metadata.version(DISTRIBUTION)


def test_licence_travels_with_the_distribution():
    meta = importlib.metadata.metadata(DISTRIBUTION)
    assert meta["License-Expression"] == "BSD-3-Clause"
    shipped = [f for f in importlib.metadata.files(DISTRIBUTION) if f.name == "LICENSE"]
    root = Path(__file__).resolve().parents[2]
    assert [f.read_text() for f in shipped] == [(root / "LICENSE").read_text()]
