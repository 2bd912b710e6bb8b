#!/usr/bin/env bash
# The properties dialog of an add-in as a user meets it: the real appmgr
# window under Xvfb against devicesim, an add-in that already has a program
# name given on the command line. The name stands in a greyed field that
# reads as a fixed value: black text on the button face (the dialog's own
# background); the comment, which may be edited, in an edit field of its
# own colour. The fields are found as the dialog's windows (every widget a
# native X window), the colours read from a screenshot of the dialog.
#   appmgr/tests/properties_x11.sh BINDIR [SHOTDIR]
# Exit 77 when a tool it needs is missing.
set -uo pipefail
BIN=$(cd "${1:?usage: properties_x11.sh BINDIR [SHOTDIR]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../scripts/testing/x11.sh"
x11_init properties_x11 properties "${2:-}"
x11_need Xvfb xdotool xwininfo import convert python3
x11_need_built "$BIN" appmgr devicesim
cd "$WORK"
x11_server 1280x1024x24

# An add-in of one bank whose header names the program.
python3 - <<'PY' || fail "no add-in file"
import binascii, random, struct
size = 0x9000
body = bytearray(random.Random(7).getrandbits(8) for _ in range(size))
h = bytearray(256)
h[2:8] = b"TAVRO\x03"
h[16], h[17], h[18], h[19] = 1, 1, 1, 5
h[20:27] = b"PLANNER"
struct.pack_into("<I", h, 36, size)
h[40:72] = b"25121014450002102512101445000100"
struct.pack_into("<ii", h, 72, -1, -1)
h[80:94] = b"made for a run"
body[0:256] = h
struct.pack_into("<H", body, 254, binascii.crc_hqx(bytes(body[256:]), 0xFFFF))
open("planner.adi", "wb").write(body)
PY

"$BIN/devicesim" >slave 2>sim.log &
x11_track $!
x11_wait_file slave 60 || fail "devicesim did not start: $(cat sim.log)"
mkdir -p user/config/TAVRO user/run && chmod 700 user/run
printf '[ADDINEXPLORE]\nPortDevice=%s\nSPEED=11\nHexaFolder=%s\n' "$(head -n 1 slave)" "$WORK" \
  >user/config/TAVRO/Pendrel.conf
step "appmgr planner.adi"
env -u KIT_NONINTERACTIVE HOME="$WORK/user" XDG_CONFIG_HOME="$WORK/user/config" \
  XDG_RUNTIME_DIR="$WORK/user/run" QT_QPA_PLATFORM=xcb QT_USE_NATIVE_WINDOWS=1 \
  LSAN_OPTIONS="$X11_LSAN" "$BIN/appmgr" "$WORK/planner.adi" >>app.log 2>&1 &
app=$!
x11_track "$app"
dialog=$(window 'NM Applications Program Properties Setting.*') || {
  kill -0 "$app" 2>/dev/null && fail "no properties dialog"
  fail "appmgr ended before its properties dialog"
}

# The dialog's windows from the top: the icon, "Program Name", the name,
# "Comment", the comment, ... Drawn once the name's field shows its text:
# the picture is taken when two in a row are alike.
fields() {
  xwininfo -tree -id "$dialog" | awk '/^     0x/ {
      split($NF, at, "+"); split($(NF - 1), size, "[x+]");
      print size[3] + 0, size[4] + 0, size[1], size[2] }' | sort -n -k2 -k1
}
last= picture=
for _ in $(seq 300); do
  import -window "$dialog" dialog.png 2>/dev/null
  now=$(sha1sum <dialog.png)
  [ -n "$last" ] && [ "$now" = "$last" ] && [ "$(fields | wc -l)" -ge 5 ] && { picture=1; break; }
  last=$now
  sleep 0.1
done
[ -n "$picture" ] || fail "the dialog never settled"
cp dialog.png "$SHOTS/properties-dialog.png"
mapfile -t rows < <(fields)
step "fields: ${rows[*]}"

# The darkest grey and the commonest colour inside a field (its frame left out).
inside() { # x y width height
  convert dialog.png -crop "$(($3 - 8))x$(($4 - 8))+$(($1 + 4))+$(($2 + 4))" +repage "$WORK/field.png"
}
darkest() { convert "$WORK/field.png" -colorspace Gray -format '%[fx:int(255*minima+0.5)]' info:; }
commonest() {
  convert "$WORK/field.png" -format %c histogram:info:- | sort -rn | head -n 1 |
    grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1 | tr a-f A-F
}
face=$(convert dialog.png -crop 1x1+2+2 +repage -format '#%[hex:p{0,0}]' info: | cut -c1-7 | tr a-f A-F)

read -r nx ny nw nh <<<"${rows[2]}"
inside "$nx" "$ny" "$nw" "$nh"
cp "$WORK/field.png" "$SHOTS/properties-name.png"
name_dark=$(darkest) name_back=$(commonest)
read -r cx cy cw ch <<<"${rows[4]}"
inside "$cx" "$cy" "$cw" "$ch"
comment_dark=$(darkest) comment_back=$(commonest)
step "button face $face; name: back $name_back, darkest $name_dark; comment: back $comment_back, darkest $comment_dark"

failures=0
check() { # condition text
  if ! eval "$1"; then
    echo "properties_x11: $2" >&2
    failures=$((failures + 1))
  fi
}
check '[ "$name_dark" -le 48 ]' "the program name is not black: its darkest grey is $name_dark"
check '[ "$name_back" = "$face" ]' "the program name's field is $name_back, not the button face $face"
check '[ "$comment_dark" -le 48 ]' "the comment is not black: its darkest grey is $comment_dark"
check '[ "$comment_back" != "$face" ]' "the comment's field has the button face: it looks fixed"

keys "$dialog" --clearmodifiers Escape
[ "$failures" -eq 0 ] || exit 1
echo "properties_x11: the fixed name in black on the button face"
