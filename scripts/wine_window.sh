#!/usr/bin/env bash
# Starts a Windows build of the program under wine and Xvfb, with nothing but its own folder (WINEPATH empty),
# and checks that its window appears with its title at 600x500; the picture of it goes to PICTURE when given.
# WINEPREFIX and the rest of wine's setting come from the caller (dev.sh).
# Usage: wine_window.sh PROGRAM.exe [PICTURE.png]
set -euo pipefail
program=$1 picture=${2:-}
display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true; wait 2>/dev/null || true' EXIT
sleep 1
DISPLAY=":$display" WINEPATH="" wine "$program" >/dev/null 2>&1 &
app_pid=$!
waited=0
until info=$(DISPLAY=":$display" xwininfo -name "Vostrel-Tube Downloader" 2>/dev/null); do
  waited=$((waited + 1))
  if [ $waited -gt 120 ] || ! kill -0 $app_pid 2>/dev/null; then
    echo "A janela \"Vostrel-Tube Downloader\" não apareceu sob o wine ($program)" >&2
    exit 1
  fi
  sleep 0.5
done
sleep 2  # let it finish painting
x=$(awk '/Absolute upper-left X/ { print $NF }' <<<"$info")
y=$(awk '/Absolute upper-left Y/ { print $NF }' <<<"$info")
width=$(awk '/Width:/ { print $NF }' <<<"$info")
height=$(awk '/Height:/ { print $NF }' <<<"$info")
if [ -n "$picture" ]; then
  DISPLAY=":$display" xwd -root -silent | convert xwd:- -crop "${width}x${height}+$x+$y" +repage "$picture"
fi
echo "Janela sob o wine: \"Vostrel-Tube Downloader\" ${width}x$height${picture:+ ($picture)}"
[ "${width}x$height" = 600x500 ]
