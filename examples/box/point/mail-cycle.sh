#!/bin/sh
# One mail cycle of the box's point: crashmail packs the netmail written
# here for the node, binkd calls the node once (sending the packet and
# taking what the node has for the point), and crashmail tosses what came
# in into the netmail folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
mkdir -p netmail bad inbound inbound-nonsecure tmp tmp-inbound outbound
crashmail SETTINGS "$here/crashmail.prefs" SCAN
binkd -p -P 2:999/100 "$here/binkd.conf"
crashmail SETTINGS "$here/crashmail.prefs" TOSS
