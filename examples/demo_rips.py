"""Persistent homology of a noisy circle: one loop that lives long, and noise."""

import math

import numpy as np

import pictures
import pyvorta_internal as pv


def noisy_circle(n: int = 150) -> np.ndarray:
    rng = np.random.default_rng(7)
    angles = rng.uniform(0.0, 2.0 * math.pi, n)
    return np.c_[np.cos(angles), np.sin(angles)] + rng.normal(scale=0.05, size=(n, 2))


def run() -> None:
    points = noisy_circle()
    options = pv.PersistenceOptions()
    options.max_dim = 1
    # Far enough for the circle's loop to be filled in (at about sqrt(3) for a unit circle).
    options.max_radius = 2.0
    result = pv.compute_persistence(points, options)

    print(f"Vietoris-Rips persistence of {len(points)} noisy points on the unit circle "
          f"(max_dim {options.max_dim}, max_radius {options.max_radius})")
    print(f"  {len(result['pairs'])} pairs in {result['diagnostics']['elapsed_ms']:.1f} ms")
    betti = result["betti_numbers"]
    print(f"  Betti numbers at radius {options.max_radius}: {betti} "
          f"(classes still alive there: {betti[0]} component, {betti[1]} loops)")
    loops = sorted((p for p in result["pairs"] if p[2] == 1), key=lambda p: p[1] - p[0], reverse=True)
    birth, death, _ = loops[0]
    print(f"  the circle's loop: born at {birth:.4f}, dies at {death:.4f}, lifetime {death - birth:.4f}")
    print(f"  the other {len(loops) - 1} loops die within {max(d - b for b, d, _ in loops[1:]):.4f} "
          "of their birth: noise")
    draw(result["pairs"], options.max_radius)


def draw(pairs, max_radius: float) -> None:
    plt = pictures.pyplot()
    if plt is None:
        return
    pairs = np.array(pairs)
    finite = np.isfinite(pairs[:, 1])
    top = max_radius * 1.05
    fig, ax = plt.subplots(figsize=(5.5, 5.5))
    ax.plot([0, top], [0, top], color="0.6", linewidth=1)
    ax.axhline(top, color="0.6", linestyle="--", linewidth=1)
    ax.text(0.08 * top, top, "never dies", va="bottom", fontsize=9, color="0.4")
    for dim, colour in ((0, "tab:blue"), (1, "tab:orange")):
        rows = pairs[pairs[:, 2] == dim]
        deaths = np.where(np.isfinite(rows[:, 1]), rows[:, 1], top)
        ax.scatter(rows[:, 0], deaths, s=18, color=colour, label=f"H{dim} ({len(rows)} pairs)", zorder=3)
    loop = max((p for p in pairs[finite] if p[2] == 1), key=lambda p: p[1] - p[0])
    ax.annotate("the circle's loop", xy=(loop[0], loop[1]), xytext=(loop[0] + 0.25, loop[1] - 0.35),
                arrowprops={"arrowstyle": "->", "color": "0.3"})
    ax.set(xlim=(-0.03 * top, top * 1.02), ylim=(-0.03 * top, top * 1.08), xlabel="birth", ylabel="death",
           title=f"Persistence diagram of a noisy circle\n(Vietoris-Rips, max_radius {max_radius})")
    ax.set_aspect("equal")
    ax.legend(loc="lower right")
    pictures.save(fig, "persistence_diagram.png")
    plt.close(fig)


if __name__ == "__main__":
    run()
