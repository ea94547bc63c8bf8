import decimal
import itertools
import math

import numpy as np
import pytest

import pyvorta_internal as pv

INF = math.inf
FACE_ORDER = "persistence event stream must add simplex faces before cofaces"
BAD_SIMPLEX = "persistence event simplex must be non-empty and non-negative"
ARITY = r"each event must be a tuple: \(type, simplex\)"
TYPE_WORD = "event type must be 'add' or 'remove'"


def adds(*simplices):
    return [("add", list(s)) for s in simplices]


HOLLOW = adds([0], [1], [2], [0, 1], [0, 2], [1, 2])


def test_edge_result_dictionary():
    r = pv.update_persistence(adds([0], [1], [0, 1]))
    assert list(r) == ["pairs", "betti_numbers", "diagnostics"]
    assert r["pairs"] == [(0.0, 1.0, 0), (0.0, INF, 0)]
    assert r["betti_numbers"] == [1]
    d = r["diagnostics"]
    assert list(d) == ["elapsed_ms", "operations", "pairs", "memory_bytes", "backend", "mode",
                       "approximation_applied", "approximation_tolerance"]
    assert (d["operations"], d["pairs"], d["memory_bytes"], d["backend"], d["mode"]) == (0, 2, 160, 0, 0)
    assert d["approximation_applied"] is False and d["approximation_tolerance"] == 1e-12
    assert d["elapsed_ms"] >= 0.0
    # [0] is still a face of [0, 1]: the removal changes nothing.
    again = pv.update_persistence(adds([0], [1], [0, 1]) + [("remove", [0])])
    assert again["pairs"] == r["pairs"] and again["diagnostics"]["memory_bytes"] == 192


def test_hollow_then_filled_triangle():
    hollow = pv.update_persistence(HOLLOW)
    assert hollow["pairs"] == [(0.0, 1.0, 0), (0.0, 1.0, 0), (0.0, INF, 0), (1.0, INF, 1)]
    assert hollow["betti_numbers"] == [1, 1]
    filled = pv.update_persistence(HOLLOW + adds([0, 1, 2]))
    assert filled["pairs"][-1] == (1.0, 2.0, 1)
    assert filled["betti_numbers"] == [1, 0]
    assert filled["diagnostics"]["operations"] == 2


def test_options_are_used():
    o = pv.PersistenceOptions()
    o.max_dim = 0
    assert [p[2] for p in pv.update_persistence(HOLLOW, o)["pairs"]] == [0, 0, 0]
    o = pv.PersistenceOptions()
    o.mode = pv.APPROX
    o.backend = pv.CUDA_HYBRID
    o.error_tolerance = 2.0
    r = pv.update_persistence(HOLLOW, o)
    assert r["pairs"] == [(0.0, INF, 0), (1.0, INF, 1)]
    assert (r["diagnostics"]["mode"], r["diagnostics"]["backend"]) == (1, 0)
    o.error_tolerance = 1.0  # the filter is strict
    assert len(pv.update_persistence(HOLLOW, o)["pairs"]) == 4
    a, b = pv.update_persistence(HOLLOW), pv.update_persistence(HOLLOW, pv.PersistenceOptions())
    del a["diagnostics"]["elapsed_ms"], b["diagnostics"]["elapsed_ms"]
    assert a == b


@pytest.mark.parametrize("events", [
    [],
    [("add", [0]), ("remove", [0])],
    [("remove", [5])],
])
def test_empty_complexes(events):
    r = pv.update_persistence(events)
    assert r["pairs"] == [] and r["betti_numbers"] == [0]
    assert r["diagnostics"]["memory_bytes"] == 32 * len(events)


@pytest.mark.parametrize("make, simplex", [
    (lambda: ("add", [1, 0]), [0, 1]),
    (lambda: ["add", [1, 0]], [0, 1]),
    (lambda: ("add", (1, 0)), [0, 1]),
    (lambda: ("add", [2, 2, 1]), [1, 2]),
    (lambda: (b"add", [1, 0]), [0, 1]),
    (lambda: (bytearray(b"add"), [0, 2]), [0, 2]),
    (lambda: ("add", range(2)), [0, 1]),
    (lambda: ("add", {2, 0}), [0, 2]),
    (lambda: ("add", (v for v in (1, 0))), [0, 1]),
    (lambda: ("add", np.array([2, 1], dtype=np.int64)), [1, 2]),
    (lambda: iter(("add", [1, 0])), [0, 1]),
])
def test_event_forms(make, simplex):
    # The parsed edge joins two of three vertices, and removing it by its
    # sorted vertex list leaves three components again.
    vertices = adds([0], [1], [2])
    assert pv.update_persistence(vertices + [make()])["betti_numbers"] == [2]
    assert pv.update_persistence(vertices + [make(), ("remove", simplex)])["betti_numbers"] == [3]


@pytest.mark.parametrize("ids", [(0, 1, 2), (2**30 - 1, 2**30, 2**31 - 1), (7, 2**30, 3)])
def test_vertex_ids_of_any_size(ids):
    # Ids on both sides of what one digit of a Python int holds, in lists and tuples.
    a, b, c = ids
    events = [("add", [a]), ("add", (b,)), ("add", [c]), ("add", [a, b]), ("add", (c, b)), ("add", [a, c, a])]
    assert pv.update_persistence(events)["pairs"] == pv.update_persistence(HOLLOW)["pairs"]
    filled = pv.update_persistence(events + [("add", (c, a, b)), ("remove", [b, a, c]), ("remove", [b, c])])
    assert filled["betti_numbers"] == [1]


def test_generator_consumed_once():
    taken = []

    def stream():
        for e in HOLLOW:
            taken.append(e)
            yield e

    g = stream()
    assert pv.update_persistence(g)["betti_numbers"] == [1, 1]
    assert taken == HOLLOW
    assert next(g, None) is None


def test_generator_error_propagates():
    class Boom(Exception):
        pass

    def stream():
        yield ("add", [0])
        raise Boom("stream broke")

    with pytest.raises(Boom, match="stream broke"):
        pv.update_persistence(stream())


@pytest.mark.parametrize("events, error, message", [
    ([("add", [0], 1)], ValueError, ARITY),
    ([("add",)], ValueError, ARITY),
    (["abc"], ValueError, ARITY),
    (["ab"], ValueError, TYPE_WORD),
    ([("ADD", [0])], ValueError, TYPE_WORD),
    ([(" add", [0])], ValueError, TYPE_WORD),
    ([("insert", "not a simplex")], ValueError, TYPE_WORD),
    ([(1, [0])], RuntimeError, "int"),
    ([("\ud800", [0])], RuntimeError, "Unable to cast"),
    ([("add", [0.5])], RuntimeError, "Unable to cast"),
    # Numbers without an integer index are refused, not truncated to vertex 1.
    ([("add", [np.float32(1.5)])], RuntimeError, "Unable to cast"),
    ([("add", [decimal.Decimal("1.5")])], RuntimeError, "Unable to cast"),
    ([("add", "01")], RuntimeError, "Unable to cast"),
    ([("add", b"\x00")], RuntimeError, "Unable to cast"),
    ([("add", [2**31])], RuntimeError, "Unable to cast"),
    ([("add", [None])], RuntimeError, "Unable to cast"),
    ([5], TypeError, "not iterable"),
    ([("add", [])], RuntimeError, BAD_SIMPLEX),
    ([("add", [-1])], RuntimeError, BAD_SIMPLEX),
    ([("add", [0]), ("add", [0, -1])], RuntimeError, BAD_SIMPLEX),
    ([("add", [0, 1])], RuntimeError, FACE_ORDER),
    ([("add", [1, 0]), ("add", [0]), ("add", [1])], RuntimeError, FACE_ORDER),
])
def test_malformed_streams(events, error, message):
    with pytest.raises(error, match=message):
        pv.update_persistence(events)


def test_bad_arguments():
    for events in (5, None, 1.5):
        with pytest.raises(TypeError):
            pv.update_persistence(events)
    with pytest.raises(TypeError):
        pv.update_persistence([], None)
    with pytest.raises(TypeError):
        pv.update_persistence([], object())
    # Options are checked before any event is looked at.
    o = pv.PersistenceOptions()
    o.error_tolerance = math.nan
    with pytest.raises(ValueError, match="error_tolerance must be finite and non-negative"):
        pv.update_persistence([5], o)
    o = pv.PersistenceOptions()
    o.max_radius = math.nan
    with pytest.raises(ValueError, match=r"max_radius must be finite and non-negative \(inf allowed\)"):
        pv.update_persistence(iter([("add", [0])]), o)


def test_docstring_names_the_event_iterable():
    assert pv.update_persistence.__doc__.startswith("update_persistence(events: collections.abc.Iterable")


# Oracle: with filtration = dimension, each dimension d holds rank(boundary_{d+1})
# finite pairs (d, d + 1, d) and beta_d essential ones, both computed here by
# Gaussian elimination over Z/2.
def rank_mod2(m):
    m = m.copy() % 2
    rank = 0
    for col in range(m.shape[1]):
        rows = np.nonzero(m[rank:, col])[0]
        if rows.size == 0:
            continue
        pivot = rank + rows[0]
        m[[rank, pivot]] = m[[pivot, rank]]
        hit = np.nonzero(m[:, col])[0]
        hit = hit[hit != rank]
        m[hit] ^= m[rank]
        rank += 1
        if rank == m.shape[0]:
            break
    return rank


def reference(simplices, max_dim):
    by_dim = {}
    for s in simplices:
        by_dim.setdefault(len(s) - 1, []).append(tuple(s))
    top = max(by_dim, default=0)
    ranks = {}
    for d in range(1, top + 1):
        rows = {s: i for i, s in enumerate(by_dim[d - 1])}
        b = np.zeros((len(rows), len(by_dim[d])), dtype=np.uint8)
        for j, s in enumerate(by_dim[d]):
            for face in itertools.combinations(s, d):
                b[rows[face], j] = 1
        ranks[d] = rank_mod2(b)
    pairs = []
    for d in range(min(top, max_dim) + 1):
        n = len(by_dim.get(d, []))
        finite = ranks.get(d + 1, 0)
        pairs += [(float(d), float(d + 1), d)] * finite
        pairs += [(float(d), INF, d)] * (n - ranks.get(d, 0) - finite)
    return sorted(pairs)


def test_random_streams_against_rank_oracle(rng):
    for trial in range(25):
        n = int(rng.integers(4, 8))
        universe = [s for k in range(1, 5) for s in itertools.combinations(range(n), k)]
        present = set()
        events = []
        # Grow a random complex and tear pieces out of it; removals of absent
        # simplices and of faces that still have cofaces are in the mix.
        for _ in range(int(rng.integers(20, 80))):
            if rng.random() < 0.75:
                addable = [s for s in universe if s not in present and
                           (len(s) == 1 or all(f in present for f in itertools.combinations(s, len(s) - 1)))]
                if not addable:
                    continue
                s = addable[int(rng.integers(len(addable)))]
                present.add(s)
                events.append(("add", list(s) + [s[0]]))  # duplicates are folded by the parser
            else:
                s = universe[int(rng.integers(len(universe)))]
                if s in present and not any(set(s) < set(t) for t in present):
                    present.discard(s)
                events.append(("remove", list(reversed(s))))
        max_dim = int(rng.integers(0, 4))
        o = pv.PersistenceOptions()
        o.max_dim = max_dim
        got = pv.update_persistence(events, o)["pairs"]
        assert sorted(got) == reference(present, max_dim), (trial, events)


HUGE_FACELESS = "import pyvorta_internal as pv\n" \
    "try:\n    pv.update_persistence([('add', list(range(20000)))])\n" \
    "except RuntimeError as e:\n    print(e)\n"


def test_faceless_huge_simplex_refused_at_first_facet():
    import resource
    import subprocess
    import sys

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    # Building every facet first would take k^2 vertex slots (1.6 GB here).
    out = subprocess.run([sys.executable, "-c", HUGE_FACELESS], preexec_fn=cap, capture_output=True,
                         text=True, timeout=30)
    assert out.stdout.strip() == FACE_ORDER, out.stderr
