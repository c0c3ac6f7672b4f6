#!/usr/bin/env bash
# The Debian package: cpack makes vesk_<version>-1_<arch>.deb from the build, holding exactly
# the installed files under /usr, the dependencies the programs need, and maintainer scripts
# that make the shared folder and never remove what users left there. As root, with a private
# mount namespace, the scripts themselves run against a scratch /var/lib.
#
#   deb_package.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: deb_package.sh BUILD_DIR WORK_DIR VERSION" >&2; exit 2; }
build=$1
work=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "deb: $*" >&2; exit 1; }
# shellcheck source=keep-manifest.sh
. "$here/keep-manifest.sh"
trap 'restore_manifest; rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$work"
keep_manifest "$build" "$work/install_manifest.txt"

arch=$(dpkg --print-architecture)
"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$work/out/vesk_${version}-1_${arch}.deb
[ -f "$deb" ] || fail "cpack made $(ls "$work/out"), not $(basename "$deb")"

# --- The files: exactly those of the install, the programs executable by everyone.
expected=$(sed 's|^|./|' "$here/installed-files.txt")
actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "the package's files differ from the installed ones:
$(diff <(echo "$expected") <(echo "$actual") || true)"
while read -r mode owner _ _ _ name; do
  case $name in
    */) want=drwxr-xr-x ;;
    ./usr/bin/*) want=-rwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [ "$mode $owner" = "$want root/root" ] || fail "$name is $mode $owner, not $want root/root"
done < <(dpkg-deb --contents "$deb")

# --- The control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vesk ] || fail "the package is named '$(field Package)'"
[ "$(field Version)" = "$version-1" ] || fail "the version is '$(field Version)'"
[ "$(field Architecture)" = "$arch" ] || fail "the architecture is '$(field Architecture)'"
depends=$(field Depends)
depended=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
# The libraries the programs link (from dpkg-shlibdeps) and the fonts their windows name.
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6webenginewidgets6 \
  libqt6webenginecore6 fonts-liberation; do
  grep -Fxq "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done

# --- The maintainer scripts.
dpkg-deb --control "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "the package has no executable $script"
  sh -n "$work/control/$script" || fail "$script is not a valid shell script"
done
for script in preinst prerm conffiles; do
  [ ! -e "$work/control/$script" ] || fail "the package has an unexpected $script"
done

if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "deb: the maintainer scripts were not run (they need root and a private mount namespace)"
  exit 0
fi
# Each case runs in a mount namespace of its own, over a scratch /var/lib:
# name | what /var/lib holds first | script and argument | status | what /var/lib holds after
# (each path under /var/lib/corvaleshared with its mode, or the mode of the folder a link leads to, when it stays a link).
cases="made when missing||postinst configure|0|/var/lib/corvaleshared 1777;
made open when closed|dir 700|postinst configure|0|/var/lib/corvaleshared 1777;
kept with its files|dir 755;file vesk.tcb|postinst configure|0|/var/lib/corvaleshared 1777;/var/lib/corvaleshared/vesk.tcb 644;
a link is refused|link|postinst configure|1|link to 755
a file is refused|file|postinst configure|1|/var/lib/corvaleshared 644;
upgrade keeps it|dir 1777;file temp.vkp|postinst configure 3.0-1|0|/var/lib/corvaleshared 1777;/var/lib/corvaleshared/temp.vkp 644;
removal keeps files|dir 1777;file vesk.tcb|postrm remove|0|/var/lib/corvaleshared 1777;/var/lib/corvaleshared/vesk.tcb 644;
removal keeps it empty|dir 1777|postrm remove|0|/var/lib/corvaleshared 1777;
purge keeps files|dir 1777;file temp.vkp|postrm purge|0|/var/lib/corvaleshared 1777;/var/lib/corvaleshared/temp.vkp 644;
purge removes it empty|dir 1777|postrm purge|0|"
failed=0
while IFS='|' read -r name before run want_status want_after; do
  # shellcheck disable=SC2016
  after=$(unshare --mount --propagation private sh -c '
    set -e
    before=$1 control=$2 script=$3
    shift 3
    mount -t tmpfs scratch /var/lib
    shared=/var/lib/corvaleshared
    IFS=";"
    for item in $before; do
      case $item in
        "dir "*) mkdir "$shared"; chmod "${item#dir }" "$shared" ;;
        "file "*) : >"$shared/${item#file }"; chmod 644 "$shared/${item#file }" ;;
        link) mkdir /var/lib/elsewhere; ln -s /var/lib/elsewhere "$shared" ;;
        file) : >"$shared"; chmod 644 "$shared" ;;
      esac
    done
    unset IFS
    status=0
    "$control/$script" "$@" >/dev/null 2>&1 || status=$?
    if [ -L "$shared" ]; then echo "$status|link to $(stat -c %a "$shared/")"
    elif [ -e "$shared" ]; then echo "$status|$(find "$shared" -printf "%p %m\n" | LC_ALL=C sort | tr "\n" ";")"
    else echo "$status|"; fi
  ' sh "$before" "$work/control" ${run})
  if [ "$after" != "$want_status|$want_after" ]; then
    echo "deb: $name: $run gave '$after', not '$want_status|$want_after'" >&2
    failed=1
  fi
done <<<"$cases"
[ "$failed" -eq 0 ] || exit 1
echo "deb: $(basename "$deb") holds the installed files; its scripts keep users' files"
