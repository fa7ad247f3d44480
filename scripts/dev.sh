#!/usr/bin/env bash
# One entry point for a fresh Debian/Ubuntu machine: installs what is missing, builds, then runs
# the program ("run") or the whole test suite ("test"); "windows" cross-builds the Windows zip and installer
# (with ffmpeg.exe) and runs its window, the installer's round trip, a download and the tests under wine.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir="$here/build"

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev qt6-qpa-plugins
  qt6-translations-l10n     # Qt's own dialogs in Portuguese
  fonts-liberation          # metric-compatible Arial
  yt-dlp ffmpeg             # the extractor back-end and its audio conversion
  zlib1g-dev                # the inflater of Deno's zip
  iproute2 util-linux       # a loopback-only network namespace for the tests
  clang libclang-rt-14-dev  # the fuzz target of the response parser
  curl                      # the benchmark's reference downloader
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# What the Windows leg adds: the mingw-w64 cross compilers (the -posix ones), Debian's source of qtbase
# (dpkg-dev), wine to run the result, Xvfb and X tools for the window check, zip for the package.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  dpkg-dev perl python3
  wine wine64
  xvfb xauth x11-utils x11-apps imagemagick
  zip qt6-translations-l10n  # qtbase_pt_BR.qm: Qt's own texts (dialog buttons) in Portuguese
  nasm libz-mingw-w64-dev    # ffmpeg.exe's assembly and the zlib its PNG covers need
  nsis                       # the installer
  xdotool xclip              # drive the window in the download under wine
  osslsigncode openssl       # Authenticode signatures, and the throwaway certificate that checks them
)

install_missing() {
  local missing=() wanted=("${packages[@]}" "$@")
  for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Instalando: ${missing[*]}"
    as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}

build() {
  local strict=OFF
  [ "${CI:-}" = "true" ] && strict=ON
  cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSTREL_WARNINGS_AS_ERRORS=$strict
  cmake --build "$build_dir" --parallel
}

run_tests() {
  local ctest_cmd=(ctest --test-dir "${1:-$build_dir}" --output-on-failure --parallel "$(nproc)")
  if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    # A private network with loopback only: no test can reach the outside, even by mistake. A private
    # mount namespace too, where tests mount small or read-only disks that vanish with the suite.
    unshare --net --mount --propagation private bash -c 'ip link set lo up && VOSTREL_TEST_MOUNT_NAMESPACE=1 exec "$@"' tests "${ctest_cmd[@]}"
  else
    "${ctest_cmd[@]}"
  fi
}

# The whole suite once more, built with AddressSanitizer and UndefinedBehaviorSanitizer: memory and
# undefined-behaviour faults fail it. Leak reports are off (Qt keeps some memory until exit by design);
# a small quarantine of freed memory keeps the memory-bound tests meaningful under ASan.
run_sanitized_tests() {
  local sanitized_dir="$here/build-sanitizers" strict=OFF
  [ "${CI:-}" = "true" ] && strict=ON
  cmake -S "$here" -B "$sanitized_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOSTREL_SANITIZERS=ON \
    -DVOSTREL_WARNINGS_AS_ERRORS=$strict >/dev/null
  cmake --build "$sanitized_dir" --parallel
  ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=16 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests "$sanitized_dir"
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

# ---- Windows: the program cross-built with mingw-w64 against a Qt built from Debian's own qtbase source ----
windows_dir="$here/build-windows"
qt_configure_options=(
  -release -shared -nomake examples -nomake tests -no-pkg-config -opengl no -no-feature-vulkan -no-dbus -no-icu
  -no-glib -no-zstd -no-openssl -schannel -no-feature-sql  # no Qt SQL: the +dfsg source has no SQLite either
  -no-feature-tabletevent                                  # nor a wintab header
  -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-harfbuzz -qt-doubleconversion -qt-freetype
)
# PCRE2's JIT off: with mingw's GCC its thread-local is destroyed after its memory is freed when a thread ends.
qt_cmake_options=(-DCMAKE_C_FLAGS=-DPCRE2_DISABLE_JIT)

# One cache folder per qtbase version, compiler version and recipe, outside the build tree, so later runs reuse it.
cross_qt_dir() {
  local qt_version gcc_version recipe
  qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
  gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || true)
  [ -n "$qt_version" ] && [ -n "$gcc_version" ] || return 1
  recipe=$({ printf '%s\n' "${qt_configure_options[@]}" "${qt_cmake_options[@]}"
    cat "$here/cmake/mingw-w64-x86_64.cmake"; } | sha256sum | cut -c1-12)
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/qt6-mingw/${qt_version//[^A-Za-z0-9.]/_}-gcc${gcc_version//[^A-Za-z0-9.]/_}-$recipe"
}

# "apt-get source" needs deb-src entries: made from this machine's own Debian entries when there are none.
ensure_deb_src() {
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base' && return 0
  local list=/etc/apt/sources.list.d/vostrel-tube-deb-src
  {
    [ -f /etc/apt/sources.list ] && sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list
    true
  } | as_root tee "$list.list" >/dev/null
  for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] && grep -q debian-archive-keyring "$sources" || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$sources"
  done | as_root tee "$list.sources" >/dev/null
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
}

build_cross_qt() {
  local prefix=$1 work qt_version started
  qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
  started=$(date +%s)
  echo "Compilando o Qt $qt_version para Windows em $prefix (uma vez; de 5 a 24 minutos com 15 núcleos, conforme a carga da máquina)"
  ensure_deb_src
  rm -rf "$prefix"
  mkdir -p "$prefix"
  work=$(mktemp -d "${TMPDIR:-/tmp}/qt6-mingw.XXXXXX")
  # The toolchain file is kept with the Qt that records it, so the project can move.
  cp "$here/cmake/mingw-w64-x86_64.cmake" "$prefix/"
  if ! (cd "$work" && apt-get source --download-only -qq "qt6-base=$qt_version" && dpkg-source -x qt6-base_*.dsc src \
    && mkdir build && cd build \
    && ../src/configure -prefix "$prefix" -qt-host-path /usr -xplatform win32-g++ "${qt_configure_options[@]}" \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64-x86_64.cmake" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${qt_cmake_options[@]}" \
    && cmake --build . --parallel && cmake --install .) >"$prefix.log" 2>&1; then
    tail -n 40 "$prefix.log"
    echo "A compilação do Qt para Windows falhou; registro completo em $prefix.log" >&2
    return 1
  fi
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "Qt para Windows pronto em $(($(date +%s) - started)) s"
}

# The cache folder that FOLDER_FUNCTION names, made by MAKE_FUNCTION FOLDER unless it is complete; one run
# at a time: a second run waits for the first, then reuses what it made. Prints the folder.
ensure_cached() {
  local prefix lock
  prefix=$($1)
  mkdir -p "$(dirname "$prefix")"
  exec {lock}>"$prefix.lock"
  flock "$lock"
  [ -f "$prefix/.complete" ] || "$2" "$prefix" >&2
  exec {lock}>&-
  echo "$prefix"
}

ensure_cross_qt() { ensure_cached cross_qt_dir build_cross_qt; }

# ---- Windows: ffmpeg.exe and ffprobe.exe built from Debian's ffmpeg and lame sources, static, LGPL only ----
# Exactly what the program and yt-dlp ask of them: read MP4/M4A/WebM (and MP3, WAV, the cover images), decode
# AAC, Opus and the covers, encode MP3 with LAME and a converted cover as JPEG, write MP4/M4A and MP3 (stream
# copy), files and pipes only: no network protocol, no device, no GPL part.
lame_configure_options=(--enable-static --disable-shared --disable-frontend --disable-decoder --disable-gtktest
  --disable-analyzer-hooks)
ffmpeg_configure_options=(
  --target-os=mingw32 --arch=x86_64 --enable-cross-compile --cross-prefix=x86_64-w64-mingw32-
  --cc=x86_64-w64-mingw32-gcc-posix --pkg-config=false --enable-static --disable-shared
  --disable-autodetect --disable-everything --disable-network --disable-doc --disable-ffplay --disable-debug
  --enable-ffmpeg --enable-ffprobe --enable-libmp3lame --enable-zlib
  --enable-protocol=file,pipe
  --enable-demuxer=mov,matroska,mp3,wav,ffmetadata,image2,image_jpeg_pipe,image_png_pipe,image_webp_pipe
  --enable-muxer=mp4,mov,ipod,mp3,ffmetadata,image2,null
  --enable-decoder=aac,opus,mp3float,pcm_s16le,mjpeg,png,webp
  --enable-encoder=libmp3lame,mjpeg,png,wrapped_avframe  # the last for a cover read to the null output
  --enable-parser=aac,opus,mpegaudio,h264,mjpeg,png,webp
  --enable-bsf=aac_adtstoasc,extract_extradata
  --enable-filter=aresample,aformat,anull,null,format,scale,copy
)

# Keyed like the cross Qt: source versions (those of the installed Linux packages), compiler, zlib and recipe.
cross_ffmpeg_dir() {
  local ffmpeg_version lame_version gcc_version zlib_version recipe
  ffmpeg_version=$(dpkg-query -W -f='${Version}' ffmpeg 2>/dev/null || true)
  lame_version=$(dpkg-query -W -f='${Version}' libmp3lame0 2>/dev/null || true)
  gcc_version=$(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix 2>/dev/null || true)
  zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev 2>/dev/null || true)
  [ -n "$ffmpeg_version" ] && [ -n "$lame_version" ] && [ -n "$gcc_version" ] && [ -n "$zlib_version" ] || return 1
  recipe=$(printf '%s\n' "${lame_configure_options[@]}" "${ffmpeg_configure_options[@]}" "$zlib_version" |
    sha256sum | cut -c1-12)
  local name="ffmpeg${ffmpeg_version}-lame${lame_version}-gcc${gcc_version}-$recipe"
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/ffmpeg-mingw/${name//[^A-Za-z0-9.-]/_}"
}

# One licence file per part, headed by the source it was built from.
write_licence() {
  local target=$1 heading=$2
  shift 2
  { printf '%s\n\n' "$heading"; cat "$@"; } >"$target"
}

build_cross_ffmpeg() {
  local prefix=$1 work ffmpeg_version lame_version zlib_version started
  ffmpeg_version=$(dpkg-query -W -f='${Version}' ffmpeg)
  lame_version=$(dpkg-query -W -f='${Version}' libmp3lame0)
  zlib_version=$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)
  started=$(date +%s)
  echo "Compilando o ffmpeg $ffmpeg_version e o LAME $lame_version para Windows em $prefix (uma vez; de 1 a 3 minutos, conforme a carga da máquina)"
  ensure_deb_src
  rm -rf "$prefix"
  mkdir -p "$prefix/bin" "$prefix/licencas"
  work=$(mktemp -d "${TMPDIR:-/tmp}/ffmpeg-mingw.XXXXXX")
  if ! (cd "$work" && apt-get source --download-only -qq "ffmpeg=$ffmpeg_version" "lame=$lame_version" \
    && dpkg-source -x lame_*.dsc lame && dpkg-source -x ffmpeg_*.dsc ffmpeg \
    && cd lame && ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$work/deps" \
      "${lame_configure_options[@]}" && make -j"$(nproc)" && make install \
    && mkdir ../build && cd ../build \
    && ../ffmpeg/configure --prefix="$work/deps" "${ffmpeg_configure_options[@]}" \
      --extra-cflags="-I$work/deps/include" --extra-ldflags="-L$work/deps/lib -static" \
    && grep -qx '#define FFMPEG_LICENSE "LGPL version 2.1 or later"' config.h \
    && make -j"$(nproc)" && cp ffmpeg.exe ffprobe.exe "$prefix/bin/") >"$prefix.log" 2>&1; then
    tail -n 40 "$prefix.log"
    echo "A compilação do ffmpeg para Windows falhou; registro completo em $prefix.log" >&2
    return 1
  fi
  x86_64-w64-mingw32-strip --strip-unneeded "$prefix/bin/"*.exe
  write_licence "$prefix/licencas/ffmpeg.txt" \
    "ffmpeg.exe e ffprobe.exe: FFmpeg $(sed "s/^[0-9]*://; s/-[^-]*$//" <<<"$ffmpeg_version"), compilado do pacote-fonte \"ffmpeg\" do Debian, versão $ffmpeg_version, sob a LGPL 2.1 ou posterior (sem partes GPL)." \
    "$work/ffmpeg/LICENSE.md" "$work/ffmpeg/COPYING.LGPLv2.1"
  write_licence "$prefix/licencas/lame.txt" \
    "Codificador de MP3 dentro do ffmpeg.exe: LAME, compilado do pacote-fonte \"lame\" do Debian, versão $lame_version, sob a LGPL 2 ou posterior." \
    "$work/lame/LICENSE" "$work/lame/COPYING"
  write_licence "$prefix/licencas/zlib.txt" \
    "Compressão dentro do ffmpeg.exe e do ffprobe.exe: zlib do pacote \"libz-mingw-w64-dev\" do Debian, versão $zlib_version." \
    /usr/share/doc/libz-mingw-w64-dev/copyright
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "ffmpeg para Windows pronto em $(($(date +%s) - started)) s"
}

ensure_cross_ffmpeg() { ensure_cached cross_ffmpeg_dir build_cross_ffmpeg; }

# ---- Windows: deno.exe, the JavaScript runtime yt-dlp needs for the site, from Deno's own npm package ----
# A pinned version; each tarball's SHA-512 must equal the integrity the registry's metadata gives for it. The
# "deno" package of the same version carries Deno's licence, which the per-platform package lacks.
deno_version=2.9.6

cross_deno_dir() { echo "${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/deno-win32-x64/$deno_version"; }

fetch_deno() {
  local prefix=$1 work package tarball expected actual
  echo "Baixando o deno.exe $deno_version (@deno/win32-x64) com o npm"
  rm -rf "$prefix"
  mkdir -p "$prefix/licencas"
  work=$(mktemp -d "${TMPDIR:-/tmp}/deno-win32.XXXXXX")
  for package in @deno/win32-x64 deno; do
    expected=$(npm view "$package@$deno_version" dist.integrity)
    tarball=$(cd "$work" && npm pack --silent "$package@$deno_version")
    actual="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
    if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
      echo "O pacote $package@$deno_version não confere com a soma do registro ($actual, esperado ${expected:-nenhuma})" >&2
      rm -rf "$work"
      return 1
    fi
    tar -xzf "$work/$tarball" -C "$work" && mv "$work/package" "$work/${package##*/}"
    echo "$package@$deno_version $expected" >>"$prefix/integrity.txt"
  done
  cp "$work/win32-x64/deno.exe" "$prefix/"
  write_licence "$prefix/licencas/deno.txt" \
    "deno.exe: Deno $deno_version, do pacote npm \"@deno/win32-x64\" $deno_version, compilado pelo projeto Deno; sob a licença MIT." \
    "$work/deno/LICENSE"
  rm -rf "$work"
  touch "$prefix/.complete"
}

ensure_cross_deno() { ensure_cached cross_deno_dir fetch_deno; }

# "SOURCE=VERSION": the Debian source package the installed package PACKAGE was built from.
debian_source() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }

# licencas/fontes.txt: what each shipped part was built from, where its source is and how it is built again
# (the script and toolchain file that built it go beside it), as the LGPL asks.
write_sources() {
  local folder=$1 deno_dir=$2 target="$1/licencas/fontes.txt"
  mkdir -p "$folder/licencas/scripts"
  cp "$here/scripts/dev.sh" "$here/cmake/mingw-w64-x86_64.cmake" "$folder/licencas/scripts/"
  {
    echo "De onde vem cada parte deste pacote"
    echo
    echo "Tudo, menos o deno.exe, foi compilado no Debian 12 pelo script licencas/scripts/dev.sh (no projeto,"
    echo "scripts/dev.sh; \"./scripts/dev.sh windows\" baixa os mesmos fontes e compila tudo de novo), com o"
    echo "compilador mingw-w64 do Debian e o arquivo licencas/scripts/mingw-w64-x86_64.cmake. Os fontes estão no"
    echo "arquivo de fontes do Debian, com os nomes e versões abaixo: \"apt-get source PACOTE=VERSÃO\" os baixa."
    echo
    echo "- DLLs do Qt (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, Qt6Network.dll) e os plugins das pastas"
    echo "  platforms, styles e tls: $(debian_source qt6-base-dev), sem mudança nos fontes; LGPL 3 (licencas/qt.txt,"
    echo "  licencas/LGPL-3.txt e licencas/GPL-3.txt). Opções do configure do Qt:"
    echo "  ${qt_configure_options[*]} -- ${qt_cmake_options[*]}"
    echo "- translations/qtbase_pt_BR.qm: $(debian_source qt6-translations-l10n), como o Debian o traz."
    echo "- ffmpeg.exe e ffprobe.exe: $(debian_source ffmpeg), com o codificador LAME de $(debian_source libmp3lame0)"
    echo "  e a zlib de $(debian_source libz-mingw-w64-dev); LGPL 2.1 ou posterior (licencas/ffmpeg.txt, lame.txt,"
    echo "  zlib.txt). Opções do configure do LAME: ${lame_configure_options[*]}"
    echo "  Opções do configure do ffmpeg: ${ffmpeg_configure_options[*]}"
    echo "- libstdc++-6.dll e libgcc_s_seh-1.dll: $(debian_source g++-mingw-w64-x86-64-posix) (GCC"
    echo "  $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)); libwinpthread-1.dll: $(debian_source mingw-w64-x86-64-dev)"
    echo "  (licencas/mingw-w64.txt)."
    echo "- deno.exe: Deno $deno_version como o projeto Deno o publica no pacote npm \"@deno/win32-x64\" $deno_version"
    echo "  (soma $(sed -n 's|^@deno/win32-x64@[^ ]* ||p' "$deno_dir/integrity.txt")); seus fontes: https://github.com/denoland/deno,"
    echo "  marca v$deno_version; licença MIT (licencas/deno.txt)."
    echo "- vostrel-tube.exe: o próprio programa, versão $(windows_version), do commit $(git -C "$here" rev-parse HEAD)"
    echo "  do projeto; GPL 3 ou posterior (licencas/vostrel-tube.txt)."
    echo
    echo "Na página de download, ao lado do .zip e do instalador, o arquivo $(basename "$(release_sources)")"
    echo "traz os fontes exatos de tudo o que está sob a GPL ou a LGPL neste pacote: os pacotes-fonte do Debian"
    echo "acima (o Qt, o FFmpeg, o LAME, a biblioteca de execução do mingw-w64 e o GCC de que ela vem, a zlib e"
    echo "as traduções do Qt), cada um com seu .dsc, e os fontes do programa naquele commit; sua soma SHA-256 está"
    echo "em SHA256SUMS.txt. Quem não puder baixá-lo tem a oferta escrita de licencas/oferta-de-fontes.txt."
  } >"$target"
}

# licencas/oferta-de-fontes.txt: the written offer the GPL and the LGPL ask of a binary shipped without its
# sources beside it, valid for three years from the build.
write_source_offer() {
  local until
  until=$(date -u -d '+3 years' +%d/%m/%Y)
  {
    echo "Oferta escrita dos fontes"
    echo
    echo "Este pacote traz partes sob a GPL e a LGPL: o próprio programa (GPL 3 ou posterior), o Qt (LGPL 3),"
    echo "o FFmpeg e o LAME (LGPL 2.1 ou posterior) e as bibliotecas de execução do GCC e do mingw-w64. Os"
    echo "fontes completos e exatos de todas elas estão no arquivo $(basename "$(release_sources)"), oferecido na"
    echo "mesma página de download deste pacote (a soma SHA-256 dele está em SHA256SUMS.txt)."
    echo
    echo "Até $until (três anos a partir desta versão), a Vostrel entrega a qualquer pessoa que pedir uma"
    echo "cópia desses fontes, legível por computador, num meio de uso comum para troca de programas, por no"
    echo "máximo o custo de fazer e enviar a cópia. Peça pelo site https://$(sed -n 's/^GAMES_SITE_DOMAIN:STRING=//p' "$windows_dir/CMakeCache.txt"),"
    echo "dizendo a versão: Vostrel-Tube Downloader $(windows_version)."
  } >"$1"
}

# ---- Windows: the exact Debian sources of every GPL and LGPL part shipped, downloaded once per set of versions ----
# "SOURCE=VERSION" lines: Qt, its translations, FFmpeg, LAME, zlib, the mingw-w64 runtime, the gcc-mingw-w64
# packaging and the GCC source it was built from (its Built-Using field).
shipped_sources() {
  local package
  for package in qt6-base-dev qt6-translations-l10n ffmpeg libmp3lame0 libz-mingw-w64-dev mingw-w64-x86-64-dev \
    g++-mingw-w64-x86-64-posix; do
    debian_source "$package" && echo
  done
  dpkg-query -W -f='${Built-Using}\n' g++-mingw-w64-x86-64-posix | tr ',' '\n' |
    sed -n 's/^ *\([^ ]*\) (= \([^)]*\)).*/\1=\2/p'
}

debian_sources_dir() {
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/fontes-debian/$(shipped_sources | sort -u | sha256sum | cut -c1-12)"
}

fetch_debian_sources() {
  local prefix=$1 started
  started=$(date +%s)
  echo "Baixando os pacotes-fonte do Debian de tudo o que vai no pacote (uma vez; uns 160 MB)"
  ensure_deb_src
  rm -rf "$prefix" && mkdir -p "$prefix"
  # shellcheck disable=SC2046
  (cd "$prefix" && apt-get source --download-only -qq $(shipped_sources | sort -u)) >"$prefix.log" 2>&1 ||
    { tail -n 20 "$prefix.log"; echo "os pacotes-fonte não puderam ser baixados; registro em $prefix.log" >&2; return 1; }
  shipped_sources | sort -u >"$prefix/pacotes.txt"
  touch "$prefix/.complete"
  echo "Pacotes-fonte prontos em $(($(date +%s) - started)) s"
}

ensure_debian_sources() { ensure_cached debian_sources_dir fetch_debian_sources; }

# The sources archive beside the zip: the Debian source packages, and the project at this commit.
write_source_archive() {
  local sources_dir=$1 archive work commit
  archive=$(release_sources)
  commit=$(git -C "$here" rev-parse HEAD)
  work=$(mktemp -d "${TMPDIR:-/tmp}/fontes.XXXXXX")
  rm -f "$windows_dir"/vostrel-tube-*-fontes.tar
  mkdir -p "$work/debian"
  find "$sources_dir" -maxdepth 1 -type f ! -name .complete -exec ln -s {} "$work/debian/" \;
  git -C "$here" archive --format=tar.gz --prefix="vostrel-tube-$(windows_version)/" -o "$work/vostrel-tube-$(windows_version).tar.gz" "$commit"
  {
    echo "Fontes do Vostrel-Tube Downloader $(windows_version) para Windows"
    echo
    echo "vostrel-tube-$(windows_version).tar.gz: o programa, commit $commit (GPL 3 ou posterior)."
    echo "debian/: os pacotes-fonte do Debian de que as outras partes foram compiladas (\"dpkg-source -x ARQUIVO.dsc\""
    echo "desempacota cada um); licencas/fontes.txt, dentro do pacote, diz qual parte vem de qual:"
    sed 's/^/  /' "$sources_dir/pacotes.txt"
  } | sed 's/$/\r/' >"$work/LEIA-ME.txt"
  tar -chf "$archive" -C "$work" LEIA-ME.txt "vostrel-tube-$(windows_version).tar.gz" debian
  rm -rf "$work"
  echo "$archive: $(du -h "$archive" | cut -f1)"
}

mingw_runtime_dirs() {
  dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)"  # libstdc++-6.dll, libgcc_s_seh-1.dll
  echo /usr/x86_64-w64-mingw32/lib                                    # libwinpthread-1.dll
}

# Wine in a prefix of its own beside the cross Qt's cache, made once; it finds the DLLs through WINEPATH.
setup_wine() {
  local qt_dir=$1 dir wine_path=""
  export WINEPREFIX="${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  # The window asks for Arial, which wine lacks: Liberation Sans has its metrics.
  grep -qs '"Arial"="Liberation Sans"' "$WINEPREFIX/user.reg" ||
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' /f >/dev/null 2>&1
  for dir in "$qt_dir/bin" $(mingw_runtime_dirs); do wine_path+="$(winepath -w "$dir");"; done
  export WINEPATH="$wine_path"
}

build_windows() {
  local qt_dir=$1 strict=OFF
  [ "${CI:-}" = "true" ] && strict=ON
  "$qt_dir/bin/qt-cmake" -S "$here" -B "$windows_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVOSTREL_WARNINGS_AS_ERRORS=$strict -DCMAKE_CROSSCOMPILING_EMULATOR="$here/scripts/wine_run.sh" >/dev/null
  cmake --build "$windows_dir" --parallel
}

windows_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows_dir/CMakeCache.txt"; }

# What a release is made of, each named with the version (the project's CMake version, set in one place).
release_zip() { echo "$windows_dir/vostrel-tube-$(windows_version)-windows.zip"; }
release_setup() { echo "$windows_dir/vostrel-tube-$(windows_version)-setup.exe"; }
release_sources() { echo "$windows_dir/vostrel-tube-$(windows_version)-fontes.tar"; }

# One folder a user unzips and runs: the program, the DLLs it loads (followed through their imports, Windows'
# own left out), the plugins it needs, Qt's Portuguese texts, ffmpeg.exe, ffprobe.exe and deno.exe, the
# licences with what each part was built from, and LEIA-ME.txt; all stripped (deno.exe as published), the
# program signed when a certificate is given (scripts/sign_windows.sh).
package_windows() {
  local qt_dir=$1 ffmpeg_dir=$2 deno_dir=$3 folder="$windows_dir/vostrel-tube" zip
  zip=$(release_zip)
  local search=("$qt_dir/bin" $(mingw_runtime_dirs)) added=1 file dll dir
  rm -rf "$folder" "$windows_dir"/vostrel-tube-*-windows.zip
  mkdir -p "$folder"/{platforms,tls,styles,translations}
  cp "$windows_dir/src/app/vostrel-tube.exe" "$folder/"
  cp "$qt_dir/plugins/platforms/qwindows.dll" "$folder/platforms/"
  cp "$qt_dir/plugins/tls/qschannelbackend.dll" "$folder/tls/"
  cp "$qt_dir/plugins/styles/"*.dll "$folder/styles/"
  cp /usr/share/qt6/translations/qtbase_pt_BR.qm "$folder/translations/"
  cp "$ffmpeg_dir/bin/ffmpeg.exe" "$ffmpeg_dir/bin/ffprobe.exe" "$folder/"
  cp -r "$ffmpeg_dir/licencas" "$folder/"
  cp "$deno_dir/deno.exe" "$folder/"
  cp "$deno_dir/licencas/deno.txt" "$folder/licencas/"
  write_licence "$folder/licencas/qt.txt" \
    "DLLs e plugins do Qt: compilados do pacote-fonte \"qt6-base\" do Debian, versão $(dpkg-query -W -f='${Version}' qt6-base-dev), sob a LGPL 3 (o texto em LGPL-3.txt, que completa o da GPL 3 em GPL-3.txt); de onde vêm os fontes: fontes.txt. Os avisos de direitos autorais do Debian:" \
    /usr/share/doc/libqt6core6/copyright
  cp /usr/share/common-licenses/LGPL-3 "$folder/licencas/LGPL-3.txt"
  cp /usr/share/common-licenses/GPL-3 "$folder/licencas/GPL-3.txt"
  write_sources "$folder" "$deno_dir"
  write_licence "$folder/licencas/vostrel-tube.txt" \
    "vostrel-tube.exe: o Vostrel-Tube Downloader $(windows_version), da Vostrel, sob a GPL 3 ou posterior (GPL-3.0-or-later): você pode usá-lo, copiá-lo, modificá-lo e distribuí-lo nos termos abaixo. Os fontes: fontes.txt." \
    "$here/LICENSE"
  write_source_offer "$folder/licencas/oferta-de-fontes.txt"
  write_licence "$folder/licencas/mingw-w64.txt" \
    "libstdc++-6.dll, libgcc_s_seh-1.dll e libwinpthread-1.dll: bibliotecas de execução do compilador mingw-w64 do Debian (GCC $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix), com a exceção de biblioteca de execução do GCC; mingw-w64 $(dpkg-query -W -f='${Version}' mingw-w64-common))." \
    /usr/share/doc/gcc-mingw-w64-base/copyright /usr/share/doc/mingw-w64-common/copyright
  sed -i 's/$/\r/' "$folder/licencas/"*.txt
  sed "s/@VERSION@/$(windows_version)/g; s/\$/\r/" "$here/docs/LEIA-ME.txt" >"$folder/LEIA-ME.txt"  # Notepad's line ends
  while [ $added -eq 1 ]; do
    added=0
    for file in $(find "$folder" -name '*.exe' -o -name '*.dll'); do
      for dll in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print $3 }'); do
        [ -e "$folder/$dll" ] && continue
        for dir in "${search[@]}"; do
          if [ -f "$dir/$dll" ]; then cp "$dir/$dll" "$folder/" && added=1 && break; fi
        done
      done
    done
  done
  find "$folder" \( -name '*.exe' -o -name '*.dll' \) ! -name deno.exe -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  "$here/scripts/sign_windows.sh" "$folder/vostrel-tube.exe"
  (cd "$windows_dir" && zip -qr9 "$zip" vostrel-tube)
  echo "$zip: $(du -h "$zip" | cut -f1); $(cd "$folder" && find . -type f | sort | sed 's|^\./||' | paste -sd ' ')"
}

# The name of the mutex the running program holds, from its source, for the installer to look for.
program_mutex() {
  sed -n 's/.*PROGRAM_RUNNING_MUTEX\[\] = u"\(.*\)";.*/\1/p' "$here/src/app/running_mutex.h" | sed 's/\\\\/\\/g'
}

# An installer (default: the release's, from the package folder), it and its uninstaller signed when a
# certificate is given. The lists of what it installs, of what it records as installed and of what its
# uninstaller removes are made here from the same files, so they cannot drift apart.
# Usage: make_installer [FOLDER OUTPUT [MAKENSIS_OPTION...]]
make_installer() {
  local folder=${1:-$windows_dir/vostrel-tube} output=${2:-$(release_setup)}
  local lists="$output.lists" version dir file mutex
  [ $# -ge 2 ] || rm -f "$windows_dir"/vostrel-tube-*-setup.exe  # the release's, of an earlier version too
  shift 2 2>/dev/null || shift $#
  version=$(windows_version)
  mutex=$(program_mutex)
  [ -n "$mutex" ] || { echo "sem o nome do mutex em src/app/running_mutex.h" >&2; return 1; }
  # NSIS reads $ and " in a string as its own.
  if (cd "$folder" && find . | grep -q '[$"]'); then echo "um nome com \$ ou aspas em $folder" >&2; return 1; fi
  rm -rf "$lists" && mkdir -p "$lists"
  while read -r dir; do
    echo "SetOutPath \"\$INSTDIR$(tr / '\\' <<<"${dir:1}")\""
    find "$folder/$dir" -maxdepth 1 -type f | sort | while read -r file; do echo "File \"$file\""; done
  done < <(cd "$folder" && find . -type d | sort) >"$lists/package_files.nsh"
  (cd "$folder" && find . -type f | sort | sed 's|^\./||; s|/|\\|g') | while read -r file; do
    echo "FileWriteUTF16LE \$0 \"$file\$\\r\$\\n\""
  done >"$lists/list_lines.nsh"
  {
    (cd "$folder" && find . -type f | sort | sed 's|^\./||; s|/|\\|g') | while read -r file; do
      echo "Delete \"\$INSTDIR\\$file\""
    done
    (cd "$folder" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g') | while read -r dir; do
      echo "RMDir \"\$INSTDIR\\$dir\""
    done
  } >"$lists/remove_files.nsh"
  makensis -V2 "$@" -DVERSION="$version" -DOUTPUT="$output" -DPROGRAM_MUTEX="$mutex" \
    -DSIGN="\"$here/scripts/sign_windows.sh\"" \
    -DICON="$here/src/app/resources/vostrel-tube.ico" -DPACKAGE_FILES="$lists/package_files.nsh" \
    -DLIST_LINES="$lists/list_lines.nsh" -DREMOVE_FILES="$lists/remove_files.nsh" \
    -DSIZE_KB="$(du -sk "$folder" | cut -f1)" \
    "$here/scripts/windows_installer.nsi" >"$lists/makensis.log" 2>&1 || { cat "$lists/makensis.log"; return 1; }
  echo "$output: $(du -h "$output" | cut -f1); $(grep -h 'assinatura\|assinado' "$lists/makensis.log" | sed 's/^makensis[^:]*:/desinstalar.exe:/' | sort -u | paste -sd ' ')"
}

# The zipped program under wine and Xvfb: its window must appear with its title and size; the picture of it
# goes to build-windows/window-windows.png.
check_windows_window() {
  "$here/scripts/wine_window.sh" "$windows_dir/vostrel-tube/vostrel-tube.exe" "$windows_dir/window-windows.png"
}

# An older build for the installer's upgrade check: this package with two files more, one in a folder of its
# own, made quickly (zlib), it and its uninstaller signed with the throwaway certificate in FOLDER; prints its path.
make_older_installer() {
  local certificates=$1 older="$windows_dir/older/vostrel-tube"
  rm -rf "$windows_dir/older" && mkdir -p "$older"
  cp -al "$windows_dir/vostrel-tube/." "$older/"
  mkdir "$older/imageformats"
  printf 'MZ' >"$older/velha.dll" && printf 'MZ' >"$older/imageformats/qjpeg.dll"
  VOSTREL_SIGN_PFX="$certificates/certificado.pfx" VOSTREL_SIGN_PASSWORD=descartavel \
    make_installer "$older" "$windows_dir/older/vostrel-tube-setup.exe" -X"SetCompressor /FINAL zlib" >/dev/null
  echo "$windows_dir/older/vostrel-tube-setup.exe"
}

# ---- Windows: last month's release (the first one users have installed), for the upgrade over it ----
# Built once from its own commit with its own scripts and the cached Qt and ffmpeg, with one file more
# (velha.dll) that only its own uninstaller removes; kept beside the other caches. It holds no mutex.
last_release_commit=2e5b9cf
last_release_dir() {
  local qt_dir ffmpeg_dir
  qt_dir=$(cross_qt_dir) && ffmpeg_dir=$(cross_ffmpeg_dir) || return 1
  echo "${XDG_CACHE_HOME:-$HOME/.cache}/vostrel-tube/versao-anterior/$last_release_commit-$(basename "$qt_dir")-$(basename "$ffmpeg_dir" | sha256sum | cut -c1-8)"
}

build_last_release() {
  local prefix=$1 work started
  started=$(date +%s)
  echo "Compilando a versão do mês passado ($last_release_commit) com o mesmo Qt (uma vez)"
  rm -rf "$prefix" && mkdir -p "$prefix"
  work=$(mktemp -d "${TMPDIR:-/tmp}/versao-anterior.XXXXXX")
  if ! (git -C "$here" archive --format=tar "$last_release_commit" | tar -x -C "$work" &&
    cd "$work" && sed '/^case "${1:-}" in/,$d' scripts/dev.sh >scripts/functions.sh &&
    "$qt_dir/bin/qt-cmake" -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSTREL_BUILD_TESTS=OFF &&
    cmake --build build-windows --target vostrel-tube --parallel &&
    bash -c 'set -euo pipefail; source scripts/functions.sh; package_windows "$1" "$2"
      printf MZ >build-windows/vostrel-tube/velha.dll; make_installer' functions "$qt_dir" "$ffmpeg_dir" &&
    cp build-windows/vostrel-tube-setup.exe "$prefix/") >"$prefix.log" 2>&1; then
    tail -n 30 "$prefix.log"
    echo "A versão do mês passado não pôde ser compilada; registro completo em $prefix.log" >&2
    rm -rf "$work"
    return 1
  fi
  rm -rf "$work"
  touch "$prefix/.complete"
  echo "Versão do mês passado pronta em $(($(date +%s) - started)) s"
}

# ---- Windows: the signature, with a throwaway certificate made here and now ----
# The program's copy is signed by sign_windows.sh, the older build's installer and uninstaller through
# makensis (!finalize, !uninstfinalize); osslsigncode must find each signature good. Prints the certificate
# (PEM), which the installer check uses for the installed uninstaller.
throwaway_certificate() {
  local folder=$1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$folder/chave.pem" -out "$folder/certificado.pem" -days 2 \
    -subj "/CN=Vostrel-Tube Downloader (teste)" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$folder/chave.pem" -in "$folder/certificado.pem" -out "$folder/certificado.pfx" \
      -passout pass:descartavel 2>/dev/null
}

check_signature() {
  local file=$1 certificate=$2
  osslsigncode verify -in "$file" -CAfile "$certificate" >"$file.verificacao" 2>&1 ||
    { echo "Assinatura de $file: $(tail -n 3 "$file.verificacao" | paste -sd ' ')" >&2; return 1; }
}

# What the download page offers beside the zip, the installer and the sources, for a user to check what they got.
write_checksums() {
  (cd "$windows_dir" && sha256sum "$(basename "$(release_zip)")" "$(basename "$(release_setup)")" \
    "$(basename "$(release_sources)")" >SHA256SUMS.txt)
  echo "$windows_dir/SHA256SUMS.txt"
}

windows() {
  local qt_dir ffmpeg_dir deno_dir sources_dir last_release started older_setup certificates
  install_missing "${windows_packages[@]}"
  command -v npm >/dev/null || install_missing npm  # deno.exe comes from its npm package; any npm will do
  qt_dir=$(ensure_cross_qt)
  ffmpeg_dir=$(ensure_cross_ffmpeg)
  deno_dir=$(ensure_cross_deno)
  sources_dir=$(ensure_debian_sources)
  last_release=$(ensure_cached last_release_dir build_last_release)
  started=$(date +%s)
  setup_wine "$qt_dir"
  build_windows "$qt_dir"
  package_windows "$qt_dir" "$ffmpeg_dir" "$deno_dir"
  make_installer
  write_source_archive "$sources_dir"
  write_checksums
  local status=0
  certificates="$windows_dir/certificado-descartavel"
  rm -rf "$certificates" && mkdir -p "$certificates"
  throwaway_certificate "$certificates" || { echo "o openssl não fez o certificado descartável" >&2; return 1; }
  older_setup=$(make_older_installer "$certificates")
  cp "$windows_dir/vostrel-tube/vostrel-tube.exe" "$certificates/vostrel-tube.exe"
  VOSTREL_SIGN_PFX="$certificates/certificado.pfx" VOSTREL_SIGN_PASSWORD=descartavel \
    "$here/scripts/sign_windows.sh" "$certificates/vostrel-tube.exe" >/dev/null
  if check_signature "$certificates/vostrel-tube.exe" "$certificates/certificado.pem" &&
    check_signature "$older_setup" "$certificates/certificado.pem"; then
    echo "Assinatura com um certificado descartável: vostrel-tube.exe e o instalador conferem (osslsigncode verify)"
  else
    status=1
  fi
  check_windows_window || status=1
  VOSTREL_SIGNING_CERTIFICATE="$certificates/certificado.pem" \
    "$here/scripts/wine_installer_check.sh" "$(release_setup)" "$older_setup" \
    "$windows_dir/vostrel-tube" "$(windows_version)" "$last_release/vostrel-tube-setup.exe" \
    "$windows_dir/tests/explorer_stand_in.exe" || status=1
  # The fake site the zipped program downloads from is a Linux program of the test suite.
  [ -f "$build_dir/build.ninja" ] || build
  cmake --build "$build_dir" --target fake_site_server >/dev/null
  if [ "$(id -u)" -eq 0 ]; then
    "$here/scripts/wine_download_check.sh" "$windows_dir/vostrel-tube" "$build_dir/tests/fake_site_server" \
      "$windows_dir/tests/explorer_stand_in.exe" || status=1
  else
    echo "Download sob o wine: IGNORADO (o namespace privado de rede e de montagem precisa de root)"
  fi
  echo "Compilação, pacote e janela do Windows: $(($(date +%s) - started)) s. Testes do Windows sob o wine:"
  # The tests use the packaged ffmpeg.exe and ffprobe.exe and the cross Qt's TLS backend; their media are
  # made by the host's ffmpeg, which wine can start (the packaged one has no encoder for them). The probe's
  # test looks at the package folder itself. The window asks for Arial, which Qt's offscreen platform under
  # wine cannot find: with Liberation Sans, its metric twin, as the only font, the window's lines take the
  # room they take on Windows (without it nothing fits and every status line is cut to "…").
  local test_fonts="$windows_dir/test-fonts"
  mkdir -p "$test_fonts"
  cp /usr/share/fonts/truetype/liberation/LiberationSans-{Regular,Bold,Italic,BoldItalic}.ttf "$test_fonts/"
  WINEPATH="$(winepath -w "$windows_dir/vostrel-tube");$WINEPATH" \
    VOSTREL_WINE_FONTS=$(winepath -w "$test_fonts") \
    VOSTREL_MEDIA_FFMPEG=$(winepath -w "$here/scripts/wine_media_ffmpeg.sh") \
    VOSTREL_WINDOWS_PACKAGE=$(winepath -w "$windows_dir/vostrel-tube") \
    VOSTREL_WINE_QT_PLUGINS=$(winepath -w "$qt_dir/plugins") run_tests "$windows_dir" || status=1  # ctest last
  return $status
}

# For CI, which never builds Qt or ffmpeg nor fetches Deno: whether all three are in their caches, and if not, why not.
windows_ready() {
  local prefix ffmpeg_prefix=""
  if ! prefix=$(cross_qt_dir); then
    echo "sem o Qt 6 do sistema ou o mingw-w64 (./scripts/dev.sh windows instala e compila)"
    return 1
  fi
  if [ ! -f "$prefix/.complete" ]; then
    echo "nenhum Qt para Windows em cache em $prefix (./scripts/dev.sh windows o compila uma vez)"
    return 1
  fi
  if ! ffmpeg_prefix=$(cross_ffmpeg_dir) || [ ! -f "$ffmpeg_prefix/.complete" ]; then
    echo "nenhum ffmpeg para Windows em cache em ${ffmpeg_prefix:-~/.cache/vostrel-tube/ffmpeg-mingw} (./scripts/dev.sh windows o compila uma vez)"
    return 1
  fi
  if [ ! -f "$(cross_deno_dir)/.complete" ]; then
    echo "nenhum deno.exe $deno_version em cache em $(cross_deno_dir) (./scripts/dev.sh windows o baixa uma vez)"
    return 1
  fi
  echo "Qt, ffmpeg e Deno para Windows em cache: $prefix, $ffmpeg_prefix, $(cross_deno_dir)"
}

case "${1:-}" in
  run) install_missing; build; exec "$build_dir/src/app/vostrel-tube" ;;
  # ctest last: its summary closes the output. VOSTREL_SANITIZED_RUN=0 leaves out the sanitized run.
  test) install_missing; build; run_fuzzer; run_tests; [ "${VOSTREL_SANITIZED_RUN:-1}" = 0 ] || run_sanitized_tests ;;
  build) install_missing; build ;;
  windows) windows ;;
  windows-ready) windows_ready ;;
  *) echo "uso: $0 run|test|build|windows|windows-ready" >&2; exit 2 ;;
esac
