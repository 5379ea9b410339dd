#!/bin/sh
# One mail cycle of the box's point: crashmail packs the netmail written
# here for the node, binkd calls the node once (sending the packet and
# taking what the node has for the point), and crashmail tosses what came
# in into the netmail folder. It stops with a non-zero exit code when a
# step fails, the call fails or crashmail loses a message.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../../tools.sh
. "$here/../tools.sh"
cd "$here"
binkd=$(find_binkd)
mkdir -p netmail bad inbound inbound-nonsecure tmp tmp-inbound outbound
step point "$here/crashmail.log" crashmail SETTINGS "$here/crashmail.prefs" SCAN
call_node "$binkd" "$here/binkd.conf" "$here/binkd.log" @NODE_ADDRESS@
step point "$here/crashmail.log" crashmail SETTINGS "$here/crashmail.prefs" TOSS
