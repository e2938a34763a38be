#!/usr/bin/env bash
# Builds a fuzz target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs it for the given number of seconds (default 60) on its committed seeds.
# Targets: state (the state blob reader; seeds tests/fuzz/corpus) and settings
# (the settings-file reader; seeds tests/fuzz/settings-corpus).
# New inputs go to tests/fuzz/corpus-run/TARGET/, crash reproducers to build-fuzz/crashes/.
# Usage: tests/fuzz/run.sh [state|settings] [SECONDS]   (tests/fuzz/run.sh SECONDS runs state)
set -euo pipefail
cd "$(dirname "$0")/../.."

target=state
if [[ $# -gt 0 && ! $1 =~ ^[0-9]+$ ]]; then
  target=$1
  shift
fi
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}

case $target in
  state)    binary=StateFuzzer;    seeds=tests/fuzz/corpus;          dict=tests/fuzz/state.dict;    max_len=8192 ;;
  settings) binary=SettingsFuzzer; seeds=tests/fuzz/settings-corpus; dict=tests/fuzz/settings.dict; max_len=16384 ;;
  *) echo "unknown fuzz target '$target' (state or settings)" >&2; exit 2 ;;
esac

cmake/install-deps.sh clang libclang-rt-14-dev

sanitizers="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DVIRELOMA_FUZZ=ON -DVIRELOMA_BUILD_TESTS=OFF -DVIRELOMA_BUILD_BENCH=OFF -DVIRELOMA_BUILD_APP=OFF \
  -DCMAKE_C_FLAGS="$sanitizers" -DCMAKE_CXX_FLAGS="$sanitizers"
cmake --build "$build" --parallel "$(nproc)" --target "$binary"

run_corpus=tests/fuzz/corpus-run/$target
crashes="$build/crashes"
mkdir -p "$run_corpus" "$crashes"

# The first corpus directory receives the new inputs; the committed seeds stay as they are.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
"$build/tests/fuzz/$binary" "$run_corpus" "$seeds" \
  -dict="$dict" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/$target-" -print_final_stats=1
