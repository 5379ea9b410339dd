#!/bin/sh
# One whole mail cycle of the node in a box: the node's binkd is started
# (and stopped at the end), the point sends what it has written, the node
# tosses, answers and packs, and the point calls again for the replies.
# The box must be at the paths its files name (/srv/box, or wherever you
# replaced it with).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/node/inbound" "$here/node/inbound-nonsecure" "$here/node/tmp-inbound" \
         "$here/node/outbound"
rm -f "$here/node/binkd.pid"
binkd -s "$here/node/binkd.conf" >/dev/null 2>&1 &
binkd_pid=$!
trap 'kill "$binkd_pid" 2>/dev/null; wait "$binkd_pid" 2>/dev/null || true' EXIT
# binkd writes its pid file once it listens.
tries=0
until [ -s "$here/node/binkd.pid" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$binkd_pid" 2>/dev/null; then
    echo "cycle.sh: the node's binkd did not start; see $here/node/binkd.log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "--- point: pack and send"
"$here/point/mail-cycle.sh"
echo "--- node: toss, answer, pack"
"$here/node/mail-cycle.sh"
echo "--- point: call again, toss the replies"
"$here/point/mail-cycle.sh"
