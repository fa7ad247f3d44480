#!/usr/bin/env bash
# Runs one Windows test program under wine, for CTest (CMAKE_CROSSCOMPILING_EMULATOR): wine hands the
# program no QT_ variable from here, so they are set inside, and QtTest writes nothing without a console
# unless QT_FORCE_STDERR_LOGGING is set. VOSTREL_MEDIA_FFMPEG, when set, names the host's ffmpeg that
# makes the test media (the packaged ffmpeg.exe cannot); VOSTREL_WINE_QT_PLUGINS the cross Qt's plugins
# (the TLS backend); VOSTREL_WINDOWS_PACKAGE the package folder whose probe a test checks; VOSTREL_WINE_FONTS
# the one folder of fonts Qt's offscreen platform reads there (it has no fontconfig and no Windows fonts).
# The exit code is the program's.
set -euo pipefail
# One word each: wine quotes a word with a space itself, and cmd reads that, but not a quote escaped by wine.
program=$(winepath -w "$1")
shift
extra=()
[ -z "${VOSTREL_MEDIA_FFMPEG:-}" ] || extra+=(set "VOSTREL_MEDIA_FFMPEG=$VOSTREL_MEDIA_FFMPEG&&")
[ -z "${VOSTREL_WINE_QT_PLUGINS:-}" ] || extra+=(set "QT_PLUGIN_PATH=$VOSTREL_WINE_QT_PLUGINS&&")
[ -z "${VOSTREL_WINE_FONTS:-}" ] || extra+=(set "QT_QPA_FONTDIR=$VOSTREL_WINE_FONTS&&")
[ -z "${VOSTREL_WINDOWS_PACKAGE:-}" ] || extra+=(set "VOSTREL_WINDOWS_PACKAGE=$VOSTREL_WINDOWS_PACKAGE&&")
exec wine cmd /c set "QT_QPA_PLATFORM=offscreen&&" set "QT_FORCE_STDERR_LOGGING=1&&" "${extra[@]}" "$program" "$@"
