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
log=$here/node/binkd.log
seen=0
[ -f "$log" ] && seen=$(wc -l < "$log")
binkd -s "$here/node/binkd.conf" >/dev/null 2>&1 &
binkd_pid=$!
trap 'kill "$binkd_pid" 2>/dev/null; wait "$binkd_pid" 2>/dev/null || true' EXIT
# Wait until binkd listens; it says so in its log.
tries=0
while :; do
  new=$(tail -n +$((seen + 1)) "$log" 2>/dev/null || true)
  case $new in
    *"listen on"*) break ;;
    *"bind()"*)
      echo "cycle.sh: the node's binkd cannot listen (is its port, iport in node/binkd.conf, taken?)" >&2
      exit 3 ;;
  esac
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$binkd_pid" 2>/dev/null; then
    echo "cycle.sh: the node's binkd did not start; see $log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "--- point: pack and send"
sh "$here/point/mail-cycle.sh"
echo "--- node: toss, answer, pack"
sh "$here/node/mail-cycle.sh"
echo "--- point: call again, toss the replies"
sh "$here/point/mail-cycle.sh"
