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
# The sanitizer and fuzz trees are built while the debug tests run: those mostly wait on their windows and tools, and
# the builds run at a low priority, so the tests keep the processor they need. Their output is shown once they end.
build_later=$(mktemp)
trap 'rm -f "$build_later"' EXIT
build_in_background() {
  for preset in asan fuzz; do
    cmake --preset "$preset" >/dev/null && nice -n 10 cmake --build --preset "$preset" -j "$jobs" || return 1
  done
}

for preset in debug asan fuzz; do
  echo "=== ${preset} ==="
  started=$SECONDS
  if [[ $preset == debug ]]; then
    cmake --preset debug >/dev/null
    cmake --build --preset debug -j "$jobs"
    build_in_background >"$build_later" 2>&1 &
    builder=$!
  elif [[ $preset == asan ]]; then
    built=0
    wait "$builder" || built=$?
    cat "$build_later"
    if ((built != 0)); then
      echo "=== the asan and fuzz builds failed ==="
      exit 1
    fi
  fi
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
