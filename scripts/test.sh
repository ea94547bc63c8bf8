#!/usr/bin/env bash
# Runs every test. The wheel is built once (scripts/setup.sh --tests, which
# also installs it into .venv), the portable one that is published (see
# scripts/wheel.sh), and installed into a fresh virtual environment outside
# the checkout, where the Python tests run against it: with the newest NumPy,
# then with the oldest that the package supports. Then the native tests of the
# same build run from the build directory, under the old glibc's own loader
# for the portable build, and, unless VORTA_SKIP_SANITIZERS=1, once more built
# for this machine under the address and undefined-behaviour sanitizers. A
# native suite in which no test is found fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/setup.sh --tests
echo "testing $(ls dist/vorta_native-*.whl): $(cat build/wheel-kind)"
jobs=$(nproc)
# Many test processes run at once, each with its own OpenMP team: idle threads
# must sleep rather than spin, or they starve each other.
export OMP_WAIT_POLICY=PASSIVE
status=0

work=$(mktemp -d "${TMPDIR:-/tmp}/vorta-wheel-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
python=${PYTHON:-python3.11}
command -v "$python" >/dev/null || python=python3
"$python" -m venv "$work/venv"
py=$work/venv/bin/python
"$py" -m pip install -q "$(ls dist/vorta_native-*.whl)[test]"

# From outside the checkout and in safe-path mode, so that the tests import
# the installed modules and nothing the build left in the tree.
python_tests() {
    echo "Python tests against the installed wheel with NumPy $("$py" -c 'import numpy; print(numpy.__version__)')"
    (cd "$work" && "$py" -P -m pytest -q --rootdir "$repo" -c "$repo/pyproject.toml" "$repo/tests/python") ||
        status=$?
}
python_tests
# The NumPy floor of pyproject.toml, with the SciPy of its time.
floor=$(sed -n 's/.*"numpy>=\([0-9.]*\)".*/\1/p' pyproject.toml)
"$py" -m pip install -q "numpy==$floor" "scipy==1.9.3"
python_tests

.venv/bin/ctest --test-dir build/wheel --output-on-failure --no-tests=error -j "$jobs" || status=$?

if [[ "${VORTA_SKIP_SANITIZERS:-0}" != 1 ]]; then
    # -O1 -g1: half the compile time of -O2 -g for about the same test time,
    # and line tables enough for the sanitizers' stack traces.
    .venv/bin/cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DVORTA_BUILD_TESTS=ON -DVORTA_SANITIZE=ON \
        -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
        -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja" >/dev/null
    .venv/bin/cmake --build build/sanitize --target vorta_native_tests -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        .venv/bin/ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j "$jobs" || status=$?
fi
# A wheel that is not the published one is said again at the end, where it is seen.
if [[ "$(cat build/wheel-kind)" == WARNING* ]]; then
    echo "tested $(ls dist/vorta_native-*.whl): $(cat build/wheel-kind)"
fi
exit $status
