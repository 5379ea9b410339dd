#!/bin/sh
# The Debian package of the build folder ($1), made by cpack ($2): lintian
# finds no error and no warning in it, its fields and files, its units
# (verified and rated by systemd-analyze), its configuration in /etc (which
# Check refuses until it is edited), and the program unpacked from it, run
# on a copy of the example node that it carries, directly and through the
# after-toss script; its maintainer scripts, run on the unpacked root as
# dpkg runs them on an install, an upgrade, a removal and a purge; its
# logrotate file, run while a writer holds the log. Exit 77 (skipped) where
# the Debian tools are not installed; lintian, systemd-analyze,
# deb-systemd-helper and logrotate are left out, saying so, where they are
# missing.
set -u
build=$1
cpack=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=units.sh
. "$here/units.sh"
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
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no single ravlen_*.deb: $out"; fi
deb=$1

# lintian: informational tags are shown, errors and warnings fail the test.
if command -v lintian >/dev/null 2>&1; then
  tags=$(lintian --info -I --pedantic "$deb" 2>&1 | grep -v '^running with root privileges')
  printf '%s\n' "$tags" | grep -v '^N:' | grep -q '^[EW]:' && fail "lintian: $tags"
  printf '%s\n' "$tags" | grep '^[IP]:'
else
  echo "NOTE: lintian is not installed (Debian: apt-get install lintian); the package is not linted"
fi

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
printf '%s' "$depends" | grep -q 'adduser' || fail "Depends lacks adduser, which the postinst runs: $depends"
description=$(dpkg-deb -f "$deb" Description)
for base in '*.MSG' JAM Squish; do
  printf '%s' "$description" | grep -qF "$base" || fail "the description does not name the $base base: $description"
done

list=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
for f in ./usr/bin/ravlen ./usr/bin/msgdump ./usr/bin/ravlen-after-toss \
         ./usr/lib/systemd/system/ravlen.service ./usr/lib/systemd/system/ravlen.timer \
         ./usr/lib/systemd/system/ravlen.path \
         ./etc/ftn/ravlen.cfg ./etc/cron.d/ravlen ./etc/logrotate.d/ravlen \
         ./usr/share/man/man1/ravlen.1.gz ./usr/share/man/man1/msgdump.1.gz \
         ./usr/share/man/man1/ravlen-after-toss.1.gz ./usr/share/man/man5/ravlen.cfg.5.gz \
         ./usr/share/doc/ravlen/changelog.gz ./usr/share/doc/ravlen/copyright \
         ./usr/share/doc/ravlen/examples/ravlen.cfg ./usr/share/doc/ravlen/box/cycle.sh; do
  printf '%s\n' "$list" | grep -q " $f\$" || fail "not in the package: $f"
done
printf '%s\n' "$list" | grep -q '/usr/share/doc/ravlen/contrib' && fail "scripts are still under /usr/share/doc"
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles) || fail "the package has no conffiles"
[ "$conffiles" = "$(printf '/etc/ftn/ravlen.cfg\n/etc/cron.d/ravlen\n/etc/logrotate.d/ravlen')" ] ||
  fail "conffiles: $conffiles"

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
docs=$root/usr/share/doc/ravlen
for want in 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' 'License: Expat'; do
  grep -qxF "$want" "$docs/copyright" || fail "the copyright file is not in the machine-readable format: no $want"
done
# The changelog's latest entry is this version.
top=$(gzip -dc "$docs/changelog.gz" | head -n 1)
case $top in
  "ravlen ($version) "*) ;;
  *) fail "the changelog's latest entry is not version $version: $top" ;;
esac

# The configuration in /etc is refused, with its line named, until edited.
err=$("$root/usr/bin/ravlen" Check "-Cfg$root/etc/ftn/ravlen.cfg" 2>&1 >/dev/null)
code=$?
[ $code -eq 255 ] || fail "Check of the unedited configuration: exit code $code, not 255: $err"
printf '%s\n' "$err" | grep -q 'Edit_This_File_Then_Remove_This_Line is no keyword' ||
  fail "Check does not name the line to edit: $err"
# Edited (that line removed, the paths set), it is a working configuration.
node=$scratch/node-etc
cp -r "$docs/examples" "$node" || fail "cannot copy the example node"
sed "/^Edit_This_File_Then_Remove_This_Line/d; s#/srv/fido#$node#" "$root/etc/ftn/ravlen.cfg" > "$node/etc.cfg"
err=$("$root/usr/bin/ravlen" Check "-Cfg$node/etc.cfg" 2>&1 >/dev/null)
code=$?
[ $code -le 1 ] || fail "Check of the edited configuration: exit code $code: $err"
# Its only warnings, and the example node's, are those of a node that has
# not set its passwords yet, or whose new points have not sent their first
# request: the shipped rules (FLAGS, say) draw none.
sed "s#/srv/fido#$node#" "$docs/examples/ravlen.cfg" > "$node/ravlen.cfg"
example=$("$root/usr/bin/ravlen" Check "-Cfg$node/ravlen.cfg" 2>&1 >/dev/null)
other=$(printf '%s\n%s\n' "$err" "$example" | grep '^Warning' |
        grep -v -e 'has no password: its requests are refused' -e 'a password for point [0-9]*, which has no line')
[ -z "$other" ] || fail "Check warns of the shipped configuration or the example node: $other"

# The units: those of the package, in the root they are unpacked to.
grep -qxF "ExecStart=/usr/bin/ravlen Scan -Cfg/etc/ftn/ravlen.cfg" "$root/usr/lib/systemd/system/ravlen.service" ||
  fail "the unit does not start /usr/bin/ravlen: $(grep ExecStart "$root/usr/lib/systemd/system/ravlen.service")"
grep -q '^[^#]*[*] [*] [*] [*]' "$root/etc/cron.d/ravlen" && fail "the cron job is on in the package"
if command -v systemd-analyze >/dev/null 2>&1; then
  check_units "$root" /usr/lib/systemd/system "$root/usr/share/man" || exit 1
  check_security "$root/usr/lib/systemd/system/ravlen.service" 2.0 || exit 1
else
  echo "NOTE: systemd-analyze is not installed (Debian: apt-get install systemd); the units are not verified"
fi

# The maintainer scripts, on the unpacked root as dpkg runs them there
# (DPKG_ROOT), with Debian's own deb-systemd-helper; what would change the
# running system (the user, the owner, systemctl of the running systemd) is
# a stand-in that notes its call.
if command -v deb-systemd-helper >/dev/null 2>&1 && command -v systemctl >/dev/null 2>&1; then
  control=$scratch/control
  stubs=$scratch/stubs
  calls=$scratch/calls
  dpkg-deb -e "$deb" "$control" || fail "dpkg-deb -e"
  mkdir "$stubs" || fail "mkdir"
  for tool in adduser chown deb-systemd-invoke getent dpkg-statoverride; do
    code=0
    case $tool in getent) code=2 ;; dpkg-statoverride) code=1 ;; esac
    printf '#!/bin/sh
echo "%s $*" >> "%s"
exit %s
' "$tool" "$calls" "$code" > "$stubs/$tool"
    chmod +x "$stubs/$tool"
  done
  maintainer() {  # script, arguments: run as dpkg runs it, failing the test if it fails
    DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=ravlen DPKG_MAINTSCRIPT_NAME=$1 PATH=$stubs:$PATH \
      sh -e "$control/$1" "$2" ${3:+"$3"} ||
      fail "$1 $2 ${3:-}: exit code $?"
  }
  links() { find "$root/etc/systemd" -name 'ravlen.*' 2>/dev/null | sort; }
  state() { find "$root/var/lib/systemd" -name 'ravlen.*' 2>/dev/null; }
  maintainer postinst configure
  grep -qx 'adduser --system --home /var/spool/ftn --uid 64000 --group --disabled-password --gecos Fidonet ftn' "$calls" ||
    fail "the postinst did not make the user ftn as binkd's package does: $(cat "$calls")"
  grep -qxF "chown root:ftn $root/etc/ftn/ravlen.cfg" "$calls" || fail "the configuration is not given to ftn: $(cat "$calls")"
  [ "$(stat -c %a "$root/etc/ftn/ravlen.cfg")" = 640 ] || fail "the configuration is not 0640"
  # The sysop turns the timer and the path unit on; an upgrade keeps them on.
  systemctl --root="$root" --quiet enable ravlen.timer ravlen.path 2>&1 || fail "systemctl enable"
  enabled=$(links)
  [ -L "$root/etc/systemd/system/timers.target.wants/ravlen.timer" ] || fail "no timer link after enable: $enabled"
  maintainer prerm upgrade "$version"
  maintainer postinst configure "$version"
  [ "$(links)" = "$enabled" ] || fail "an upgrade changed the units' state: $(links), not $enabled"
  # Removed (dpkg deletes the files between prerm and postrm), then purged:
  # no link or state of the units is left.
  maintainer prerm remove
  rm -f "$root"/usr/lib/systemd/system/ravlen.*
  maintainer postrm remove
  maintainer postrm purge
  [ -z "$(links)$(state)" ] || fail "the purge left links or state of the units: $(links) $(state)"
else
  echo "NOTE: deb-systemd-helper or systemctl is not installed (Debian: apt-get install init-system-helpers systemd); the maintainer scripts are not run"
fi

# The logrotate file, on a log of a scratch folder as its user, while a
# writer holds the log open as a run does: every line is kept, the run's
# last ones in the rotated file, and the next run starts a new log.
if [ -x /usr/sbin/logrotate ]; then
  logs=$scratch/logs
  mkdir "$logs" || fail "mkdir"
  sed "s#/srv/fido#$logs#; s#^\([[:space:]]*su\) ftn ftn\$#\1 $(id -un) $(id -gn)#" "$root/etc/logrotate.d/ravlen" > "$scratch/logrotate.conf"
  printf 'first run\n' > "$logs/ravlen.log"
  { printf 'a run begins\n'; sleep 1; printf 'and ends\n'; } >> "$logs/ravlen.log" &
  writer=$!
  sleep 0.3
  said=$(/usr/sbin/logrotate -f -s "$scratch/logrotate.state" "$scratch/logrotate.conf" 2>&1) || fail "logrotate: $said"
  wait $writer
  [ "$(cat "$logs/ravlen.log.1" 2>/dev/null)" = "$(printf 'first run\na run begins\nand ends')" ] ||
    fail "the rotated log lost lines of the run writing it: $(ls "$logs"): $(cat "$logs/ravlen.log.1")"
  [ ! -e "$logs/ravlen.log" ] || fail "logrotate made a log that the next run would make"
else
  echo "NOTE: logrotate is not installed (Debian: apt-get install logrotate); the logrotate file is not run"
fi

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
    # The script finds the program beside itself.
    err=$(cd "$scratch" && RAVLEN_CFG=$node/ravlen.cfg \
          POINTLIST_CMD="touch '$scratch/pointlist-made'" "$root/usr/bin/ravlen-after-toss" 2>&1)
    code=$?
    [ $code -eq 0 ] || fail "ravlen-after-toss: exit code $code: $err"
    [ -z "$err" ] || fail "ravlen-after-toss said something on a good run: $err"
    [ -f "$scratch/pointlist-made" ] || fail "ravlen-after-toss did not run the point list command on exit code 1"
  fi
  cmp -s "$docs/examples/points.pnt" "$node/points.pnt" && fail "$run: the segment did not change"
  set -- "$node"/netmail/*
  [ -e "$1" ] || fail "$run: no replies in the netmail folder"
done

# Nothing left to do: exit code 0, no point list made. A fatal stop: its
# code, and the point list made.
rm -f "$scratch/pointlist-made"
err=$(cd "$scratch" && RAVLEN=$root/usr/bin/ravlen RAVLEN_CFG=$node/ravlen.cfg \
      POINTLIST_CMD="touch '$scratch/pointlist-made'" "$root/usr/bin/ravlen-after-toss" 2>&1)
code=$?
if [ $code -ne 0 ] || [ -f "$scratch/pointlist-made" ]; then
  fail "ravlen-after-toss on an unchanged segment: exit $code: $err"
fi
# A copy of the script elsewhere finds the program on PATH.
mkdir "$scratch/elsewhere" || fail "mkdir"
cp "$root/usr/bin/ravlen-after-toss" "$scratch/elsewhere/" || fail "cannot copy the script"
err=$(cd "$scratch" && PATH=$root/usr/bin:$PATH RAVLEN_CFG=$scratch/none.cfg \
      POINTLIST_CMD="touch '$scratch/pointlist-made'" "$scratch/elsewhere/ravlen-after-toss" 2>&1)
code=$?
# A stop may come after requests that changed the segment: the list is made.
if [ $code -ne 255 ] || [ ! -f "$scratch/pointlist-made" ]; then
  fail "ravlen-after-toss on a fatal stop: exit $code: $err"
fi
# Everything ravlen said is shown: the reason, and the end.
printf '%s\n' "$err" | grep -q "exit code 255" || fail "ravlen-after-toss did not report the fatal stop: $err"
printf '%s\n' "$err" | grep -q "none.cfg" || fail "ravlen-after-toss did not show ravlen's reason: $err"
echo "ok: $(basename "$deb"), Depends: $depends"
