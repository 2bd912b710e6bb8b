# The X11 test scripts' one set of helpers (bash, sourced): a virtual X
# server of the test's own, windows waited for with a bound, keys into a
# window once it has the focus, screen shots, and the clean-up that stops
# every process the test started. Every wait here ends after the seconds it
# is given (there is no window manager to rely on, and a stuck program must
# not hold the run until its time limit).
#
#   x11_init NAME PREFIX [SHOTDIR]  messages start with NAME; WORK is a new
#                                   directory below $TMPDIR (PREFIX.XXXXXX),
#                                   SHOTS the shots' (default WORK); the
#                                   clean-up runs on exit
#   x11_need TOOL...                exit 77 (skipped) when one is missing
#   x11_need_built BIN PROGRAM...   exit 77 when one is not built in BIN
#   step TEXT / fail TEXT           a step named on stderr / the fault, the
#                                   end of $WORK/app.log, exit 1
#   x11_server GEOMETRY             Xvfb on a display it picks (-displayfd:
#                                   parallel runs never race), DISPLAY set
#   x11_track PID                   stopped by the clean-up
#   x11_stop PID                    asked to end, 10 s, then killed; reaped
#   x11_wait_file FILE SECONDS      until FILE has bytes
#   ended PID SECONDS               until PID ended; its status in
#                                   ended_status
#   window TITLE [SECONDS]          the first visible top-level window whose
#                                   title matches ^TITLE$ (a pattern), 120 s
#                                   by default; fails at once when $app has
#                                   ended
#   gone WINDOW SECONDS             until WINDOW is no longer viewable
#   keys WINDOW KEY...              the focus (20 s), then the keys
#                                   (X11_KEY_DELAY ms apart, default 80)
#   shot NAME [WINDOW]              $SHOTS/NAME.png of the screen or WINDOW
#   X11_LSAN                        LSAN_OPTIONS for a program on the
#                                   display: the system libraries' leaks
#                                   let through, no other

X11_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
X11_NAME=x11
X11_PIDS=()
X11_LSAN=${LSAN_OPTIONS:-}
X11_LSAN=${X11_LSAN:+$X11_LSAN:}suppressions=$X11_ROOT/platform/base/tests/system_leaks.supp
app=

step() { echo "$X11_NAME: $*" >&2; }
fail() {
  echo "$X11_NAME: $*" >&2
  [ -f "${WORK:-}/app.log" ] && tail -20 "$WORK/app.log" >&2
  exit 1
}
x11_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$X11_NAME: $tool is missing: skipped"; exit 77; }
  done
}
x11_need_built() { # BIN PROGRAM...
  local bin=$1 tool
  shift
  for tool in "$@"; do
    [ -x "$bin/$tool" ] || { echo "$X11_NAME: $tool is not built: skipped"; exit 77; }
  done
}
x11_track() { X11_PIDS+=("$1"); }
x11_stop() { # pid
  kill "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$1" 2>/dev/null && { step "pid $1 did not end: killed"; kill -KILL "$1"; }
  wait "$1" 2>/dev/null
}
x11_cleanup() {
  local i
  for ((i = ${#X11_PIDS[@]} - 1; i >= 0; i--)); do x11_stop "${X11_PIDS[i]}"; done
  rm -rf "$WORK"
}
x11_init() { # NAME PREFIX [SHOTDIR]
  X11_NAME=$1
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$2.XXXXXX")
  SHOTS=${3:-$WORK}
  mkdir -p "$SHOTS"
  SHOTS=$(cd "$SHOTS" && pwd)
  trap x11_cleanup EXIT
}
x11_wait_file() { # file seconds
  for _ in $(seq $(($2 * 10))); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  [ -s "$1" ]
}
x11_server() { # geometry
  # -noreset: when the last client leaves (a program between two starts)
  # the server would reset, and a client that comes meanwhile is turned away.
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset >"$WORK/xvfb.log" 2>&1 &
  x11_track $!
  exec 3>&-
  x11_wait_file "$WORK/display" 60 || fail "Xvfb did not start"
  export DISPLAY=:$(head -n 1 "$WORK/display")
}
ended() { # pid seconds
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && return 1
  ended_status=0
  wait "$1" || ended_status=$?
  return 0
}
window() { # title [seconds]
  local w
  for _ in $(seq $((${2:-120} * 10))); do
    w=$(xdotool search --maxdepth 1 --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    [ -n "$app" ] && ! kill -0 "$app" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}
gone() { # window seconds
  for _ in $(seq $(($2 * 10))); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.1
  done
  return 1
}
keys() { # window keys...
  local w=$1
  shift
  timeout 20 xdotool windowfocus --sync "$w" || step "window $w took no focus"
  timeout 60 xdotool key --delay "${X11_KEY_DELAY:-80}" "$@"
}
shot() { # name [window]
  import -window "${2:-root}" "$SHOTS/$1.png"
}
