#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly, then runs every test of a sanitizer build
# through CTest, so that CTest's summary ends the output.
# FUZZ_TEST_SECONDS sets the time per fuzz target (default 30; 0 skips fuzzing).
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
fuzz_seconds="${FUZZ_TEST_SECONDS:-30}"
# The machine may be shared: at most 6 compile jobs unless JOBS says otherwise.
jobs="${JOBS:-$(( $(nproc) < 6 ? $(nproc) : 6 ))}"

if [ "$fuzz_seconds" != 0 ]; then
  fuzz_build="$root/build/fuzz"
  echo "== building the fuzz targets (clang) in $fuzz_build"
  mkdir -p "$fuzz_build"
  CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVESSA_FUZZ=ON >"$fuzz_build/configure.log" 2>&1 \
    || { cat "$fuzz_build/configure.log"; exit 1; }
  cmake --build "$fuzz_build" -j "$jobs" >"$fuzz_build/build.log" 2>&1 \
    || { tail -n 60 "$fuzz_build/build.log"; exit 1; }
  bash "$root/scripts/run-fuzz.sh" "$fuzz_build" "$fuzz_seconds"
fi

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900
