#!/usr/bin/env bash
# Builds everything into .venv and runs the Python and native test suites, then
# the native suite once more under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
jobs=$(nproc)
# Many test processes run at once, each with its own OpenMP team: idle threads
# must sleep rather than spin, or they starve each other.
export OMP_WAIT_POLICY=PASSIVE
status=0
.venv/bin/python -m pytest -q tests/python || status=$?
.venv/bin/ctest --test-dir build/wheel --output-on-failure -j "$jobs" || status=$?

if [[ "${VORTA_SKIP_SANITIZERS:-0}" != 1 ]]; then
    .venv/bin/cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORTA_BUILD_TESTS=ON -DVORTA_SANITIZE=ON \
        -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
        -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" >/dev/null
    .venv/bin/cmake --build build/sanitize --target vorta_native_tests -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        .venv/bin/ctest --test-dir build/sanitize --output-on-failure -j "$jobs" || status=$?
fi
exit $status
