#!/usr/bin/env bash
# Installs everything Tamri Desktop needs to build, run and test on Debian 12.
# Idempotent: packages already present are left alone.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  build-essential cmake pkg-config ninja-build git ca-certificates curl
  libsqlite3-dev sqlite3
  nlohmann-json3-dev libsimdjson-dev libspdlog-dev libfmt-dev
  libcurl4-openssl-dev libasio-dev libsodium-dev libbrotli-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 x11-utils imagemagick
  minisign openssl python3
  xdg-utils fonts-dejavu-core fonts-noto-color-emoji
  chromium xdotool xclip openbox
  python3-pyatspi gir1.2-atspi-2.0 at-spi2-core strace
  clang-16 libclang-rt-16-dev clang-format
)
# Node.js may come from elsewhere (with its own npm); take Debian's only when none is there.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The front end's locked npm packages, installed again only when the lock file changed.
"$here/scripts/npm_install.sh"
