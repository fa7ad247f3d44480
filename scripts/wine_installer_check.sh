#!/usr/bin/env bash
# The installer's round trip under wine, in a wine prefix of its own (reported as Windows 10) on an Xvfb
# display of its own:
# - on Windows 8.1 it refuses, silent (exit code 4) or with its Portuguese notice, and installs nothing;
# - an older build with more files is installed, and a download is saved into the program's folder;
# - while the installed program runs, the silent installer and uninstaller change nothing and end at once
#   (exit code 3); the installer shown asks to close the program ("Tentar de novo", "Cancelar"): Cancelar
#   changes nothing, Tentar de novo once the program is closed goes on to the welcome page;
# - this build installed over it leaves exactly its own files (the older build's extra ones are gone; lines
#   added to its list that lead out of the folder or hold a wildcard remove nothing), with
#   the Start-menu shortcut and the installed-programs entry, and the installed program shows its window;
# - the silent uninstall leaves nothing but the download;
# - over an installation from before the list of installed files, the older build's own uninstaller runs.
# The pictures of the notices go beside SETUP.exe (instalador-*.png).
# Usage: wine_installer_check.sh SETUP.exe OLDER_SETUP.exe PACKAGE_FOLDER VERSION
set -euo pipefail
setup=$(realpath "$1") older_setup=$(realpath "$2") package=$(realpath "$3") version=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
pictures=$(dirname "$setup")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VostrelTube'
list=arquivos-instalados.txt

work=$(mktemp -d "${TMPDIR:-/tmp}/instalador-wine.XXXXXX")
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPATH=""
display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
pids=()
cleanup() {
  exec 2>/dev/null
  wineserver -k || true
  [ ${#pids[@]} -eq 0 ] || kill "${pids[@]}" || true
  wait || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  xwd -root -silent 2>/dev/null | convert xwd:- "$pictures/instalador-falha.png" 2>/dev/null || true
  echo "Instalador sob o wine: $* (tela: $pictures/instalador-falha.png)" >&2
  exit 1
}
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
wineboot -i >/dev/null 2>&1 || fail "o wineboot falhou"
# Debian's wine 8 reports Windows 7 by default.
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1 || fail "o wine não aceitou o Windows 10"
# The window asks for Arial, which wine lacks: Liberation Sans has its metrics.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f >/dev/null 2>&1

windows_folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }
installed="$(windows_folder LOCALAPPDATA)/Programs/Vostrel-Tube Downloader"
shortcut="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Vostrel-Tube Downloader.lnk"
download="$installed/Música baixada.mp3"

# Runs a Windows program with a bound, so a question nobody answers fails the check instead of hanging it;
# prints its exit code.
exit_code() {
  local status=0
  timeout 120 wine "$@" >/dev/null 2>&1 || status=$?
  echo "$status"
}
tree() { (cd "$installed" 2>/dev/null && find . -mindepth 1 -printf '%P %s\n' | sort) || true; }
# The first window named "Instalação do Vostrel-Tube Downloader" at least/at most WIDTH pixels wide.
installer_window() {
  local compare=$1 width=$2 window size
  for _ in $(seq 1 60); do
    for window in $(xdotool search --onlyvisible --name '^Instalação do Vostrel-Tube Downloader$' 2>/dev/null); do
      size=$(xdotool getwindowgeometry "$window" 2>/dev/null | awk '/Geometry:/ { split($2, s, "x"); print s[1] }')
      [ -n "$size" ] && [ "$size" "$compare" "$width" ] && { echo "$window"; return 0; }
    done
    sleep 0.5
  done
  return 1
}
picture() { sleep 1; xwd -root -silent | convert xwd:- "$pictures/$1"; }
# Starts the installer with its pages; its exit code goes to $work/$1 when it ends.
start_installer() {
  (status=0; timeout 120 wine "$setup" >/dev/null 2>&1 || status=$?; echo "$status" >"$work/$1") &
  pids+=($!)
}
wait_for_file() { for _ in $(seq 1 60); do [ -s "$1" ] && return 0; sleep 0.5; done; return 1; }

# ---- Windows 8.1: refused
setup_name=$(basename "$setup")
wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$setup_name" /v Version /t REG_SZ /d win81 /f >/dev/null 2>&1
[ "$(exit_code "$setup" /S)" = 4 ] || fail "no Windows 8.1 a instalação silenciosa não terminou com o código 4"
[ ! -e "$installed" ] || fail "no Windows 8.1 algo foi instalado"
start_installer refused
window=$(installer_window -le 450) || fail "no Windows 8.1 o instalador não mostrou o aviso"
picture instalador-windows-antigo.png
xdotool key --window "$window" Return 2>/dev/null
wait_for_file "$work/refused" && [ "$(cat "$work/refused")" = 4 ] || fail "o aviso do Windows 8.1 não encerrou o instalador"
[ ! -e "$installed" ] || fail "no Windows 8.1 algo foi instalado"
wine reg delete "HKCU\\Software\\Wine\\AppDefaults\\$setup_name" /f >/dev/null 2>&1

# ---- the older build, and a download saved into its folder
[ "$(exit_code "$older_setup" /S)" = 0 ] || fail "a instalação silenciosa da versão anterior falhou"
[ -f "$installed/velha.dll" ] && [ -f "$installed/imageformats/qjpeg.dll" ] ||
  fail "a versão anterior não instalou seus arquivos a mais"
printf 'ID3' >"$download"

# ---- the program open: nothing changes
wine "$installed/vostrel-tube.exe" >/dev/null 2>&1 &
program=$!
pids+=($program)
for _ in $(seq 1 120); do xdotool search --name '^Vostrel-Tube Downloader$' >/dev/null 2>&1 && break; sleep 0.5; done
xdotool search --name '^Vostrel-Tube Downloader$' >/dev/null 2>&1 || fail "o programa instalado não abriu"
before=$(tree)
[ "$(exit_code "$setup" /S)" = 3 ] || fail "com o programa aberto a instalação silenciosa não terminou com o código 3"
# In its own folder (_?=, a path without blanks) the uninstaller runs without its copy and its code is seen.
short=$(winepath -s "$(winepath -w "$installed")")
[ "$(exit_code "$installed/desinstalar.exe" /S "_?=$short")" = 3 ] ||
  fail "com o programa aberto a desinstalação silenciosa não terminou com o código 3"
[ "$(tree)" = "$before" ] || fail "com o programa aberto os arquivos mudaram"
start_installer cancelled
window=$(installer_window -le 450) || fail "com o programa aberto o instalador não perguntou nada"
picture instalador-programa-aberto.png
xdotool key --window "$window" Escape 2>/dev/null
wait_for_file "$work/cancelled" && [ "$(cat "$work/cancelled")" = 1 ] || fail "Cancelar não encerrou o instalador"
[ "$(tree)" = "$before" ] || fail "depois de Cancelar os arquivos mudaram"
start_installer retried
window=$(installer_window -le 450) || fail "com o programa aberto o instalador não perguntou de novo"
kill "$program" && wait "$program" 2>/dev/null || true
xdotool key --window "$window" Return 2>/dev/null
installer_window -gt 450 >/dev/null || fail "depois de fechado o programa, Tentar de novo não levou à página de boas-vindas"
picture instalador-boas-vindas.png
wineserver -k 2>/dev/null || true  # leaves the installer on its welcome page, before any change
wait_for_file "$work/retried" || true
[ "$(tree)" = "$before" ] || fail "o instalador deixado na página de boas-vindas mudou os arquivos"

# ---- this build over the older one, whose list was given lines that name more than one of its files
outside="$(dirname "$installed")/fora.txt"
printf 'x' >"$outside"
printf '..\\fora.txt\r\n*.mp3\r\n\\fora.txt\r\nC:fora.txt\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$installed/$list"
[ "$(exit_code "$setup" /S)" = 0 ] || fail "a atualização silenciosa falhou"
[ -f "$outside" ] && [ -f "$download" ] || fail "a atualização apagou o que uma linha estranha da lista nomeava"
rm "$outside"
diff -r --exclude=desinstalar.exe --exclude="$list" --exclude="$(basename "$download")" "$package" "$installed" >/dev/null ||
  fail "depois da atualização os arquivos instalados diferem do pacote: $(diff -rq --exclude=desinstalar.exe --exclude="$list" --exclude="$(basename "$download")" "$package" "$installed" | head -n 3 | paste -sd ' ')"
[ "$(iconv -f UTF-16 -t UTF-8 "$installed/$list" | tr -d '\r' | tr '\\' / | sort)" = \
  "$(cd "$package" && find . -type f -printf '%P\n' | sort)" ] || fail "a lista de arquivos instalados não é a do pacote"
[ -f "$installed/desinstalar.exe" ] && [ -f "$download" ] || fail "sem desinstalar.exe ou sem o download"
[ -f "$shortcut" ] || fail "sem o atalho no menu Iniciar"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
grep -q "DisplayVersion.*REG_SZ.*$version\$" <<<"$entry" || fail "a lista de programas não tem a versão $version"
grep -q 'UninstallString.*desinstalar.exe' <<<"$entry" || fail "a lista de programas não tem o desinstalador"
"$here/wine_window.sh" "$installed/vostrel-tube.exe" >/dev/null || fail "o programa instalado não mostrou a janela"

uninstall() {
  [ "$(exit_code "$installed/desinstalar.exe" /S)" = 0 ] || fail "a desinstalação silenciosa falhou"
  # The uninstaller runs on from a copy of itself in the temporary folder.
  for _ in $(seq 1 120); do [ -e "$installed/desinstalar.exe" ] || break; sleep 0.5; done
  local left
  left=$(cd "$installed" && find . -mindepth 1 -printf '%P\n' | sort)
  [ "$left" = "$(basename "$download")" ] || fail "$1 deixou ou apagou arquivos: ${left:-nada}"
  [ ! -e "$shortcut" ] || fail "$1 deixou o atalho"
  ! wine reg query "$key" >/dev/null 2>&1 || fail "$1 deixou a entrada da lista de programas"
}
uninstall "a desinstalação"

# ---- over an installation from before the list
[ "$(exit_code "$older_setup" /S)" = 0 ] || fail "a segunda instalação da versão anterior falhou"
rm "$installed/$list"
[ "$(exit_code "$setup" /S)" = 0 ] || fail "a atualização sem lista falhou"
[ ! -e "$installed/velha.dll" ] && [ ! -e "$installed/imageformats" ] ||
  fail "a atualização de uma instalação sem lista deixou os arquivos a mais"
uninstall "a desinstalação depois da atualização sem lista"

echo "Instalador sob o wine: recusou o Windows 8.1; atualizou por cima de uma versão com 2 arquivos a mais (e de uma sem lista) deixando os $(cd "$package" && find . -type f | wc -l) arquivos do pacote; com o programa aberto não mudou nada (silencioso: código 3; com páginas: \"Tentar de novo\"/\"Cancelar\"); a janela abriu; a desinstalação deixou só o download"
