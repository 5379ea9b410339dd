#!/bin/sh
# Builds hpt and smapi_list, once per build folder, for the tests that run
# hpt as the node's tosser (the ctest fixture hpt_build).
#
#   hpt_build.sh HUSKY_DIR PREFIX LISTER_SOURCE
#
# HUSKY_DIR holds the husky sources and their build.sh ($RAVLEN_HUSKY_DIR,
# when set, wins). PREFIX gets bin/hpt and bin/smapi_list; a second call does
# nothing. Where the sources, cmake, a C compiler or git are missing, the
# reason goes to PREFIX/.missing (the tests skip with it) and the exit code
# is 77. A build that fails exits 1 with its log.
set -u
husky=${RAVLEN_HUSKY_DIR:-$1}
prefix=$2
lister=$3
mkdir -p "$prefix" || exit 1
rm -f "$prefix/.missing"
if [ -x "$prefix/bin/hpt" ] && [ -x "$prefix/bin/smapi_list" ]; then
  exit 0
fi
cc=${CC:-cc}
command -v "$cc" >/dev/null 2>&1 || cc=gcc
missing=""
if [ -z "$husky" ] || [ ! -f "$husky/build.sh" ]; then
  missing="the husky sources (shared/peers/husky with build.sh beside the project; set RAVLEN_HUSKY_DIR) are not there"
else
  for tool in cmake git; do
    command -v "$tool" >/dev/null 2>&1 || missing="${missing:+$missing, }$tool is not installed"
  done
  command -v "$cc" >/dev/null 2>&1 || missing="${missing:+$missing, }no C compiler (cc or gcc) is installed"
fi
if [ -n "$missing" ]; then
  echo "hpt is not built: $missing" | tee "$prefix/.missing"
  exit 77
fi
if ! sh "$husky/build.sh" "$prefix" "$prefix.work"; then
  for log in "$prefix.work"/*.log; do
    [ -f "$log" ] && tail -n 30 "$log"
  done
  exit 1
fi
# smapi's installed msgapi.h includes a "version.h" that its install leaves
# out; the lister needs nothing from it.
mkdir -p "$prefix/.stub" && : >"$prefix/.stub/version.h"
if ! "$cc" -O1 -I"$prefix/include" -I"$prefix/.stub" -o "$prefix/bin/smapi_list" "$lister" \
    "$prefix/lib/libsmapi.a" "$prefix/lib/libhusky.a"; then
  echo "hpt_build: smapi_list does not compile against $prefix" >&2
  exit 1
fi
echo "hpt built in $prefix"
