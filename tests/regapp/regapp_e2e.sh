#!/usr/bin/env bash
# End-to-end run of regapp: copies the built program into folders whose names hold blanks,
# non-ASCII letters and bytes that are not UTF-8, runs it from each, and checks the location
# file in the real shared folder byte for byte. Whatever file was there before is put back
# afterwards (or the new one removed when there was none).
#
#   regapp_e2e.sh REGAPP WORK_DIR
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: regapp_e2e.sh REGAPP WORK_DIR" >&2; exit 2; }
regapp=$1
work=$2
shared=/var/lib/corvaleshared
location=$shared/vesk.tcb

[ -d "$shared" ] || { echo "$shared does not exist: scripts/build creates it (the programs never do)" >&2; exit 1; }
[ -x "$regapp" ] || { echo "regapp was not built: '$regapp'" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"

# The present file (or link) moves aside in the same folder, so that it comes back unchanged.
backup=$(mktemp -u "$shared/.vesk.tcb.e2e-XXXXXXXXXX")
had_file=
if [ -e "$location" ] || [ -L "$location" ]; then
  mv "$location" "$backup"
  had_file=1
fi
restore() {
  rm -f "$location"
  if [ -n "$had_file" ]; then mv "$backup" "$location"; fi
  rm -rf "$work"
}
trap restore EXIT

if [ -n "${DISPLAY:-}" ]; then
  display=()
elif command -v xvfb-run >/dev/null; then
  display=(xvfb-run -a)
else
  export QT_QPA_PLATFORM=offscreen
  display=()
fi

# Folder names as bytes: UTF-8 letters, and a Latin-1 "é" (byte E9), which is not UTF-8.
names=('Mes Sites Ōsaka çà ü' $'Caf\xe9 Ôsaka')

failed=0
for name in "${names[@]}"; do
  mkdir "$work/$name"
  cp "$regapp" "$work/$name/"
  # The program reports the folder as the system resolves it.
  folder=$(cd "$work/$name" && pwd -P)
  rm -f "$location"
  status=0
  output=$(timeout 60 "${display[@]}" "$folder/$(basename "$regapp")" 2>&1) || status=$?
  printf '%s/\r\n' "$folder" >"$work/expected.tcb"
  if [ "$status" -ne 0 ]; then
    printf 'regapp in %q did not end by itself (status %s); output:\n%s\n' "$folder" "$status" "$output" >&2
    failed=1
  elif [ ! -f "$location" ]; then
    printf 'regapp in %q wrote no %s\n' "$folder" "$location" >&2
    failed=1
  elif ! cmp -s "$location" "$work/expected.tcb"; then
    printf 'regapp in %q: %s holds\n' "$folder" "$location" >&2
    od -An -c "$location" >&2
    echo "expected" >&2
    od -An -c "$work/expected.tcb" >&2
    failed=1
  else
    printf 'regapp recorded %q\n' "$folder/"
  fi
done
exit "$failed"
