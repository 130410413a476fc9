#!/usr/bin/env bash
# Configures and builds everything into build/ (set BUILD_DIR to use another folder). The build runs
# the front end's own build (npm, into frontend/dist) before it compiles that output into `tamri`.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build"
