#!/usr/bin/env bash
# Builds everything into dist/ (both DLLs with their import libraries, the
# header, the module-definition files, the native library and tool), then
# shows the library at work in a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
for preset in native mingw-i686 mingw-x86_64; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done

bash scripts/make-dist.sh
bash scripts/demo.sh
