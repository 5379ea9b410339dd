#!/bin/sh
# The list that ends each pass of `make test`: every test ctest did not run,
# with the reason the test printed, and none of the tests that ran.
set -eu
script=$1/scripts/skipped_tests.sh
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/junit.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="3">
	<testcase name="interop.NodeInABox" classname="interop.NodeInABox" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>SKIPPED: binkd is not installed (Debian: apt-get install binkd crashmail); the node in a box is not run
</system-out>
	</testcase>
	<testcase name="CrashmailTest.Toss" classname="CrashmailTest.Toss" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>Running main() from gtest_main.cc
[ RUN      ] CrashmailTest.Toss
/src/tests/interop/crashmail_test.cc:114: Skipped
crashmail is not installed (Debian: apt-get install crashmail);
the &quot;TOSS&quot; &amp; &lt;SCAN&gt; tests are not run

[  SKIPPED ] CrashmailTest.Toss (0 ms)
</system-out>
	</testcase>
	<testcase name="install.Quiet" classname="install.Quiet" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>nothing to check here
</system-out>
	</testcase>
	<testcase name="ScanTest.Empty" classname="ScanTest.Empty" time="0.01" status="run">
		<system-out>[ RUN      ] ScanTest.Empty
</system-out>
	</testcase>
</testsuite>
XML
expected='Skipped (plain pass), 3 test(s):
  interop.NodeInABox: binkd is not installed (Debian: apt-get install binkd crashmail); the node in a box is not run
  CrashmailTest.Toss: crashmail is not installed (Debian: apt-get install crashmail); the "TOSS" & <SCAN> tests are not run
  install.Quiet: nothing to check here'
got=$(sh "$script" "$dir/junit.xml" "plain pass")
if [ "$got" != "$expected" ]; then
  printf 'FAIL: the list of skipped tests reads\n%s\ninstead of\n%s\n' "$got" "$expected"
  exit 1
fi
sed -i 's/status="notrun"/status="run"/g; /<skipped/d' "$dir/junit.xml"
got=$(sh "$script" "$dir/junit.xml" "plain pass")
[ "$got" = "No test was skipped (plain pass)" ] || { echo "FAIL: with none skipped it reads: $got"; exit 1; }
echo "ok: skipped tests are listed with their reasons"
