#!/usr/bin/env bash
# Installs and builds what is missing, then prints the benchmark table (loopback only).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/dev.sh" build
"$here/build/bench/vostrel_bench" "$@"
[ $# -gt 0 ] || "$here/bench/wine_ffmpeg.sh"  # the Windows package's ffmpeg, when it is built; not in a selection
