#!/usr/bin/env bash
# Runs one of the stand-in's JavaScript client tests from ctest:
#   run-test.sh MODULES_DIR STANDIN_PROGRAM TEST_FILE
# Installs the locked client packages into MODULES_DIR once (npm ci, under a lock
# so parallel tests share one install). Exit 77 (skipped) when Node.js or the
# npm registry is not available, with the reason on the output.
set -euo pipefail
modules_dir="$1" program="$2" test_file="$3"
here="$(cd "$(dirname "$0")" && pwd)"

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "SKIPPED: Node.js and npm are not installed (scripts/install-deps.sh installs them)"
  exit 77
fi

mkdir -p "$modules_dir"
(
  flock 9
  stamp="$modules_dir/installed.lock-sha256"
  want="$(sha256sum "$here/package-lock.json" | cut -d' ' -f1)"
  if [ "$(cat "$stamp" 2>/dev/null || true)" != "$want" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$modules_dir/"
    if ! (cd "$modules_dir" && npm ci --no-audit --no-fund --loglevel=error >npm-ci.log 2>&1); then
      echo "SKIPPED: npm ci of the JavaScript TDS client failed (no registry?):"
      tail -5 "$modules_dir/npm-ci.log"
      exit 77
    fi
    echo "$want" > "$stamp"
  fi
) 9>"$modules_dir.lock"

export NODE_PATH="$modules_dir/node_modules"
export STANDIN_PROGRAM="$program"
exec node --test "$test_file"
