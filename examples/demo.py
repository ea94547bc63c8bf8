"""A short tour of both modules on small built-in examples."""

import importlib

import ostrand
import pictures
import pyvorta_internal as pv

# Each section prints one small computation; sections whose module is not part
# of this checkout are skipped.
SECTIONS = ["demo_rips", "demo_events", "demo_ph5ph6", "demo_ostrand", "demo_mapper", "demo_conv1d"]


def main() -> None:
    print(f"pyvorta_internal: {pv.__doc__}")
    print(f"ostrand {ostrand.__version__}: {ostrand.__doc__}")
    for name in SECTIONS:
        try:
            section = importlib.import_module(name)
        except ModuleNotFoundError as exc:
            if exc.name != name:
                raise
            continue
        print()
        section.run()
    print()
    if pictures.saved:
        print("Pictures:")
        for path in pictures.saved:
            print(f"  {path}")
    else:
        print("No pictures: with matplotlib installed (.venv/bin/python -m pip install matplotlib) the demo "
              f"also saves a persistence diagram and a Mapper graph as PNG files under {pictures.OUT}")


if __name__ == "__main__":
    main()
