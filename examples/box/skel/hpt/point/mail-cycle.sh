#!/bin/sh
# One mail cycle of the box's point: hpt packs the netmail written here for
# the node, binkd calls the node once (sending the packet and taking what
# the node has for the point), and hpt tosses what came in into the
# netmail folder. It stops with a non-zero exit code when a step fails, the
# call fails or hpt leaves a message unsent. hpt is taken from HPT, else
# from PATH.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../../tools.sh
. "$here/../tools.sh"
cd "$here"
hpt=${HPT:-hpt}
binkd=$(find_binkd)
mkdir -p netmail base bad dupe dupes log inbound inbound-nonsecure inbound-local tmp-inbound \
         outbound tmp-outbound
step point "$here/log/hpt.log" "$hpt" -c "$here/hpt.cfg" pack
call_node "$binkd" "$here/binkd.conf" "$here/binkd.log" @NODE_ADDRESS@
step point "$here/log/hpt.log" "$hpt" -c "$here/hpt.cfg" toss
