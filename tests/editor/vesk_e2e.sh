#!/usr/bin/env bash
# End-to-end run of the editor from folders whose names hold non-ASCII letters and bytes that
# are not UTF-8: a copy of the program with its start page and help beside it, and a settings
# file planted there with values that differ from the program's own. The program is closed
# through the window manager, as a user closes it. Closing writes every setting back into that
# file, so the file must then hold exactly the planted bytes, newly written: what the program
# shows after reading and applying them, and what it would not hold had it looked elsewhere.
#
#   vesk_e2e.sh VESK WORK_DIR
#
# Runs on an X desktop with a window manager (tests/desktop/with-desktop); needs wmctrl.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: vesk_e2e.sh VESK WORK_DIR" >&2; exit 2; }
vesk=$1
work=$2
beside=$(dirname "$vesk")
[ -x "$vesk" ] || { echo "vesk was not built: '$vesk'" >&2; exit 1; }
for file in vesk.vkp veskhelp.txt; do
  [ -f "$beside/$file" ] || { echo "$file is not beside the built program" >&2; exit 1; }
done
command -v wmctrl >/dev/null || { echo "wmctrl is not installed" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run through tests/desktop/with-desktop" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
pid=
finish() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

# Every option the other way round from a first start, and rectangles of its own.
settings=$'[Vesk options]\r\nAutomatic Preview=0\r\nWord Wrap=1\r\nWorking Offline=0\r\n'
settings+=$'[Vesk Interface]\r\nHeight=400\r\nWidth=600\r\nLeft=50\r\nTop=60\r\n'
settings+=$'Height Pr=300\r\nWidth Pr=500\r\nLeft Pr=700\r\nTop Pr=600\r\n'
printf '%s' "$settings" >"$work/planted.ini"

# wait_until, running and window.
source "$(dirname "$0")/../desktop/program.sh"
main_window() { window " Vesk Web Editor 3\\.0$"; }

# Folder names as bytes: UTF-8 letters, and a Latin-1 "é" (byte E9), which is not UTF-8.
names=('Mes Sites Ōsaka çà' $'Caf\xe9 Ôsaka')

# Drives one run to its end; sets `fault` to what went wrong, if anything.
check_run() {
  fault=
  if ! wait_until '[ -n "$(main_window)" ] || ! running'; then
    fault="the main window did not show"
    return
  fi
  if [ -z "$(main_window)" ]; then
    fault="the program ended before its main window showed"
    return
  fi
  wmctrl -i -c "$(main_window)"
  if ! wait_until '! running'; then
    fault="the program did not end when its main window was closed"
    return
  fi
  local status=0
  wait "$pid" || status=$?
  pid=
  if [ "$status" -ne 0 ]; then
    fault="the program ended with status $status"
  elif [ "$(stat -c %Y "$folder/vesk.ini")" -le 946684800 ]; then
    fault="the settings file was not written at close"
  elif ! cmp -s "$folder/vesk.ini" "$work/planted.ini"; then
    fault="the settings file holds other settings than the planted ones:
$(cat -A "$folder/vesk.ini")"
  elif [ "$(ls -A "$folder" | LC_ALL=C sort | tr '\n' ' ')" != "vesk vesk.ini vesk.vkp veskhelp.txt " ]; then
    fault="the folder holds $(ls -A "$folder" | tr '\n' ' ')"
  fi
}

failed=0
for name in "${names[@]}"; do
  folder="$work/$name"
  mkdir "$folder"
  cp "$vesk" "$beside/vesk.vkp" "$beside/veskhelp.txt" "$folder/"
  cp "$work/planted.ini" "$folder/vesk.ini"
  # Long ago, so that a file written at close is told from the one planted.
  touch -d @946684800 "$folder/vesk.ini"

  "$folder/vesk" >"$work/output" 2>&1 &
  pid=$!
  check_run
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; pid=; fi
  if [ -n "$fault" ]; then
    printf 'vesk in %q: %s\n' "$folder" "$fault" >&2
    sed 's/^/  | /' "$work/output" >&2
    failed=1
  else
    printf 'vesk in %q kept its settings\n' "$folder"
  fi
done
exit "$failed"
