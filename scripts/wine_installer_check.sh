#!/usr/bin/env bash
# The installer's round trip under wine, in a wine prefix of its own (reported as Windows 10) on an Xvfb
# display of its own:
# - on Windows 8.1 it refuses, silent (exit code 4) or with its Portuguese notice, and installs nothing;
# - last month's release (no mutex, no list) installed and running: the silent installer ends with code 3
#   and the installer shown asks, changing nothing; once it is closed, this build replaces it, its own
#   uninstaller removing its files;
# - a folder with another program's uninstaller (a stand-in that writes a mark when run) is refused, silent
#   (code 5) or on the folder page, and the stand-in never runs;
# - an older build with more files is installed (it and its uninstaller signed with the throwaway
#   certificate VOSTREL_SIGNING_CERTIFICATE, which must verify), and a download is saved into its folder;
# - while the installed program runs, the silent installer and the quiet uninstall command of the
#   installed-programs entry change nothing and end with code 3; the installer shown asks to close the
#   program ("Tentar de novo", "Cancelar"): Cancelar changes nothing, Tentar de novo once the program is
#   closed goes on to the welcome page;
# - this build installed over it leaves exactly its own files (the older build's extra ones are gone; lines
#   added to its list that lead out of the folder, hold a wildcard, go through a link, name a folder or a
#   device, or are longer than a read, remove nothing and stay off the new list), with the Start-menu
#   shortcut and the installed-programs entry, the version everywhere (the exe's, the installer's and the
#   uninstaller's resources, the entry, the installer's name, LEIA-ME, the log's first and start-up lines),
#   and the installed program shows its window;
# - the quiet uninstall leaves nothing but the download, and keeps the program's data folder; so does the
#   uninstall through its pages when its box is left unticked;
# - over an installation from before the list of installed files, the older build's own uninstaller runs.
# The pictures of the notices go beside SETUP.exe (instalador-*.png).
# Usage: wine_installer_check.sh SETUP.exe OLDER_SETUP.exe PACKAGE_FOLDER VERSION LAST_RELEASE_SETUP.exe
#        FOREIGN_UNINSTALLER_STAND_IN.exe
set -euo pipefail
setup=$(realpath "$1") older_setup=$(realpath "$2") package=$(realpath "$3") version=$4
last_release_setup=$(realpath "$5") foreign_uninstaller=$(realpath "$6")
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
data="$(windows_folder LOCALAPPDATA)/vostrel-tube"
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
# Starts the installed program (of any version) and waits for its window; its pid goes to $program.
start_program() {
  wine "$installed/vostrel-tube.exe" >/dev/null 2>&1 &
  program=$!
  pids+=($program)
  for _ in $(seq 1 120); do xdotool search --name '^Vostrel-Tube Downloader$' >/dev/null 2>&1 && break; sleep 0.5; done
  xdotool search --name '^Vostrel-Tube Downloader$' >/dev/null 2>&1 || fail "o programa instalado ($1) não abriu"
}
stop_program() {
  kill "$program" 2>/dev/null && wait "$program" 2>/dev/null || true
  for _ in $(seq 1 60); do xdotool search --name '^Vostrel-Tube Downloader$' >/dev/null 2>&1 || break; sleep 0.5; done
}
# The installed-programs entry's quiet uninstall command, run as written there (from a batch file, so its
# quotes are Windows' own); prints its exit code.
quiet_uninstall() {
  local command
  command=$(wine reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*QuietUninstallString *REG_SZ *//p')
  [ -n "$command" ] || fail "a lista de programas não tem o comando de desinstalação silenciosa"
  printf '@%s\r\n@exit /b %%errorlevel%%\r\n' "$command" | iconv -f UTF-8 -t CP850 >"$work/desinstalar.bat"
  exit_code cmd /c "$(winepath -w "$work/desinstalar.bat")"
}
# A file's version as its version resource says (the UTF-16 string after "ProductVersion").
resource_version() { strings -el "$1" | grep -A1 -x ProductVersion | sed -n 2p; }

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

# ---- last month's release, running: found by its window and its locked exe, as it holds no mutex
[ "$(exit_code "$last_release_setup" /S)" = 0 ] || fail "a instalação da versão do mês passado falhou"
[ -f "$installed/velha.dll" ] || fail "a versão do mês passado não instalou seus arquivos"
start_program "versão do mês passado"
before=$(tree)
[ "$(exit_code "$setup" /S)" = 3 ] || fail "com a versão do mês passado aberta a instalação silenciosa não terminou com o código 3"
[ "$(tree)" = "$before" ] || fail "com a versão do mês passado aberta os arquivos mudaram"
start_installer last_release_open
window=$(installer_window -le 450) || fail "com a versão do mês passado aberta o instalador não perguntou nada"
picture instalador-versao-anterior-aberta.png
xdotool key --window "$window" Escape 2>/dev/null
wait_for_file "$work/last_release_open" && [ "$(cat "$work/last_release_open")" = 1 ] ||
  fail "com a versão do mês passado aberta, Cancelar não encerrou o instalador"
[ "$(tree)" = "$before" ] || fail "com a versão do mês passado aberta, depois de Cancelar os arquivos mudaram"
stop_program
[ "$(exit_code "$setup" /S)" = 0 ] || fail "a atualização da versão do mês passado falhou"
[ ! -e "$installed/velha.dll" ] || fail "a atualização não rodou o desinstalador da versão do mês passado"
diff -r --exclude=desinstalar.exe --exclude="$list" "$package" "$installed" >/dev/null ||
  fail "depois da atualização da versão do mês passado os arquivos diferem do pacote"
[ "$(exit_code "$installed/desinstalar.exe" /S)" = 0 ] || fail "a desinstalação depois da versão do mês passado falhou"
for _ in $(seq 1 120); do [ -e "$installed" ] || break; sleep 0.5; done
[ ! -e "$installed" ] || fail "a desinstalação depois da versão do mês passado deixou: $(tree | head -n 3 | paste -sd ' ')"

# ---- a folder with another program's uninstaller: refused, and that uninstaller never runs
# No blank in its name: /D= takes no quotes, and wine quotes a word with a blank.
other="$WINEPREFIX/drive_c/OutroPrograma"
mkdir -p "$other"
cp "$foreign_uninstaller" "$other/desinstalar.exe"
other_windows=$(winepath -w "$other")
[ "$(exit_code "$setup" /S "/D=$other_windows")" = 5 ] || fail "a instalação silenciosa numa pasta de outro programa não terminou com o código 5"
(status=0; timeout 120 wine "$setup" "/D=$other_windows" >/dev/null 2>&1 || status=$?; echo "$status" >"$work/foreign") &
pids+=($!)
window=$(installer_window -gt 450) || fail "o instalador não mostrou a página de boas-vindas"
xdotool key --window "$window" Return 2>/dev/null  # on to the folder page
sleep 2
xdotool key --window "$window" Return 2>/dev/null  # the folder of the other program
notice=$(installer_window -le 450) || fail "a pasta de outro programa não foi recusada na página da pasta"
sleep 2
picture instalador-outro-programa.png
xdotool key --window "$notice" Return 2>/dev/null
sleep 3
# Back on the folder page: the installer neither went on nor ended.
[ ! -s "$work/foreign" ] && [ ! -e "$other/vostrel-tube.exe" ] || fail "depois da recusa o instalador não ficou na página da pasta"
wineserver -k 2>/dev/null || true
wait_for_file "$work/foreign" || true
[ ! -e "$other/explorer-linha.txt" ] || fail "o desinstalador de outro programa foi executado"
[ "$(cd "$other" && ls -A)" = desinstalar.exe ] || fail "a pasta de outro programa mudou: $(cd "$other" && ls -A | paste -sd ' ')"
[ ! -e "$installed" ] || fail "a recusa da pasta de outro programa instalou algo"

# ---- the older build, and a download saved into its folder
[ "$(exit_code "$older_setup" /S)" = 0 ] || fail "a instalação silenciosa da versão anterior falhou"
[ -f "$installed/velha.dll" ] && [ -f "$installed/imageformats/qjpeg.dll" ] ||
  fail "a versão anterior não instalou seus arquivos a mais"
if [ -n "${VOSTREL_SIGNING_CERTIFICATE:-}" ]; then
  osslsigncode verify -in "$installed/desinstalar.exe" -CAfile "$VOSTREL_SIGNING_CERTIFICATE" >"$work/verificacao" 2>&1 ||
    fail "a assinatura do desinstalador não confere: $(tail -n 3 "$work/verificacao" | paste -sd ' ')"
fi
printf 'ID3' >"$download"

# ---- the program open: nothing changes
start_program "versão anterior"
before=$(tree)
[ "$(exit_code "$setup" /S)" = 3 ] || fail "com o programa aberto a instalação silenciosa não terminou com o código 3"
[ "$(quiet_uninstall)" = 3 ] || fail "com o programa aberto a desinstalação silenciosa da lista de programas não terminou com o código 3"
[ "$(tree)" = "$before" ] || fail "com o programa aberto os arquivos mudaram"
start_installer cancelled
window=$(installer_window -le 450) || fail "com o programa aberto o instalador não perguntou nada"
picture instalador-programa-aberto.png
xdotool key --window "$window" Escape 2>/dev/null
wait_for_file "$work/cancelled" && [ "$(cat "$work/cancelled")" = 1 ] || fail "Cancelar não encerrou o instalador"
[ "$(tree)" = "$before" ] || fail "depois de Cancelar os arquivos mudaram"
start_installer retried
window=$(installer_window -le 450) || fail "com o programa aberto o instalador não perguntou de novo"
stop_program
xdotool key --window "$window" Return 2>/dev/null
installer_window -gt 450 >/dev/null || fail "depois de fechado o programa, Tentar de novo não levou à página de boas-vindas"
picture instalador-boas-vindas.png
wineserver -k 2>/dev/null || true  # leaves the installer on its welcome page, before any change
wait_for_file "$work/retried" || true
[ "$(tree)" = "$before" ] || fail "o instalador deixado na página de boas-vindas mudou os arquivos"

# ---- this build over the older one, whose list was given lines that name more than one of its files, lead
# through a link (wine shows a link as a plain folder, as Windows a junction to one), name a folder or a
# device, or are longer than NSIS reads at once with the download's name at the end
outside="$(dirname "$installed")/fora.txt"
printf 'x' >"$outside"
elsewhere="$(windows_folder LOCALAPPDATA)/Documentos de teste"
mkdir -p "$elsewhere" && printf 'x' >"$elsewhere/carta.txt"
ln -s "$elsewhere" "$installed/ligacao"
long_line="$(printf 'a%.0s' $(seq 1 1023))$(basename "$download")"
printf '..\\fora.txt\r\n*.mp3\r\n\\fora.txt\r\nC:fora.txt\r\nligacao\\carta.txt\r\nplatforms\r\nNUL\r\n%s\r\n' "$long_line" |
  iconv -f UTF-8 -t UTF-16LE >>"$installed/$list"
[ "$(exit_code "$setup" /S)" = 0 ] || fail "a atualização silenciosa falhou"
[ -f "$outside" ] && [ -f "$download" ] && [ -f "$elsewhere/carta.txt" ] ||
  fail "a atualização apagou o que uma linha estranha da lista nomeava"
rm "$outside" "$installed/ligacao"
diff -r --exclude=desinstalar.exe --exclude="$list" --exclude="$(basename "$download")" "$package" "$installed" >/dev/null ||
  fail "depois da atualização os arquivos instalados diferem do pacote: $(diff -rq --exclude=desinstalar.exe --exclude="$list" --exclude="$(basename "$download")" "$package" "$installed" | head -n 3 | paste -sd ' ')"
[ "$(iconv -f UTF-16 -t UTF-8 "$installed/$list" | tr -d '\r' | tr '\\' / | sort)" = \
  "$(cd "$package" && find . -type f -printf '%P\n' | sort)" ] || fail "a lista de arquivos instalados não é a do pacote"
[ -f "$installed/desinstalar.exe" ] && [ -f "$download" ] || fail "sem desinstalar.exe ou sem o download"
[ -f "$shortcut" ] || fail "sem o atalho no menu Iniciar"
entry=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
grep -q "DisplayVersion.*REG_SZ.*$version\$" <<<"$entry" || fail "a lista de programas não tem a versão $version"
grep -q 'UninstallString.*desinstalar.exe' <<<"$entry" || fail "a lista de programas não tem o desinstalador"
# The version everywhere a user or a support call may look.
[ "$(resource_version "$installed/vostrel-tube.exe")" = "$version" ] || fail "o vostrel-tube.exe diz a versão \"$(resource_version "$installed/vostrel-tube.exe")\""
[ "$(resource_version "$setup")" = "$version" ] || fail "o instalador diz a versão \"$(resource_version "$setup")\""
[ "$(resource_version "$installed/desinstalar.exe")" = "$version" ] || fail "o desinstalador diz a versão \"$(resource_version "$installed/desinstalar.exe")\""
case "$(basename "$setup")" in *"-$version-"*) ;; *) fail "o nome do instalador não tem a versão: $(basename "$setup")" ;; esac
head -n 1 "$installed/LEIA-ME.txt" | grep -qF " $version " || fail "o LEIA-ME não diz a versão: $(head -n 1 "$installed/LEIA-ME.txt")"
rm -rf "$data"
"$here/wine_window.sh" "$installed/vostrel-tube.exe" >/dev/null || fail "o programa instalado não mostrou a janela"
head -n 1 "$data/registro.txt" 2>/dev/null | grep -qF "Registro do Vostrel-Tube Downloader $version" ||
  fail "a primeira linha do registro não diz a versão: $(head -n 1 "$data/registro.txt" 2>&1)"
grep -qF "Vostrel-Tube Downloader $version aberto" "$data/registro.txt" || fail "o registro não tem a linha da abertura com a versão"
# The program's own yt-dlp, as it fetches it, beside the log.
mkdir -p "$data/ferramentas" && printf 'MZ' >"$data/ferramentas/yt-dlp.exe"
data_before=$(cd "$data" && find . | sort)

uninstall() {
  [ "$(quiet_uninstall)" = 0 ] || fail "a desinstalação silenciosa falhou"
  for _ in $(seq 1 120); do [ -e "$installed/desinstalar.exe" ] || break; sleep 0.5; done
  local left
  left=$(cd "$installed" && find . -mindepth 1 -printf '%P\n' | sort)
  [ "$left" = "$(basename "$download")" ] || fail "$1 deixou ou apagou arquivos: ${left:-nada}"
  [ ! -e "$shortcut" ] || fail "$1 deixou o atalho"
  ! wine reg query "$key" >/dev/null 2>&1 || fail "$1 deixou a entrada da lista de programas"
}
uninstall "a desinstalação"
[ "$(cd "$data" && find . | sort)" = "$data_before" ] || fail "a desinstalação silenciosa mexeu na pasta de dados do programa"

# ---- the uninstall through its pages: the box for the log and the tools starts unticked, and they stay
[ "$(exit_code "$older_setup" /S)" = 0 ] || fail "a reinstalação para a desinstalação com páginas falhou"
(status=0; timeout 120 wine "$installed/desinstalar.exe" >/dev/null 2>&1 || status=$?; echo "$status" >"$work/uninstall_pages") &
pids+=($!)
uninstaller_window() {
  local window
  for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name '^Desinstala.* Vostrel-Tube Downloader *$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && { echo "$window"; return 0; }
    sleep 0.5
  done
  return 1
}
window=$(uninstaller_window) || fail "o desinstalador não mostrou suas páginas"
xdotool key --window "$window" Return 2>/dev/null  # the confirmation page
sleep 2
picture desinstalador-registro-e-ferramentas.png
xdotool key --window "$window" Return 2>/dev/null  # the page of the log and the tools, as it opens
for _ in $(seq 1 120); do [ -e "$installed/vostrel-tube.exe" ] || break; sleep 0.5; done
sleep 2
window=$(uninstaller_window) && xdotool key --window "$window" Return 2>/dev/null  # Fechar
wait_for_file "$work/uninstall_pages" || true
for _ in $(seq 1 120); do [ -e "$installed/desinstalar.exe" ] || break; sleep 0.5; done
[ ! -e "$installed/vostrel-tube.exe" ] || fail "a desinstalação com páginas não removeu o programa"
[ "$(cd "$data" && find . | sort)" = "$data_before" ] || fail "a desinstalação com páginas, sem marcar a caixa, mexeu na pasta de dados"

# ---- over an installation from before the list
[ "$(exit_code "$older_setup" /S)" = 0 ] || fail "a segunda instalação da versão anterior falhou"
rm "$installed/$list"
[ "$(exit_code "$setup" /S)" = 0 ] || fail "a atualização sem lista falhou"
[ ! -e "$installed/velha.dll" ] && [ ! -e "$installed/imageformats" ] ||
  fail "a atualização de uma instalação sem lista deixou os arquivos a mais"
uninstall "a desinstalação depois da atualização sem lista"

echo "Instalador sob o wine: recusou o Windows 8.1; com a versão do mês passado aberta não mudou nada (silencioso: código 3; com páginas: a pergunta) e depois a substituiu; recusou a pasta de outro programa sem rodar o desinstalador dele (silencioso: código 5; com páginas: o aviso); atualizou por cima de uma versão com 2 arquivos a mais (e de uma sem lista) deixando os $(cd "$package" && find . -type f | wc -l) arquivos do pacote, sem seguir a ligação nem a linha longa da lista; com o programa aberto não mudou nada (instalação e desinstalação silenciosas: código 3; com páginas: \"Tentar de novo\"/\"Cancelar\"); a versão $version em todo lugar; a janela abriu; a desinstalação deixou só o download e a pasta de dados"
