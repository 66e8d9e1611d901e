#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each over its seed corpus, then for
# a bounded time; exits non-zero on any finding. Usage:
#   scripts/run-fuzzers.sh [seconds per fuzzer, default 30] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
build="${2:-build/fuzz}"
fuzzers=(loader_fuzzer api_fuzzer)

cmake --preset fuzz -B "$build" >/dev/null
# Only the fuzzers: they are all this preset is for.
cmake --build "$build" -j 6 --target "${fuzzers[@]}"

# The fuzzers write many small files; a memory-backed folder keeps fsync
# cheap when there is one.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
for fuzzer in "${fuzzers[@]}"; do
  name="${fuzzer%_fuzzer}"
  seeds="fuzz/corpus/$name"
  # New inputs go to a scratch corpus; the committed seeds stay as they are.
  mkdir -p "$work/$name" "$work/$name-findings"
  echo "=== $fuzzer: seeds, then ${seconds}s"
  if ! "$build/bin/$fuzzer" -runs=0 "$seeds" 2>"$work/$name-seeds.log"; then
    tail -n 40 "$work/$name-seeds.log"
    echo "$fuzzer fails on a committed seed" >&2
    status=1
    continue
  fi
  if "$build/bin/$fuzzer" -max_total_time="$seconds" -max_len=4096 \
      -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$name-findings/" \
      "$work/$name" "$seeds" 2>"$work/$name.log"; then
    grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
  else
    tail -n 60 "$work/$name.log"
    mkdir -p "findings/$name"
    cp -v "$work/$name-findings/"* "findings/$name/" 2>/dev/null || true
    echo "$fuzzer found a fault; its input is in findings/$name" >&2
    status=1
  fi
done
exit "$status"
