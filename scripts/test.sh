#!/usr/bin/env bash
# test.sh: builds the plug-in with its tests and runs all of them.
# Installs what it needs first (Debian packages, the JUCE source).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

section() { printf '\n==== %s ====\n' "$*"; }

"$root/scripts/install-deps.sh" test

section "Release build: plug-in, tests"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_TESTS=ON
cmake --build "$build"

section "Tests"
ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 300
