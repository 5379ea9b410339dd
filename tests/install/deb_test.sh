#!/bin/sh
# The Debian package of the build folder ($1), made by cpack ($2): its
# fields, its files, and the program unpacked from it, run on a copy of the
# example node that it carries, directly and through the after-toss script.
# Exit 77 (skipped) where the Debian tools are not installed.
set -u
build=$1
cpack=$2
for tool in dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install dpkg-dev); the package is not tested"
    exit 77
  fi
done
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$("$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" 2>&1) || fail "cpack: $out"
set -- "$scratch"/pkg/ravlen_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single ravlen_*.deb: $out"
deb=$1

[ "$(dpkg-deb -f "$deb" Package)" = ravlen ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
version=$(dpkg-deb -f "$deb" Version)
[ -n "$version" ] || fail "no version"
case $(basename "$deb") in
  "ravlen_${version}_"*.deb) ;;
  *) fail "file name $(basename "$deb") does not carry version $version" ;;
esac
depends=$(dpkg-deb -f "$deb" Depends)
printf '%s' "$depends" | grep -q 'libc6' || fail "Depends lacks libc6 (dpkg-shlibdeps): $depends"
printf '%s' "$depends" | grep -q 'libstdc++6' || fail "Depends lacks libstdc++6: $depends"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

list=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
for f in ./usr/bin/ravlen ./usr/bin/msgdump ./usr/share/man/man1/ravlen.1 \
         ./usr/share/man/man5/ravlen.cfg.5 ./usr/share/doc/ravlen/copyright \
         ./usr/share/doc/ravlen/examples/ravlen.cfg ./usr/share/doc/ravlen/contrib/ravlen.service \
         ./usr/share/doc/ravlen/contrib/ravlen-after-toss; do
  printf '%s\n' "$list" | grep -q " $f\$" || fail "not in the package: $f"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
docs=$root/usr/share/doc/ravlen
grep -q 'MIT License' "$docs/copyright" || fail "the copyright file holds no licence"

# The example node, its files under the scratch folder, scanned once by the
# program and once through the after-toss script.
for run in direct hook; do
  node=$scratch/node-$run
  cp -r "$docs/examples" "$node" || fail "cannot copy the example node"
  sed "s#/srv/fido#$node#" "$docs/examples/ravlen.cfg" > "$node/ravlen.cfg" || fail "cannot write ravlen.cfg"
  if [ $run = direct ]; then
    err=$(cd "$scratch" && "$root/usr/bin/ravlen" Scan "-Cfg$node/ravlen.cfg" 2>&1 >/dev/null)
    code=$?
    [ $code -eq 1 ] || fail "unpacked ravlen: exit code $code, not 1: $err"
    printf '%s\n' "$err" | grep -qx "PointSegment has been changed" || fail "no change reported: $err"
  else
    err=$(cd "$scratch" && RAVLEN=$root/usr/bin/ravlen RAVLEN_CFG=$node/ravlen.cfg \
          POINTLIST_CMD="touch '$scratch/pointlist-made'" "$docs/contrib/ravlen-after-toss" 2>&1)
    code=$?
    [ $code -eq 0 ] || fail "ravlen-after-toss: exit code $code: $err"
    [ -z "$err" ] || fail "ravlen-after-toss said something on a good run: $err"
    [ -f "$scratch/pointlist-made" ] || fail "ravlen-after-toss did not run the point list command on exit code 1"
  fi
  cmp -s "$docs/examples/points.pnt" "$node/points.pnt" && fail "$run: the segment did not change"
  ls "$node/netmail" | grep -q . || fail "$run: no replies in the netmail folder"
done

# Nothing left to do: exit code 0, no point list made. A fatal stop: its
# code, and the point list made.
rm -f "$scratch/pointlist-made"
err=$(cd "$scratch" && RAVLEN=$root/usr/bin/ravlen RAVLEN_CFG=$node/ravlen.cfg \
      POINTLIST_CMD="touch '$scratch/pointlist-made'" "$docs/contrib/ravlen-after-toss" 2>&1)
code=$?
[ $code -eq 0 ] && [ ! -f "$scratch/pointlist-made" ] || fail "ravlen-after-toss on an unchanged segment: exit $code: $err"
err=$(cd "$scratch" && RAVLEN=$root/usr/bin/ravlen RAVLEN_CFG=$scratch/none.cfg \
      POINTLIST_CMD="touch '$scratch/pointlist-made'" "$docs/contrib/ravlen-after-toss" 2>&1)
code=$?
# A stop may come after requests that changed the segment: the list is made.
[ $code -eq 255 ] && [ -f "$scratch/pointlist-made" ] || fail "ravlen-after-toss on a fatal stop: exit $code: $err"
printf '%s\n' "$err" | grep -q "exit code 255" || fail "ravlen-after-toss did not report the fatal stop: $err"
echo "ok: $(basename "$deb"), Depends: $depends"
