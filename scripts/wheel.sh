#!/usr/bin/env bash
# Builds the distributable wheel of both modules into dist/. The extension
# modules are compiled in build/wheel, which is kept so that a rebuild is
# incremental; auditwheel then bundles the OpenMP runtime into the wheel and
# gives it the oldest manylinux tag that the compiled code allows. With
# --tests the native test binary is built in the same build directory.
# The build tools go into .venv (made here when it is missing).
#
# The wheel is the portable one: compiled against the Debian 11 root of
# scripts/old_glibc_root.sh (glibc 2.31) with cmake/portable/toolchain.cmake,
# tagged manylinux_2_28 or older. VORTA_WHEEL chooses:
#   portable  the portable wheel or an error (for a wheel to publish);
#   native    a wheel for this machine's own glibc, for this machine only;
#   unset     the portable wheel, or, when the root cannot be fetched, the
#             native one with a warning that says why (kept in
#             build/wheel-kind, which scripts/test.sh repeats at its end).
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=OFF
[[ "${1:-}" == "--tests" ]] && with_tests=ON
want=${VORTA_WHEEL:-}
[[ "$want" =~ ^(|portable|native)$ ]] || { echo "VORTA_WHEEL must be portable or native" >&2; exit 1; }

python=${PYTHON:-python3.11}
command -v "$python" >/dev/null || python=python3
if [[ ! -x .venv/bin/python ]]; then
    "$python" -m venv .venv
fi
.venv/bin/python -m pip install -q --upgrade pip
.venv/bin/python -m pip install -q "scikit-build-core>=0.11" "pybind11>=3.1,<3.2" "hatch-fancy-pypi-readme>=23.2" \
    cmake ninja auditwheel patchelf

mkdir -p build
kind=native
root=""
toolchain=""
rule=$(printf '!%.0s' {1..100})
defines=()
if [[ "$want" != native ]]; then
    if root=$(bash scripts/old_glibc_root.sh); then
        kind=portable
        defines=(-C cmake.define.CMAKE_TOOLCHAIN_FILE="$PWD/cmake/portable/toolchain.cmake"
                 -C cmake.define.VORTA_GLIBC_ROOT="$root")
        toolchain=$(sha256sum <cmake/portable/toolchain.cmake)
    elif [[ "$want" == portable ]]; then
        echo "the portable wheel cannot be built without the Debian 11 root (above)" >&2
        exit 1
    else
        reason="WARNING: not the portable wheel that is published but one for this machine's own glibc only, since the Debian 11 root could not be fetched (why: above)"
        printf '%s\n' "$rule" "$reason" "$rule" >&2
    fi
fi
# A build directory keeps its toolchain: another kind of wheel, or another
# toolchain, starts afresh.
marker="$kind ${defines[*]} $toolchain"
if [[ "$(cat build/wheel/vorta-wheel-kind 2>/dev/null)" != "$marker" ]]; then
    rm -rf build/wheel
fi

raw=build/wheel-raw
rm -rf "$raw"
.venv/bin/python -m pip wheel -q --no-build-isolation --no-deps -w "$raw" \
    -C build-dir=build/wheel \
    -C cmake.define.VORTA_BUILD_TESTS=$with_tests \
    "${defines[@]}" \
    .
echo "$marker" >build/wheel/vorta-wheel-kind

rm -f dist/vorta_native-*.whl
# auditwheel runs patchelf, which it looks for on the PATH. It bundles the
# OpenMP runtime that the loader would find: the root's, for the portable wheel.
libs=${root:+$root/usr/lib/x86_64-linux-gnu}
PATH="$PWD/.venv/bin:$PATH" LD_LIBRARY_PATH="${libs:-${LD_LIBRARY_PATH:-}}" \
    auditwheel repair -w dist "$raw"/*.whl >build/auditwheel.log 2>&1 ||
    { cat build/auditwheel.log >&2; exit 1; }
wheel=$(ls dist/vorta_native-*.whl)
if [[ "$kind" == portable ]]; then
    # The oldest glibc among the wheel's tags.
    floor=$(basename "$wheel" | grep -oE 'manylinux_2_[0-9]+' | sed 's/.*_//' | sort -n | head -n 1)
    if [[ -z "$floor" ]] || ((floor > 28)); then
        cat build/auditwheel.log >&2
        echo "the portable wheel $wheel asks for a glibc newer than 2.28" >&2
        exit 1
    fi
    echo "portable wheel, built against glibc 2.31 of $root" >build/wheel-kind
else
    echo "${reason:-native wheel, as VORTA_WHEEL=native asked}" >build/wheel-kind
fi
echo "$wheel"
