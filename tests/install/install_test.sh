#!/bin/sh
# `cmake --install` of the build folder ($1) into a scratch prefix puts the
# programs, the script, the units, the manual pages and the examples in
# their places, and the
# installed program reads the ravlen.cfg beside it when there is one. $2 is
# the cmake to use.
set -u
build=$1
cmake=${2:-cmake}
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
fail() { echo "FAIL: $*"; exit 1; }

out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install: $out"
for f in bin/ravlen bin/msgdump share/man/man1/ravlen.1.gz share/man/man5/ravlen.cfg.5.gz \
         share/man/man1/msgdump.1.gz share/man/man1/ravlen-after-toss.1.gz \
         share/doc/ravlen/copyright share/doc/ravlen/changelog.gz share/doc/ravlen/examples/ravlen.cfg \
         share/doc/ravlen/examples/points.pnt share/doc/ravlen/examples/templates/errors.lst \
         share/doc/ravlen/examples/templates/good.tpl share/doc/ravlen/ravlen.cfg \
         share/doc/ravlen/ravlen.cron share/doc/ravlen/ravlen.logrotate share/doc/ravlen/box/cycle.sh \
         share/doc/ravlen/box/setup.sh share/doc/ravlen/box/box.conf lib/systemd/system/ravlen.path \
         lib/systemd/system/ravlen.service lib/systemd/system/ravlen.timer; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/ravlen-after-toss" ] || fail "ravlen-after-toss is not executable"

# The example node, with its files under the scratch folder.
node=$scratch/node
cp -r "$prefix/share/doc/ravlen/examples" "$node" || fail "cannot copy the example node"
sed "s#/srv/fido#$node#" "$node/ravlen.cfg" > "$prefix/bin/ravlen.cfg" || fail "cannot write ravlen.cfg"
err=$(cd / && "$prefix/bin/ravlen" Scan 2>&1 >/dev/null)
code=$?
[ $code -eq 1 ] || fail "ravlen Scan beside its ravlen.cfg: exit code $code, not 1: $err"
printf '%s\n' "$err" | grep -qx "Using $prefix/bin/ravlen.cfg config file" ||
  fail "ravlen did not read the ravlen.cfg beside it: $err"
printf '%s\n' "$err" | grep -qx "PointSegment has been changed" || fail "no change reported: $err"
echo "ok: installed into a scratch prefix, and the example node runs"
