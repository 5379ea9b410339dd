#!/bin/sh
# Every shell script of the source tree ($1) passes shellcheck at its
# default severity: the files named *.sh and those whose first line starts
# a shell (sourced files followed). Exit 77 (skipped) where shellcheck is not installed.
set -u
source=$1
if ! command -v shellcheck >/dev/null 2>&1; then
  echo "SKIPPED: shellcheck is not installed (Debian: apt-get install shellcheck); the shell scripts are not checked"
  exit 77
fi
cd "$source" || exit 1
list=$(mktemp) || exit 1
trap 'rm -f "$list"' EXIT
# The project's files: git's list where the tree is a checkout (tracked and
# new files, without what .gitignore leaves out), else every file but the
# build folders'.
if git rev-parse --show-toplevel >/dev/null 2>&1; then
  git ls-files --cached --others --exclude-standard > "$list"
else
  find . -name .git -prune -o -name 'build*' -prune -o -type f -print | sed 's#^\./##' > "$list"
fi
scripts=$(mktemp) || exit 1
trap 'rm -f "$list" "$scripts"' EXIT
while IFS= read -r f; do
  [ -f "$f" ] || continue
  case $f in
    *.sh) echo "$f" ;;
    *) head -n 1 "$f" 2>/dev/null | grep -Eq '^#! *(/usr)?/bin/(env +)?(ba|da)?sh( |$)' && echo "$f" ;;
  esac
done < "$list" > "$scripts"
[ -s "$scripts" ] || { echo "FAIL: no shell scripts found in $source"; exit 1; }
# shellcheck disable=SC2046
if ! shellcheck -x $(cat "$scripts"); then
  echo "FAIL: shellcheck"
  exit 1
fi
echo "ok: shellcheck finds nothing in $(wc -l < "$scripts") scripts"
