#!/usr/bin/env bash
# Runs every benchmark binary of a release build, then prints the whole suite's summary: one line per benchmark
# with its median and, where a floor is declared (bench/BenchRatio.h), the ratio to it.
# Extra arguments go to every binary, e.g. --benchmark_filter=Open.
set -euo pipefail
build="$1"
shift
summary="$build/bench-summary.txt"
: > "$summary"
export ORVESSA_BENCH_SUMMARY="$summary"
status=0
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true "$@" || { echo "!! $(basename "$b") failed"; status=1; }
done
echo
echo "== Summary: median time per run (CPU time unless marked real time); ratio = time / floor's time"
cat "$summary"
exit $status
