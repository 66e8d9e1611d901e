#!/usr/bin/env bash
# Builds everything (the native library and both DLLs, each with the tool),
# makes the release archives of each build with CPack into dist/, with a
# SHA256SUMS file listing them, then shows the library at work in a
# temporary directory. One commit gives the same archives wherever and
# whenever it is built (scripts/check-reproducible.sh checks it): their time
# stamps are SOURCE_DATE_EPOCH, by default the last commit's time.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

if [[ -z ${SOURCE_DATE_EPOCH:-} ]] && git rev-parse --verify --quiet HEAD >/dev/null; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

presets=(native mingw-i686 mingw-x86_64)
dist=${DIST_DIR:-dist}

# The archives are gathered beside dist/ first, so that a failure leaves an
# earlier dist/ as it was.
staging=$(mktemp -d "${dist%/}.XXXXXX")
chmod 755 "$staging"
trap 'rm -rf "$staging"' EXIT
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  # CPack installs the build into a folder of its own and packs that.
  rm -rf "build/$preset/packages"
  cpack --config "build/$preset/CPackConfig.cmake" -B "build/$preset/packages" >/dev/null
  cp "build/$preset/packages/"*.{zip,tar.gz} "$staging/" 2>/dev/null || true
done

(
  cd "$staging"
  shopt -s nullglob
  archives=(*.zip *.tar.gz)
  # An archive and its debug archive from each build.
  if ((${#archives[@]} != 2 * ${#presets[@]})); then
    echo "build: expected $((2 * ${#presets[@]})) archives, CPack made: ${archives[*]}" >&2
    exit 1
  fi
  sha256sum "${archives[@]}" >SHA256SUMS
)
rm -rf "$dist"
mv "$staging" "$dist"
trap - EXIT
echo "=== $dist/"
(cd "$dist" && ls -l && sha256sum --quiet -c SHA256SUMS)

bash scripts/demo.sh
