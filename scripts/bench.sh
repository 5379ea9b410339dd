#!/usr/bin/env bash
# Runs every benchmark of a build folder: the Google Benchmark programs
# (bench/*_bench.cc) and the scan benchmark script when there is one.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
status=0
for b in "$here/$build"/*_bench; do
  [ -x "$b" ] || continue
  echo "### $(basename "$b")"
  "$b" --benchmark_min_time=0.5 || status=1
done
if [ -x "$here/scripts/scan_bench.sh" ]; then
  echo "### scan_bench.sh"
  "$here/scripts/scan_bench.sh" "$build" || status=1
fi
exit $status
