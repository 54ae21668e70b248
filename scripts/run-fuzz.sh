#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time on its seed corpus, a few at a time.
# Fails (exit 1) when any target finds a crash, a leak, a timeout or runs out of memory; the input that did it
# is kept in <build>/artifacts/.
# Usage: run-fuzz.sh <fuzz build dir> [seconds per target] [targets at once]
set -euo pipefail
build="$(cd "$1" && pwd)"; seconds="${2:-60}"; parallel="${3:-4}"
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$build/artifacts" "$build/logs"

targets=()
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$f")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi

run_one() {
  local f="$1" name corpus seeds
  name="$(basename "$f")"
  corpus="$build/corpus/$name"; mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/$name"
  local args=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096
              -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  "$f" "${args[@]}" >"$build/logs/$name.log" 2>&1
}

echo "== fuzzing ${#targets[@]} target(s), ${seconds}s each, $parallel at a time"
declare -A pids=()
failed=()
wait_for_one() {
  local done_pid name
  wait -n -p done_pid "${!pids[@]}" && status=0 || status=$?
  name="${pids[$done_pid]}"; unset "pids[$done_pid]"
  local stats
  stats="$(grep -E '^stat::(number_of_executed_units|peak_rss_mb):' "$build/logs/$name.log" | tr '\n' ' ' || true)"
  if [ "$status" -eq 0 ]; then
    echo "   $name: ok ($stats)"
  else
    echo "   $name: FAILED (exit $status), log $build/logs/$name.log"
    tail -n 40 "$build/logs/$name.log" | sed 's/^/     | /'
    failed+=("$name")
  fi
}
for f in "${targets[@]}"; do
  while [ ${#pids[@]} -ge "$parallel" ]; do wait_for_one; done
  run_one "$f" &
  pids[$!]="$(basename "$f")"
done
while [ ${#pids[@]} -gt 0 ]; do wait_for_one; done

if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzing found problems in: ${failed[*]}"
  exit 1
fi
echo "== fuzzing: no problems found"
