#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the native
# library (also under the sanitizers), both Windows DLLs under Wine, and runs
# the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in native native-asan mingw-i686 mingw-x86_64; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

if [[ -x scripts/run-fuzzers.sh ]]; then
  echo "=== fuzzers"
  bash scripts/run-fuzzers.sh "${TAVRELO_FUZZ_SECONDS:-30}"
fi
