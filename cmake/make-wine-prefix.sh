#!/bin/sh
# Creates a Wine prefix once: make-wine-prefix.sh PREFIX ARCH
# Concurrent callers wait for the first one; a stamp marks a finished prefix.
set -e
prefix=$1
arch=$2
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix.ready" ] && exit 0
rm -rf "$prefix"
WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all \
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
WINEPREFIX="$prefix" wineserver -w
touch "$prefix.ready"
