#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, when run as root.
# Run as another user, it prints the one command to run instead.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang llvm libclang-rt-14-dev clang-format
  googletest libgtest-dev libbenchmark-dev libsqlite3-dev valgrind
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64
  wine wine64 wine32:i386 python3 pkg-config acl locales
  mono-mcs mono-runtime
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ "$status" == installed ]] || missing+=("$package")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

need_i386=0
for package in "${missing[@]}"; do
  [[ "$package" == *:i386 ]] && need_i386=1
done

if [[ $(id -u) -ne 0 ]]; then
  prefix=""
  ((need_i386)) && prefix="dpkg --add-architecture i386 && "
  echo "Missing packages. Run as root:" >&2
  echo "  ${prefix}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

if ((need_i386)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
