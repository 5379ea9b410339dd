#!/bin/sh
# One mail cycle of the node in a box, after binkd has received the points'
# packets: hpt tosses them into the netmail base, ravlen-after-toss answers
# the requests there and updates the segment, and hpt packs the replies for
# binkd to hand to the points when they call. It stops with a non-zero exit
# code when a step fails or hpt leaves a message unsent. hpt is taken from
# HPT, else from PATH.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../../tools.sh
. "$here/../tools.sh"
cd "$here"
hpt=${HPT:-hpt}
mkdir -p base bad dupe dupes log inbound inbound-nonsecure inbound-local tmp-inbound \
         outbound tmp-outbound
step node "$here/log/hpt.log" "$hpt" -c "$here/hpt.cfg" toss
RAVLEN_CFG=$here/ravlen.cfg ravlen-after-toss
step node "$here/log/hpt.log" "$hpt" -c "$here/hpt.cfg" pack
