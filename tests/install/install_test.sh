#!/bin/sh
# `cmake --install` of the build folder ($1) into a scratch prefix puts the
# programs, both manual pages and the example node in their places, and the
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
for f in bin/ravlen bin/msgdump share/man/man1/ravlen.1 share/man/man5/ravlen.cfg.5 \
         share/doc/ravlen/copyright share/doc/ravlen/examples/ravlen.cfg \
         share/doc/ravlen/examples/points.pnt share/doc/ravlen/examples/templates/errors.lst \
         share/doc/ravlen/examples/templates/good.tpl share/doc/ravlen/contrib/ravlen.service \
         share/doc/ravlen/contrib/ravlen.timer share/doc/ravlen/contrib/ravlen.cron; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/share/doc/ravlen/contrib/ravlen-after-toss" ] || fail "ravlen-after-toss is not executable"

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
