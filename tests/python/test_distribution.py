"""The modules under test are those of the installed distribution, as users get it."""

import importlib.metadata
import re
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


ROOT = Path(__file__).resolve().parents[2]


def test_package_page_is_made_of_the_readmes_parts_for_whoever_installs_the_wheel():
    meta = importlib.metadata.metadata(DISTRIBUTION)
    page = meta.get_payload()
    readme = (ROOT / "README.md").read_text()
    assert meta["Description-Content-Type"] == "text/markdown"
    # One source: every paragraph of the page stands in the README as it is.
    assert all(paragraph in readme for paragraph in page.split("\n\n"))
    assert page.startswith("# Vorta native layer\n")
    assert re.findall(r"^## (.+)$", page, re.M) == ["Installing the wheel", "Quick start", "Limits"]
    assert "Licence: BSD-3-Clause" in page and "pip install dist/vorta_native-" in page
    assert "persistent homology" in meta["Keywords"].split(",")
# The licence of each library that auditwheel bundles, by the library's name;
# its texts are in licenses/<name>/ of the checkout.
BUNDLED_LICENCES = {"libgomp": "GPL-3.0-or-later WITH GCC-exception-3.1"}


def licence_files():
    """The distribution's licence files, by their path in the checkout."""
    return {
        "/".join(f.parts[2:]): f
        for f in importlib.metadata.files(DISTRIBUTION)
        if f.parts[0].endswith(".dist-info") and f.parts[1] == "licenses"
    }


def test_licence_travels_with_the_distribution():
    meta = importlib.metadata.metadata(DISTRIBUTION)
    assert meta["License-Expression"].split(" AND ")[0] == "BSD-3-Clause"
    assert licence_files()["LICENSE"].read_text() == (ROOT / "LICENSE").read_text()


def test_every_bundled_library_carries_its_licence():
    # auditwheel copies each library it bundles into <distribution>.libs as <name>-<hash>.so...
    bundled = {
        re.match(r"(.+?)-[0-9a-f]{8}\.so", f.name).group(1)
        for f in importlib.metadata.files(DISTRIBUTION)
        if f.parts[0].endswith(".libs")
    }
    assert "libgomp" in bundled  # the OpenMP runtime, which the modules need
    meta = importlib.metadata.metadata(DISTRIBUTION)
    shipped = licence_files()
    for name in sorted(bundled):
        assert name in BUNDLED_LICENCES, f"{name} is bundled without a licence"
        assert BUNDLED_LICENCES[name] in meta["License-Expression"].split(" AND ")
        texts = sorted((ROOT / "licenses" / name).iterdir())
        assert texts, f"licenses/{name}/ is empty"
        for text in texts:
            path = f"licenses/{name}/{text.name}"
            assert path in meta.get_all("License-File")
            assert shipped[path].read_text() == text.read_text()
