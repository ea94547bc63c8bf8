#!/usr/bin/env bash
# Builds the wheel, installs it into .venv with matplotlib for the demo's
# pictures, and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
.venv/bin/python -m pip install -q matplotlib ||
    echo "matplotlib could not be installed: the demo runs without its pictures"
.venv/bin/python examples/demo.py
