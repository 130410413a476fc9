#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the app in its window (a display is needed). With the
# default build it also runs the local workspace server with a demo workspace beside the app and prints
# its sign-in; `--no-server` runs the app alone (see scripts/launch.sh).
#   scripts/run.sh [--no-server] [APP ARGS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "$here/scripts/launch.sh" "$@"
