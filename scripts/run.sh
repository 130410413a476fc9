#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the app in its window (a display is needed).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "$build/tamri" "$@"
