#!/usr/bin/env bash
# One row, for information: the packaged ffmpeg.exe under wine against the host's ffmpeg on the same MP3
# conversion (a 5-minute AAC track made here to MP3 192 kbps, as the built-in client asks for it), median of 3.
# Needs the Windows package (./scripts/dev.sh windows); prints nothing but a note without it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packaged="$here/build-windows/vostrel-tube/ffmpeg.exe"
if [ ! -f "$packaged" ] || ! command -v wine >/dev/null; then
  echo "ffmpeg.exe sob o wine: sem o pacote do Windows (./scripts/dev.sh windows o faz)"
  exit 0
fi
export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/wine" WINEDEBUG=-all WINEPATH=""
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=300 -ac 2 -c:a aac -b:a 128k "$work/a.m4a"
wine "$packaged" -version >/dev/null 2>&1  # wine's start-up once, outside the timing
median_ms() {
  local runs=() start
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" -v error -y -i "$work/a.m4a" -vn -codec:a libmp3lame -b:a 192k -f mp3 "$work/out.mp3" >/dev/null 2>&1
    runs+=($((($(date +%s%N) - start) / 1000000)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p
}
host=$(median_ms ffmpeg)
windows=$(median_ms wine "$packaged")
echo "| MP3 192 kbps from 5 min of AAC, packaged ffmpeg.exe under wine | $windows ms | host ffmpeg: $host ms | $(awk -v a="$windows" -v b="$host" 'BEGIN { printf "%.2f", a / b }') |"
