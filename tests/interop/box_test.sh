#!/bin/sh
# The node in a box of examples/box, run for real: the point writes three
# requests to RAVLEN into its netmail folder (a new line, help, a wrong
# password), its crashmail packs them, its binkd delivers them to the node's
# binkd over localhost, the node's crashmail tosses them, ravlen-after-toss
# runs ravlen, crashmail packs the replies, and the point's binkd and
# crashmail bring them into the point's netmail folder, where they are read
# here. $1 is the folder of the built ravlen and msgdump, $2 the source tree.
# Exit 77 (skipped) where binkd or crashmail is not installed.
set -u
build=$(cd "$1" && pwd) || exit 1
source=$(cd "$2" && pwd) || exit 1
for tool in binkd crashmail; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (Debian: apt-get install binkd crashmail); the node in a box is not run"
    exit 77
  fi
done
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; [ -f "$scratch/cycle.log" ] && cat "$scratch/cycle.log"; exit 1; }

box=$scratch/box
cp -r "$source/examples/box" "$box" || fail "cannot copy the box"
port=24554
use_port() {  # a port that looks free, written into both binkd.conf files
  new=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 40000 ))
  for conf in "$box/node/binkd.conf" "$box/point/binkd.conf"; do
    sed -i "s#/srv/box#$box#g; s#\\b$port\\b#$new#" "$conf" || fail "cannot edit $conf"
  done
  port=$new
}
for f in node/crashmail.prefs node/ravlen.cfg point/crashmail.prefs; do
  sed -i "s#/srv/box#$box#g" "$box/$f" || fail "cannot edit $f"
done
use_port
grep -q /srv/box "$box"/*/*.conf "$box"/*/*.prefs "$box"/*/*.cfg && fail "a file of the box still names /srv/box"

line='Point,5,Echo_Station,Moscow,Eve_Echo,7-095-555-0155,14400,XA,V32B'
write() { sh "$box/point/write-request.sh" "Eve Echo" "$1" >/dev/null || fail "write-request.sh $1"; }
printf 'Hello,\n%s\n' "$line" | write Echo
printf 'How does this work?\n' | write help
printf 'Point,5,Other,Moscow,Eve_Echo,7-095-555-0155,9600,XA\n' | write Charlie
ids=$("$build/msgdump" "$box/point/netmail" | sed -n 's/^^AMSGID: 2:999\/100\.5 //p')
[ "$(printf '%s\n' "$ids" | wc -l)" -eq 3 ] || fail "the point's requests have no three MSGIDs: $ids"

# One whole cycle; a port that another program took meanwhile is replaced.
code=0
for try in 1 2 3 4 5; do
  PATH=$build:$source/contrib:$PATH sh "$box/cycle.sh" > "$scratch/cycle.log" 2>&1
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
  printf '%s\n' "$replies" | awk -v id="^AREPLY: 2:999/100.5 $1" '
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
    2) text="message to RAVLEN at 2:999/100 with your password as its subject and" ;;
    3) text="    Wrong password" ;;
  esac
  reply=$(reply_to "$id")
  [ -n "$reply" ] || fail "no reply to request $n ($id): $replies"
  for want in "From:    Ravlen, 2:999/100" "To:      Eve Echo, 2:999/100.5" \
              "Subject: Your Request has been processed" "^ATOPT 5" "Hello Eve Echo," "$text"; do
    printf '%s\n' "$reply" | grep -qxF -- "$want" || fail "the reply to request $n lacks \"$want\": $reply"
  done
done < "$scratch/ids"

# The node's segment holds the new line; the wrong password changed nothing.
tr -d '\r' < "$box/node/points.pnt" | grep -qxF "$line" || fail "the segment lacks the new line: $(cat "$box/node/points.pnt")"
[ "$(grep -c '^Point,5,' "$box/node/points.pnt")" -eq 1 ] || fail "point 5 is not listed once"
grep -q "3 request(s) processed" "$box/node/ravlen.log" || fail "ravlen's log: $(cat "$box/node/ravlen.log")"
echo "ok: the node in a box answered all three requests through binkd (port $port) and crashmail"
