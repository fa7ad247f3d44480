#!/usr/bin/env bash
# The host's ffmpeg making test media for the Windows tests under wine (tests/support/test_media.cpp): wine
# does not wait for a Linux program it starts, so the test waits for the file named first, which holds
# ffmpeg's exit code and is written last. Usage: wine_media_ffmpeg.sh DONE_FILE FFMPEG_ARGUMENTS...
set -uo pipefail
done_file=$1
shift
ffmpeg "$@" 2>"$done_file.log"
echo $? >"$done_file.part" && mv "$done_file.part" "$done_file"
