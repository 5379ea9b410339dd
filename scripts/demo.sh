#!/usr/bin/env bash
# Checks a scratch copy of the example node, runs a scan on it and shows
# what happened: the console output, the replies written, the netmail left
# behind and the change to the point segment.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
ravlen="$here/$build/ravlen"
msgdump="$here/$build/msgdump"
node="$here/demo-node"

rm -rf "$node"
cp -r "$here/examples/node" "$node"
cd "$node" || exit 1
# The example names its files under /srv/fido; here they are taken from the
# scratch node, the current folder.
sed -i 's#/srv/fido/##' ravlen.cfg

echo "### ravlen Check -Cfgravlen.cfg   (the node's setup, checked; nothing changes)"
echo
"$ravlen" Check -Cfgravlen.cfg
echo "### Exit code: $? (0: no finding, 1: warnings only, 255: errors)"
echo

echo "### Netmail before the scan (netmail/):"
(cd netmail && printf '%s\n' *) | sort -n
echo
echo "### ravlen Scan -Cfgravlen.cfg   (console output, from standard error)"
echo
"$ravlen" Scan -Cfgravlen.cfg
code=$?
echo "### Exit code: $code"
echo
echo "### Replies written by Ravlen:"
echo
"$msgdump" netmail --from Ravlen
echo "### Netmail after the scan (handled requests are gone):"
(cd netmail && printf '%s\n' *) | sort -n
echo
echo "### Change to the point segment (points.pnt):"
diff -u --strip-trailing-cr "$here/examples/node/points.pnt" points.pnt
echo
echo "### The log (ravlen.log):"
tr -d '\r' < ravlen.log
echo "### The scratch node is kept in $node"
