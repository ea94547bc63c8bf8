#!/usr/bin/env bash
# Builds the wheel (scripts/wheel.sh) and installs it into the virtual
# environment .venv. With --tests it also builds the native test binary and
# installs the Python test dependencies, and GoogleTest from the system
# packages when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=OFF
[[ "${1:-}" == "--tests" ]] && with_tests=ON

# apt-get that waits while another apt or dpkg run holds its lock instead of
# failing at once; DPkg::Lock::Timeout alone does not cover the package lists.
apt_get() {
    local deadline=$((SECONDS + 900)) out
    while ! out=$($sudo_cmd env LC_ALL=C DEBIAN_FRONTEND=noninteractive \
                  apt-get -o DPkg::Lock::Timeout=900 "$@" 2>&1); do
        if [[ "$out" != *"Could not get lock"* ]] || ((SECONDS >= deadline)); then
            printf '%s\n' "$out" >&2
            return 1
        fi
        echo "waiting for another apt or dpkg run to finish"
        sleep 10
    done
}

# The portable build compiles GoogleTest from its sources, which come with the package.
if [[ "$with_tests" == ON ]] && [[ ! -f /usr/include/gtest/gtest.h || ! -f /usr/src/googletest/CMakeLists.txt ]]; then
    echo "installing libgtest-dev"
    sudo_cmd=""
    if [[ "$(id -u)" != 0 ]]; then
        command -v sudo >/dev/null || { echo "libgtest-dev is missing: install it as root" >&2; exit 1; }
        sudo_cmd="sudo"
    fi
    apt_get update -qq
    apt_get install -y -qq libgtest-dev
fi

bash scripts/wheel.sh $([[ "$with_tests" == ON ]] && echo --tests)
wheel=$(ls dist/vorta_native-*.whl)
extra=""
[[ "$with_tests" == ON ]] && extra="[test]"
# Same version as before, new build: reinstalled without touching its dependencies.
.venv/bin/python -m pip install -q "$wheel$extra"
.venv/bin/python -m pip install -q --force-reinstall --no-deps "$wheel"
