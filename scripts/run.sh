#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the app. Until the window lands, the app's command
# surface runs in the development harness: type one invocation a line, e.g.
#   {"cmd":"greet","args":{"name":"A"}}
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
if [ -x "$build/tamri" ]; then
  exec "$build/tamri" "$@"
fi
exec "$build/tamri-invoke"
