#!/bin/sh
# Runs every benchmark of a build folder (default: build), among them the
# whole "Scan" run on a busy node (scan_bench), which runs that folder's
# ravlen.
set -e
BUILD=${1:-build}
if [ ! -x "$BUILD/ravlen" ]; then
  echo "no $BUILD/ravlen: build first (make)" >&2
  exit 1
fi
found=no
for bench in "$BUILD"/bench/*_bench; do
  [ -x "$bench" ] || continue
  found=yes
  echo "== $(basename "$bench")"
  RAVLEN_BINARY="$(cd "$BUILD" && pwd)/ravlen" "$bench"
done
if [ "$found" = no ]; then
  echo "no benchmarks in $BUILD/bench (is Google Benchmark installed?)" >&2
  exit 1
fi
