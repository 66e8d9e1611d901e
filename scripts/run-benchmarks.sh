#!/usr/bin/env bash
# Builds and runs the benchmarks, printing each summary table: natively with
# Google Benchmark, then the Windows DLL under Wine with the portable harness.
# Usage: scripts/run-benchmarks.sh [all|native|wine] [Google Benchmark flags]
# Exits 1 when a native goal is missed (the Wine figures are information).
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-all}"
[[ $# -gt 0 ]] && shift
case "$mode" in
  all | native | wine) ;;
  *)
    echo "usage: $0 [all|native|wine] [benchmark flags]" >&2
    exit 2
    ;;
esac

native_dir="${TAVRELO_BENCH_NATIVE_DIR:-build/bench}"
jobs=6
status=0

if [[ "$mode" != wine ]]; then
  echo "=== native (Google Benchmark)"
  cmake --preset bench -B "$native_dir" >/dev/null
  # Only the benchmark and what it needs: the rest has its own scripts.
  cmake --build "$native_dir" -j "$jobs" --target tavrelo_bench >/dev/null
  # Repetitions in random order keep a call and its floor under the same
  # conditions; the summary uses the medians.
  "$native_dir/bin/tavrelo_bench" --benchmark_min_time=0.2 \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true "$@" || status=$?
fi

if [[ "$mode" != native ]]; then
  for width in x86_64 i686; do
    wine_dir="build/bench-mingw-$width"
    echo "=== $width DLL under Wine (portable harness)"
    cmake --preset "bench-mingw-$width" >/dev/null
    cmake --build "$wine_dir" -j "$jobs" --target tavrelo_bench_portable \
      tavrelo_bench_contended >/dev/null
    # Wine's console output has CR LF line ends.
    "$wine_dir/wine-run" "$wine_dir/bin/tavrelo_bench_portable.exe" | tr -d '\r'
    echo "=== Saves against looping readers, $width DLL under Wine"
    for entries in 10 1000; do
      "$wine_dir/wine-run" "$wine_dir/bin/tavrelo_bench_contended.exe" \
        "$entries" 200 2 | tr -d '\r'
    done
  done
fi

exit "$status"
