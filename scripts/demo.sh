#!/usr/bin/env bash
# Checks a scratch copy of the example node, runs a scan on it and shows
# what happened: each message and whether it is a request, the console
# output, the replies written, the netmail left behind and why, and the
# change to the point segment. The scratch node is demo-node in the source
# tree, or DEMO_NODE.
set -u
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
case $build in
  /*) ;;
  *) build="$here/$build" ;;
esac
ravlen="$build/ravlen"
msgdump="$build/msgdump"
node=${DEMO_NODE:-$here/demo-node}

rm -rf "$node"
cp -r "$here/examples/node" "$node"
cd "$node" || exit 1
# The example names its files under /srv/fido; here they are taken from the
# scratch node, the current folder.
sed -i 's#/srv/fido/##' ravlen.cfg
# The points' passwords are for the node's users only.
chmod o-r ravlen.cfg passwd.lst

echo "### ravlen Check -Cfgravlen.cfg   (the node's setup, checked; nothing changes)"
echo
"$ravlen" Check -Cfgravlen.cfg
echo "### Exit code: $? (0: no finding, 1: warnings only, 255: errors)"
echo

# One block per message of the netmail folder: who sends it to whom, its
# subject and the point line it carries; a message that is no request says
# why (a request is to the name RAVLEN at the node's address, point 0).
address=$(awk 'toupper($1) == "ADDRESS" { print $2 }' ravlen.cfg | tr -d '\r')
messages() {
  "$msgdump" netmail | awk -v node="$address" '
    function finish() {
      if (number == "") return
      printf "  %s.msg  from %s\n         to   %s\n         subject \"%s\"\n", number, from, to, subject
      if (line != "") printf "         point line %s\n", line
      split(to, t, ", ")
      if (toupper(t[1]) != "RAVLEN") {
        printf "         -> not a request: it is to %s, not to RAVLEN\n", t[1]
      } else if (t[2] != node) {
        printf "         -> not a request: it is to RAVLEN at %s, not at %s\n", t[2], node
      } else if (subject == "" || toupper(subject) == "HELP") {
        printf "         -> a request for help\n"
      } else if (substr(subject, 1, 1) == "-") {
        printf "         -> a request to remove the point line, the password behind the \"-\"\n"
      } else {
        printf "         -> a request to add or replace the point line, the password as subject\n"
      }
    }
    /^=== message / { finish(); number = $3; from = ""; to = ""; subject = ""; line = ""; joined = 0; next }
    /^From:    / { from = substr($0, 10); next }
    /^To:      / { to = substr($0, 10); next }
    /^Subject: / { subject = substr($0, 10); next }
    joined { line = line $0; joined = 0; next }
    /^Point,/ && line == "" { line = $0; joined = ($0 ~ /,$/); next }
    END { finish() }
  '
}

echo "### Netmail before the scan (netmail/): the requests, and what is not one"
echo
messages
echo
echo "### ravlen Scan -Cfgravlen.cfg   (console output, from standard error)"
echo
"$ravlen" Scan -Cfgravlen.cfg
code=$?
echo "### Exit code: $code"
echo
echo "### Replies written by Ravlen, one to each request:"
echo
"$msgdump" netmail --from Ravlen
echo "### Netmail after the scan: the handled requests are gone; what stays was no"
echo "### request, or is a reply on its way out"
echo
messages | awk '/^  [0-9]+\.msg  from Ravlen,/ { skip = 1 } /^  [0-9]+\.msg/ && !/from Ravlen,/ { skip = 0 } !skip'
echo "  (and the replies above)"
echo
echo "### Change to the point segment (points.pnt):"
diff -u --strip-trailing-cr "$here/examples/node/points.pnt" points.pnt
echo
echo "### The log (ravlen.log):"
tr -d '\r' < ravlen.log
echo "### The scratch node is kept in $node"
