#!/usr/bin/env bash
# Checks that the release is reproducible: builds the current commit twice
# with scripts/build.sh, each time in a fresh clone in a temporary folder of
# its own (the two differ in name and length), and requires the two dist/
# folders, archives and SHA256SUMS, to be the same byte for byte. On a
# difference it names the files, and the archive members, that differ.
# Only committed changes are checked. SOURCE_DATE_EPOCH is left to its
# default, the last commit's time.
set -euo pipefail
cd "$(dirname "$0")/.."

commit=$(git rev-parse HEAD)
if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
  echo "check-reproducible: only the commit $commit is checked, not the uncommitted changes" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelo-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
folders=("$work/a" "$work/second-build-of-the-release")

for folder in "${folders[@]}"; do
  git clone --quiet --shared --no-checkout . "$folder"
  git -C "$folder" checkout --quiet --detach "$commit"
  echo "=== building $commit in $folder"
  start=$SECONDS
  if ! (cd "$folder" && env -u SOURCE_DATE_EPOCH DIST_DIR=dist bash scripts/build.sh \
          >"$folder.log" 2>&1); then
    tail -n 40 "$folder.log" >&2
    echo "check-reproducible: the build in $folder failed" >&2
    exit 1
  fi
  echo "    $((SECONDS - start)) s"
done

first=${folders[0]}/dist
second=${folders[1]}/dist

# Unpacks archive $1 into the new folder $2.
unpack() {
  mkdir -p "$2"
  (cd "$2" && cmake -E tar xf "$1")
}

status=0
names=$( (cd "$first" && ls) ; (cd "$second" && ls) )
for name in $(sort -u <<<"$names"); do
  if [[ ! -e $first/$name || ! -e $second/$name ]]; then
    echo "check-reproducible: $name is in one build only" >&2
    status=1
    continue
  fi
  cmp -s "$first/$name" "$second/$name" && continue
  echo "check-reproducible: $name differs" >&2
  status=1
  if [[ $name == *.zip || $name == *.tar.gz ]]; then
    unpack "$first/$name" "$work/members-a/$name"
    unpack "$second/$name" "$work/members-b/$name"
    differing=$(cd "$work/members-a/$name" && find . -type f | sort |
      while read -r member; do
        cmp -s "$member" "$work/members-b/$name/$member" || echo "${member#./}"
      done)
    if [[ -n $differing ]]; then
      sed 's/^/    differs: /' <<<"$differing" >&2
    else
      echo "    every member is the same: the archive's own times, owners or order differ" >&2
    fi
  fi
done
if ((status == 0)); then
  echo "=== the two builds are the same, byte for byte:"
  cat "$first/SHA256SUMS"
fi
exit $status
