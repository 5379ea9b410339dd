#!/usr/bin/env bash
# Runs every benchmark of a build folder (bench/*_bench.cc), among them the
# whole "Scan" run on a busy node (scan_bench), which runs that folder's
# ravlen.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/$build"
if [ ! -x "$dir/ravlen" ]; then
  echo "no $build/ravlen: build first" >&2
  exit 1
fi
found=no
for b in "$dir"/*_bench; do
  [ -x "$b" ] || continue
  found=yes
  echo "### $(basename "$b")"
  RAVLEN_BINARY="$dir/ravlen" "$b" --benchmark_min_time=0.5
done
if [ "$found" = no ]; then
  echo "no benchmarks in $build (is Google Benchmark installed?)" >&2
  exit 1
fi
