#!/usr/bin/env bash
# The whole program as a user meets it: the real appmgr window under Xvfb
# against devicesim paced at 115200 on a pseudo-terminal, driven from outside
# with xdotool (keys and clicks into the real window), each message box's text
# taken from the program's KIT_PROMPT_LOG lines, a screen shot of every step. Runs:
#   install   a 2-bank add-in from the command line, beside an add-in already there
#   upload    a data file from the command line
#   osupdate  "&OS Update" through the menu and the open dialog
#   cable     the device hung up mid-install
#   cancel-install, cancel-upload   Cancel clicked in the progress dialog
#   drop      an add-in dragged from another program's window onto the program list
#             (the drag source is appmgr_shots --drag-source, beside BINDIR in tests/)
# Each checks the message shown, the add-in and data files unchanged, and the
# device's dump (what it holds afterwards, the wire rules kept).
#   appmgr/tests/window_run.sh BINDIR SHOTDIR [RUN...]
# Exit 77 when a tool it needs is missing (Xvfb, xdotool, import, python3).
set -uo pipefail
BIN=$(cd "${1:?usage: window_run.sh BINDIR SHOTDIR [RUN...]}" && pwd)
SHOTS=$(mkdir -p "${2:?usage: window_run.sh BINDIR SHOTDIR [RUN...]}" && cd "$2" && pwd)
shift 2
RUNS=("$@")
[ ${#RUNS[@]} -gt 0 ] || RUNS=(install upload osupdate cable cable-kill cancel-install cancel-upload drop)
HERE=$(cd "$(dirname "$0")" && pwd)

for tool in xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "window_run: $tool is missing: skipped"; exit 77; }
done
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "window_run: xvfb-run is missing: skipped"; exit 77; }
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$BIN" "$SHOTS" "${RUNS[@]}"
fi

# The X11 scripts' helpers; this script keeps its own fail (it counts and
# goes on), shot and window, defined below over them.
source "$HERE/../../scripts/testing/x11.sh"
TITLE="DU Vuvezoviroru Devuduv"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/windowrun.XXXXXX")
sim= app=
failures=0
cleanup() {
  [ -n "$app" ] && x11_stop "$app"
  [ -n "$sim" ] && x11_stop "$sim"
  rm -rf "$WORK"
}
trap cleanup EXIT
log() { printf '%s\n' "$*"; }
fail() {
  printf 'window_run: %s: %s\n' "$run" "$*" >&2
  failures=$((failures + 1))
}
shot() { import -window root "$SHOTS/$run-$1.png" && log "  shot $run-$1.png"; }

# ---- the files ------------------------------------------------------------
cd "$WORK"
python3 - <<'PY'
import binascii, random, struct
def addin(path, size, name, seed, main=5, sub=1):
    body = bytearray(random.Random(seed).getrandbits(8) for _ in range(size))
    for at in range(0x400, size - 0x300, 0x1700):
        body[at:at + 0x300] = b"\xff" * 0x300   # blank stretches, as linked images have
    h = bytearray(256)
    h[2:8] = b"TAVRO\x03"
    h[16], h[17], h[18], h[19] = 1, 1, sub, main
    h[20:20 + len(name)] = name.encode()
    struct.pack_into("<I", h, 36, size)
    h[40:72] = b"25121014450002102512101445000100"
    struct.pack_into("<ii", h, 72, -1, -1)
    h[80:94] = b"made for a run"
    body[0:256] = h
    # The body's CRC in the header, as an installed add-in carries it.
    struct.pack_into("<H", body, 254, binascii.crc_hqx(bytes(body[256:]), 0xFFFF))
    open(path, "wb").write(body)
addin("old.adi", 0x9000, "OLDPROG", 1, main=6)
addin("planner.adi", 100000, "PLANNER", 2)
addin("big.adi", 240000, "BIGPROG", 3)
# The OS image: data in sectors 1 to 16, the identification pattern in place.
img = bytearray(b"\xff" * 0x200000)
def start(s): return 0x4000 if s == 1 else (s - 1) * 0x10000
for s in range(1, 17):
    for i in range(0x200):
        img[start(s) + i] = (i * 7 + s) & 0xFF
img[0xFFF0:0x10000] = bytes(range(0, 256, 17))
open("boot.bin", "wb").write(img[:0x4000])
lines, base = [], -1
def rec(kind, addr, data):
    b = bytes([len(data), addr >> 8, addr & 0xFF, kind]) + data
    return ":" + b.hex().upper() + "%02X" % (-sum(b) & 0xFF)
for at in range(0, len(img), 16):
    chunk = bytes(img[at:at + 16])
    if chunk == b"\xff" * 16: continue
    if at >> 16 != base:
        base = at >> 16
        lines.append(rec(4, 0, bytes([base >> 8, base & 0xFF])))
    lines.append(rec(0, at & 0xFFFF, chunk))
lines.append(":00000001FF")
open("SYSTEM.HEX", "w", newline="").write("\r\n".join(lines) + "\r\n")
PY
python3 "$HERE/adt.py" write memo.adt MEMO 0:2500:1 1:100:2 || exit 1
python3 "$HERE/adt.py" write ledger.adt LEDGER 0:65535:3 0:65535:4 0:40000:5 || exit 1
sha1sum old.adi planner.adi big.adi memo.adt ledger.adt SYSTEM.HEX >files.sha1

# ---- the device and the program -------------------------------------------
mkdir -p user/config/TAVRO user/run && chmod 700 user/run
start_device() { # devicesim options...
  rm -f slave dev.ini sim.log
  "$BIN/devicesim" --pace --dump dev.ini "$@" >slave 2>sim.log &
  sim=$!
  for _ in $(seq 100); do [ -s slave ] && break; sleep 0.05; done
  [ -s slave ] || { cat sim.log >&2; return 1; }
  printf '[ADDINEXPLORE]\nPortDevice=%s\nSPEED=11\nHexaFolder=%s\n' "$(head -n 1 slave)" "$WORK" \
    >user/config/TAVRO/Pendrel.conf
}
stop_device() {
  [ -n "$sim" ] || return 0
  x11_stop "$sim"
  sim=
}
start_program() { # appmgr arguments...
  KIT_PROMPT_LOG=1 HOME="$WORK/user" XDG_CONFIG_HOME="$WORK/user/config" XDG_RUNTIME_DIR="$WORK/user/run" \
    "$BIN/appmgr" "$@" >app.log 2>&1 &
  app=$!
  seen_boxes=0
  main=
  for _ in $(seq 100); do
    main=$(xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1)
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || { fail "no main window"; return 1; }
  xdotool windowmove "$main" 0 0
}
# The first visible window titled $1 other than the main window, within $2 s.
wait_window() {
  local name=$1 limit=$(($2 * 10 + 1)) w
  for _ in $(seq "$limit"); do
    for w in $(xdotool search --onlyvisible --name "$name" 2>/dev/null); do
      [ "$w" != "$main" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
# A message box: a shot, its text from the log, then Return. $1: shot name.
seen_boxes=0
answer_box() {
  local box
  box=$(wait_window "^(Error|Warning|Information|Confirm)$" "${2:-120}") || return 1
  xdotool windowfocus --sync "$box" 2>/dev/null
  sleep 0.3
  shot "$1"
  seen_boxes=$((seen_boxes + 1))
  boxtext=$(grep '^box: ' app.log | sed -n "${seen_boxes}p" | cut -c6-)
  log "  box: $boxtext"
  xdotool key --clearmodifiers Return
  sleep 0.3
}
# The centre of the progress dialog's Cancel button, clicked for real.
click_cancel() {
  local w geo x y wd ht
  w=$(wait_window "^Progress\$" 30) || { fail "no progress dialog"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$w")"
  # The button sits centred at the bottom of the dialog's layout.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 22)) click 1
}
files_unchanged() {
  sha1sum --quiet -c files.sha1 || fail "a user file changed"
}
program_ended() { # seconds
  for _ in $(seq $(($1 * 10))); do
    kill -0 "$app" 2>/dev/null || { wait "$app"; app=; return 0; }
    sleep 0.1
  done
  return 1
}
close_program() {
  [ -n "$app" ] || return 0
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --clearmodifiers alt+f x
  program_ended 10 || { fail "the program did not close"; x11_stop "$app"; app=; }
}
# The dump: what the device holds, and its wire checker's verdict.
dump_check() { # python expressions over `banks` (name -> crc) and `data` (name -> record count)
  python3 - dev.ini "$@" <<'PY' || fail "device state: see above"
import configparser, sys
d = configparser.ConfigParser(interpolation=None)
d.read(sys.argv[1])
banks = {d[s]["name"]: d[s]["crc"].upper() for s in d.sections() if s.startswith("bank ")}
data = {d[s]["name"]: int(d[s]["records"]) for s in d.sections() if s.startswith("datafile ")}
bad = list(d["violations"].values()) if d.has_section("violations") else []
ok = True
for e in sys.argv[2:]:
    if not eval(e):
        print("device state: not so: %s (banks %s, data %s)" % (e, banks, sorted(data)))
        ok = False
if bad:
    print("device: broken wire rules:", bad)
    ok = False
sys.exit(0 if ok else 1)
PY
}
crc_of() { python3 -c "import binascii,sys; print('%04X' % binascii.crc_hqx(open(sys.argv[1],'rb').read()[256:], 0xFFFF))" "$1"; }
# Every box that comes, until none has for 3 s (50 at most); their texts in
# `boxes`.
answer_boxes() { # shot prefix, first wait (s)
  boxes= n=0
  local first=${2:-120} deadline=50
  while [ "$deadline" -gt 0 ] && answer_box "$1-$n" "$first"; do
    deadline=$((deadline - 1))
    boxes="$boxes[$boxtext]"
    n=$((n + 1))
    first=3
  done
  [ "$n" -gt 0 ] || fail "no message box"
}
expect_boxes() { # the texts, each to be among the boxes answered
  local t
  for t in "$@"; do
    case "$boxes" in *"$t"*) ;; *) fail "no box \"$t\" among $boxes" ;; esac
  done
}
set_properties() { # shot name: the properties dialog of a new add-in, SET
  local w
  w=$(wait_window "^NM Applications Program Properties Setting" 60) || {
    fail "no properties dialog"
    return 1
  }
  sleep 0.3
  shot "$1"
  xdotool windowfocus --sync "$w" 2>/dev/null
  xdotool key --clearmodifiers Return
}
mid_transfer() { # seconds into the progress dialog, shot name
  wait_window "^Progress\$" 30 >/dev/null || { fail "no progress dialog"; return 1; }
  sleep "$1"
  shot "$2"
}

OLDCRC=$(crc_of old.adi)

# As a user: "&Import from NM", then "&Add file" with the file typed into the
# open dialog (and SET in the properties of an add-in). $1 file, $2 shot prefix.
connect_and_add() {
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --clearmodifiers alt+e
  sleep 0.3
  xdotool key --clearmodifiers i
  sleep 0.5
  shot "$2-connecting"
  # Connected when the tool bar's Delete comes on: seen here as the
  # progress dialog gone.
  for _ in $(seq 100); do
    wait_window "^Progress\$" 0 >/dev/null || break
    sleep 0.1
  done
  sleep 0.5
  shot "$2-connected"
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --clearmodifiers alt+f
  sleep 0.3
  xdotool key --clearmodifiers a
  local d
  d=$(wait_window "^Open\$" 10) || { fail "no open dialog"; return 1; }
  sleep 0.3
  xdotool windowfocus --sync "$d" 2>/dev/null
  xdotool type --delay 5 "$WORK/$1"
  xdotool key --clearmodifiers Return
  case "$1" in *.adi) set_properties "$2-properties" || return 1 ;; esac
  sleep 0.5
  shot "$2-added"
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --clearmodifiers alt+e
  sleep 0.3
  xdotool key --clearmodifiers u
}

run_install() {
  start_device --addin 0:old.adi || return
  start_program planner.adi || return
  set_properties 1-properties
  mid_transfer 2 2-progress
  sleep 0.1
  shot 3-progress
  answer_boxes 4-box
  expect_boxes "NM update complete!"
  program_ended 20 || fail "the program stayed open after its command-line install"
  stop_device
  files_unchanged
  dump_check "banks.get('OLDPROG') == '$OLDCRC'" "banks.get('PLANNER') == '$(crc_of planner.adi)'"
}

run_upload() {
  start_device --addin 0:old.adi || return
  start_program memo.adt || return
  mid_transfer 0.5 1-progress
  answer_boxes 2-box
  expect_boxes "NM update complete!"
  program_ended 20 || fail "the program stayed open after its command-line upload"
  stop_device
  files_unchanged
  dump_check "data.get('MEMO') == 2" "banks.get('OLDPROG') == '$OLDCRC'"
}

run_osupdate() {
  start_device --os --os-flash boot.bin --os-dump os.bin || return
  start_program || return
  sleep 0.5
  shot 1-main
  xdotool windowfocus --sync "$main" 2>/dev/null
  xdotool key --clearmodifiers alt+e
  sleep 0.5
  shot 2-execute-menu
  xdotool key --clearmodifiers o
  local d
  d=$(wait_window "^Open\$" 10) || { fail "no open dialog"; return; }
  sleep 0.5
  shot 3-open-dialog
  xdotool windowfocus --sync "$d" 2>/dev/null
  xdotool type --delay 5 "$WORK/SYSTEM.HEX"
  xdotool key --clearmodifiers Return
  # The file is loaded first, then the update runs.
  answer_box 4-loaded 30 || { fail "no box after loading"; return; }
  [ "$boxtext" = "Information: File load complete!" ] || fail "loading ended with \"$boxtext\""
  mid_transfer 2 5-progress
  answer_boxes 6-box 300
  expect_boxes "System update complete!"
  shot 7-after
  close_program
  stop_device
  files_unchanged
  python3 - os.bin SYSTEM.HEX <<'PY' || fail "the device's system flash differs from the update file"
import sys
flash = open(sys.argv[1], "rb").read()
img, base = bytearray(b"\xff" * 0x200000), 0
for line in open(sys.argv[2]):
    b = bytes.fromhex(line.strip()[1:])
    if b[3] == 4: base = (b[4] << 8 | b[5]) << 16
    if b[3] == 0:
        at = base + (b[1] << 8 | b[2])
        img[at:at + b[0]] = b[4:4 + b[0]]
# Sectors 1 to 16 as sent; the pattern at 0xFFF0 is the device's own.
bad = [hex(i) for i in range(0x4000, 0x100000, 0x1000) if flash[i:i + 0x1000] != img[i:i + 0x1000]]
print("system flash: %d of 252 blocks differ %s" % (len(bad), bad[:4]))
sys.exit(1 if bad else 0)
PY
}

# After a pulled cable or a Cancel the program stays: the window in normal
# mode with its lists cleared, and it closes as usual.
still_usable() { # shot name
  sleep 0.5
  shot "$1"
  kill -0 "$app" 2>/dev/null || { fail "the program ended"; return 1; }
  close_program
}

run_cable() {
  # The device hangs up its end of the line at the 60th packet of the session.
  start_device --addin 0:old.adi --hang-up-at-packet 60 || return
  start_program || return
  connect_and_add big.adi 1
  mid_transfer 1 2-progress
  answer_boxes 3-box
  expect_boxes "The connection with the NM was terminated."
  still_usable 4-after
  stop_device
  files_unchanged
  dump_check "banks.get('OLDPROG') == '$OLDCRC'"
}

run_cable-kill() {
  # The line gone at once: devicesim killed mid-install.
  start_device --addin 0:old.adi || return
  start_program || return
  connect_and_add big.adi 1
  mid_transfer 3 2-progress
  kill -KILL "$sim"
  wait "$sim" 2>/dev/null
  sim=
  answer_boxes 3-box
  expect_boxes "The connection with the NM was terminated."
  still_usable 4-after
  files_unchanged
}

run_cancel-install() {
  start_device --addin 0:old.adi || return
  start_program || return
  connect_and_add big.adi 1
  mid_transfer 4 2-progress
  click_cancel
  answer_boxes 3-box 30
  expect_boxes "The connection with the NM was terminated."
  still_usable 4-after
  stop_device
  files_unchanged
  dump_check "banks.get('OLDPROG') == '$OLDCRC'"
}

run_cancel-upload() {
  start_device --addin 0:old.adi --datafile 3:memo.adt || return
  start_program || return
  connect_and_add ledger.adt 1
  mid_transfer 4 2-progress
  click_cancel
  answer_boxes 3-box 30
  expect_boxes "The connection with the NM was terminated."
  still_usable 4-after
  stop_device
  files_unchanged
  dump_check "data.get('MEMO') == 2" "banks.get('OLDPROG') == '$OLDCRC'"
}

run_drop() {
  local source=$BIN/../tests/appmgr_shots
  [ -x "$source" ] || { log "  no $source: skipped"; return; }
  start_device --addin 0:old.adi || return
  start_program || return
  "$source" --drag-source 800 100 "$WORK/planner.adi" >drag.log 2>&1 &
  local drag=$!
  wait_window "^drag source\$" 10 >/dev/null || { fail "no drag source"; return; }
  sleep 0.5
  shot 1-before
  # Pressed on the source, moved in steps over to the program list, let go.
  xdotool mousemove 900 140 mousedown 1
  local x y
  for step in $(seq 1 12); do
    x=$((900 - step * 60)) y=$((140 + step * 12))
    xdotool mousemove "$x" "$y"
    sleep 0.1
  done
  sleep 0.3
  shot 2-over-the-list
  xdotool mouseup 1
  for _ in $(seq 50); do grep -q "drag ended" drag.log && break; sleep 0.1; done
  log "  $(grep "drag ended" drag.log)"
  grep -q copied drag.log || fail "the drop was not taken"
  # The drop connects, asks for the properties and applies.
  set_properties 3-properties
  answer_boxes 4-box
  expect_boxes "NM update complete!"
  sleep 0.5
  shot 5-after
  close_program
  ended "$drag" 10 || { fail "the drag source did not end"; x11_stop "$drag"; }
  stop_device
  files_unchanged
  dump_check "banks.get('OLDPROG') == '$OLDCRC'" "banks.get('PLANNER') == '$(crc_of planner.adi)'"
}

for run in "${RUNS[@]}"; do
  log "== $run"
  before=$failures
  t0=$(date +%s)
  "run_$run"
  [ -n "$app" ] && { x11_stop "$app"; app=; }
  stop_device
  [ -s sim.log ] && sed 's/^/  /' sim.log
  [ "$failures" -eq "$before" ] && log "  $run: passed in $(($(date +%s) - t0)) s" ||
    log "  $run: FAILED (app.log: $(tr '\n' ' ' <app.log | cut -c1-300))"
done
[ "$failures" -eq 0 ]
