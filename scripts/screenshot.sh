#!/usr/bin/env bash
# Takes docs/window.png from the real program in a virtual X display (Xvfb).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/dev.sh" build
need=()
for tool in Xvfb:xvfb xwd:x11-apps convert:imagemagick xdotool:xdotool; do
  command -v "${tool%%:*}" >/dev/null && [ "$(readlink -f "$(command -v "${tool%%:*}")")" != /usr/local/bin/convert ] || need+=("${tool##*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

display=:97
Xvfb "$display" -screen 0 800x600x24 >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$app_pid" "$xvfb_pid" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display "$here/build/src/app/vostrel-tube" >/dev/null 2>&1 &
app_pid=$!
sleep 2
# An example link in the form, as a user would have it.
DISPLAY=$display xdotool mousemove 300 95 click 1 type --delay 2 "https://www.youtube.com/watch?v=M4gD1WSo5mA"
sleep 0.5
DISPLAY=$display xwd -root -silent | convert xwd:- -crop 600x500+0+0 +repage "$here/docs/window.png"
echo "docs/window.png"
