# shellcheck shell=sh
# Checks of installed systemd units, for the install tests to source.
# Each prints a line and returns non-zero on a finding.

# check_units ROOT UNITDIR MANDIR: `systemd-analyze verify` of ravlen.service,
# ravlen.timer and ravlen.path in the folder UNITDIR, with their manual pages
# (Documentation=) looked up in MANDIR. With a ROOT other than "/" (an
# unpacked package), UNITDIR is the folder under ROOT that systemd reads, and
# the verify runs in that root, which needs the system's targets: they are
# copied in when missing.
check_units() {
  units_root=$1
  units_dir=$2
  units_man=$3
  if [ "$units_root" != / ]; then
    for target in /usr/lib/systemd/system/*.target /usr/lib/systemd/system/*.slice \
                  /lib/systemd/system/*.target /lib/systemd/system/*.slice; do
      [ -f "$target" ] || continue
      mkdir -p "$units_root/usr/lib/systemd/system" &&
        cp -n "$target" "$units_root/usr/lib/systemd/system/" || return 1
    done
    set -- --root="$units_root" ravlen.service ravlen.timer ravlen.path
  else
    set -- "$units_dir/ravlen.service" "$units_dir/ravlen.timer" "$units_dir/ravlen.path"
  fi
  found=$(MANPATH=$units_man systemd-analyze verify "$@" 2>&1)
  code=$?
  if [ $code -ne 0 ] || [ -n "$found" ]; then
    echo "FAIL: systemd-analyze verify $*: exit code $code:"
    echo "$found"
    return 1
  fi
}

# check_security UNITFILE MAX: the exposure level of `systemd-analyze
# security` for the unit file is at most MAX (one decimal).
check_security() {
  rating=$(systemd-analyze security --offline=yes "$1" 2>&1)
  score=$(printf '%s\n' "$rating" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
  if [ -z "$score" ]; then
    echo "FAIL: systemd-analyze security $1 gave no exposure level:"
    echo "$rating"
    return 1
  fi
  if [ "$(echo "$score" | tr -d .)" -gt "$(echo "$2" | tr -d .)" ]; then
    echo "FAIL: systemd-analyze security $1: exposure $score, over $2:"
    printf '%s\n' "$rating" | grep '✗'
    return 1
  fi
  echo "systemd-analyze security: $score"
}
