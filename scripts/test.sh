#!/usr/bin/env bash
# Sets up the machine, checks the house style (clang-format, ESLint, Prettier), builds everything and runs
# every test: the headless suites (label core), the window tests (label shell), which start their own
# virtual display with xvfb-run, and the fuzz targets.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
# The house style first: a fault here fails the run before the long tests start.
"$here/scripts/check_style.sh"
"$here/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure --timeout 300 -j "$(nproc)"
# The fuzz targets (clang, libFuzzer, ASan, UBSan) over their seed corpus, a short fixed budget each.
FUZZ_SECONDS=${FUZZ_SECONDS:-30} "$here/scripts/fuzz.sh"
# The front end: unit tests (Vitest), then the browser tests (chromium).
(cd "$here/frontend" && npm test)
# Every record the local workspace server answers, through the program's real cache commands.
(cd "$here/frontend" && TAMRI_INVOKE_BIN="$build/tamri-invoke" npm run test:records)
# The real window under Xvfb signing in against the local workspace server.
(cd "$here/frontend" && TAMRI_BIN="$build/tamri" TAMRI_INVOKE_BIN="$build/tamri-invoke" npm run test:window)
