#!/usr/bin/env bash
# Draws the program's icon (a red tile: a play triangle over an arrow into a tray) at 256 px and makes
# the multi-size Windows icon from it. Run by hand after changing the drawing; both results are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
convert -size 256x256 xc:none \
  -fill '#c62d26' -draw 'roundrectangle 8,8 247,247 48,48' \
  -fill white -draw 'polygon 98,40 98,124 166,82' \
  -draw 'rectangle 116,132 139,171' -draw 'polygon 80,166 176,166 128,210' \
  -fill '#ffd23f' -draw 'roundrectangle 52,204 203,219 8,8' \
  -strip vostrel-tube.png
convert vostrel-tube.png -define icon:auto-resize=256,64,48,32,24,16 vostrel-tube.ico
