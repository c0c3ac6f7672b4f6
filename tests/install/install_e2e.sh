#!/usr/bin/env bash
# The installed editor, as a user meets it: `cmake --install` into a staging root (DESTDIR) with
# the prefix /usr, the desktop entry and the metainfo checked by their validators, the layout
# checked file by file, and then the installed program started by a user who is not root with
# a page to open. The user types a character into the page, closes the window through the
# window manager and answers the save prompt with Return: the page then holds that character,
# the settings are in the user's ~/.config/vesk/vesk.ini, and nothing was written beside the
# installed program.
#
#   install_e2e.sh BUILD_DIR
#
# Runs on an X desktop with a window manager (tests/desktop/with-desktop). As root, the program
# runs as the user nobody; otherwise as the current user, with a home folder of its own. Both
# live in a new folder under $TMPDIR (or /tmp), which that user can reach wherever the build is.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: install_e2e.sh BUILD_DIR" >&2; exit 2; }
build=$1
for tool in desktop-file-validate appstreamcli wmctrl xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] || { echo "no X display: run through tests/desktop/with-desktop" >&2; exit 1; }

fail() { echo "install: $*" >&2; exit 1; }

# shellcheck source=keep-manifest.sh
. "$(dirname "$0")/keep-manifest.sh"
pid=
finish() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  restore_manifest
  rm -rf "$work"
}
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-install.XXXXXX")
trap finish EXIT
keep_manifest "$build" "$work/install_manifest.txt"
# The unprivileged user reaches the installed program and its home through this folder.
chmod 755 "$work"

stage=$work/stage
prefix=$stage/usr
id=org.vesk.Vesk
DESTDIR=$stage "${CMAKE:-cmake}" --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

# --- The layout: exactly the files of installed-files.txt (no desktop entry for regapp).
expected=$(cat "$(dirname "$0")/installed-files.txt")
actual=$(cd "$stage" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"
for program in vesk regapp vesk-rtf; do
  [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is not executable"
done
for file in vesk.vkp veskhelp.txt; do
  cmp -s "$build/bin/$file" "$prefix/share/vesk/$file" || fail "share/vesk/$file differs from the built one"
done

# Each PNG has the size its folder names: width and height are bytes 16 to 23 of the header.
for size in 16 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$png is ${width}x${height}, not ${size}x${size}"
done

# --- The desktop entry: valid, hints included (the validator prints nothing for a clean file).
desktop=$prefix/share/applications/$id.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects $desktop:
$out"
[ -z "$out" ] || fail "desktop-file-validate has remarks on $desktop:
$out"
entry() { sed -n "s/^$1=//p" "$desktop"; }
while IFS='|' read -r key want; do
  [ "$(entry "$key")" = "$want" ] || fail "$key in the desktop entry is '$(entry "$key")', not '$want'"
done <<EOF
Exec|vesk %f
Name|Vesk Web Editor
GenericName|HTML Editor
Icon|$id
MimeType|text/html;application/xhtml+xml;
Type|Application
EOF

# --- The metainfo: no errors and no warnings, alone and together with the desktop entry and
# the icons it names (infos and pedantic remarks are allowed).
for check in "validate --no-net $prefix/share/metainfo/$id.metainfo.xml" "validate-tree --no-net $stage"; do
  # shellcheck disable=SC2086
  out=$(appstreamcli $check 2>&1) || fail "appstreamcli $check fails:
$out"
  if grep -E '^ *[EW]: ' <<<"$out" >/dev/null; then fail "appstreamcli $check warns:
$out"; fi
done

# --- The installed program, run by a user who is not root.
# A command prefix that execs, so that the program keeps the pid started here.
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
else
  user=$(id -un)
  as_user=(env)
fi
home=$work/home
mkdir "$home"
page=$home/page.htm
printf '<p>installed</p>\r\n' >"$page"
[ "$user" = "$(id -un)" ] || chown -R "$user:" "$home"
"${as_user[@]}" xdotool getdisplaygeometry >/dev/null 2>&1 ||
  fail "the X server on $DISPLAY refuses the user $user"

"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb \
  QTWEBENGINE_DISABLE_SANDBOX=1 "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu" \
  "$prefix/bin/vesk" "$page" >"$work/output" 2>&1 &
pid=$!

# wait_until, running and window.
source "$(dirname "$0")/../desktop/program.sh"
ran_badly() {
  sed 's/^/  | /' "$work/output" >&2
  fail "$*"
}

wait_until '[ -n "$(window " Vesk Web Editor 3\\.0$")" ] || ! running' || ran_badly "the main window did not show"
main=$(window " Vesk Web Editor 3\\.0$")
[ -n "$main" ] || ran_badly "the program ended before its main window showed"
# The page opens as soon as start-up is over; a key typed into the editor lands at its start.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers Z
wmctrl -i -c "$main"
wait_until '[ -n "$(window " Do you want to save\\?$")" ] || ! running' || ran_badly "the save prompt did not show"
prompt=$(window " Do you want to save\\?$")
[ -n "$prompt" ] || ran_badly "the program ended without asking to save the typed key"
xdotool windowactivate --sync "$prompt"
xdotool key Return
wait_until '! running' || ran_badly "the program did not end after the page was saved"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || ran_badly "the program ended with status $status"

[ "$(cat -A "$page")" = "$(printf 'Z<p>installed</p>\r\n' | cat -A)" ] ||
  ran_badly "the page does not hold the typed key before its old text:
$(cat -A "$page")"
settings=$home/.config/vesk/vesk.ini
[ -f "$settings" ] || ran_badly "no settings in $settings"
grep -q '^\[Vesk options\]' "$settings" && grep -q '^\[Vesk Interface\]' "$settings" ||
  ran_badly "$settings holds no settings:
$(cat -A "$settings")"
[ "$(stat -c '%U %a' "$home/.config/vesk")" = "$user 700" ] ||
  fail "$home/.config/vesk is $(stat -c '%U %a' "$home/.config/vesk"), not the user's alone"
actual=$(cd "$stage" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "running the program changed the installed files:
$(diff <(echo "$expected") <(echo "$actual") || true)"
echo "installed into $stage/usr; run by $user, it saved the page and kept its settings in $settings"
