#!/bin/sh
# The manual pages given as arguments format without a single warning in
# groff's strictest mode and in mandoc's checker, and man renders them from
# their files. Exit 77 (skipped) where groff or man is not installed; where
# only mandoc is missing, its check is left out with a line that says so.
set -u
for tool in groff man; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install groff man-db); the manual pages are not checked"
    exit 77
  fi
done
lint=yes
if ! command -v mandoc >/dev/null 2>&1; then
  echo "NOTE: mandoc is not installed (Debian: apt-get install mandoc); mandoc -Tlint is not run"
  lint=no
fi
status=0
errors=$(mktemp) || exit 1
trap 'rm -f "$errors"' EXIT
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff -man -ww -z $page:"
    echo "$warnings"
    status=1
  fi
  if [ $lint = yes ]; then
    warnings=$(mandoc -Tlint "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "FAIL: mandoc -Tlint $page:"
      echo "$warnings"
      status=1
    fi
  fi
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$errors")
  code=$?
  warnings=$(cat "$errors")
  if [ $code -ne 0 ] || [ -n "$warnings" ]; then
    echo "FAIL: man -l $page (exit $code):"
    echo "$warnings"
    status=1
  fi
  # Every page has its name, a description and no value the build left unfilled.
  for want in NAME DESCRIPTION "SEE ALSO"; do
    if ! printf '%s\n' "$text" | grep -q "^$want"; then
      echo "FAIL: $page has no section $want"
      status=1
    fi
  done
  if grep -n '@[A-Z_][A-Z_]*@' "$page"; then
    echo "FAIL: $page holds a value the build did not fill in"
    status=1
  fi
done
[ $status -eq 0 ] && echo "ok: $*"
exit $status
