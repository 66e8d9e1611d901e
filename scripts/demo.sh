#!/usr/bin/env bash
# A short session with the library through the tavrelo tool: natively, then
# with the 64-bit DLL under Wine, each in a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."

session() {
  local tool=$1 directory=$2
  run() {
    echo "\$ tavrelo $*"
    "$tool" "$@" || echo "(exit $?)"
  }
  run add "$directory" --name "Front desk" --group office --byte-text "HP-4050" --extra "2nd floor"
  run add "$directory" --name "Étage 3" --group office --byte-text "Kyocera" --shared
  run add "$directory" --name "Plotter" --group drawing --extra "A0"
  run count "$directory" --group office
  run count "$directory" --group drawing --shared
  run list "$directory"
  run delete "$directory" --name "Front desk" --group office
  run list "$directory" --group office
  run check "$directory"
  run remove "$directory"
}

native_directory=$(mktemp -d)
trap 'rm -rf "$native_directory"' EXIT
echo "=== native library"
session build/native/bin/tavrelo "$native_directory"

if [[ -x build/mingw-x86_64/bin/tavrelo.exe && -x build/mingw-x86_64/wine-run ]]; then
  echo "=== TAVRELO.DLL (64-bit) under Wine"
  wine_directory='C:\users\Public\tavrelo-demo'
  build/mingw-x86_64/wine-run cmd.exe /c mkdir "$wine_directory" >/dev/null 2>&1 || true
  wine_tool() { build/mingw-x86_64/wine-run build/mingw-x86_64/bin/tavrelo.exe "$@" | tr -d '\r'; }
  session wine_tool "$wine_directory"
fi
