#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, skipping what is already there.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  clang clang-16 libclang-rt-16-dev clang-format
  libgtest-dev libgmock-dev
  libsqlite3-dev libssl-dev libfmt-dev libspdlog-dev uuid-dev libbrotli-dev libcurl4-openssl-dev libglib2.0-dev
  ffmpeg
  nodejs
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth dbus dbus-x11 xdotool
  # What WebKitGTK's player needs to play H.264/AAC (MP4) and VP9/Opus (WebM) in the page.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages need root (run as root or install them): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The front end's build tools need Node 20.19 or newer.
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "setup: Node $(node --version) is too old for the front end's build (20.19 or newer is needed)" >&2
  exit 1
fi

# The front end's packages, exactly as locked; reinstalled only when the lock file changed.
web_dir="$(dirname "$0")/../web"
if [[ -f "$web_dir/package-lock.json" ]] \
  && ! cmp -s "$web_dir/package-lock.json" "$web_dir/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$web_dir" && npm ci --no-audit --no-fund && cp package-lock.json node_modules/.installed-lock)
fi
