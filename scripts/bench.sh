#!/usr/bin/env bash
# Runs every benchmark of a build folder: the Google Benchmark ones
# (bench/*_bench.cc, among them the whole "Scan" run on a busy node), when
# Google Benchmark was found, and then the speed table of `floors`: ravlen
# against the floors of its work (a C++ hello for the start-up, whole-file
# and header-only reads for the scans, the paced durable minimum of a
# request), callgrind's instruction counts where valgrind is installed, and
# crashmail's walk where crashmail is installed, with every ratio and its
# goal (bench/README.md).
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
dir="$here/$build"
if [ ! -x "$dir/ravlen" ] || [ ! -x "$dir/floors" ]; then
  echo "no $build/ravlen or $build/floors: build first" >&2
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
  echo "(Google Benchmark not installed: only the speed table is run)" >&2
fi
echo "### floors"
"$dir/floors" "$dir/ravlen" "$here"
if [ -x "$dir/squish_floors" ]; then
  echo "### squish_floors"
  "$dir/squish_floors" "$dir/ravlen"
fi
