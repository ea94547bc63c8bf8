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
    options.max_radius = 2.0
    result = pv.compute_persistence(points, options)

    print(f"Vietoris-Rips persistence of {len(points)} noisy points on the unit circle "
          f"(max_dim {options.max_dim}, max_radius {options.max_radius})")
    print(f"  Betti numbers at the largest scale: {result['betti_numbers']}")
    finite = [(death - birth, birth, death, dim) for birth, death, dim in result["pairs"] if death != math.inf]
    essential = [(birth, dim) for birth, death, dim in result["pairs"] if death == math.inf]
    print(f"  {len(result['pairs'])} pairs, {len(essential)} essential: "
          + ", ".join(f"H{dim} born at {birth:.3f}" for birth, dim in essential))
    print("  longest-lived finite pairs:")
    for life, birth, death, dim in sorted(finite, reverse=True)[:5]:
        print(f"    H{dim}  birth {birth:.4f}  death {death:.4f}  lifetime {life:.4f}")
    print(f"  computed in {result['diagnostics']['elapsed_ms']:.2f} ms")


if __name__ == "__main__":
    run()
