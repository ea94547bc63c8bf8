#!/usr/bin/env bash
# Sets up a virtual environment in .venv and builds and installs both extension
# modules into it. With --tests it also builds the native test binary (and
# installs GoogleTest from the system packages when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=OFF
[[ "${1:-}" == "--tests" ]] && with_tests=ON

if [[ "$with_tests" == ON ]] && [[ ! -f /usr/include/gtest/gtest.h ]]; then
    echo "installing libgtest-dev"
    sudo_cmd=""
    [[ "$(id -u)" != 0 ]] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq libgtest-dev >/dev/null
fi

python=${PYTHON:-python3.11}
command -v "$python" >/dev/null || python=python3
if [[ ! -x .venv/bin/python ]]; then
    "$python" -m venv .venv
fi
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q "numpy>=1.21" "scikit-build-core>=0.10" "pybind11>=3.0.3" cmake ninja

# The build directory is kept so that the native tests can run from it; with
# --tests the test dependencies come from the package's own "test" extra.
target=.
[[ "$with_tests" == ON ]] && target=".[test]"
.venv/bin/python -m pip install -q --no-build-isolation \
    -C build-dir=build/wheel \
    -C cmake.define.VORTA_BUILD_TESTS=$with_tests \
    "$target"
