#!/bin/sh
# The node in a box of examples/box, run for real: the box is made from its
# settings (box.conf) in a scratch folder, the point writes three requests
# to RAVLEN into its netmail folder (a new line, help, a wrong password),
# its tosser packs them, its binkd delivers them to the node's binkd over
# localhost, the node's tosser tosses them, ravlen-after-toss runs ravlen,
# the tosser packs the replies, and the point's binkd and tosser bring them
# into the point's netmail folder, where they are read here.
#
#   box_test.sh BUILD SOURCE TOSSER [NODE POINT [BASE]]
#
# BUILD is the folder of the built ravlen and msgdump, SOURCE the source
# tree, TOSSER crashmail or hpt; NODE and POINT move the box to another
# address, BASE is hpt's netmail base (default: the box's). hpt is taken
# from RAVLEN_HPT_PREFIX/bin when that is set, else built once into
# BUILD/peers/husky from the husky sources beside the source tree.
# Exit 77 (skipped), saying why, where a tool is missing.
set -u
build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
tosser=$3
node=${4:-2:999/100}
point=${5:-5}
base=${6:-}
skip() { echo "SKIPPED: $*; the node in a box ($tosser) is not run"; exit 77; }

if command -v binkd >/dev/null 2>&1; then
  binkd_dir=
elif [ -x /usr/sbin/binkd ]; then
  binkd_dir=/usr/sbin  # Debian's, not on a plain user's PATH; the box finds it there itself
else
  skip "binkd is not installed (Debian: apt-get install binkd)"
fi
tools_path=$build:$source/contrib
case $tosser in
  crashmail)
    command -v crashmail >/dev/null 2>&1 || skip "crashmail is not installed (Debian: apt-get install crashmail)"
    ;;
  hpt)
    if [ -n "${RAVLEN_HPT_PREFIX:-}" ]; then
      hpt_prefix=$RAVLEN_HPT_PREFIX
    else
      hpt_prefix=$build/peers/husky
      if [ ! -x "$hpt_prefix/bin/hpt" ]; then
        husky=
        for dir in "$source/../shared/peers/husky" "$source/../../shared/peers/husky"; do
          [ -x "$dir/build.sh" ] && husky=$dir && break
        done
        [ -n "$husky" ] || skip "RAVLEN_HPT_PREFIX is not set and the husky sources (../shared/peers/husky) are not beside the source tree"
        for tool in cmake cc git; do
          command -v $tool >/dev/null 2>&1 || skip "$tool, which the build of hpt needs, is not installed"
        done
        said=$("$husky/build.sh" "$hpt_prefix" 2>&1) || skip "hpt could not be built: $said"
      fi
    fi
    [ -x "$hpt_prefix/bin/hpt" ] || [ ! -f "$hpt_prefix/.missing" ] || skip "$(cat "$hpt_prefix/.missing")"
    [ -x "$hpt_prefix/bin/hpt" ] || skip "there is no hpt in $hpt_prefix/bin"
    tools_path=$tools_path:$hpt_prefix/bin
    ;;
  *) echo "FAIL: no such tosser: $tosser"; exit 1 ;;
esac
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; [ -f "$scratch/cycle.log" ] && cat "$scratch/cycle.log"; exit 1; }

# The box, moved by its settings alone: the address, the point, the tosser
# and the base are one line each of box.conf.
box=$scratch/box
cp -r "$source/examples/box" "$box" || fail "cannot copy the box"
set_setting() {
  sed -i "s#^$1=.*#$1=$2#" "$box/box.conf" || fail "cannot edit box.conf"
  grep -qx "$1=$2" "$box/box.conf" || fail "box.conf has no line $1="
}
set_setting NODE "$node"
set_setting POINT "$point"
set_setting TOSSER "$tosser"
[ -z "$base" ] || set_setting BASE "$base"
port=
use_port() {  # a port that looks free
  port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000 ))
  set_setting PORT $port
  sh "$box/setup.sh" 2>"$scratch/setup.log" || fail "setup.sh: $(cat "$scratch/setup.log")"
}
use_port
grep -rq -e '@[A-Z_]*@' -e /srv/box "$box/node" "$box/point" && fail "a file of the box holds a value setup.sh did not fill in"

# The box passes Check with no warning but the one of a node whose point has
# not yet sent its first request (its password, and no line).
check=$("$build/ravlen" Check "-Cfg$box/node/ravlen.cfg" 2>&1)
if [ "$(printf '%s\n' "$check" | grep -c '^Warning')" -ne 1 ] ||
   ! printf '%s\n' "$check" | grep -q "^Warning: .*a password for point $point, which has no line"; then
  fail "Check of the box: $check"
fi

line="Point,$point,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,14400,XA,V32B"
write() { sh "$box/point/write-request.sh" "Eve Echo" "$1" >/dev/null || fail "write-request.sh $1"; }
printf 'Hello,\n%s\n' "$line" | write Echo
printf 'How does this work?\n' | write help
printf 'Point,%s,Other,Moscow,Eve_Echo,7-095-555-0155,9600,XA\n' "$point" | write Charlie
ids=$("$build/msgdump" "$box/point/netmail" | sed -n "s#^^AMSGID: $node\\.$point ##p")
[ "$(printf '%s\n' "$ids" | wc -l)" -eq 3 ] || fail "the point's requests have no three MSGIDs: $ids"

# One whole cycle, with binkd where a plain user's PATH may not reach it
# (the box finds it in /usr/sbin); a port that another program took
# meanwhile is replaced.
code=0
for try in 1 2 3 4 5; do
  PATH=$tools_path:$PATH sh "$box/cycle.sh" > "$scratch/cycle.log" 2>&1
  code=$?
  [ $code -eq 3 ] || break
  use_port
done
[ "$code" -eq 0 ] || fail "cycle.sh: exit code $code (try $try)"
pid=$(cat "$box/node/binkd.pid" 2>/dev/null) && kill -0 "$pid" 2>/dev/null && fail "the node's binkd still runs"

# The replies, one for each request, in the point's netmail folder.
replies=$("$build/msgdump" "$box/point/netmail" --from Ravlen)
[ "$(printf '%s\n' "$replies" | grep -c '^=== message')" -eq 3 ] || fail "not three replies: $replies"
reply_to() {  # the reply whose REPLY line names the request's MSGID
  printf '%s\n' "$replies" | awk -v id="^AREPLY: $node.$point $1" '
    /^=== message/ { if (found) exit; block = "" }
    { block = block $0 "\n" }
    $0 == id { found = 1 }
    END { if (found) printf "%s", block }'
}
n=0
printf '%s\n' "$ids" > "$scratch/ids"
while read -r id; do
  n=$((n + 1))
  case $n in
    1) text=$line ;;
    2) text="message to RAVLEN at $node with your password as its subject and" ;;
    3) text="    Wrong password" ;;
  esac
  reply=$(reply_to "$id")
  [ -n "$reply" ] || fail "no reply to request $n ($id): $replies"
  for want in "From:    Ravlen, $node" "To:      Eve Echo, $node.$point" \
              "Subject: Your Request has been processed" "^ATOPT $point" "Hello Eve Echo," "$text"; do
    printf '%s\n' "$reply" | grep -qxF -- "$want" || fail "the reply to request $n lacks \"$want\": $reply"
  done
done < "$scratch/ids"

# The node's segment holds the new line under its Boss line; the wrong
# password changed nothing.
segment=$(tr -d '\r' < "$box/node/points.pnt")
printf '%s\n' "$segment" | grep -qxF "Boss,$node" || fail "the segment lacks Boss,$node: $segment"
printf '%s\n' "$segment" | grep -qxF "$line" || fail "the segment lacks the new line: $segment"
[ "$(printf '%s\n' "$segment" | grep -c "^Point,$point,")" -eq 1 ] || fail "point $point is not listed once"
grep -q "3 request(s) processed" "$box/node/ravlen.log" || fail "ravlen's log: $(cat "$box/node/ravlen.log")"

# A step that loses a message fails the cycle, with the tosser's words: the
# node's route to its points taken away, a help request's reply is lost
# (crashmail) or left unsent (hpt).
case $tosser in
  crashmail) sed -i '/^ROUTE/d' "$box/node/crashmail.prefs" ;;
  hpt) sed -i '/^route/d' "$box/node/hpt.cfg" ;;
esac
printf 'help\n' | write help
PATH=$tools_path:$PATH sh "$box/cycle.sh" > "$scratch/cycle.log" 2>&1
code=$?
[ $code -ne 0 ] || fail "cycle.sh exits 0 though the node's tosser could not route a reply"
grep -qi 'no routing' "$scratch/cycle.log" || fail "cycle.sh does not show the tosser's words"
echo "ok: the node in a box ($tosser, $node.$point${binkd_dir:+, binkd from $binkd_dir}) answered all three requests through binkd (port $port)"
