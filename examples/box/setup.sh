#!/bin/sh
# Makes the files of the node in a box (node/ and point/) from the settings
# in box.conf and the skeletons in skel/:
#
#   sh setup.sh [SETTINGS]      SETTINGS: default box.conf beside this script
#
# Every file is written anew but the point segment node/points.pnt, which is
# data: it is made when missing, and made anew (the old one kept as
# points.pnt.old) when its Boss line names another node than NODE.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
settings=${1:-$here/box.conf}
me=setup.sh
die() { echo "$me: $*" >&2; exit 2; }
[ -f "$settings" ] || die "no settings file $settings"
NODE='' POINT='' PORT='' BOX='' TOSSER='' BASE=''
# shellcheck source-path=SCRIPTDIR source=box.conf
. "$settings"
BOX=${BOX:-$here}
case $BOX in /*) ;; *) die "BOX must be an absolute path: $BOX" ;; esac
case $BOX in *[!A-Za-z0-9/._-]*) die "BOX may hold letters, digits and / . _ - only: $BOX" ;; esac
# A box made elsewhere gets its own copy of the scripts, skeletons and
# settings there.
if [ "$(cd "$BOX" 2>/dev/null && pwd)" != "$here" ]; then
  mkdir -p "$BOX" || die "cannot make $BOX"
  cp -r "$here/skel" "$here/setup.sh" "$here/cycle.sh" "$here/tools.sh" "$BOX/" || die "cannot copy the box to $BOX"
  [ ! -f "$here/README.md" ] || cp "$here/README.md" "$BOX/"
  cp "$settings" "$BOX/box.conf.new" && mv "$BOX/box.conf.new" "$BOX/box.conf"
  here=$BOX settings=$BOX/box.conf
fi
echo "$NODE" | grep -Eqx '[0-9]{1,5}:[0-9]{1,5}/[0-9]{1,5}' || die "NODE is not zone:net/node: $NODE"
echo "$POINT" | grep -Eqx '[1-9][0-9]{0,4}' || die "POINT is not a point number: $POINT"
if ! echo "$PORT" | grep -Eqx '[1-9][0-9]{0,4}' || [ "$PORT" -gt 65535 ]; then
  die "PORT is not a port: $PORT"
fi
zone=${NODE%%:*} rest=${NODE#*:}
net=${rest%%/*} node=${rest#*/}
case $TOSSER in
  crashmail) BASE=MSG ;;
  hpt) ;;
  *) die "TOSSER is neither crashmail nor hpt: $TOSSER" ;;
esac
# The base's type as Ravlen's MAILTYPE and hpt's -b name it, and MAIL.
case $(echo "$BASE" | tr '[:lower:]' '[:upper:]') in
  MSG) mailtype=MSG hpt_base=Msg mail=$BOX/node/netmail ;;
  JAM) mailtype=JAM hpt_base=Jam mail=$BOX/node/base/netmail ;;
  SQUISH) mailtype=SQUISH hpt_base=Squish mail=$BOX/node/base/netmail ;;
  *) die "BASE is none of JAM, Squish and MSG: $BASE" ;;
esac
# The point that the segment lists already, with a password of its own.
other=1
[ "$POINT" -ne 1 ] || other=2

fill() {  # skeleton, file: the skeleton with every @NAME@ filled in
  mkdir -p "$(dirname "$2")"
  sed -e "s#@BOX@#$BOX#g" -e "s#@NODE_ADDRESS@#$NODE#g" -e "s#@POINT_ADDRESS@#$NODE.$POINT#g" \
      -e "s#@ZONE@#$zone#g" -e "s#@NET@#$net#g" -e "s#@NODE@#$node#g" -e "s#@POINT@#$POINT#g" \
      -e "s#@OTHER_POINT@#$other#g" -e "s#@PORT@#$PORT#g" -e "s#@MAIL@#$mail#g" \
      -e "s#@MAILTYPE@#$mailtype#g" -e "s#@HPT_BASE@#$hpt_base#g" -e "s#@TOSSER@#$TOSSER#g" \
      "$1" > "$2.new"
  mv "$2.new" "$2"
}
# The files of the other tosser go, so that no stale one is left.
rm -f "$here"/node/*.prefs "$here"/node/*.cfg "$here"/node/*.conf "$here"/node/mail-cycle.sh \
      "$here"/point/*.prefs "$here"/point/*.cfg "$here"/point/*.conf "$here"/point/*.sh
for skeleton in "$here"/skel/node "$here"/skel/point "$here/skel/$TOSSER/node" "$here/skel/$TOSSER/point"; do
  side=$(basename "$skeleton")
  (cd "$skeleton" && find . -type f) | while IFS= read -r f; do
    case $f in ./points.pnt) continue ;; esac
    fill "$skeleton/$f" "$here/$side/${f#./}"
  done
done
segment=$here/node/points.pnt
if [ -f "$segment" ] && ! tr -d '\r' < "$segment" | grep -qx "Boss,$NODE"; then
  mv "$segment" "$segment.old"
  echo "$me: node/points.pnt was another node's segment; kept as node/points.pnt.old" >&2
fi
[ -f "$segment" ] || fill "$here/skel/node/points.pnt" "$segment"
# What the files were made from, for cycle.sh to see that they are current.
cp "$settings" "$here/node/box.conf.made"
echo "$me: the box of node $NODE, point $NODE.$POINT, port $PORT, $TOSSER ($mailtype netmail) in $BOX" >&2
