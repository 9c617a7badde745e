# Shared by the tests that run the real Windows executables under Wine against the development server
# on this machine's loopback. Sourced; expects scripts/test-windows's environment (a throw-away
# WINEPREFIX, a virtual display).
set -euo pipefail

if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "run through scripts/test-windows: these tests need its Wine prefix and virtual display" >&2
  exit 2
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Polls `condition` (a command) every 0.2 s for at most SECONDS.
wait_until() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# The development server on a free port; BASE is its address, SERVER_LOG what it logs (a line per
# request). Stopped when the test ends.
start_devserver() {
  SERVER_LOG=$(mktemp)
  node "$DEVSERVER" --port 0 "$@" >"$SERVER_LOG" 2>&1 &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
  base_known() { BASE=$(sed -n 's/^devserver listening on \(http:[^ ]*\)$/\1/p' "$SERVER_LOG"); [ -n "$BASE" ]; }
  wait_until 20 base_known || { cat "$SERVER_LOG" >&2; fail "the development server did not start"; }
}

# A fresh folder on the Wine prefix's C: drive; prints its Unix path.
fresh_c_folder() {
  local folder="$WINEPREFIX/drive_c/torvane-tests/$1"
  rm -rf "$folder"
  mkdir -p "$folder"
  echo "$folder"
}

windows_path() {
  winepath -w "$1" 2>/dev/null
}

sha256_of() {
  sha256sum "$1" | cut -d' ' -f1
}

sha256_of_url() {
  curl -fsS "$1" | sha256sum | cut -d' ' -f1
}
