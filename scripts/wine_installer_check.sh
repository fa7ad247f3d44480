#!/usr/bin/env bash
# The installer's round trip under wine (WINEPREFIX from the caller): a silent install puts exactly the
# package's files, the Start-menu shortcut and the installed-programs entry in place; the installed program
# shows its window; a silent uninstall removes all of it but leaves a download saved into the program's folder.
# Usage: wine_installer_check.sh SETUP.exe PACKAGE_FOLDER VERSION
set -euo pipefail
setup=$1 package=$2 version=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VostrelTube'
fail() { echo "Instalador sob o wine: $*" >&2; exit 1; }
windows_folder() { winepath -u "$(WINEPATH="" wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }

installed="$(windows_folder LOCALAPPDATA)/Programs/Vostrel-Tube Downloader"
shortcut="$(windows_folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Vostrel-Tube Downloader.lnk"
[ ! -e "$installed" ] && [ ! -e "$shortcut" ] || fail "já havia uma instalação em $installed"

WINEPATH="" wine "$setup" /S >/dev/null 2>&1 || fail "a instalação silenciosa falhou"
diff -r --exclude=desinstalar.exe "$package" "$installed" >/dev/null || fail "os arquivos instalados diferem do pacote"
[ -f "$installed/desinstalar.exe" ] || fail "sem desinstalar.exe"
[ -f "$shortcut" ] || fail "sem o atalho no menu Iniciar"
entry=$(WINEPATH="" wine reg query "$key" 2>/dev/null | tr -d '\r')
grep -q "DisplayVersion.*REG_SZ.*$version\$" <<<"$entry" || fail "a lista de programas não tem a versão $version"
grep -q 'UninstallString.*desinstalar.exe' <<<"$entry" || fail "a lista de programas não tem o desinstalador"
"$here/wine_window.sh" "$installed/vostrel-tube.exe" || fail "o programa instalado não mostrou a janela"

# A download saved where the program was started from: the uninstaller must not take it.
download="$installed/Música baixada.mp3"
printf 'ID3' >"$download"
WINEPATH="" wine "$installed/desinstalar.exe" /S >/dev/null 2>&1 || fail "a desinstalação silenciosa falhou"
# The uninstaller runs on from a copy of itself in the temporary folder.
for _ in $(seq 1 120); do [ -e "$installed/desinstalar.exe" ] || break; sleep 0.5; done
left=$(cd "$installed" && find . -mindepth 1 | sort)
[ "$left" = "./Música baixada.mp3" ] || fail "a desinstalação deixou ou apagou arquivos: ${left:-nada}"
[ ! -e "$shortcut" ] || fail "o atalho ficou"
! WINEPATH="" wine reg query "$key" >/dev/null 2>&1 || fail "a entrada da lista de programas ficou"
rm -rf "$installed"
echo "Instalador sob o wine: instalou $(cd "$package" && find . -type f | wc -l) arquivos, a janela abriu, a desinstalação removeu tudo e deixou o download"
