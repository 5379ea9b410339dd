#!/bin/sh
# One whole mail cycle of the node in a box: the node's binkd is started
# (and stopped at the end), the point sends what it has written, the node
# tosses, answers and packs, and the point calls again for the replies.
# Run `sh setup.sh` first, and again after each edit of box.conf. The exit
# code is non-zero when a step fails, with the tool's own words: binkd that
# cannot start or call, a tosser that fails or loses a message, a scan
# that stops.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=tools.sh
. "$here/tools.sh"
if [ ! -f "$here/node/box.conf.made" ]; then
  echo "cycle.sh: the box's files are not made yet: run sh $here/setup.sh" >&2
  exit 2
fi
if ! cmp -s "$here/box.conf" "$here/node/box.conf.made"; then
  echo "cycle.sh: box.conf changed after the box's files were made from it: run sh $here/setup.sh" >&2
  exit 2
fi
binkd=$(find_binkd) || exit 1
mkdir -p "$here/node/inbound" "$here/node/inbound-nonsecure" "$here/node/tmp-inbound" \
         "$here/node/outbound"
log=$here/node/binkd.log
out=$here/node/binkd.out
seen=$(line_count "$log")
"$binkd" -s "$here/node/binkd.conf" > "$out" 2>&1 &
binkd_pid=$!
trap 'kill "$binkd_pid" 2>/dev/null; wait "$binkd_pid" 2>/dev/null || true' EXIT
# Wait until binkd listens; it says so in its log.
tries=0
while :; do
  new=$(new_lines "$log" "$seen")
  case $new in
    *"listen on"*) break ;;
    *"bind()"*)
      echo "cycle.sh: the node's binkd cannot listen (is its port, PORT in box.conf, taken?):" >&2
      printf '%s\n' "$new" | grep 'bind()' >&2
      exit 3 ;;
  esac
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$binkd_pid" 2>/dev/null; then
    echo "cycle.sh: the node's binkd did not start:" >&2
    if [ -s "$out" ] || [ -n "$new" ]; then
      cat "$out" >&2
      printf '%s\n' "$new" | grep -v '^$' >&2 || true
    else
      echo "(it printed nothing and wrote nothing to $log)" >&2
    fi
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
