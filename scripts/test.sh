#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the native
# library (also under the sanitizers and valgrind), both Windows DLLs under
# Wine, and runs the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
passed=0
skipped=0
for preset in native native-asan mingw-i686 mingw-x86_64; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Under Wine a test program very rarely fails to start on a loaded machine
  # (seen once in thousands of runs, never reproduced): a case that fails
  # there gets one more run, and a lasting fault fails both.
  repeat=()
  [[ "$preset" == mingw-* ]] && repeat=(--repeat until-pass:2)
  ctest --preset "$preset" -j "$jobs" "${repeat[@]}" | tee "$log"
  count=$(sed -n 's/.* 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  skips=$(grep -c '(Skipped)$' "$log" || true)
  passed=$((passed + ${count:-0} - skips))
  skipped=$((skipped + skips))
done

# The native programs that stay in one process, under memcheck as well.
# nouserintercepts: the fault tests' own operator new, which fails on
# demand, stays theirs (memcheck still sees the malloc beneath it).
echo "=== valgrind memcheck"
for program in platform_tests store_tests api_tests fault_tests; do
  valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite --soname-synonyms=somalloc=nouserintercepts \
    "build/native/bin/$program" --gtest_brief=1
done

echo "=== fuzzers"
bash scripts/run-fuzzers.sh "${TAVRELO_FUZZ_SECONDS:-30}"

echo "all suites: $passed passed, 0 failed, $skipped skipped"
