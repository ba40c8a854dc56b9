#!/usr/bin/env bash
# Builds and runs every test: the format check, the page's lint and tests, the debug suite, the same suite under
# ASan/UBSan, and a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/node-path.sh

jobs=$(nproc)
status=0

echo "=== format ==="
if ! scripts/format.sh --check; then
  status=1
fi

echo "=== web ==="
# Lint (ESLint, Prettier's check, the type check) and the page's unit tests.
if ! (cd web && npm run lint && npm test); then
  status=1
fi
for preset in debug asan fuzz; do
  echo "=== ${preset} ==="
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The page's window tests drive the same page whatever the back end is built with, so they run once, in the
  # debug build; the ASan/UBSan build still runs the window tests of the shell itself.
  labels=()
  [[ $preset == asan ]] && labels=(-LE e2e)
  # As many tests at once as there are cores: a window test counts as two.
  if ! ctest --preset "$preset" -j "$jobs" "${labels[@]}"; then
    status=1
  fi
  echo "=== ${preset}: $((SECONDS - started)) s ==="
done
exit "$status"
