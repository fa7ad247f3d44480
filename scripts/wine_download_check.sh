#!/usr/bin/env bash
# The packaged Windows program saves an MP3 192 and an MP4 720p through its real window under wine, with
# nothing but its package: a fresh wine prefix, WINEPATH empty, no tool of the host on any path it searches.
# It runs inside a private network and mount namespace where the site's names point at 127.0.0.1, where the
# project's test CA is the only root (wine builds its store of roots from the host's certificate bundle) and
# where the fake site (tests/support/fake_site_server) answers on port 443. The files are checked with ffprobe:
# codecs, bit rate, height, duration, tags and the MP3's cover. The title has a comma and no blank
# ("Canção,2024"): after the MP4, "Abrir pasta" must hand Explorer the whole path quoted, which a stand-in
# explorer.exe beside the program (Windows looks there first) writes down.
# Usage: wine_download_check.sh PACKAGE_FOLDER FAKE_SITE_SERVER EXPLORER_STAND_IN.exe
#        (as root; it makes the namespace itself)
set -Eeuo pipefail
package=$(realpath "$1") server=$(realpath "$2") explorer=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${VOSTREL_DOWNLOAD_NAMESPACE:-}" != 1 ]; then
  exec unshare --net --mount --propagation private env VOSTREL_DOWNLOAD_NAMESPACE=1 "$0" "$package" "$server" "$explorer"
fi

media_host=rr1---sn-vostrel.googlevideo.com
title="Canção,2024"
shot="$(dirname "$package")/download-wine-falha.png"
rm -f "$shot"
# What the screen showed goes beside the package when the check fails.
fail() {
  [ -z "${DISPLAY:-}" ] || xwd -root -silent 2>/dev/null | convert xwd:- "$shot" 2>/dev/null || true
  echo "Download sob o wine: $*${DISPLAY:+ (tela: $shot)}" >&2
  exit 1
}

trap 'echo "Download sob o wine: parou na linha $LINENO do script" >&2' ERR
ip link set lo up
# /tmp goes private (wine's server socket, X's display and every file of this check). A checkout or a package
# that lies in the host's /tmp is put back at its own path, since a build records absolute paths (the test
# fixtures the fake site reads); in this namespace only.
mount --bind /tmp /mnt
mount -t tmpfs tmpfs /tmp
for path in "$package" "$server" "$explorer" "$here"; do
  case "$path" in
    /tmp/?*)
      top=${path#/tmp/} && top=${top%%/*}
      [ -e "/tmp/$top" ] || { mkdir "/tmp/$top" && mount --bind "/mnt/$top" "/tmp/$top"; }
      ;;
  esac
done
hosts=$(mktemp)
echo "127.0.0.1 localhost www.youtube.com youtube.com m.youtube.com youtu.be i.ytimg.com $media_host" >"$hosts"
mount --bind "$hosts" /etc/hosts
mount --bind "$here/tests/fixtures/tls/ca.pem" /etc/ssl/certs/ca-certificates.crt

export WINEPREFIX=/tmp/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPATH="" DISPLAY=:90
pids=()
trap 'exec 2>/dev/null; wineserver -k; kill "${pids[@]}"; wait' EXIT
Xvfb :90 -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
# With the display up: wine's desktop process keeps the display it first found.
wineboot -i >/tmp/wineboot.log 2>&1 || fail "o wineboot falhou: $(tail -n 3 /tmp/wineboot.log)"
# The window asks for Arial, which wine lacks: Liberation Sans has its metrics (and the places below are its).
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f >/dev/null 2>&1 ||
  fail "a fonte Arial não pôde ser trocada no wine"
coproc site { exec "$server" 443 "$title" "$media_host"; }
pids+=($site_PID)
read -r -t 120 ready <&"${site[0]}" && [ "$ready" = pronto ] || fail "o site de teste não começou"
# The program runs from a copy of its package with the stand-in Explorer beside it.
cp -r "$package" /tmp/pacote
cp "$explorer" /tmp/pacote/explorer.exe

# A folder with accents and spaces that does not exist yet: the program makes it.
folder_windows='C:\Downloads de teste\Canções e vídeos'
folder="$WINEPREFIX/drive_c/Downloads de teste/Canções e vídeos"
(cd /tmp && exec wine /tmp/pacote/vostrel-tube.exe >/dev/null 2>&1) &
pids+=($!)
disown $!  # ended with wine's server, without a word from the shell
window=""
for _ in $(seq 1 60); do
  window=$(xdotool search --name '^Vostrel-Tube Downloader$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "a janela não apareceu"
sleep 2

# Places in the 600x500 window, from its layout: the two fields, the format and quality choices, the button.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
# Pasted, as a user would: wine misreads the accented letters xdotool types.
fill() {
  click "$1" "$2"
  printf %s "$3" | xclip -selection clipboard
  xdotool key ctrl+a BackSpace ctrl+v 2>/dev/null  # no window manager: keys go to the window under the pointer
  sleep 0.3
}
# Presses the button, at its height for the chosen format (MP4 hides the quality row above it), and waits
# for the notice; its title says how the download ended. With "abrir" the notice is closed with its
# button "Abrir pasta" instead of OK: the keyboard focus starts on OK and goes on, in the order the
# buttons were made, to "Abrir arquivo", then "Abrir pasta".
download() {
  local notice="" name=""
  click 300 "$2"
  for _ in $(seq 1 ${WAIT:-240}); do
    for notice in $(xdotool search --onlyvisible --name '^(Sucesso|Erro)$' 2>/dev/null || true); do
      name=$(xdotool getwindowname "$notice" 2>/dev/null) && break 2  # a window may go while it is asked
    done
    name=""
    sleep 0.5
  done
  [ -n "$name" ] || fail "nenhum aviso depois de $1"
  if [ "$name" != Sucesso ]; then
    # Qt's message box copies its text with Ctrl+C: the failure lines go into the log.
    sleep 2
    printf '' | xclip -selection clipboard
    xdotool key --window "$notice" ctrl+c 2>/dev/null
    sleep 0.5
    fail "o aviso de $1 foi \"$name\": $(xclip -o -selection clipboard 2>/dev/null | tr '\r\n' '  ')"
  fi
  if [ "${3:-}" = abrir ]; then
    xdotool key --window "$notice" Tab Tab space 2>/dev/null
  else
    xdotool key --window "$notice" Return 2>/dev/null
  fi
  # Under wine the window may take a second or two to come back after its notice: the next clicks would
  # wait in line and reach it before it has laid itself out anew.
  for _ in $(seq 1 20); do
    xdotool search --onlyvisible --name '^(Sucesso|Erro)$' >/dev/null 2>&1 || break
    sleep 0.5
  done
  sleep 3
}
# Chooses a format, then gives the window time to lay itself out for it.
choose() { click "$1" "$2"; sleep 2; }
probe() { ffprobe -v error -show_entries "$2" -of default=noprint_wrappers=1:nokey=1 "$1" | tr '\n' ' ' | sed 's/ $//'; }

fill 300 94 "https://www.youtube.com/watch?v=M4gD1WSo5mA"
fill 250 156 "$folder_windows"
choose 32 211  # MP3
click 110 263  # 192 kbps
download "MP3 192" 313
mp3="$folder/$title.mp3"
[ -f "$mp3" ] || fail "sem $mp3: $(ls -A "$folder" 2>&1)"
[ "$(probe "$mp3" stream=codec_name,bit_rate | cut -d' ' -f1-2)" = "mp3 192000" ] ||
  fail "MP3: $(probe "$mp3" stream=codec_name,bit_rate)"
duration=$(probe "$mp3" format=duration)
awk -v d="$duration" 'BEGIN { exit !(d > 2.5 && d < 3.5) }' || fail "MP3 de $duration s"
# ID3v2.3 tags and the site's thumbnail as the cover, from the packaged ffmpeg.exe.
[ "$(probe "$mp3" format_tags=title)" = "$title" ] || fail "MP3 com o título \"$(probe "$mp3" format_tags=title)\""
[ "$(probe "$mp3" format_tags=artist)" = "Canal de Teste" ] || fail "MP3 com o artista \"$(probe "$mp3" format_tags=artist)\""
[ "$(probe "$mp3" stream=codec_name)" = "mp3 mjpeg" ] || fail "MP3 sem a capa: $(probe "$mp3" stream=codec_name)"

# The MP4 into a folder without blanks, so nothing but the quotes "Abrir pasta" adds keeps Explorer from
# splitting the path at the title's comma.
video_folder_windows='C:\Vídeos'
video_folder="$WINEPREFIX/drive_c/Vídeos"
fill 250 156 "$video_folder_windows"
choose 124 211  # MP4 (Vídeo - 720p)
download "MP4 720p" 261 abrir
mp4="$video_folder/$title.mp4"
[ -f "$mp4" ] || fail "sem $mp4: $(ls -A "$video_folder" 2>&1)"
for _ in $(seq 1 20); do [ -s /tmp/pacote/explorer-linha.txt ] && break; sleep 0.5; done
[ -s /tmp/pacote/explorer-linha.txt ] || fail "\"Abrir pasta\" não chamou o Explorer"
explorer_line=$(sed 's/^explorer\.exe *//' /tmp/pacote/explorer-linha.txt)
[ "$explorer_line" = "/select,\"$video_folder_windows\\$title.mp4\"" ] ||
  fail "\"Abrir pasta\" deu ao Explorer: $explorer_line"
[ "$(probe "$mp4" stream=codec_name)" = "h264 aac" ] || fail "MP4: $(probe "$mp4" stream=codec_name)"
[ "$(probe "$mp4" stream=height | tr -d ' ')" = 720 ] || fail "MP4 de altura $(probe "$mp4" stream=height)"
duration=$(probe "$mp4" format=duration)
awk -v d="$duration" 'BEGIN { exit !(d > 2.5 && d < 3.5) }' || fail "MP4 de $duration s"
[ "$(probe "$mp4" format_tags=title)" = "$title" ] || fail "MP4 com o título \"$(probe "$mp4" format_tags=title)\""

left=$(cd "$folder" && ls -A | sort | paste -sd '|')
[ "$left" = "$title.mp3" ] || fail "a pasta do MP3 tem: $left"
left=$(cd "$video_folder" && ls -A | sort | paste -sd '|')
[ "$left" = "$title.mp4" ] || fail "a pasta do MP4 tem: $left"
echo "Download sob o wine: \"$title.mp3\" (MP3 192 kbps, ID3v2.3 com capa) em $folder_windows e \"$title.mp4\" (H.264 720p + AAC) em $video_folder_windows; \"Abrir pasta\" deu ao Explorer $explorer_line"
