#!/usr/bin/env bash
# The window tests' X server launcher: launchers started together get displays of their own, a
# display takes only its own launcher's clients, the command's status comes back, and the server
# is gone after the command ends, after a signal to the launcher and after its SIGKILL.
#
#   xvfb_run_test.sh <zv_xvfb_run>
set -uo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Waits up to two minutes for a command to succeed (a loaded machine starts servers slowly).
wait_for() {
  local end=$((SECONDS + 120))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
server_of() { pgrep -P "$1" -x Xvfb; }
gone() { ! kill -0 "$1" 2>/dev/null || [ "$(ps -o stat= -p "$1" | cut -c1)" = Z ]; }

# The status of the command is the launcher's.
"$run" -- true || fail "status 0 not passed on"
"$run" -- sh -c 'exit 3'
[ $? -eq 3 ] || fail "status 3 not passed on"
"$run" -- sh -c 'kill -9 $$'
[ $? -eq 137 ] || fail "a command killed by SIGKILL does not give 137"
"$run" -- /nonexistent/command 2>/dev/null
[ $? -eq 127 ] || fail "a missing command does not give 127"
"$run" --screen 10x -- true 2>/dev/null
[ $? -eq 2 ] || fail "a bad screen is not refused"

# Six launchers at once: each display is its own and refuses a client without its cookie.
probe='echo "$DISPLAY" > "$0"; pgrep -P $PPID -x Xvfb > "$0.server"; xdpyinfo >/dev/null 2>&1 ||
  echo own-refused >> "$0"; XAUTHORITY=/nonexistent xdpyinfo >/dev/null 2>&1 && echo foreign-taken >> "$0"; sleep 1'
pids=()
for i in 1 2 3 4 5 6; do
  "$run" --screen 640x480x24 -- sh -c "$probe" "$work/d$i" &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a launcher of six failed"; done
cat "$work"/d? > "$work/all"
grep -q own-refused "$work/all" && fail "a display refused its own client"
grep -q foreign-taken "$work/all" && fail "a display took a client without its cookie"
[ "$(grep -c '^:' "$work/all")" -eq 6 ] || fail "not six displays: $(cat "$work/all")"
[ "$(grep '^:' "$work/all" | sort -u | wc -l)" -eq 6 ] || fail "displays shared: $(cat "$work/all")"
for s in "$work"/d*.server; do
  server=$(cat "$s")
  [ -n "$server" ] || { fail "no server under a launcher"; continue; }
  wait_for gone "$server" || fail "server $server outlived its command"
done

# A signal to the launcher reaches the command; the server stops.
"$run" -- sleep 60 &
launcher=$!
wait_for server_of "$launcher" >/dev/null || fail "no server under the launcher"
server=$(server_of "$launcher")
wait_for pgrep -P "$launcher" -x sleep >/dev/null || fail "no command under the launcher"
kill -TERM "$launcher"
wait "$launcher"
[ $? -eq 143 ] || fail "SIGTERM to the launcher does not end the command with it"
wait_for gone "$server" || fail "the server outlived a terminated launcher"

# A launcher killed outright (ctest's timeout) takes its server and its command with it; the
# next launcher removes the private folder it left.
"$run" -- sh -c 'dirname "$XAUTHORITY" > "$0"; exec sleep 60' "$work/folder" &
launcher=$!
wait_for server_of "$launcher" >/dev/null || fail "no server under the launcher"
server=$(server_of "$launcher")
wait_for pgrep -P "$launcher" -x sleep >/dev/null || fail "no command under the launcher"
command=$(pgrep -P "$launcher" -x sleep)
kill -KILL "$launcher"
wait "$launcher" 2>/dev/null
wait_for gone "$server" || fail "the server outlived a killed launcher"
wait_for gone "$command" || fail "the command outlived a killed launcher"
folder=$(cat "$work/folder")
"$run" -- true
[ -n "$folder" ] && [ ! -e "$folder" ] || fail "the killed launcher's folder $folder stays"

[ "$failures" -eq 0 ] && echo "zv_xvfb_run: all checks passed"
exit $((failures > 0))
