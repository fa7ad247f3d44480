#!/usr/bin/env bash
# One entry point for a fresh Debian/Ubuntu machine: installs what is missing, builds, then runs
# the program ("run") or the whole test suite ("test").
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$here/build"

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-qpa-plugins
  qt6-translations-l10n     # Qt's own dialogs in Portuguese
  fonts-liberation          # metric-compatible Arial
  yt-dlp ffmpeg             # the extractor back-end and its audio conversion
  iproute2 util-linux       # a loopback-only network namespace for the tests
  clang libclang-rt-14-dev  # the fuzz target of the response parser
  curl                      # the benchmark's reference downloader
  openssl                   # a certificate for the test of refused TLS
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Instalando: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build() {
  local strict=OFF
  [ "${CI:-}" = "true" ] && strict=ON
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSTREL_WARNINGS_AS_ERRORS=$strict
  cmake --build "$build_dir" --parallel
}

run_tests() {
  local ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)")
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    # A private network with loopback only: no test can reach the outside, even by mistake. A private
    # mount namespace too, where tests mount small or read-only disks that vanish with the suite.
    unshare --net --mount --propagation private bash -c 'ip link set lo up && VOSTREL_TEST_MOUNT_NAMESPACE=1 exec "$@"' tests "${ctest_cmd[@]}"
  else
    "${ctest_cmd[@]}"
  fi
}

# The player-response parser under libFuzzer for a bounded time, seeded with the test fixtures.
run_fuzzer() {
  local fuzz_dir="$here/build-fuzz" corpus
  cmake -S "$here" -B "$fuzz_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVOSTREL_FUZZ=ON -DVOSTREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$fuzz_dir" --target player_response_fuzzer
  corpus=$(mktemp -d)
  cp "$here"/tests/fixtures/player/*.json "$corpus"/
  "$fuzz_dir/fuzz/player_response_fuzzer" -max_total_time="${FUZZ_SECONDS:-30}" -max_len=200000 \
    -rss_limit_mb=2048 -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
  local status=${PIPESTATUS[0]}
  rm -rf "$corpus"
  return "$status"
}

case "${1:-}" in
  run) install_missing; build; exec "$build_dir/src/app/vostrel-tube" ;;
  test) install_missing; build; run_fuzzer; run_tests ;;  # ctest last: its summary closes the output
  build) install_missing; build ;;
  *) echo "uso: $0 run|test|build" >&2; exit 2 ;;
esac
