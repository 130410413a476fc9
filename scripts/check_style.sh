#!/usr/bin/env bash
# Checks the house style without changing a file: the C++ of src/, tests/, bench/, tools/ and fuzz/ as clang-format
# writes it, ESLint over the front end and the scripts, and Prettier's layout. Runs every check, prints
# the files at fault, and fails when any check did. scripts/format.sh writes the style in.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
failed=()

# The C++ files that clang-format would change, one name a line.
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
cpp_files=$(find src tests bench tools fuzz -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 -n 1 -P "$(nproc)" sh -c 'clang-format --dry-run --Werror "$0" >/dev/null 2>&1 || echo "$0"' | sort)
if [[ -n $cpp_files ]]; then
  echo "clang-format: these files are not in the house style:"
  sed 's/^/  /' <<<"$cpp_files"
  failed+=(clang-format)
fi

if ! (cd frontend && npm run --silent lint); then failed+=(eslint); fi
if ! (cd frontend && npm run --silent format:check); then failed+=(prettier); fi

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "style check failed (${failed[*]}); scripts/format.sh writes the house style in" >&2
  exit 1
fi
echo "style check: clang-format, ESLint and Prettier clean"
