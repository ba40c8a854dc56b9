#!/usr/bin/env bash
# Builds and starts Reelmint.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

if [[ ! -x build/release/src/app/reelmint ]]; then
  echo "Reelmint has no window yet: only the back end's libraries and their tests build so far."
  echo "Run scripts/test.sh to build and run the tests."
  exit 0
fi
exec build/release/src/app/reelmint
