#!/usr/bin/env bash
# Runs one Windows test program under wine, for CTest (CMAKE_CROSSCOMPILING_EMULATOR): wine hands the
# program no QT_ variable from here, so they are set inside, and QtTest writes nothing without a console
# unless QT_FORCE_STDERR_LOGGING is set. The exit code is the program's.
set -euo pipefail
# One word each: wine quotes a word with a space itself, and cmd reads that, but not a quote escaped by wine.
program=$(winepath -w "$1")
shift
exec wine cmd /c set "QT_QPA_PLATFORM=offscreen&&" set "QT_FORCE_STDERR_LOGGING=1&&" "$program" "$@"
