#!/usr/bin/env bash
# End-to-end run of regapp: copies the built program into folders whose names hold blanks,
# non-ASCII letters and bytes that are not UTF-8, runs it from each, and checks the location
# file in the real shared folder byte for byte and that the program ends with status 0. Then
# runs it once where the location file cannot be replaced (a folder stands at its path): it must
# show its error, end with status 1 once its windows are closed through the window manager, and
# leave nothing behind. A wrong command line ends it at once with status 2. Whatever file was
# there before is put back afterwards (or the new one removed when there was none).
#
#   regapp_e2e.sh REGAPP WORK_DIR
#
# Runs on an X desktop with a window manager (tests/desktop/with-desktop); needs wmctrl.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: regapp_e2e.sh REGAPP WORK_DIR" >&2; exit 2; }
regapp=$1
work=$2
shared=/var/lib/corvaleshared
location=$shared/vesk.tcb

[ -d "$shared" ] || { echo "$shared does not exist: scripts/build creates it (the programs never do)" >&2; exit 1; }
[ -x "$regapp" ] || { echo "regapp was not built: '$regapp'" >&2; exit 1; }
command -v wmctrl >/dev/null || { echo "wmctrl is not installed" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run through tests/desktop/with-desktop" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"

# The present file (or link) moves aside in the same folder, so that it comes back unchanged.
backup=$(mktemp -u "$shared/.vesk.tcb.e2e-XXXXXXXXXX")
had_file=
if [ -e "$location" ] || [ -L "$location" ]; then
  mv "$location" "$backup"
  had_file=1
fi
pid=
restore() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  if [ -d "$location" ] && [ ! -L "$location" ]; then rmdir "$location"; else rm -f "$location"; fi
  if [ -n "$had_file" ]; then mv "$backup" "$location"; fi
  rm -rf "$work"
}
trap restore EXIT

# wait_until, running and window.
source "$(dirname "$0")/../desktop/program.sh"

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
  output=$(timeout 60 "$folder/$(basename "$regapp")" 2>&1) || status=$?
  printf '%s/\r\n' "$folder" >"$work/expected.tcb"
  if [ "$status" -ne 0 ]; then
    printf 'regapp in %q did not end by itself with status 0 (status %s); output:\n%s\n' "$folder" "$status" "$output" >&2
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

# A wrong command line: a message and status 2 before any window, and nothing written.
for arguments in --frobnicate "$work"; do
  rm -f "$location"
  status=0
  output=$(timeout 60 "$regapp" "$arguments" 2>&1 >/dev/null) || status=$?
  # Qt may have its own warnings to give first.
  said=$(printf '%s\n' "$output" | grep '^regapp: ' || true)
  if [ "$status" -ne 2 ] || [ -z "$said" ] || [ -e "$location" ]; then
    printf 'regapp %q ended with status %s, wrote %s, and said:\n%s\n' "$arguments" "$status" \
      "$([ -e "$location" ] && echo "$location" || echo nothing)" "$output" >&2
    failed=1
  else
    printf 'regapp %q refused: %s\n' "$arguments" "$said"
  fi
done

# The location file cannot be replaced: a folder at its path, which no rename replaces by a file
# (whoever runs the test, root included).
rm -f "$location"
mkdir "$location"
"$regapp" >"$work/output" 2>&1 &
pid=$!
box() { window " Corvale Voz Ode$"; }
fault=
if ! wait_until '[ -n "$(box)" ] || ! running'; then
  fault="no error box showed"
elif [ -z "$(box)" ]; then
  fault="the program ended without an error box"
else
  wmctrl -i -c "$(box)"
  if ! wait_until '[ -z "$(box)" ]'; then
    fault="the error box did not close"
  elif [ -z "$(window " Voz Ode$")" ]; then
    fault="the window did not stay after the error"
  else
    # The box is gone: what is left of the program is its own window.
    wmctrl -i -c "$(window " Voz Ode$")"
    if ! wait_until '! running'; then
      fault="the program did not end when its window was closed"
    else
      status=0
      wait "$pid" || status=$?
      pid=
      leftovers=$(cd "$shared" && ls -A | grep -F '.vesk.tcb.writing-' || true)
      if [ "$status" -ne 1 ]; then
        fault="the program ended with status $status"
      elif [ ! -d "$location" ] || [ -n "$(ls -A "$location")" ]; then
        fault="$location was changed"
      elif [ -n "$leftovers" ]; then
        fault="the write left $leftovers behind"
      fi
    fi
  fi
fi
if [ -n "$fault" ]; then
  printf 'regapp with a folder at %s: %s\n' "$location" "$fault" >&2
  sed 's/^/  | /' "$work/output" >&2
  failed=1
else
  echo "regapp ended with status 1 when it could not record its folder"
fi
exit "$failed"
