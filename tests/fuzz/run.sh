#!/usr/bin/env bash
# Builds the state fuzzer with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it for the given number of seconds (default 60) on the committed seeds.
# New inputs go to tests/fuzz/corpus-run/, crash reproducers to build-fuzz/crashes/.
# Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake/install-deps.sh clang libclang-rt-14-dev

sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DVIRELOMA_FUZZ=ON -DVIRELOMA_BUILD_TESTS=OFF -DVIRELOMA_BUILD_BENCH=OFF -DVIRELOMA_BUILD_APP=OFF \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers"
cmake --build "$build" --parallel "$(nproc)" --target StateFuzzer

run_corpus=tests/fuzz/corpus-run
crashes="$build/crashes"
mkdir -p "$run_corpus" "$crashes"

# The first corpus directory receives the new inputs; the committed seeds stay as they are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
"$build/tests/fuzz/StateFuzzer" "$run_corpus" tests/fuzz/corpus \
  -dict=tests/fuzz/state.dict -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
