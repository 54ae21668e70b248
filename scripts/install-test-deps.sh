#!/usr/bin/env bash
# Installs the npm packages of the test servers in tests/support when missing.
set -euo pipefail
cd "$(dirname "$0")/../tests/support"
[ -f package.json ] || exit 0
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
  touch node_modules
fi
