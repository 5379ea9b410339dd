#!/usr/bin/env bash
# Runs every fuzz target of a RAVLEN_FUZZ build for a set time.
#   tests/fuzz/run_fuzzers.sh <build folder> <seconds per target>
# New inputs go to <build>/fuzz-corpus/<target> (the seed corpus in the
# repository is read, never written); a crash, leak or broken invariant is
# saved in <build>/fuzz-findings/<target>/, and the script then fails. Copy
# such an input into tests/fuzz/corpus/<target>/ to keep it as a regression
# input once it is fixed. Prints the executions per second of each target.
set -uo pipefail
build="$(cd "${1:?build folder}" && pwd)"
seconds=${2:-60}
source_dir="$(cd "$(dirname "$0")" && pwd)"
status=0
for target in address message config point_string segment squish; do
  binary="$build/fuzz/${target}_fuzzer"
  work="$build/fuzz-corpus/$target"
  findings="$build/fuzz-findings/$target"
  mkdir -p "$work" "$findings"
  log="$build/fuzz-$target.log"
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "$source_dir/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/.*Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
  rate=$(grep -o 'exec/s: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$rc" -eq 0 ]; then
    printf '%-13s %10s runs in %4ss, %7s exec/s, coverage %s\n' "$target" "${runs:-?}" "${time:-$seconds}" "${rate:-?}" "${cov:-?}"
  else
    printf '%-13s FAILED (exit %s), see %s and %s\n' "$target" "$rc" "$log" "$findings"
    grep -m5 -E 'ERROR|broken invariant|SUMMARY' "$log" | sed 's/^/    /'
    status=1
  fi
done
exit $status
