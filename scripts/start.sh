#!/usr/bin/env bash
# Builds and starts Reelmint.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
source scripts/node-path.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: run the window on a virtual one, e.g."
  echo "  NO_AT_BRIDGE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1 xvfb-run -a -s '-screen 0 1920x1080x24' dbus-run-session -- build/release/src/app/reelmint"
  exit 1
fi
exec build/release/src/app/reelmint
