#!/bin/sh
# Shows the display window under a virtual X server and takes a screenshot
# of it: screenshot.sh LCD_SHOW OUTPUT.png [ZOOM], LCD_SHOW being
# <build>/tests/lcd_show.
# There is no window manager, so the window sits at (0, 0) without a frame.
set -eu
show=$1
out=$2
zoom=${3:-4}
export QT_QPA_PLATFORM=xcb QT_ENABLE_HIGHDPI_SCALING=0 QT_SCALE_FACTOR=1
xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  fifo=$(mktemp -u); mkfifo "$fifo"
  "$0" "$2" >"$fifo" & pid=$!
  read line <"$fifo"
  import -window root -crop "$((40 * $2))x$((24 * $2))+0+0" +repage "$1"
  kill $pid; rm -f "$fifo"' "$show" "$out" "$zoom"
