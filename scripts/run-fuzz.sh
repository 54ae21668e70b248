#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time on its seed corpus.
set -euo pipefail
build="$1"; seconds="${2:-60}"
root="$(cd "$(dirname "$0")/.." && pwd)"
for f in "$build"/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name="$(basename "$f")"
  corpus="$build/corpus/$name"; mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/$name"
  echo "== $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" )
done
