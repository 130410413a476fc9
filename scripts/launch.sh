#!/usr/bin/env bash
# Runs the built app. When the build talks to the default workspace server (VITE_API_BASE_URL unset, so
# http://localhost:8080), the project's local workspace server is started first, with the demo
# workspace, beside the app: the script waits until it answers, prints the demo sign-in, and stops the
# server when the app ends, when the script is interrupted (Ctrl-C) or terminated (SIGTERM, SIGHUP).
#   scripts/launch.sh [--no-server] [APP ARGS...]
# --no-server (or a build with VITE_API_BASE_URL set) runs the app alone against the configured server.
# TAMRI_BIN replaces the program (default build/tamri); scripts/run.sh builds it first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$here/build}
app=${TAMRI_BIN:-$build/tamri}
port=8080

with_server=1
if [[ ${1:-} == --no-server ]]; then
  with_server=0
  shift
fi
[[ -n ${VITE_API_BASE_URL:-} ]] && with_server=0

server_pid=
app_pid=

# True while process PID runs (an exited child that is not yet reaped does not count).
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

# Ends one of our children: SIGTERM, then SIGKILL when it is still there after five seconds.
stop() {
  local pid=$1
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    running "$pid" || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop "$app_pid"
  app_pid=
  stop "$server_pid"
  server_pid=
}
on_signal() {
  trap - INT TERM HUP
  cleanup
  exit "$1"
}
trap cleanup EXIT
trap 'on_signal 130' INT
trap 'on_signal 143' TERM
trap 'on_signal 129' HUP

# True when something answers on localhost:PORT (over IPv4 or IPv6).
port_in_use() {
  local address
  for address in 127.0.0.1 '[::1]'; do
    curl -s -o /dev/null --max-time 2 "http://$address:$port/" && return 0
    # 7: nothing listens there (or no such address); any other failure means something answered.
    [[ $? -eq 7 ]] || return 0
  done
  return 1
}

if [[ $with_server == 1 ]]; then
  if port_in_use; then
    echo "Port $port is taken by another program: stop it, or run the app alone with --no-server." >&2
    exit 1
  fi
  node "$here/frontend/devserver/server.mjs" --demo --port "$port" --stop-with-parent &
  server_pid=$!
  for ((tries = 0; ; tries++)); do
    if ! running "$server_pid"; then
      status=0
      wait "$server_pid" || status=$?
      server_pid=
      # Status 3: the server has said in one line that the port is taken.
      [[ $status == 3 ]] || echo "The local workspace server stopped before it answered (exit status $status)." >&2
      exit 1
    fi
    curl -sf -o /dev/null --max-time 2 "http://127.0.0.1:$port/health" && break
    if ((tries >= 600)); then
      echo "The local workspace server did not answer within a minute." >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "Close the window or press Ctrl-C to stop the app and the local workspace server."
  export TAMRI_SKIP_UPDATE_CHECK=${TAMRI_SKIP_UPDATE_CHECK-1}
fi

"$app" "$@" &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=
exit "$status"
