#!/bin/sh
# One mail cycle of the node in a box, after binkd has received the points'
# packets: crashmail tosses them into the netmail folder, ravlen-after-toss
# answers the requests there and updates the segment, and crashmail packs
# the replies for binkd to hand to the points when they call. It stops with
# a non-zero exit code when a step fails or crashmail loses a message.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=../../../tools.sh
. "$here/../tools.sh"
cd "$here"
mkdir -p netmail bad inbound inbound-nonsecure tmp tmp-inbound outbound
step node "$here/crashmail.log" crashmail SETTINGS "$here/crashmail.prefs" TOSS
RAVLEN_CFG=$here/ravlen.cfg ravlen-after-toss
step node "$here/crashmail.log" crashmail SETTINGS "$here/crashmail.prefs" SCAN
