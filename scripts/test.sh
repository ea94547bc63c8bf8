#!/usr/bin/env bash
# Builds everything into .venv and runs the Python and native test suites.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
status=0
.venv/bin/python -m pytest -q tests/python || status=$?
ctest --test-dir build/wheel --output-on-failure -j "$(nproc)" || status=$?
exit $status
