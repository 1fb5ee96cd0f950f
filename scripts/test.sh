#!/usr/bin/env bash
# test.sh: builds the plug-in with its tests and runs all of them.
# Installs what it needs first (Debian packages, the JUCE source).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

section() { printf '\n==== %s ====\n' "$*"; }

"$root/scripts/install-deps.sh" test

section "Steinberg's VST3 validator (from Debian's vst3sdk source)"
validator=$("$root/scripts/fetch-vst3sdk.sh" "$root/build/vst3sdk")

section "Release build: plug-in, tests, benchmarks"
build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_TESTS=ON -DKESTRANE_BUILD_BENCHMARKS=ON \
    -DKESTRANE_VST3_VALIDATOR="$validator"
cmake --build "$build"

section "Tests"
ctest --test-dir "$build" --no-tests=error --output-on-failure --timeout 300

# Keeps the benchmarks compiling and running; timings are judged by
# scripts/bench.sh on a quiet machine, never here.
section "Benchmarks: each once, briefly"
"$build/bench/kestrane_bench" --benchmark_min_time=0.001

# Sanitizer builds (CMakePresets.json: build/asan, build/tsan; the presets set
# the sanitizer options and suppression files for build and test alike).
section "ASan + UBSan build: plug-in, tests, fuzz targets"
cmake --preset asan
cmake --build --preset asan

section "Tests under ASan + UBSan"
ctest --preset asan

section "TSan build: thread stress test"
cmake --preset tsan
cmake --build --preset tsan

section "Thread stress test under TSan"
ctest --preset tsan
