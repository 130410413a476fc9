#!/usr/bin/env bash
# Runs a command in a private network namespace with only the loopback interface, so the tests' fixed
# ports (the workspace server's 8080, the sign-in listener's 44567) cannot meet another run's on the
# same machine. Needs root (or unprivileged user namespaces); where that is not possible the command
# runs as it is.
#   scripts/isolated.sh COMMAND [ARGS...]
set -euo pipefail
if unshare -n sh -c 'ip link set lo up' 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
