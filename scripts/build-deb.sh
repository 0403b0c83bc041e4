#!/usr/bin/env bash
# Builds dorvik and its Debian package: build/default/dorvik_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target package
ls -l build/default/dorvik_*_amd64.deb
