#!/usr/bin/env bash
# The port menu's device entry as a user meets it: the real appmgr window
# under Xvfb, driven with xdotool keys. Comm Setup > Comm Port > Device...
# takes devicesim's pseudo-terminal; "Import from NM" connects through it
# (Abort then says the connection was ended); after a restart the entry
# still names it and connects again, and PortDevice= holds it. COM5 chosen
# instead is stored as PORT=5 without a device and opens /dev/ttyS4, which
# does not exist here: the connect says the port cannot be opened. Each
# message box's text comes from the program's KIT_PROMPT_LOG lines.
#   appmgr/tests/comm_device_x11.sh BINDIR [SHOTDIR]
# Exit 77 when a tool it needs is missing.
set -uo pipefail
BIN=$(cd "${1:?usage: comm_device_x11.sh BINDIR [SHOTDIR]}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../scripts/testing/x11.sh"
x11_init comm_device_x11 comm-device "${2:-}"
x11_need Xvfb xdotool xwininfo import
x11_need_built "$BIN" appmgr devicesim
cd "$WORK"
x11_server 1280x1024x24
root=$(printf '%d' "$(xwininfo -root | awk '/Window id:/ {print $4}')")

"$BIN/devicesim" >slave 2>sim.log &
x11_track $!
x11_wait_file slave 60 || fail "devicesim did not start: $(cat sim.log)"
device=$(head -n 1 slave)

# The settings start with the speed only: the device comes from the menu.
mkdir -p user/config/TAVRO user/run && chmod 700 user/run
printf '[ADDINEXPLORE]\nSPEED=11\n' >user/config/TAVRO/Pendrel.conf
TITLE="DU Vuvezoviroru Devuduv"

start() {
  env -u KIT_NONINTERACTIVE KIT_PROMPT_LOG=1 HOME="$WORK/user" XDG_CONFIG_HOME="$WORK/user/config" \
    XDG_RUNTIME_DIR="$WORK/user/run" QT_QPA_PLATFORM=xcb LSAN_OPTIONS="$X11_LSAN" \
    "$BIN/appmgr" >>app.log 2>&1 &
  app=$!
  x11_track "$app"
  main=$(window "$TITLE" 120) || fail "no main window"
}
quit() {
  step "quit"
  keys "$main" alt+f x
  ended "$app" 30 || fail "appmgr did not close"
  [ "$ended_status" -eq 0 ] || fail "appmgr ended with status $ended_status"
  app=
}
# The next message box: its text from the log (written before the box
# shows), a picture, then Return; the box gone.
boxes=0
box() { # shot name
  local b
  b=$(window "(Error|Warning|Information)" 120) || fail "no message box"
  shot "comm-device-$1"
  boxes=$((boxes + 1))
  boxtext=$(grep '^box: ' app.log | sed -n "${boxes}p" | cut -c6-)
  keys "$b" Return
  gone "$b" 30 || fail "the message box stayed open"
}
# The visible top-level windows other than the main window (menus, dialogs).
others() {
  xdotool search --maxdepth 1 --onlyvisible --name "" 2>/dev/null | grep -vx -e "$main" -e "$root" | sort
}
# The Comm Port submenu open, pictured, closed again.
port_menu_shot() {
  local before menus=
  before=$(others)
  keys "$main" alt+c p
  # The menu bar's menu and the submenu: two new windows, within 30 s.
  for _ in $(seq 300); do
    menus=$(comm -13 <(echo "$before") <(others))
    [ "$(echo "$menus" | grep -c .)" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(echo "$menus" | grep -c .)" -ge 2 ] || fail "the Comm Port menu did not open"
  shot "comm-device-$1"
  xdotool key Escape Escape
  for m in $menus; do gone "$m" 30 || fail "the Comm Port menu stayed open"; done
}
# The top of the main window (its menu and tool bars) as a picture's bytes:
# the tool bar's Import/Update button and Delete change with the connection.
bars() {
  import -window "$main" -crop 10000x80+0+0 -depth 8 rgb:- 2>/dev/null | sha1sum
}
# Import from NM, then Abort once connected: the warning that the
# connection was ended shows it was made. Connected: the progress dialog
# gone and the tool bars changed from their look before and holding still
# (the same in two looks), within two minutes.
connect_and_abort() {
  step "connect and abort ($1)"
  local idle now last= connected=
  idle=$(bars)
  keys "$main" alt+e i
  for _ in $(seq 400); do
    sleep 0.3
    [ -n "$(xdotool search --onlyvisible --name '^Progress$' 2>/dev/null)" ] && { last=; continue; }
    now=$(bars)
    [ "$now" != "$idle" ] && [ "$now" = "$last" ] && { connected=1; break; }
    last=$now
  done
  [ -n "$connected" ] || fail "not connected through $device"
  keys "$main" alt+e a
  box "$1"
  case $boxtext in
    *"Communication with the NM was terminated."*) ;;
    *) fail "not connected through $device: $boxtext" ;;
  esac
}

step "first start: the device entry"
start
keys "$main" alt+c p d
d=$(window "Comm Device" 30) || fail "no device question"
keys "$d" ctrl+a
xdotool type --delay 20 "$device"
xdotool key Return
gone "$d" 30 || fail "the device question stayed open"
port_menu_shot chosen
connect_and_abort connected
quit
grep -qxF "PortDevice=$device" user/config/TAVRO/Pendrel.conf ||
  fail "PortDevice not stored: $(cat user/config/TAVRO/Pendrel.conf)"

# After a restart: the same device, connected again.
step "second start"
start
port_menu_shot restarted
connect_and_abort reconnected

# COM5: the fifth item of Comm Port, /dev/ttyS4.
if [ -e /dev/ttyS4 ]; then
  echo "comm_device_x11: /dev/ttyS4 exists here: the COM5 run is skipped"
else
  step "COM5"
  keys "$main" alt+c p Down Down Down Down Return
  # The menus closed: no window but the main one, within 30 s.
  for _ in $(seq 300); do [ -z "$(others)" ] && break; sleep 0.1; done
  [ -z "$(others)" ] || fail "the Comm Port menu stayed open"
  port_menu_shot com5
  keys "$main" alt+e i
  box com5
  [ "$boxtext" = "Error: The COM port cannot be opened!" ] || fail "COM5: $boxtext"
fi
quit
if [ ! -e /dev/ttyS4 ]; then
  grep -qx "PORT=5" user/config/TAVRO/Pendrel.conf && grep -qx "PortDevice=" user/config/TAVRO/Pendrel.conf ||
    fail "COM5 not stored: $(cat user/config/TAVRO/Pendrel.conf)"
fi
echo "comm_device_x11: the device entry connected to $device, before and after a restart"
