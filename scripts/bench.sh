#!/usr/bin/env bash
# bench.sh [benchmark flags...]: builds the benchmark suite (release build in
# build/release, shared with test.sh; KESTRANE_BENCH_BUILD_DIR picks another),
# runs it, writes the results as JSON and prints the figures with their ratios
# to the floors measured in the same run.
# Extra flags go to the benchmark program, e.g. --benchmark_filter=Paint.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

"$root/scripts/install-deps.sh" test

build=${KESTRANE_BENCH_BUILD_DIR:-$root/build/release}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRANE_BUILD_BENCHMARKS=ON
cmake --build "$build" --target kestrane_bench

results="$build/bench/kestrane-bench.json"

# Shared machines are noisy: each figure is the median of several runs, and
# the runs of all benchmarks are interleaved so that a busy spell hits a
# figure and its floor alike.
"$build/bench/kestrane_bench" \
    --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$results" \
    --benchmark_out_format=json \
    "$@"

printf '\nCores: %s. Results: %s\n' "$(nproc)" "$results"
python3 "$root/scripts/bench-table.py" "$results"
