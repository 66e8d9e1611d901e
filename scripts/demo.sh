#!/usr/bin/env bash
# A short session with the library's calls through the tavrelo tool, which
# carries the library's code: the native build, then the 64-bit Windows
# build under Wine, each in a temporary directory. Each command is printed
# as it can be pasted into a shell, from the top of the repository.
# TAVRELO_DEMO_TOOL, when set, is the one tool to run instead.
set -euo pipefail
cd "$(dirname "$0")/.."

# An argument as a POSIX shell reads it back: as it is when no character of
# it means anything to a shell, else in single quotes.
quoted() {
  if [[ $1 =~ ^[A-Za-z0-9_./:=+,@%-]+$ ]]; then
    printf '%s' "$1"
  else
    printf "'%s'" "${1//\'/\'\\\'\'}"
  fi
}

# session SHOWN DIRECTORY TOOL...: runs the commands with TOOL..., printing
# them with SHOWN as the program.
session() {
  local shown=$1 directory=$2
  shift 2
  local tool=("$@")
  run() {
    local line="\$ $shown" argument
    for argument in "$@"; do line+=" $(quoted "$argument")"; done
    printf '%s\n' "$line"
    "${tool[@]}" "$@" || echo "(exit $?)"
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
if [[ -n ${TAVRELO_DEMO_TOOL:-} ]]; then
  session "$(quoted "$TAVRELO_DEMO_TOOL")" "$native_directory" "$TAVRELO_DEMO_TOOL"
  exit 0
fi
echo "=== native build"
session build/native/bin/tavrelo "$native_directory" build/native/bin/tavrelo

wine_build=build/mingw-x86_64
if [[ -x $wine_build/bin/tavrelo.exe && -x $wine_build/wine-run ]]; then
  echo "=== 64-bit Windows build under Wine"
  wine_directory='C:\users\Public\tavrelo-demo'
  $wine_build/wine-run cmd.exe /c mkdir "$wine_directory" >/dev/null 2>&1 || true
  wine_tool() { $wine_build/wine-run $wine_build/bin/tavrelo.exe "$@" | tr -d '\r'; }
  session "$wine_build/wine-run $wine_build/bin/tavrelo.exe" "$wine_directory" wine_tool
fi
