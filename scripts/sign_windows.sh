#!/usr/bin/env bash
# Signs a Windows program in place with Debian's osslsigncode (Authenticode, SHA-256), when a certificate
# is given in the environment: VOSTREL_SIGN_PFX (a PKCS#12 file with the key and its chain) and
# VOSTREL_SIGN_PASSWORD (its password). VOSTREL_SIGN_TIMESTAMP, when set, names a timestamp server. Without
# a certificate it says "sem assinatura" and changes nothing. The password reaches osslsigncode through a
# private file, never its command line.
# Usage: sign_windows.sh FILE.exe
set -euo pipefail
file=$1
if [ -z "${VOSTREL_SIGN_PFX:-}" ]; then
  echo "$(basename "$file"): sem assinatura (sem VOSTREL_SIGN_PFX)"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/assinatura.XXXXXX")
trap 'rm -rf "$work"' EXIT
(umask 077 && printf '%s' "${VOSTREL_SIGN_PASSWORD:-}" >"$work/senha")
timestamp=()
[ -z "${VOSTREL_SIGN_TIMESTAMP:-}" ] || timestamp=(-ts "$VOSTREL_SIGN_TIMESTAMP")
osslsigncode sign -pkcs12 "$VOSTREL_SIGN_PFX" -readpass "$work/senha" -h sha256 -n "Vostrel-Tube Downloader" \
  "${timestamp[@]}" -in "$file" -out "$work/assinado.exe" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
cat "$work/assinado.exe" >"$file"
echo "$(basename "$file"): assinado ($(openssl pkcs12 -in "$VOSTREL_SIGN_PFX" -passin "file:$work/senha" -nokeys -clcerts 2>/dev/null |
  openssl x509 -noout -subject 2>/dev/null | sed 's/^subject=//'))"
