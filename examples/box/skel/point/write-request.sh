#!/bin/sh
# Writes a netmail message to RAVLEN at the node into the point's *.MSG
# netmail folder, as a mail reader would, for the tosser to pack:
#
#   sh write-request.sh NAME SUBJECT < text
#
# NAME is the point's sysop, SUBJECT the password ("-" and the password to
# have the line removed, "help" for the instructions), and the text holds
# the new point list line (Point,@POINT@,System,Place,Name,phone,speed,flags...).
set -eu
POINT_ZONE=@ZONE@ POINT_NET=@NET@ POINT_NODE=@NODE@ POINT=@POINT@
here=$(cd "$(dirname "$0")" && pwd)
netmail=$here/netmail
[ $# -eq 2 ] || { echo "usage: sh $0 NAME SUBJECT < text" >&2; exit 2; }
name=$1
subject=$2
export LC_ALL=C
mkdir -p "$netmail"

# The next free message number; 1.msg is the high-water mark of tossers
# that keep one (crashmail skips it), so the first message is 2.msg.
last=1
for f in "$netmail"/*.msg "$netmail"/*.MSG; do
  [ -f "$f" ] || continue
  n=$(basename "$f" | sed 's/\.[mM][sS][gG]$//')
  case $n in *[!0-9]*|'') continue ;; esac
  [ "$n" -gt "$last" ] && last=$n
done
number=$((last + 1))

field() {  # text, size: the text cut to size-1 bytes, padded with NULs
  printf '%s' "$1" | head -c $(($2 - 1))
  head -c $(($2 - $(printf '%s' "$1" | head -c $(($2 - 1)) | wc -c))) /dev/zero
}
word() {  # a 16-bit number, low byte first
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8)))"
}

tmp=$netmail/.request.$$
{
  field "$name" 36
  field RAVLEN 36
  field "$subject" 72
  field "$(date '+%d %b %y  %H:%M:%S')" 20
  word 0                                  # times read
  word "$POINT_NODE"                      # destination node
  word "$POINT_NODE"                      # origin node
  word 0                                  # cost
  word "$POINT_NET"                       # origin net
  word "$POINT_NET"                       # destination net
  word "$POINT_ZONE"; word "$POINT_ZONE"  # destination and origin zone
  word 0; word "$POINT"                   # destination and origin point
  word 0                                  # reply to
  word $((0x0001 | 0x0080 | 0x0100))      # Private, KillSent, Local
  word 0                                  # next reply
  printf '\001INTL %s:%s/%s %s:%s/%s\r' "$POINT_ZONE" "$POINT_NET" "$POINT_NODE" \
    "$POINT_ZONE" "$POINT_NET" "$POINT_NODE"
  printf '\001FMPT %s\r' "$POINT"
  printf '\001MSGID: %s:%s/%s.%s %08x\r' "$POINT_ZONE" "$POINT_NET" "$POINT_NODE" "$POINT" \
    $(( ($(date +%s) * 16 + number % 16) % 4294967296 ))
  tr '\n' '\r'
  printf '\000'
} > "$tmp"
mv "$tmp" "$netmail/$number.msg"
echo "$netmail/$number.msg"
