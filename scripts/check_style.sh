#!/usr/bin/env bash
# Checks the house style without changing a file: the C++ of src/, tests/ and bench/ as clang-format
# writes it, ESLint over the front end and the scripts, and Prettier's layout. Runs every check, prints
# the files at fault, and fails when any check did. scripts/format.sh writes the style in.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
failed=()

# clang-format names each line it would change; the files are listed once each.
report=$(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run --Werror 2>&1 >/dev/null)
cpp_status=$?
if [[ $cpp_status -ne 0 ]]; then
  files=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  echo "clang-format: these files are not in the house style:"
  if [[ -n $files ]]; then sed 's/^/  /' <<<"$files"; else printf '%s\n' "$report"; fi
  failed+=(clang-format)
fi

if ! (cd frontend && npm run --silent lint); then failed+=(eslint); fi
if ! (cd frontend && npm run --silent format:check); then failed+=(prettier); fi

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "style check failed (${failed[*]}); scripts/format.sh writes the house style in" >&2
  exit 1
fi
echo "style check: clang-format, ESLint and Prettier clean"
