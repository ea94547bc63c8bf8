"""A/B check of two builds of ostrand: the same distance matrices, neighbours, Mapper graphs and convolution
outputs, to the byte.

Usage:
    python3 scripts/compare_ostrand_builds.py ab PYTHON_A PYTHON_B [--cases N]

PYTHON is an interpreter that imports a build's ostrand: a checkout's .venv/bin/python after
`bash scripts/setup.sh`, or that of a virtual environment into which a wheel was installed (for example the
portable wheel and a wheel built with VORTA_WHEEL=native). Each runs the same cases in fresh processes with
OMP_NUM_THREADS 1 and 8, from outside any checkout, and returns every output as raw bytes: arrays with their
dtype and shape, floats as doubles, lists and Mapper graphs field by field, and a case that raises as its
exception's type and message. The outputs of the two builds are compared case by case, and each build's
against itself across the thread counts. Exits 1 on any difference.

The cases: the module functions and the F and D classes of every metric, on Gaussian, wide-range, integer
lattice (ties) and duplicated clouds from 1 to 600 points in 1 to 70 dimensions; k below, at and above
n - 1; query searches and pairwise blocks; Mapper over several covers; the convolution layer over several
configurations, with and without persistence weighting.
"""

import argparse
import os
import pickle
import subprocess
import sys
import tempfile

# Runs in the interpreter under test: writes {case: bytes} to argv[2] as a pickle.
CHILD = r"""
import pickle, struct, sys
import numpy as np
import ostrand

cases_wanted = int(sys.argv[1])


def encode(value):
    if isinstance(value, np.ndarray):
        return b"A" + value.dtype.str.encode() + repr(value.shape).encode() + b":" + value.tobytes()
    if isinstance(value, bool):
        return b"B" + bytes([value])
    if isinstance(value, int):
        return b"I" + str(value).encode() + b";"
    if isinstance(value, float):
        return b"F" + struct.pack("<d", value)
    if isinstance(value, str):
        return b"S" + str(len(value)).encode() + b":" + value.encode()
    if isinstance(value, (list, tuple)):
        return b"L" + str(len(value)).encode() + b":" + b"".join(map(encode, value))
    if isinstance(value, dict):
        return b"D" + encode(sorted(value.items()))
    raise TypeError(type(value))


def mapper_parts(result):
    graph = result.graph
    return [result.filter_values, result.cover_sets, result.metadata, graph.n_nodes(), graph.n_edges(),
            [(n.id, n.point_indices, n.centroid, n.size()) for n in graph.nodes],
            [(e.source, e.target, e.weight, e.overlap_size) for e in graph.edges],
            ostrand.connected_components(graph)]


def cloud(rng, kind, n, dim):
    if kind == "gauss":
        return rng.normal(size=(n, dim))
    if kind == "wide":
        return rng.normal(size=(n, dim)) * 10.0 ** rng.integers(-6, 7, size=(n, dim))
    if kind == "lattice":
        return rng.integers(-2, 3, size=(n, dim)).astype(float)
    base = rng.normal(size=(max(1, n // 3), dim))
    return base[rng.integers(0, len(base), size=n)]


rng = np.random.default_rng(20261217)
outputs = {}


def run(name, compute):
    try:
        outputs[name] = encode(compute())
    except Exception as e:
        outputs[name] = encode(f"{type(e).__name__}: {e}")


kinds = ("gauss", "wide", "lattice", "duplicates")
sizes = (1, 2, 3, 17, 64, 129, 250, 600)
dims = (1, 2, 3, 7, 16, 33, 70)
for case in range(cases_wanted):
    kind = kinds[case % len(kinds)]
    n = int(sizes[rng.integers(len(sizes))])
    dim = int(dims[rng.integers(len(dims))])
    pts = cloud(rng, kind, n, dim)
    other = cloud(rng, kind, int(rng.integers(1, 80)), dim)
    tag = f"{case}:{kind}:{n}x{dim}"
    for suffix, scalar in (("F", np.float32), ("D", np.float64)):
        p, q = pts.astype(scalar), other.astype(scalar)
        metrics = getattr(ostrand, f"DistanceMetricDistanceMatrixComputer{suffix}")
        for metric in ("EUCLIDEAN", "MANHATTAN", "COSINE", "CHEBYSHEV"):
            config = getattr(ostrand, f"DistanceConfigDistanceMatrixComputer{suffix}")()
            config.metric = getattr(metrics, metric)
            computer = getattr(ostrand, f"DistanceMatrixComputer{suffix}")(config)
            run(f"{tag}:distance{suffix}:{metric}", lambda: computer.compute(p, n, dim))
            run(f"{tag}:pairwise{suffix}:{metric}", lambda: computer.compute_pairwise(p, n, q, len(q), dim))
        knn_metrics = getattr(ostrand, f"KNNMetricKNNComputer{suffix}")
        for metric in ("EUCLIDEAN", "MANHATTAN", "COSINE"):
            for k in sorted({1, 5, max(1, n - 1), n + 3}):
                config = getattr(ostrand, f"KNNConfigKNNComputer{suffix}")()
                config.metric = getattr(knn_metrics, metric)
                config.k = k
                computer = getattr(ostrand, f"KNNComputer{suffix}")(config)
                run(f"{tag}:knn{suffix}:{metric}:{k}", lambda: computer.compute(p, n, dim).to_numpy())
                run(f"{tag}:knn-query{suffix}:{metric}:{k}",
                    lambda: computer.compute_query(p, n, q, len(q), dim).to_numpy())
        for resolution, overlap in ((1, 0.1), (4, 0.3), (10, 0.5)):
            config = getattr(ostrand, f"MapperConfigMapperAlgorithm{suffix}")()
            config.cover_resolution = resolution
            config.cover_overlap = overlap
            algorithm = getattr(ostrand, f"MapperAlgorithm{suffix}")(config)
            run(f"{tag}:mapper{suffix}:{resolution}:{overlap}", lambda: mapper_parts(algorithm.compute(p, n, dim)))
    f32 = pts.astype(np.float32)
    run(f"{tag}:pairwise_distances", lambda: ostrand.pairwise_distances(f32, n, dim))
    for k in sorted({1, 3, n + 2}):
        run(f"{tag}:knn:{k}", lambda: ostrand.knn(f32, n, dim, k=k))

for case in range(max(1, cases_wanted // 4)):
    batch, pairs = int(rng.integers(1, 5)), int(rng.integers(1, 60))
    births = rng.uniform(0, 2, size=(batch, pairs))
    diagram = np.stack([births, births + rng.exponential(size=(batch, pairs)),
                        rng.integers(0, 3, size=(batch, pairs)).astype(float)], axis=-1)
    for suffix, scalar in (("F", np.float32), ("D", np.float64)):
        for in_ch, out_ch, size, stride, weighted in ((1, 1, 1, 1, False), (3, 5, 3, 1, True), (2, 4, 5, 2, True),
                                                     (4, 2, 2, 3, False)):
            config = getattr(ostrand, f"DiagramConvConfigDiagramConv1D{suffix}")()
            config.in_channels, config.out_channels, config.kernel_size = in_ch, out_ch, size
            config.stride, config.use_persistence_weighting = stride, weighted
            layer = getattr(ostrand, f"DiagramConv1D{suffix}")(config)
            features = rng.normal(size=(batch, in_ch, pairs)).astype(scalar)
            run(f"conv{case}:{suffix}:{in_ch}:{out_ch}:{size}:{stride}:{weighted}",
                lambda: layer.forward(diagram.astype(scalar), features, batch, pairs))

with open(sys.argv[2], "wb") as f:
    pickle.dump(outputs, f)
"""


def dump(python, threads, cases, out):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="PASSIVE")
    subprocess.run([os.path.abspath(python), "-P", "-c", CHILD, str(cases), out], check=True, env=env, cwd=tempfile.gettempdir())
    with open(out, "rb") as f:
        return pickle.load(f)


def differences(label, a, b):
    if a.keys() != b.keys():
        print(f"{label}: different cases ({len(a)} and {len(b)})")
        return max(1, len(a.keys() ^ b.keys()))
    differ = [name for name in a if a[name] != b[name]]
    for name in differ[:10]:
        print(f"{label}: {name} differs")
    print(f"{label}: {len(a)} outputs, {len(differ)} differ")
    return len(differ)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    ab = sub.add_parser("ab")
    ab.add_argument("python_a")
    ab.add_argument("python_b")
    ab.add_argument("--cases", type=int, default=120)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        runs = {(side, threads): dump(python, threads, args.cases, os.path.join(work, f"{side}-{threads}.pickle"))
                for side, python in (("A", args.python_a), ("B", args.python_b)) for threads in (1, 8)}
    failures = differences("A against B, 1 thread", runs["A", 1], runs["B", 1])
    failures += differences("A against B, 8 threads", runs["A", 8], runs["B", 8])
    failures += differences("A, 1 against 8 threads", runs["A", 1], runs["A", 8])
    failures += differences("B, 1 against 8 threads", runs["B", 1], runs["B", 8])
    errors = sum(value.startswith(b"S") for value in runs["A", 1].values())
    print(f"{len(runs['A', 1])} outputs per run ({errors} of them an exception's message): "
          f"{'identical' if failures == 0 else str(failures) + ' differences'}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
