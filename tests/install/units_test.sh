#!/bin/sh
# The systemd units of `cmake --install` into a scratch prefix: the service
# starts the program of that prefix, both units verify with
# `systemd-analyze verify`, and `systemd-analyze security` rates the service
# at most 2.0. Where systemd runs (and we are root), `ravlen Scan` runs
# under the service's settings through systemd-run, on a copy of the example
# node, and answers its requests. $1 is the build folder, $2 the cmake.
# Exit 77 (skipped) where systemd-analyze is not installed.
set -u
build=$1
cmake=${2:-cmake}
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "SKIPPED: systemd-analyze is not installed (Debian: apt-get install systemd); the units are not checked"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=units.sh
. "$here/units.sh"
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$scratch/opt/ravlen
out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install: $out"
unit=$prefix/lib/systemd/system/ravlen.service
for f in "$unit" "$prefix/lib/systemd/system/ravlen.timer"; do
  [ -f "$f" ] || fail "not installed: $f"
done
grep -qxF "ExecStart=$prefix/bin/ravlen Scan -Cfg/etc/ftn/ravlen.cfg" "$unit" ||
  fail "the unit does not start the installed program: $(grep ExecStart "$unit")"
for f in "$prefix/etc" "$scratch/etc"; do
  [ ! -e "$f" ] || fail "an install outside /usr wrote files for /etc: $f"
done
check_units / "$prefix/lib/systemd/system" "$prefix/share/man" || exit 1
check_security "$unit" 2.0 || exit 1

if [ ! -d /run/systemd/system ] || [ "$(id -u)" -ne 0 ]; then
  echo "NOTE: systemd is not running here (or we are not root): ravlen Scan was not run under the unit's settings; the unit was checked with systemd-analyze verify and security"
  echo "ok: the units of a scratch prefix"
  exit 0
fi

# The hardened run: the example node in a folder of /run (which neither
# PrivateTmp nor ProtectHome hides), named in ReadWritePaths= as the README's
# drop-in does, and every setting of the unit's [Service] section but those
# that name the node's user and folder.
node=$(mktemp -d /run/ravlen-unit.XXXXXX) || fail "mktemp in /run"
trap 'rm -rf "$scratch" "$node"' EXIT
cp -r "$prefix/share/doc/ravlen/examples/." "$node" || fail "cannot copy the example node"
sed "s#/srv/fido#$node#" "$prefix/share/doc/ravlen/examples/ravlen.cfg" > "$node/ravlen.cfg"
set --
section=
while IFS= read -r setting; do
  case $setting in
    '['*) section=$setting ;;
    ''|'#'*|Type=*|ExecStart=*|User=*|Group=*|WorkingDirectory=*|SuccessExitStatus=*) ;;
    *) [ "$section" = "[Service]" ] && set -- "$@" -p "$setting" ;;
  esac
done < "$unit"
[ $# -gt 40 ] || fail "the unit's [Service] section has too few settings to be the hardened one: $*"
said=$(systemd-run --wait --pipe --quiet --collect -p Type=oneshot -p "WorkingDirectory=$node" \
       -p "ReadWritePaths=$node" "$@" "$prefix/bin/ravlen" Scan "-Cfg$node/ravlen.cfg" 2>&1)
code=$?
[ $code -eq 1 ] || fail "ravlen Scan under the unit's settings: exit code $code, not 1: $said"
printf '%s\n' "$said" | grep -qx "PointSegment has been changed" || fail "no change reported: $said"
cmp -s "$prefix/share/doc/ravlen/examples/points.pnt" "$node/points.pnt" && fail "the segment did not change"
echo "ok: the units of a scratch prefix, and a scan under the unit's settings"
