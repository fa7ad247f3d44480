#!/usr/bin/env bash
# Installs and builds what is missing, then prints the benchmark table (loopback only).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/dev.sh" build
if [ "$(id -u)" = 0 ]; then
  # With no network but loopback, and a mount namespace of its own, where the outrun row points the
  # release hosts' names at 127.0.0.1, as the tests do.
  unshare --net --mount --propagation private bash -c 'ip link set lo up && VOSTREL_TEST_MOUNT_NAMESPACE=1 exec "$@"' \
    bench "$here/build/bench/vostrel_bench" "$@"
else
  "$here/build/bench/vostrel_bench" "$@"
fi
[ $# -gt 0 ] || "$here/bench/wine_ffmpeg.sh"  # the Windows package's ffmpeg, when it is built; not in a selection
