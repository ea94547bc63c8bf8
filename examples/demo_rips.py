"""Persistent homology of a noisy circle."""

import math

import numpy as np

import pyvorta_internal as pv


def run() -> None:
    rng = np.random.default_rng(7)
    angles = rng.uniform(0.0, 2.0 * math.pi, 150)
    points = np.c_[np.cos(angles), np.sin(angles)] + rng.normal(scale=0.05, size=(150, 2))

    options = pv.PersistenceOptions()
    options.max_dim = 1
    options.max_radius = 1.2
    result = pv.compute_persistence(points, options)

    print(f"Vietoris-Rips persistence of {len(points)} noisy points on the unit circle "
          f"(max_dim {options.max_dim}, max_radius {options.max_radius})")
    print(f"  {len(result['pairs'])} pairs in {result['diagnostics']['elapsed_ms']:.1f} ms")
    betti = result["betti_numbers"]
    print(f"  Betti numbers at radius {options.max_radius}: {betti} "
          f"({betti[0]} component(s), {betti[1] if len(betti) > 1 else 0} loop(s))")
    print("  longest-lived pairs:")
    by_life = sorted(result["pairs"], key=lambda p: p[1] - p[0], reverse=True)
    for birth, death, dim in by_life[:4]:
        print(f"    H{dim}  birth {birth:.4f}  death {death:.4f}  lifetime {death - birth:.4f}")
    loops = [death - birth for birth, death, dim in result["pairs"] if dim == 1 and death != math.inf]
    print(f"  every other loop dies within {max(loops, default=0.0):.4f} of its birth: noise")


if __name__ == "__main__":
    run()
