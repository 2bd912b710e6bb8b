#!/usr/bin/env bash
# The example's corvium project as a user meets it: make-project makes it,
# the real corvium on a virtual X server of its own opens it through
# File > Open Project, Memory Import puts hello.bin at 2000:0000, Load Symbol
# File reads hello.MAP, a breakpoint goes on the line "return t.sum;" of
# hello.c from the Source window's popup, and Run stops there. Every step is
# real X input (xdotool keys and clicks). The stop box must say where it
# stopped, and the display window must show the example's text: its pixels
# are compared with the ink and background colours of lcd.cfg, row by row of
# characters. Then Close Project without saving and eXit end the program.
#   examples/tests/corvium_project_x11.sh BINDIR [SHOTDIR]
# The screen shots of the stop go into SHOTDIR (default: the work directory,
# removed at the end). Exit 77 when a tool it needs is missing.
set -uo pipefail
BIN=$(cd "${1:?usage: corvium_project_x11.sh BINDIR [SHOTDIR]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../scripts/testing/x11.sh"
x11_init corvium_project_x11 corvium-project "${2:-}"
x11_need Xvfb xdotool xwininfo xclip import python3
x11_need_built "$BIN" corvium nvc86 cpp fend gen86 tas86 bindr
X11_KEY_DELAY=60

"$HERE/../corvium/make-project" "$BIN" "$WORK/project" >"$WORK/make.log" 2>&1 ||
  { cat "$WORK/make.log" >&2; fail "make-project failed"; }
P=$WORK/project

x11_server 1920x1200x24

# The per-user settings in the work directory; what the system libraries
# keep to the end is let through (the shared suppressions), nothing else.
mkdir -p "$WORK/config" "$WORK/runtime" && chmod 700 "$WORK/runtime"
(cd "$WORK" && exec env -u KIT_NONINTERACTIVE XDG_CONFIG_HOME="$WORK/config" \
  XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=xcb QT_USE_NATIVE_WINDOWS=1 LSAN_OPTIONS="$X11_LSAN" \
  "$BIN/corvium" >"$WORK/app.log" 2>&1) &
app=$!
x11_track "$app"

# Windows are waited for two minutes (the sanitizer build on a loaded
# machine is slow); keys go in once the window holds the input focus (there
# is no window manager to give it).
# A file dialog titled $1 takes the path $2.
choose_file() {
  local d
  d=$(window "$1") || fail "no dialog \"$1\""
  timeout 20 xdotool windowfocus --sync "$d" && timeout 60 xdotool type --delay 10 "$2" &&
    xdotool key Return
}

main=$(window CORVIUM) || fail "corvium did not start"
step "File > Open Project"
keys "$main" alt+f o
choose_file "Select Loading Project File" "$P/hello.tpx"
main=$(window "CORVIUM - $P/hello.tpx") || fail "the project did not open"
lcd=$(window hello) || fail "no display window"

step "File > Memory Import"
keys "$main" alt+f i
choose_file "Open Import Memory File" "$P/hello.bin"
d=$(window "Import Offset Address") || fail "no address dialog"
keys "$d" 2 0 0 0 colon 0 0 0 0 Return
d=$(window Information) || fail "the import did not complete"
keys "$d" Return

step "Source > Load Symbol File"
keys "$main" alt+s l
choose_file "Select Loading Map filename" "$P/hello.MAP"

# The Source window shows hello.c (its first page) once the map is read.
# Its place in the main window: the project file's SOURCEPOSX/Y inside the
# workspace, found among the native windows by its size.
read -r sx sy sw sh < <(python3 - "$P/hello.tpx" <<'PY'
import sys
keys = dict(l.strip().split("=", 1) for l in open(sys.argv[1]) if "=" in l)
print(*(keys["SOURCE" + k] for k in ("POSX", "POSY", "WIDTH", "HEIGHT")))
PY
)
# xwininfo gives its place on the screen last, as +x+y.
place=
for _ in $(seq 300); do
  place=$(xwininfo -tree -id "$main" | awk -v g=" ${sw}x${sh}+${sx}+${sy} " 'index($0, g) {print $NF; exit}')
  [ -n "$place" ] && break
  sleep 0.1
done
[ -n "$place" ] || fail "no Source window at ${sw}x${sh}+${sx}+${sy}"
IFS=+ read -r _ src_x src_y <<<"$place"
src_w=$sw src_h=$sh

# What the Source window shows, from a picture of the screen: "text", the
# number of dark pixels in its text area (none before the map is read), or
# "cursor", the middle of the cursor line: the rows below its title and tabs
# that are mostly the highlight colour (a blue; drawn only while the window
# is the active one).
cat >"$WORK/source.py" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:  # P6, width, height, maximum value
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
width = int(fields[1]); pixels = data[at + 1:]
mode = sys.argv[2]
x0, y0, w, h = map(int, sys.argv[3:7])
rows, dark = [], 0
for y in range(y0 + 45, y0 + h - 20):
    blue = 0
    for x in range(x0 + 60, x0 + w - 40):
        r, g, b = pixels[3 * (y * width + x):3 * (y * width + x) + 3]
        blue += b > 150 and b > r + 60
        dark += r + g + b < 200
    if blue > 0.8 * (w - 100): rows.append(y)
if mode == "text": print(dark)
elif rows: print((rows[0] + rows[-1]) // 2)
PY
source_shows() { # text|cursor
  import -window root -depth 8 "$WORK/screen.ppm" &&
    python3 "$WORK/source.py" "$WORK/screen.ppm" "$1" "$src_x" "$src_y" "$src_w" "$src_h"
}
# The map dialog gone and hello.c's first page drawn, within two minutes.
for _ in $(seq 1200); do
  [ -z "$(xdotool search --maxdepth 1 --onlyvisible --name "^Select Loading Map filename\$" 2>/dev/null)" ] && break
  sleep 0.1
done
dark=0
for _ in $(seq 240); do
  dark=$(source_shows text)
  [ "${dark:-0}" -gt 200 ] && break
  sleep 0.5
done
[ "${dark:-0}" -gt 200 ] || { convert "$WORK/screen.ppm" "$SHOTS/corvium-no-source.png"; fail "the Source window shows no text"; }

# The line's place: the cursor goes to it with the keys (a click on the
# first line, then Down), and its highlight shows where it is drawn. The
# click makes the Source window the active one; the main window taking its
# activation back after the dialog may undo that, so it is clicked until
# the cursor line shows (each try waits up to 5 s for it).
line=$(grep -n 'return t.sum;' "$P/hello.c" | cut -d: -f1)
[ -n "$line" ] || fail "hello.c has no line \"return t.sum;\""
row=
for _ in $(seq 12); do
  xdotool mousemove $((src_x + src_w / 3)) $((src_y + 60)) click 1
  for _ in $(seq 10); do
    row=$(source_shows cursor)
    [ -n "$row" ] && break 2
    sleep 0.5
  done
done
[ -n "$row" ] || { convert "$WORK/screen.ppm" "$SHOTS/corvium-no-cursor.png"; fail "no cursor line in the Source window"; }
for _ in $(seq $((line - 1))); do xdotool key Down; done
# The keys are all taken once the cursor line stays where it is: the same
# row in two pictures half a second apart, within a minute.
last=$row settled=
for _ in $(seq 120); do
  sleep 0.5
  row=$(source_shows cursor)
  [ -n "$row" ] && [ "$row" = "$last" ] && { settled=1; break; }
  last=$row
done
[ -n "$settled" ] || { convert "$WORK/screen.ppm" "$SHOTS/corvium-no-cursor.png"; fail "no cursor line in the Source window after the keys"; }

step "a breakpoint on hello.c line $line"
# The popup on that line (the one new top-level window): Add Breakpoint,
# the tenth of its eleven commands, with the three separators about two
# thirds down. The popup takes no keys from a window manager's focus, so
# the item is clicked.
before=$(xdotool search --maxdepth 1 --onlyvisible --class corvium 2>/dev/null | sort)
xdotool mousemove $((src_x + src_w / 3)) "$row" click 3
popup=
for _ in $(seq 100); do
  popup=$(comm -13 <(echo "$before") <(xdotool search --maxdepth 1 --onlyvisible --class corvium 2>/dev/null | sort) | head -n 1)
  [ -n "$popup" ] && break
  sleep 0.1
done
[ -n "$popup" ] || fail "no popup menu"
# Its place and size once they hold still (the same in two looks), the
# eleven commands in it.
geometry() {
  xwininfo -id "$popup" 2>/dev/null |
    awk '/Absolute upper-left X/ {print "px=" $NF} /Absolute upper-left Y/ {print "py=" $NF} /Height:/ {print "ph=" $NF}' | tr '\n' ' '
}
was= now=
for _ in $(seq 100); do
  now=$(geometry)
  eval "$now"
  [ "$now" = "$was" ] && [ "${ph:-0}" -gt 100 ] && break
  was=$now
  sleep 0.1
done
[ "${ph:-0}" -gt 100 ] || fail "the popup menu is ${ph:-0} pixels high"
xdotool mousemove $((px + 40)) $((py + ph * 676 / 1000)) click 1
# The command has run once the popup is gone.
for _ in $(seq 100); do
  xwininfo -id "$popup" 2>/dev/null | grep -q IsViewable || break
  sleep 0.1
done
xwininfo -id "$popup" 2>/dev/null | grep -q IsViewable && fail "the popup menu stayed open"

step "Run"
keys "$main" F9
box=$(window Warning) || fail "the run did not stop"
# The stop box's text is selectable: a click into it, Ctrl+A and Ctrl+C
# put it on the clipboard (looked at for up to 30 s, the keys again every
# 3 s).
eval "$(xwininfo -id "$box" | awk '/Absolute upper-left X/ {print "bx=" $NF} /Absolute upper-left Y/ {print "by=" $NF} /Width:/ {print "bw=" $NF}')"
stop=
for try in $(seq 60); do
  if [ $((try % 6)) -eq 1 ]; then
    xdotool mousemove $((bx + bw / 2)) $((by + 20)) click 1
    keys "$box" ctrl+a ctrl+c
  fi
  stop=$(xclip -o -selection clipboard 2>/dev/null | tr '\r\n' '  ')
  case $stop in *Abort*) break ;; esac
  sleep 0.5
done
shot corvium-breakpoint
step "the stop box: $stop"
case $stop in
  *"BreakPoint(L) Abort at 2000:"*" (HELLO.C at $line Line.)"*) ;;
  *) fail "the stop box says: $stop" ;;
esac
keys "$box" Return

# The display window, character cell by cell (8 x 16 pixels, twice the
# size): ink where the example's text has a character, background
# elsewhere.
cat >"$WORK/lcd.py" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
width, height = int(fields[1]), int(fields[2]); pixels = data[at + 1:]
colours = {}
for l in open(sys.argv[2]):
    l = l.split(";")[0].replace(" ", "").strip()
    if l.startswith("PALETTE_"):
        colours[l[8]] = tuple(int(v) for v in l[10:].split(","))
ink, paper = colours["W"], colours["B"]
if (width, height) != (640, 256):
    sys.exit("display window %dx%d, not 640x256" % (width, height))
text = ["Hello from C on the Notebook Mate", "1 + 2 + ... + 10 = 55"]
wrong = []
for row in range(8):
    for col in range(40):
        cell = set()
        for y in range(row * 32, row * 32 + 32):
            for x in range(col * 16, col * 16 + 16):
                cell.add(tuple(pixels[3 * (y * width + x):3 * (y * width + x) + 3]))
        want = row < len(text) and col < len(text[row]) and text[row][col] != " "
        if not cell <= {ink, paper} or (ink in cell) != want:
            wrong.append((row, col, sorted(cell)[:3]))
if wrong:
    sys.exit("cells not as the text has them: %s" % wrong[:8])
PY
# The display window is repainted on its own clock: looked at for up to
# 30 s.
shown=
for _ in $(seq 60); do
  import -window "$lcd" -depth 8 "$WORK/lcd.ppm" 2>/dev/null &&
    python3 "$WORK/lcd.py" "$WORK/lcd.ppm" "$P/lcd.cfg" >"$WORK/lcd.log" 2>&1 && { shown=1; break; }
  sleep 0.5
done
[ -n "$shown" ] || { cat "$WORK/lcd.log" >&2; fail "the display window does not show the example's text"; }

step "Close Project, eXit"
# Close Project without saving, then eXit: the program ends by itself.
keys "$main" alt+f c
d=$(window Confirm) || fail "no save question"
keys "$d" n
main=$(window CORVIUM) || fail "the project did not close"
keys "$main" alt+f x
ended "$app" 60 || fail "corvium did not end"
app=
[ "$ended_status" -eq 0 ] || fail "corvium ended with status $ended_status"
echo "corvium_project_x11: stopped at hello.c line $line with the text on the display"
