#!/usr/bin/env bash
# Builds the libraries the Windows programs need and Debian ships only for Linux (libcurl with
# Schannel, Qt 6 Core/Gui/Widgets/Test) from Debian's source packages with mingw-w64, once, into a
# cache outside the checkout keyed by the source version and the build options.
# Prints the two install prefixes as "curl=DIR" and "qt=DIR" on its last lines.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
cache="${DORVIK_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/dorvik-win64}"
mkdir -p "$cache"
jobs="$(nproc)"

step() { printf '[windows libs] %s\n' "$*" >&2; }
timed() {  # timed LABEL COMMAND...: runs the command and says how long it took
  local label="$1" start=$SECONDS; shift
  step "$label ..."
  local status=0
  "$@" || status=$?
  if [ $status -ne 0 ]; then step "$label: failed after $((SECONDS - start)) s"; return $status; fi
  step "$label: $((SECONDS - start)) s"
}

# Debian's source packages of the running suite, for apt-get source.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/dorvik-deb-src.sources
  [ -f "$list" ] && return 0
  local sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  step "adding a deb-src entry ($list)"
  # The same archives as the binary entries, only as sources.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
  else
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $sudo tee "${list%.sources}.list" >/dev/null
  fi
  $sudo apt-get update -qq
}

# source_tree PACKAGE: unpacks Debian's source (with Debian's patches applied) under the cache once
# and prints its folder.
source_tree() {
  local package="$1" version dir
  version="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | head -n1)"
  [ -n "$version" ] || { ensure_deb_src; version="$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | head -n1)"; }
  [ -n "$version" ] || { echo "no Debian source package $package" >&2; exit 1; }
  dir="$cache/src/$package-$version"
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir.tmp" && mkdir -p "$dir.tmp"
    (cd "$dir.tmp" && timed "apt-get source $package $version" apt-get source -qq "$package=$version" >&2)
    rm -rf "$dir" && mv "$(find "$dir.tmp" -mindepth 1 -maxdepth 1 -type d | head -n1)" "$dir"
    rm -rf "$dir.tmp"
    touch "$dir/.unpacked"
  fi
  printf '%s\n' "$dir"
}

key() { printf '%s' "$*" | sha256sum | cut -c1-12; }

# ---- libcurl: SMTP(S) for the runner's mail sender, TLS through Windows' Schannel ----
curl_options=(--host=x86_64-w64-mingw32 --with-schannel --enable-static --disable-shared
  --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet --disable-tftp
  --disable-pop3 --disable-imap --disable-gopher --disable-mqtt --disable-ftp --disable-file
  --disable-smb --disable-manual --disable-ntlm --disable-alt-svc --disable-hsts
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2
  --without-nghttp2 --without-librtmp --without-libssh2)
build_curl() {  # SRC WORK PREFIX
  cp -a "$1/." "$2/"
  (cd "$2" &&
    timed "curl: configure" ./configure -q --prefix="$3" "${curl_options[@]}" \
      CC=x86_64-w64-mingw32-gcc-posix >/dev/null &&
    timed "curl: build" make -s -j"$jobs" -C lib >/dev/null &&
    make -s -C lib install >/dev/null && make -s -C include install >/dev/null)
}

# ---- Qt 6: the setup tool's window, shared DLLs (LGPL), only the modules it links ----
qt_options=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(gcc -dumpmachine)/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no
  -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_sql_sqlite=OFF
  -DFEATURE_tabletevent=OFF   # Debian's +dfsg source lacks the wintab headers
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF)
build_qt() {  # SRC WORK PREFIX
  timed "Qt: configure" cmake -S "$1" -B "$2" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$3" "${qt_options[@]}" >"$cache/qt-configure.log" 2>&1 ||
    { tail -n 40 "$cache/qt-configure.log" >&2; exit 1; }
  # One line a minute, so a long build shows that it is moving.
  timed "Qt: build (about 25 min on 2 cores)" bash -c '
    ninja -C "$1" -j"$2" >"$3" 2>&1 & pid=$!
    while kill -0 $pid 2>/dev/null; do
      sleep 60; kill -0 $pid 2>/dev/null && printf "[windows libs]   %s\n" "$(grep -o "^\[[0-9]*/[0-9]*\]" "$3" | tail -n1)" >&2
    done
    wait $pid || { tail -n 40 "$3" >&2; exit 1; }' _ "$2" "$jobs" "$cache/qt-build.log"
  timed "Qt: install" cmake --install "$2" >/dev/null
}

# cached NAME PACKAGE BUILDER OPTION...: the install prefix of Debian's PACKAGE built with these
# options, made by "BUILDER SRC WORK PREFIX" when the cache lacks it; prints NAME=PREFIX.
cached() {
  local name="$1" package="$2" builder="$3" src prefix work
  shift 3
  src="$(source_tree "$package")"
  prefix="$cache/$(basename "$src")-$(key "$*")"
  if [ -f "$prefix/.complete" ]; then
    step "$name: cached in $prefix"
  else
    # A build stopped half-way (a session or CI run that ended) goes on where it was: the work
    # folder is keyed by the same options, and ninja redoes whatever it had not finished.
    work="$cache/build/$(basename "$prefix")"
    rm -rf "$prefix" && mkdir -p "$work"
    "$builder" "$src" "$work" "$prefix"
    rm -rf "$work"
    touch "$prefix/.complete"
  fi
  echo "$name=$prefix"
}
curl_libs() { cached curl curl build_curl "${curl_options[@]}"; }
qt_libs() { cached qt qt6-base build_qt "${qt_options[@]}"; }

which="${1:-all}"
case "$which" in
  curl) curl_libs ;;
  qt) qt_libs ;;
  all) curl_libs; qt_libs ;;
  *) echo "usage: $0 [curl|qt|all]" >&2; exit 2 ;;
esac
