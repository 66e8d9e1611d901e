#!/usr/bin/env bash
# Fills dist/ from finished build folders: per width (win32/, win64/) the DLL,
# its MinGW import library, TAVRELO.lib and tavrelo.exe; once the header, the
# module-definition files and README.md; linux/ the native library and tool.
#
# usage: scripts/make-dist.sh [I686_BUILD [X86_64_BUILD [NATIVE_BUILD]]]
# (defaults build/mingw-i686, build/mingw-x86_64, build/native; DIST_DIR
# names another output folder than dist/)
set -euo pipefail
cd "$(dirname "$0")/.."

i686_build=${1:-build/mingw-i686}
x86_64_build=${2:-build/mingw-x86_64}
native_build=${3:-build/native}
dist=${DIST_DIR:-dist}

fail() {
  echo "make-dist: $*" >&2
  exit 1
}

# A build folder's output: programs and DLLs go to its bin/, the MinGW import
# library stays in the folder itself.
find_output() {
  local folder=$1 name=$2
  for candidate in "$folder/bin/$name" "$folder/$name"; do
    if [[ -f "$candidate" ]]; then
      echo "$candidate"
      return
    fi
  done
  fail "$folder has no $name; build it first (cmake --build $folder)"
}

# A DLL of the wrong width in a folder would go unnoticed until it is loaded.
check_format() {
  local file=$1 triplet=$2 format=$3
  if command -v "$triplet-objdump" >/dev/null; then
    "$triplet-objdump" -f "$file" | grep -q "file format $format" ||
      fail "$file is not $format; are the build folders swapped?"
  fi
}

copy_windows() {
  local folder=$1 triplet=$2 format=$3 target=$4
  [[ -d "$folder" ]] || fail "no build folder $folder"
  mkdir -p "$target"
  local dll
  dll=$(find_output "$folder" TAVRELO.DLL)
  check_format "$dll" "$triplet" "$format"
  cp "$dll" "$target/"
  cp "$(find_output "$folder" libTAVRELO.dll.a)" "$target/"
  cp "$(find_output "$folder" TAVRELO.lib)" "$target/"
  local tool
  tool=$(find_output "$folder" tavrelo.exe)
  check_format "$tool" "$triplet" "$format"
  cp "$tool" "$target/"
}

[[ -f README.md ]] || fail "README.md is missing"
[[ -d "$native_build" ]] || fail "no build folder $native_build"

# Everything is gathered beside dist/ first, so that a failure leaves an
# earlier dist/ as it was.
staging=$(mktemp -d "${dist%/}.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir -p "$staging/include" "$staging/linux"
copy_windows "$i686_build" i686-w64-mingw32 pei-i386 "$staging/win32"
copy_windows "$x86_64_build" x86_64-w64-mingw32 pei-x86-64 "$staging/win64"

cp include/tavrelo.h "$staging/include/"
cp exports/tavrelo.def exports/tavrelo-i686-decorated.def "$staging/"
cp README.md "$staging/"

# The installed native tool looks for the library beside itself too; the one
# in the build folder would look in the build folder.
cmake --install "$native_build" --prefix "$staging/native" >/dev/null
library=$(find "$staging/native" -name libtavrelo.so -type f | head -n 1)
[[ -n "$library" ]] || fail "the native installation has no libtavrelo.so"
cp "$library" "$staging/linux/"
cp "$staging/native/bin/tavrelo" "$staging/linux/"
rm -rf "$staging/native"

rm -rf "$dist"
mv "$staging" "$dist"
trap - EXIT
(cd "$dist" && find . -type f | sort)
