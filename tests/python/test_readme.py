"""The README's Python examples run as written, one after the other, and show what they say."""

import re
import textwrap
from pathlib import Path

import numpy as np
import ostrand
import pytest

README = Path(__file__).resolve().parents[2] / "README.md"


@pytest.fixture(scope="module")
def namespace():
    blocks = re.findall(r"^( *)```python\n(.*?)^\1```$", README.read_text(), re.S | re.M)
    assert len(blocks) == 4
    namespace = {}
    for _, code in blocks:
        exec(compile(textwrap.dedent(code), str(README), "exec"), namespace)
    return namespace


def test_readme_examples_run(namespace):
    birth, death, _ = namespace["loop"]
    assert birth < 0.3 and 1.5 < death < 2.0  # the circle's loop, which dies within max_radius
    assert namespace["distances64"].dtype == np.float64 and namespace["matrix64"].shape == (100, 100)
    assert namespace["out"].shape == (1, len(namespace["pairs"]))
    # The clustered cover of a circle is one cycle.
    assert len(namespace["edges"]) == len(namespace["nodes"])


def test_knn_as_the_quick_start_says(namespace):
    points, indices = namespace["points"], namespace["indices"]
    n = len(points)
    assert indices.shape == (n, 3) and not (indices == np.arange(n)[:, None]).any()
    # A k past n - 1 gives every other point, once.
    _, everyone = ostrand.knn(points, n, 2, k=n + 5)
    assert [sorted(row) for row in everyone.tolist()] == [[j for j in range(n) if j != i] for i in range(n)]


def test_mapper_as_the_quick_start_says(namespace):
    mapper = namespace["mapper"]
    graph, cover_sets = mapper.graph, mapper.cover_sets
    said = re.search(r"len\(mapper\.cover_sets\)\)  # (\d+) (\d+) (\d+)\n", README.read_text())
    assert (graph.n_nodes(), graph.n_edges(), len(cover_sets)) == tuple(map(int, said.groups()))
    # Without a clusterer every member of a cover set is a node of its own.
    assert graph.n_nodes() == sum(map(len, cover_sets))
