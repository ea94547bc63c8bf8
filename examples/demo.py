"""A short tour of both modules on small built-in examples."""

import ostrand
import pyvorta_internal as pv


def main() -> None:
    print(f"pyvorta_internal: {pv.__doc__}")
    print(f"ostrand {ostrand.__version__}: {ostrand.__doc__}")
    opts = pv.PersistenceOptions()
    print(f"default options: max_dim={opts.max_dim} max_radius={opts.max_radius} mode={opts.mode}")


if __name__ == "__main__":
    main()
