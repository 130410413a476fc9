#!/usr/bin/env bash
# Writes the house style into the sources: clang-format (.clang-format at the root) over the C++ of
# src/, tests/, bench/, tools/ and fuzz/, and Prettier (frontend/.prettierrc) over frontend/ and the scripts in bench/
# and tests/scripts/. scripts/check_style.sh checks the same without writing.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
find src tests bench tools fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 -n 50 -P "$(nproc)" clang-format -i
# Prettier lays out some call chains differently on a second pass over its own output; a second pass
# runs when the first left anything that its check would still change.
(cd frontend && npm run --silent format >/dev/null &&
  { npm run --silent format:check >/dev/null 2>&1 || npm run --silent format >/dev/null; })
echo "formatted: C++ in src/ tests/ bench/ tools/ fuzz/, frontend/ and the scripts in bench/ and tests/scripts/"
