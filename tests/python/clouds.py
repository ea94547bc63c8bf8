"""Point clouds that the Python tests build: named shapes, random and fixed."""

import math

import numpy as np


def circle(n, radius=1.0):
    """n points evenly spaced on a circle, the first at (radius, 0)."""
    return [[radius * math.cos(2 * math.pi * k / n), radius * math.sin(2 * math.pi * k / n)] for k in range(n)]


def noisy_circle(rng, n, noise):
    """n points at uniform angles on the unit circle, moved by Gaussian noise."""
    t = rng.uniform(0, 2 * math.pi, n)
    return np.c_[np.cos(t), np.sin(t)] + rng.normal(scale=noise, size=(n, 2))


def unit_sphere(rng, n, d):
    """n points drawn uniformly on the unit sphere of R^d."""
    v = rng.normal(size=(n, d))
    return v / np.linalg.norm(v, axis=1, keepdims=True)


def torus(rng, n):
    """n points at uniform angles on the torus of radii 2 and 1 in R^3."""
    u, w = rng.uniform(0, 2 * math.pi, size=(2, n))
    return np.c_[(2 + np.cos(w)) * np.cos(u), (2 + np.cos(w)) * np.sin(u), np.sin(w)]


def fibonacci_sphere(n):
    """n nearly evenly spread points on the unit sphere of R^3."""
    k = np.arange(n) + 0.5
    phi, theta = np.arccos(1 - 2 * k / n), math.pi * (1 + 5 ** 0.5) * k
    return np.c_[np.cos(theta) * np.sin(phi), np.sin(theta) * np.sin(phi), np.cos(phi)]


def lattice(rng, n, dim, dtype):
    """Coarse grid coordinates: many equal distances, so the index order decides."""
    return (rng.integers(-3, 4, size=(n, dim)) * 0.5).astype(dtype)


def clump_with_noise(rng, n_clump):
    """A clump where every point has n_clump - 1 neighbours, next to sparse noise."""
    clump = rng.uniform(size=(n_clump, 2)) * 0.3
    noise = rng.uniform(size=(40, 2)) * 4 + 1
    return np.vstack([clump, noise])
