#!/usr/bin/env bash
# The demonstration's printed commands paste: each "$ ..." line, read back by
# a shell, gives the program the arguments that the demonstration gave it.
# The program is a recorder of its arguments, in a folder whose name needs
# quoting too.
set -euo pipefail
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/a folder"
recorder="$work/a folder/record"
cat >"$recorder" <<'RECORDER'
#!/usr/bin/env bash
printf '%s\0' "$@" >>"$RECORD_TO"
printf '\n' >>"$RECORD_TO"
RECORDER
chmod +x "$recorder"

RECORD_TO="$work/run" TAVRELO_DEMO_TOOL="$recorder" bash "$demo" >"$work/shown"
commands=$(grep -c '^\$ ' "$work/shown" || true)
if [[ $commands -lt 10 ]]; then
  echo "the demonstration printed $commands commands" >&2
  exit 1
fi
while IFS= read -r line; do
  RECORD_TO="$work/pasted" eval "${line#\$ }"
done < <(grep '^\$ ' "$work/shown")
if ! cmp -s "$work/run" "$work/pasted"; then
  echo "pasted commands differ from what the demonstration ran:" >&2
  diff <(tr '\0' '|' <"$work/run") <(tr '\0' '|' <"$work/pasted") >&2 || true
  exit 1
fi
echo "$commands commands paste"
