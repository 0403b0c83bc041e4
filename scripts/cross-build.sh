#!/usr/bin/env bash
# Cross-builds the Windows programs (uloha.exe, dvsc\dvsc.exe, dorvik.exe with its Qt DLLs), the
# Wine tests' helper programs and the installer into build/win64. The libraries Debian lacks for
# mingw are built once into a cache (scripts/build-windows-libs.sh). Every step says how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/win64
step() { printf '[cross-build] %s\n' "$*"; }

start=$SECONDS
libs="$(bash scripts/build-windows-libs.sh all)"
curl_dir="$(sed -n 's/^curl=//p' <<<"$libs")"
qt_dir="$(sed -n 's/^qt=//p' <<<"$libs")"
step "libraries for Windows: $((SECONDS - start)) s"

start=$SECONDS
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDORVIK_WIN_CURL_DIR="$curl_dir" -DDORVIK_WIN_QT_DIR="$qt_dir" >/dev/null
cmake --build "$build"
step "programs: $((SECONDS - start)) s"
echo "Windows build: $build/setup (uloha.exe, dorvik.exe, dvsc\\dvsc.exe)"

# The installer and the zip (cmake/windows_package.cmake): their files, sizes and the time it took.
start=$SECONDS
(cd "$build" && cpack -G "NSIS;ZIP" >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
step "packages: $((SECONDS - start)) s"
for package in "$build"/dorvik-*-win64.exe "$build"/dorvik-*-win64.zip; do
  printf '  %s  %s bytes (%s)\n' "$package" "$(stat -c %s "$package")" "$(du -h "$package" | cut -f1)"
done
