"""The demo's pictures: drawn with matplotlib when it is installed, else skipped."""

from pathlib import Path

# Inside the checkout's build folder, which git ignores.
OUT = Path(__file__).resolve().parent.parent / "build" / "demo"

saved: list[Path] = []


def pyplot():
    """matplotlib's pyplot drawing to files only, or None without matplotlib."""
    try:
        import matplotlib
    except ModuleNotFoundError:
        return None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save(figure, name: str) -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    path = OUT / name
    figure.savefig(path, dpi=120, bbox_inches="tight")
    saved.append(path)
