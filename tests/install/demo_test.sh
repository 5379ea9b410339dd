#!/bin/sh
# `make demo` on a scratch node: it tells each request and each message that
# is none before the scan, shows a reply to each request after it, and says
# why the messages that stay were no requests.
set -u
source=$1
build=$2
DEMO_NODE=$(mktemp -d)/node
export DEMO_NODE
trap 'rm -rf "$(dirname "$DEMO_NODE")"' EXIT
out=$("$source/scripts/demo.sh" "$build" 2>&1)
fail=0
expect() {
  if ! printf '%s\n' "$out" | grep -qF -- "$1"; then
    echo "FAIL: the demo does not show: $1"
    fail=1
  fi
}
count() {
  n=$(printf '%s\n' "$out" | grep -cF -- "$1")
  if [ "$n" != "$2" ]; then
    echo "FAIL: the demo shows $n times, not $2: $1"
    fail=1
  fi
}
expect '  3.msg  from Carla Nuevo, 2:999/100.5'
# The point line goes on in the next line of the message: shown joined.
expect '         point line Point,5,Nuevo_BBS,Moscow,Carla_Nuevo,7-095-555-0155,14400,XA,V32B,V42B'
expect '         -> a request to remove the point line, the password behind the "-"'
expect '         -> a request for help'
count '-> a request' 6
# Before the scan and after it.
count '-> not a request: it is to Sysop, not to RAVLEN' 2
count '-> not a request: it is to Anna Point, not to RAVLEN' 2
count 'Subject: Your Request has been processed' 6
expect 'To:      Fedor Modem, 2:999/100.2'
expect '0 error(s), 2 warning(s)'
expect '### Exit code: 1'
if [ "$fail" = 0 ]; then echo "ok: the demo tells each request, each reply and what stays"; fi
exit "$fail"
