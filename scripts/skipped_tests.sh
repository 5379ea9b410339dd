#!/bin/sh
# Lists the tests that ctest skipped, each with the reason it printed, from
# the JUnit file that `ctest --output-junit` wrote:
#
#   scripts/skipped_tests.sh <junit.xml> <name of the pass>
#
# A test says why it skips in a line "SKIPPED: why" (the shell tests), or in
# the message of GTEST_SKIP, which follows a line ending in ": Skipped";
# else its last line of output stands for the reason.
set -u
junit=$1
pass=${2:-tests}
if [ ! -r "$junit" ]; then
  echo "No list of skipped tests: $junit is missing"
  exit 0
fi
awk -v pass="$pass" '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function finish() {
    if (name == "" || !skipped) return
    if (why == "") why = last
    if (why == "") why = fallback
    if (why == "") why = "no reason given"
    count++
    list = list sprintf("  %s: %s\n", name, why)
  }
  /<testcase / {
    finish()
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
    skipped = ($0 ~ /status="notrun"/); why = ""; fallback = ""; last = ""; in_message = 0
    next
  }
  /<skipped message="/ {
    fallback = $0; sub(/.*<skipped message="/, "", fallback); sub(/".*/, "", fallback)
    fallback = unescape(fallback)
  }
  {
    line = $0; sub(/.*<system-out>/, "", line); sub(/<\/system-out>.*/, "", line); line = unescape(line)
    if (line != "" && line !~ /^[\t ]*</) last = line
    if (in_message) {
      if (line == "" || line ~ /^\[  SKIPPED \]/) { in_message = 0 } else { why = why (why == "" ? "" : " ") line }
    } else if (why == "" && line ~ /^SKIPPED: /) {
      why = substr(line, 10)
    } else if (why == "" && line ~ /: Skipped$/) {
      in_message = 1
    }
  }
  END {
    finish()
    if (count == 0) { printf "No test was skipped (%s)\n", pass; exit }
    printf "Skipped (%s), %d test(s):\n%s", pass, count, list
  }
' "$junit"
