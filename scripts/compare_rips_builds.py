"""A/B check of two builds of the Vietoris-Rips code: the same pair lists, to the byte and in order.

Usage:
    python3 scripts/compare_rips_builds.py dump TREE OUT [--clouds N] [--high-dim-clouds M] [--dense-clouds K]
    python3 scripts/compare_rips_builds.py compare OUT_A OUT_B
    python3 scripts/compare_rips_builds.py ab TREE_A TREE_B OUT [--clouds N] [--high-dim-clouds M] [--dense-clouds K]

TREE is a checkout built with `bash scripts/setup.sh` (its .venv holds the module, build/wheel the static
library). `dump` generates the clouds (the same for every tree), compiles TREE's own scripts/rips_pair_dump.cpp
(this checkout's where TREE has none), so that it names what TREE's library names, against TREE's library, with
the compile and link flags of TREE's build (for the portable build those
of cmake/portable/toolchain.cmake, and the dump then runs under the old glibc's loader), and writes into OUT:
  native-1.bin, native-8.bin  the general path and the small path (strategies GENERAL and SMALL), the reducer
                              over the radius graph with both key widths, cone cut and uncut, with the
                              edges in rows and in the table, and the enclosing radius, on the default team with OMP_NUM_THREADS 1 and 8; the second
                              also with every phase forced onto teams of 3 and 8 threads;
  python-1.bin, python-8.bin  compute_persistence of TREE's module (the path a Python call takes: small up to
                              200 points, general above), with OMP_NUM_THREADS 1 and 8.
`compare` matches the runs of two dumps one by one, bytes and order; it also checks, within each dump, that the
runs that must agree do (team sizes, key widths, cone cut). `ab` dumps both trees and compares.

The clouds: uniform in 1 to 4 dimensions, noisy spheres and tori, integer grids and lattices (ties),
duplicated points, coordinates in the thousands, and clusters; radii 0, quantiles of the pairwise distances
(themselves distances: edges at the radius), the enclosing radius and the next double above it, the longest
distance and +inf; max_dim 0 to 3; up to 200 points (the small path) and above. After the N of them (3,000
by default) come M (120 by default; 0 leaves them out) in 16 to 1,000 coordinates, where the graph is built
over all pairs: like embeddings (latent coordinates mapped linearly), uniform, integer lattices (ties),
duplicated points, axes of mixed magnitude (1e-3 to 1e3), coordinates so small that the squares underflow
and so large that some sums overflow, with the same radii and sizes of up to about 3e8 pair coordinates.
The first N clouds do not depend on M: a dump compared with one that holds fewer clouds after the same ones
(an older dump without the high-dimensional clouds) is compared over the clouds both hold. Last come K
(300 by default) dense or tied clouds: the radius at or past the enclosing one with max_dim up to 5, and
clumps finer than the 1e-6 rounding of the keys, duplicates, grids and uniform clouds of a few rounding units.
"""

import argparse
import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

CONFIGURATIONS = {0: "general path", 1: "small path", 30: "enclosing radius", 31: "enclosing radius, forced team",
                  40: "reducer, edges in rows", 41: "reducer, edges in rows, wide keys",
                  42: "reducer, edges in the table", 43: "reducer, edges in the table, wide keys"}
for base, label in ((2, "reducer"), (10, "reducer, forced team of 3"), (20, "reducer, forced team of 8")):
    for variant, what in enumerate(("", " wide keys", " uncut", " wide keys uncut")):
        CONFIGURATIONS[base + variant] = label + what

PYTHON_DUMP = r"""
import struct, sys
import numpy as np
import pyvorta_internal as pv
clouds, out = sys.argv[1], sys.argv[2]
data = open(clouds, "rb").read()
at = 0
with open(out, "wb") as f:
    while at < len(data):
        cid, n, dim, radius, max_dim = struct.unpack_from("<IIIdi", data, at)
        at += struct.calcsize("<IIIdi")
        pts = np.frombuffer(data, dtype="<f8", count=n * dim, offset=at).reshape(n, dim).copy()
        at += 8 * n * dim
        o = pv.PersistenceOptions()
        o.max_dim = max_dim
        o.max_radius = radius
        f.write(struct.pack("<II", cid, 100))
        try:
            pairs = pv.compute_persistence(pts, o)["pairs"]
        except Exception as e:
            msg = f"{type(e).__name__}: {e}".encode()
            f.write(struct.pack("<qQ", -1, len(msg)) + msg)
            continue
        f.write(struct.pack("<q", len(pairs)))
        f.write(b"".join(struct.pack("<ddi", b, d, k) for b, d, k in pairs))
"""


# The high-dimensional clouds after the others, by default.
HIGH_DIM_DEFAULT = 120


# ---- clouds -------------------------------------------------------------------------------------------

def distances(pts):
    """Pairwise distances as the library measures them: squares summed in coordinate order, then sqrt."""
    s = np.zeros((len(pts), len(pts)))
    for k in range(pts.shape[1]):
        diff = pts[:, None, k] - pts[None, :, k]
        s = s + diff * diff
    return np.sqrt(s)


def make_points(family, n, dim, rng):
    if family == "uniform":
        return rng.random((n, dim))
    if family == "sphere":
        v = rng.normal(size=(n, 3))
        return v / np.linalg.norm(v, axis=1, keepdims=True) + rng.normal(scale=rng.choice([0.0, 0.02, 0.1]), size=(n, 3))
    if family == "torus":
        u, w = rng.uniform(0, 2 * math.pi, size=(2, n))
        return np.c_[(2 + 0.8 * np.cos(w)) * np.cos(u), (2 + 0.8 * np.cos(w)) * np.sin(u), 0.8 * np.sin(w)]
    if family == "grid":
        side = max(2, int(round(n ** (1.0 / dim))))
        axes = np.meshgrid(*[np.arange(side, dtype=float)] * dim, indexing="ij")
        return np.stack([a.ravel() for a in axes], axis=1)[:n] * rng.choice([1.0, 0.5, 3.0])
    if family == "lattice":
        return rng.integers(0, rng.choice([2, 3, 5]), size=(n, dim)).astype(float)
    if family == "duplicates":
        base = rng.random((max(1, n // 2), dim))
        return base[rng.integers(0, len(base), size=n)]
    if family == "thousands":
        return rng.random((n, dim)) * rng.choice([1000.0, 5000.0]) + rng.choice([0.0, 1000.0, -3000.0])
    if family == "clusters":
        centres = rng.random((int(rng.integers(2, 6)), dim)) * 10
        return centres[rng.integers(0, len(centres), size=n)] + rng.normal(scale=0.3, size=(n, dim))
    raise ValueError(family)


def radius_choices(d, rng):
    """Radii for a cloud with distance matrix d."""
    n = len(d)
    upper = np.sort(d[np.triu_indices(n, 1)]) if n > 1 else np.array([0.0])
    enclosing = float(np.min(np.max(d, axis=1))) if n > 1 else 0.0
    out = {"zero": 0.0, "inf": math.inf, "enclosing": enclosing,
           "above-enclosing": float(np.nextafter(enclosing, math.inf)), "longest": float(upper[-1])}
    for q in (0.02, 0.05, 0.15, 0.3, 0.6):
        out[f"q{q}"] = float(upper[min(len(upper) - 1, int(q * (len(upper) - 1)))])
    return out


def affordable(n, max_dim, radius_name, limit=3e6):
    """Keeps the simplices of max_dim + 1 (all of them: the uncut runs build the whole cone) to a few million."""
    fraction = {"zero": 0.0, "q0.02": 0.02, "q0.05": 0.05, "q0.15": 0.15, "q0.3": 0.3, "q0.6": 0.6}.get(radius_name, 1.0)
    neighbours = max(1.0, fraction * n)
    top = max_dim + 2
    return n * neighbours ** (top - 1) / math.factorial(top) < limit


def clouds(count):
    """(id, points, radius, max_dim) for `count` clouds, the same for every call."""
    families = [("uniform", d) for d in (1, 2, 3, 4)] + [("sphere", 3), ("torus", 3), ("grid", 2), ("grid", 3),
                                                         ("lattice", 2), ("lattice", 3), ("lattice", 4),
                                                         ("duplicates", 2), ("duplicates", 3), ("thousands", 2),
                                                         ("thousands", 3), ("clusters", 2), ("clusters", 4)]
    rng = np.random.default_rng(20261218)
    out = []
    cid = 0
    while len(out) < count:
        family, dim = families[cid % len(families)]
        # One cloud in eight on the general path's sizes, the rest small (at most 200 points).
        big = cid % 8 == 7
        n = int(rng.integers(201, 1500)) if big else int(rng.integers(1, 201))
        pts = make_points(family, n, dim, rng)
        n = len(pts)
        radii = radius_choices(distances(pts), rng)
        names = sorted(radii)
        for _ in range(2):
            radius_name = names[int(rng.integers(len(names)))]
            max_dim = int(rng.integers(0, 4))
            while max_dim > 0 and not affordable(n, max_dim, radius_name):
                max_dim -= 1
            if not affordable(n, max_dim, radius_name):
                radius_name = "q0.02" if n > 1 else "zero"
            out.append((len(out), pts, radii[radius_name], max_dim))
        cid += 1
    return out[:count]


# Clouds in 16 to 1,000 coordinates, where the graph is built over all pairs.
HIGH_DIMENSIONS = (16, 17, 31, 49, 64, 100, 128, 255, 333, 784, 1000)
HIGH_DIM_FAMILIES = ("latent", "uniform", "lattice", "duplicates", "mixed", "tiny", "huge")


def make_high_dim_points(family, n, dim, rng):
    if family == "latent":
        # Like embeddings: 8 latent Gaussian coordinates through tanh, mapped linearly, plus noise.
        return np.tanh(rng.normal(size=(n, 8))) @ rng.normal(size=(8, dim)) + rng.normal(scale=0.05, size=(n, dim))
    if family == "uniform":
        return rng.random((n, dim))
    if family == "lattice":
        return rng.integers(0, rng.choice([2, 3, 5]), size=(n, dim)).astype(float)
    if family == "duplicates":
        base = rng.random((max(1, n // 2), dim)) if rng.random() < 0.5 else \
            rng.integers(0, 3, size=(max(1, n // 2), dim)).astype(float)
        return base[rng.integers(0, len(base), size=n)]
    if family == "mixed":
        # Axes from 1e-3 to 1e3 and offsets: the order of the sum decides its low bits.
        scale = 10.0 ** rng.uniform(-3, 3, size=dim)
        return rng.random((n, dim)) * scale + rng.choice([0.0, 1.0, -100.0]) * scale
    if family == "tiny":
        # Squares that lose bits or all of them to underflow.
        return rng.random((n, dim)) * 2.0 ** float(rng.choice([-470, -515, -540]))
    if family == "huge":
        # Sums that overflow for some pairs and not for others.
        return rng.random((n, dim)) * 2.0 ** float(rng.choice([500, 505, 510]))
    raise ValueError(family)


def high_dim_clouds(first_id, count):
    """(id, points, radius, max_dim) for `count` clouds in 16 to 1,000 coordinates, numbered from first_id on:
    the same for every call. Their radii are the same choices as for the others, measured as the library
    measures (tiny clouds through their differences scaled by 2^600, as it does)."""
    rng = np.random.default_rng(20270330)
    out = []
    cid = 0
    while len(out) < count:
        family = HIGH_DIM_FAMILIES[cid % len(HIGH_DIM_FAMILIES)]
        dim = int(rng.choice(HIGH_DIMENSIONS))
        # One cloud in three on the general path's sizes, with the pairs' coordinates kept to about 3e8; tiny
        # clouds, whose subnormal squares take the processor's slow path, to 2e6 and max_dim 1.
        tiny = family == "tiny"
        big = cid % 3 == 2
        top = int(min(1500, math.sqrt((2e6 if tiny else 3e8) / dim)))
        n = int(rng.integers(201, max(202, top))) if big and not tiny else int(rng.integers(1, min(201, top)))
        pts = make_high_dim_points(family, n, dim, rng)
        with np.errstate(over="ignore"):
            if family == "tiny":
                radii = {k: v * 2.0 ** -600 for k, v in radius_choices(distances(pts * 2.0 ** 600), rng).items()}
            else:
                radii = radius_choices(distances(pts), rng)
        names = sorted(radii)
        for _ in range(2):
            radius_name = names[int(rng.integers(len(names)))]
            # These clouds are here for the graph: the reducer's work is kept smaller than for the others.
            max_dim = int(rng.integers(0, 2 if tiny else 4))
            while max_dim > 0 and not affordable(n, max_dim, radius_name, 1e6):
                max_dim -= 1
            if not affordable(n, max_dim, radius_name, 1e6):
                radius_name = "q0.02" if n > 1 else "zero"
            out.append((first_id + len(out), pts, radii[radius_name], max_dim))
        cid += 1
    return out[:count]


# Dense complexes (the radius at or past the enclosing one, max_dim up to 5) and clouds whose lengths tie
# once rounded: clumps finer than the rounding with points far off, exact duplicates, grids and lattices
# finer than the rounding. They come after the high-dimensional clouds.
DENSE_DEFAULT = 300
DENSE_FAMILIES = ("uniform", "sphere", "torus", "clump", "clumps", "duplicates", "fine-grid", "fine-uniform")


def make_dense_points(family, n, dim, rng):
    if family == "uniform":
        return rng.random((n, dim))
    if family in ("sphere", "torus"):
        return make_points(family, n, 3, rng)
    if family == "clump":
        # All but a few points within 1e-8 of one another; the rest far off.
        far = int(rng.integers(1, 4))
        near = rng.random((max(1, n - far), dim)) * 1e-8 + 0.5
        return np.r_[near, rng.random((far, dim)) * 10 + 1]
    if family == "clumps":
        centres = rng.random((int(rng.integers(2, 6)), dim)) * 10
        return centres[rng.integers(0, len(centres), size=n)] + rng.random((n, dim)) * rng.choice([0.0, 1e-9, 1e-8])
    if family == "duplicates":
        base = rng.random((max(1, n // int(rng.integers(2, 8))), dim))
        return base[rng.integers(0, len(base), size=n)]
    if family == "fine-grid":
        side = max(2, int(math.ceil(n ** (1.0 / dim))))
        axes = np.meshgrid(*[np.arange(side, dtype=float)] * dim, indexing="ij")
        step = float(rng.choice([1e-7, 3e-7, 1e-6, 2.5e-6]))
        return np.stack([a.ravel() for a in axes], axis=1)[:n] * step + float(rng.choice([0.0, 1.0]))
    if family == "fine-uniform":
        # Lengths of a few units of the rounding: many distinct lengths share a level.
        return rng.random((n, dim)) * float(rng.choice([2e-6, 1e-5, 5e-5]))
    raise ValueError(family)


def dense_clouds(first_id, count):
    """(id, points, radius, max_dim) for `count` dense or tied clouds, numbered from first_id on: the same
    for every call."""
    rng = np.random.default_rng(20261217)
    out = []
    cid = 0
    while len(out) < count:
        family = DENSE_FAMILIES[cid % len(DENSE_FAMILIES)]
        dim = int(rng.integers(1, 5)) if family != "uniform" else int(rng.choice([2, 3, 4, 8, 16]))
        tied = family not in ("uniform", "sphere", "torus")
        max_dim = int(rng.integers(1, 4 if tied else 6))
        # The top simplices (all of them, for the uncut runs) kept to about a million, ties (slow to reduce
        # before the keys were made exact for them) to a tenth of that.
        n = 3
        while n < 400 and math.comb(n + 1, max_dim + 2) < (1e5 if tied else 1e6):
            n += 1
        n = int(rng.integers(max(3, n // 3), n + 1))
        pts = make_dense_points(family, n, dim, rng)
        radii = radius_choices(distances(pts), rng)
        radius_name = str(rng.choice(["inf", "inf", "enclosing", "above-enclosing", "longest", "q0.6", "q0.3"]))
        out.append((first_id + len(out), pts, radii[radius_name], max_dim))
        cid += 1
    return out


def write_clouds(path, count, high_dim, dense):
    with open(path, "wb") as f:
        for cid, pts, radius, max_dim in (clouds(count) + high_dim_clouds(count, high_dim) +
                                          dense_clouds(count + high_dim, dense)):
            n, dim = pts.shape
            f.write(struct.pack("<IIIdi", cid, n, dim, radius, max_dim))
            f.write(np.ascontiguousarray(pts, dtype="<f8").tobytes())


def cloud_ids(data):
    """The ids of the clouds of a clouds.bin, in order."""
    ids = []
    at = 0
    while at < len(data):
        cid, n, dim, _, _ = struct.unpack_from("<IIIdi", data, at)
        ids.append(cid)
        at += struct.calcsize("<IIIdi") + 8 * n * dim
    return ids


# ---- dumps --------------------------------------------------------------------------------------------

def cmake_cache(tree):
    """{name: value} of TREE's wheel build."""
    values = {}
    with open(os.path.join(tree, "build", "wheel", "CMakeCache.txt")) as f:
        for line in f:
            name, sep, value = line.rstrip("\n").partition("=")
            if sep and not line.startswith(("#", "//")):
                values[name.split(":")[0]] = value
    return values


def dump_source(tree):
    """TREE's own dump program, which names what its library names; this checkout's for a tree without one."""
    own = os.path.join(tree, "scripts", "rips_pair_dump.cpp")
    return own if os.path.exists(own) else os.path.join(HERE, "rips_pair_dump.cpp")


def build_dumper(tree, out):
    """The dump program, compiled and linked as TREE's build makes its programs, and the command prefix to run it."""
    library = os.path.join(tree, "build", "wheel", "libvorta_persistence.a")
    if not os.path.exists(library):
        sys.exit(f"{library} is missing: run `bash scripts/setup.sh` in {tree} first")
    cache = cmake_cache(tree)
    exe = os.path.join(out, "rips_pair_dump")
    compile_flags = ["-std=c++20", "-O2", "-fopenmp", "-ffp-contract=off", f"-I{tree}"]
    compile_flags += cache.get("CMAKE_CXX_FLAGS", "").split()
    root = cache.get("VORTA_GLIBC_ROOT")
    if not root:
        subprocess.run(["g++", *compile_flags, dump_source(tree), library, "-o", exe], check=True)
        return exe, []
    # The portable build: its stand-ins for newer glibc symbols, and the root's OpenMP runtime by its path
    # (-fopenmp at the link would take the static one along with the static C++ runtime).
    sources = [dump_source(tree),
               os.path.join(os.path.dirname(cache["CMAKE_TOOLCHAIN_FILE"]), "newer_glibc_symbols.cpp")]
    objects = []
    for source in sources:
        objects.append(os.path.join(out, os.path.basename(source) + ".o"))
        subprocess.run(["g++", *compile_flags, "-c", source, "-o", objects[-1]], check=True)
    subprocess.run(["g++", *cache["CMAKE_EXE_LINKER_FLAGS"].split(), *objects, library,
                    cache["OpenMP_gomp_LIBRARY"], cache["OpenMP_pthread_LIBRARY"], "-o", exe], check=True)
    libs = f"{root}/lib/x86_64-linux-gnu"
    return exe, [f"{libs}/ld-linux-x86-64.so.2", "--library-path", f"{libs}:{root}/usr/lib/x86_64-linux-gnu"]


def dump(tree, out, count, high_dim, dense):
    tree = os.path.abspath(tree)
    os.makedirs(out, exist_ok=True)
    clouds_file = os.path.join(out, "clouds.bin")
    write_clouds(clouds_file, count, high_dim, dense)
    exe, loader = build_dumper(tree, out)
    python = os.path.join(tree, ".venv", "bin", "python")
    for threads in (1, 8):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="PASSIVE")
        native = [*loader, exe, clouds_file, os.path.join(out, f"native-{threads}.bin")] + (["--forced"] if threads == 8 else [])
        subprocess.run(native, check=True, env=env)
        subprocess.run([python, "-c", PYTHON_DUMP, clouds_file, os.path.join(out, f"python-{threads}.bin")],
                       check=True, env=env, cwd=tempfile.gettempdir())
    print(f"dumped {count} + {high_dim} high-dimensional + {dense} dense or tied clouds of {tree} into {out}")


def read_runs(path):
    """{(cloud, configuration): bytes of the run} in file order."""
    data = open(path, "rb").read()
    runs = {}
    at = 0
    while at < len(data):
        cid, conf, count = struct.unpack_from("<IIq", data, at)
        start = at
        at += 16
        if count < 0:
            (length,) = struct.unpack_from("<Q", data, at)
            at += 8 + length
        else:
            at += 20 * count
        runs[(cid, conf)] = data[start:at]
    return runs


def describe(run):
    cid, conf, count = struct.unpack_from("<IIq", run, 0)
    if count < 0:
        return f"threw: {run[24:].decode(errors='replace')}"
    return f"{count} pairs, sha256 {hashlib.sha256(run[16:]).hexdigest()[:16]}"


def same_within(runs, label):
    """Runs of one dump that must agree: team sizes, key widths, cone cut."""
    problems = 0
    groups = {}
    for (cid, conf), run in runs.items():
        if 2 <= conf < 30 or 40 <= conf < 44:
            groups.setdefault(cid, []).append((conf, run[16:]))
    for cid, members in groups.items():
        first_conf, first = members[0]
        for conf, body in members[1:]:
            if body != first:
                problems += 1
                if problems <= 10:
                    print(f"  {label}: cloud {cid}: {CONFIGURATIONS[conf]} differs from {CONFIGURATIONS[first_conf]}")
    return problems


def compare(a, b):
    total = 0
    failures = 0
    clouds_a = open(os.path.join(a, "clouds.bin"), "rb").read()
    clouds_b = open(os.path.join(b, "clouds.bin"), "rb").read()
    shared = None
    if clouds_a != clouds_b:
        short, longer = sorted((clouds_a, clouds_b), key=len)
        if longer.startswith(short):
            # One dump holds the other's clouds and more after them (say a dump from before the
            # high-dimensional clouds): the clouds both hold are compared.
            shared = set(cloud_ids(short))
            print(f"one dump has {len(cloud_ids(longer)) - len(shared)} clouds more than the other: "
                  f"comparing the {len(shared)} both hold")
        else:
            print("the two dumps are of different clouds")
            failures += 1
    for name in ("native-1.bin", "native-8.bin", "python-1.bin", "python-8.bin"):
        ra, rb = read_runs(os.path.join(a, name)), read_runs(os.path.join(b, name))
        if shared is not None:
            ra = {k: v for k, v in ra.items() if k[0] in shared}
            rb = {k: v for k, v in rb.items() if k[0] in shared}
        # Configurations only one tree's dump has (one from before they were added) are checked within it.
        confs_a, confs_b = {k[1] for k in ra}, {k[1] for k in rb}
        if confs_a != confs_b:
            print(f"{name}: configurations {sorted(confs_a ^ confs_b)} in one dump only: checked within it")
        if name.startswith("native"):
            failures += same_within(ra, a) + same_within(rb, b)
        ra = {k: v for k, v in ra.items() if k[1] in confs_b}
        rb = {k: v for k, v in rb.items() if k[1] in confs_a}
        if ra.keys() != rb.keys():
            print(f"{name}: the dumps hold different runs ({len(ra)} and {len(rb)})")
            failures += 1
            continue
        differ = [k for k in ra if ra[k] != rb[k]]
        total += len(ra)
        for cid, conf in differ[:10]:
            print(f"{name}: cloud {cid}, {CONFIGURATIONS.get(conf, 'compute_persistence')}: "
                  f"{describe(ra[(cid, conf)])} vs {describe(rb[(cid, conf)])}")
        failures += len(differ)
        print(f"{name}: {len(ra)} runs, {len(differ)} differ")
    # The thread count changes nothing either.
    for kind in ("native", "python"):
        for out in (a, b):
            r1, r8 = read_runs(os.path.join(out, f"{kind}-1.bin")), read_runs(os.path.join(out, f"{kind}-8.bin"))
            differ = [k for k in r1 if r1[k] != r8.get(k)]
            if differ:
                print(f"{out}: {kind} runs differ between 1 and 8 threads: {len(differ)}, first {differ[0]}")
            failures += len(differ)
    print(f"{total} runs compared: {'identical' if failures == 0 else str(failures) + ' differences'}")
    return failures == 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    d = sub.add_parser("dump")
    d.add_argument("tree")
    d.add_argument("out")
    d.add_argument("--clouds", type=int, default=3000)
    d.add_argument("--high-dim-clouds", type=int, default=HIGH_DIM_DEFAULT)
    d.add_argument("--dense-clouds", type=int, default=DENSE_DEFAULT)
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    ab = sub.add_parser("ab")
    ab.add_argument("tree_a")
    ab.add_argument("tree_b")
    ab.add_argument("out")
    ab.add_argument("--clouds", type=int, default=3000)
    ab.add_argument("--high-dim-clouds", type=int, default=HIGH_DIM_DEFAULT)
    ab.add_argument("--dense-clouds", type=int, default=DENSE_DEFAULT)
    args = ap.parse_args()
    if args.command == "dump":
        dump(args.tree, args.out, args.clouds, args.high_dim_clouds, args.dense_clouds)
    elif args.command == "compare":
        sys.exit(0 if compare(args.a, args.b) else 1)
    else:
        a, b = os.path.join(args.out, "a"), os.path.join(args.out, "b")
        dump(args.tree_a, a, args.clouds, args.high_dim_clouds, args.dense_clouds)
        dump(args.tree_b, b, args.clouds, args.high_dim_clouds, args.dense_clouds)
        sys.exit(0 if compare(a, b) else 1)


if __name__ == "__main__":
    main()
