#!/usr/bin/env bash
# Installs the front end's locked npm packages (npm ci) only when they changed since the last install:
# a stamp in node_modules holds the hash of package.json and package-lock.json and the Node version it
# was installed with; while it matches, nothing runs. npm's warning that @hocuspocus/* wants Node 22 is
# left out of the output: the local workspace server and the tests run that package on this machine's
# Node 20, and no release of it names an older Node (every other npm warning is shown as it comes).
#   scripts/npm_install.sh [FRONTEND_DIR]   (default: frontend/ beside this folder)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$here/frontend}
[[ -f $dir/package-lock.json ]] || exit 0

stamp=$dir/node_modules/.tamri-install-stamp
want="$(cat "$dir/package.json" "$dir/package-lock.json" | sha256sum | cut -d' ' -f1) node $(node --version)"
if [[ -f $stamp && "$(cat "$stamp")" == "$want" ]]; then
  exit 0
fi

# Drops npm's "Unsupported engine" blocks of @hocuspocus packages from standard error.
quiet_known_engines() {
  awk '
    /EBADENGINE Unsupported engine \{/ { block = $0 "\n"; inblock = 1; known = 0; next }
    inblock {
      block = block $0 "\n"
      if ($0 ~ /EBADENGINE +package: .@hocuspocus\//) known = 1
      if ($0 ~ /EBADENGINE \}$/) { if (!known) printf "%s", block; inblock = 0; block = "" }
      next
    }
    { print; fflush() }
    END { if (inblock) printf "%s", block }
  '
}

# npm's standard output goes straight through; its standard error through the filter.
{ (cd "$dir" && npm ci --no-audit --no-fund) 2>&1 1>&3 3>&- | quiet_known_engines >&2; } 3>&1
printf '%s\n' "$want" >"$stamp"
