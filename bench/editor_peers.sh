#!/usr/bin/env bash
# Peers' own editors beside ours (build/bench/zv_idle_bench): each peer LV2 plug-in in jalv on a
# private dummy JACK server (48 kHz, 256 frames), first without an editor (jalv), then with its
# editor shown (jalv.gtk3) under a virtual display of its own with software GL. Prints the jalv
# process's CPU over SECONDS (default 10) silent, with a -12 dBFS tone and with -12 dBFS noise
# played into it, and the frames a second its window drew (bursts of damage on the display).
# Figures only: exits 0 whatever happens; every wait is bounded and all it started is stopped.
#
#   bash bench/editor_peers.sh [SECONDS]
set -uo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

PEERS=(
  "LSP compressor stereo|http://lsp-plug.in/plugins/lv2/compressor_stereo"
  "LSP para EQ x16 stereo|http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo"
  "x42 darc stereo|http://gareus.org/oss/lv2/darc#stereo"
  "x42 fil4 stereo|http://gareus.org/oss/lv2/fil4#stereo"
)
PROBE=build/bench/zv_editor_peer_probe
XVFB=build/tests/zv_xvfb_run
CLIENT=zv_peer

# Waits (at most $1 seconds) until the JACK client $CLIENT has audio inputs.
wait_ports() {
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    timeout 5 jack_lsp 2>/dev/null | grep -q "^${CLIENT}:" && return 0
    sleep 0.2
  done
  return 1
}

# Stops process $1 (TERM, then KILL after 10 s) and reaps it.
stop() {
  local pid=$1 i
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  for i in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

# Runs a command of bounded length in the background, so that a signal to us is seen at once
# (the trap then stops it with the rest: `timeout` passes a TERM on to what it runs).
child=""
run() {
  "$@" &
  child=$!
  wait "$child"
  child=""
}

probe() {  # PID SIGNAL LABEL [SECONDS]
  local secs=${4:-$SECS}
  run timeout $((secs + 30)) "$PROBE" "$1" "$CLIENT" "$2" "$secs" "$3"
}

# Inside the virtual display: one peer's editor in jalv.gtk3.
if [ "${1:-}" = "--editor" ]; then
  SECS=$2; name=$3; uri=$4; pidfile=$5
  jalv=""
  trap 'stop "$child"; stop "$jalv"' EXIT
  trap 'exit 1' TERM INT HUP PIPE
  jalv.gtk3 --jack-name="$CLIENT" -x "$uri" </dev/null >"$pidfile.log" 2>&1 &
  jalv=$!
  echo "$jalv" >"$pidfile"
  if ! wait_ports 60; then
    echo "$name: jalv.gtk3 did not start ($(tail -n 1 "$pidfile.log"))"
    exit 0
  fi
  # The first seconds: the window shown, its first frames, the meters coming up.
  probe "$jalv" silence "$name, editor opened: first 5 s" 5
  size=$(timeout 10 xwininfo -root -children 2>/dev/null |
    awk '/^ +0x/ && $0 !~ /has no name/ { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, "+"); print s[1]; exit } }')
  [ -n "$size" ] || echo "$name: no editor window on the display"
  probe "$jalv" silence "$name, editor ${size:-?}, silent"
  probe "$jalv" tone "$name, editor, tone -12 dBFS"
  probe "$jalv" noise "$name, editor, noise -12 dBFS"
  exit 0
fi

SECS=${1:-10}
if ! command -v jalv >/dev/null || ! command -v jalv.gtk3 >/dev/null || ! command -v jackd >/dev/null; then
  echo "peers: jalv not installed, nothing measured"
  exit 0
fi
if [ ! -x "$PROBE" ] || [ ! -x "$XVFB" ]; then
  echo "peers: $PROBE or $XVFB not built, nothing measured"
  exit 0
fi

# Without an editor nothing of ours draws: no display to count frames on (each editor has its own).
unset DISPLAY
tmp=$(mktemp -d /tmp/zv_peers.XXXXXX)
# The editor's jalv, should the display's run have left it (it is not our child: no reaping).
stop_editor() {
  local pid
  pid=$(cat "$tmp/editor.pid" 2>/dev/null) || return 0
  [ -n "$pid" ] && grep -q '^jalv' "/proc/$pid/comm" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  return 0
}
jackd=""
jalv=""
cleanup() {
  stop "$child"
  stop "$jalv"
  stop_editor
  stop "$jackd"
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP PIPE

# A server of our own name, so that no other JACK client or server meets it.
export JACK_DEFAULT_SERVER="zv_peers_$$"
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 256 </dev/null >"$tmp/jackd.log" 2>&1 &
jackd=$!
if ! timeout 30 jack_wait -w -t 25 >/dev/null 2>&1; then
  echo "peers: the dummy JACK server did not start ($(tail -n 1 "$tmp/jackd.log")), nothing measured"
  exit 0
fi

echo "peers in jalv: process CPU over ${SECS} s each, dummy JACK 48 kHz / 256 frames, frames = bursts of drawing"
for peer in "${PEERS[@]}"; do
  name=${peer%%|*}
  uri=${peer#*|}
  if ! timeout 30 lv2info "$uri" >/dev/null 2>&1; then
    echo "$name: not installed"
    continue
  fi
  jalv -i -n "$CLIENT" -x "$uri" </dev/null >"$tmp/jalv.log" 2>&1 &
  jalv=$!
  if wait_ports 60; then
    probe "$jalv" silence "$name, no editor, silent"
    probe "$jalv" tone "$name, no editor, tone -12 dBFS"
    probe "$jalv" noise "$name, no editor, noise -12 dBFS"
  else
    echo "$name: jalv did not start ($(tail -n 1 "$tmp/jalv.log"))"
  fi
  stop "$jalv"
  jalv=""
  : >"$tmp/editor.pid"
  run timeout $((8 * SECS + 180)) "$XVFB" --screen 2560x1600x24 -- env LIBGL_ALWAYS_SOFTWARE=1 \
    bash "$self" --editor "$SECS" "$name" "$uri" "$tmp/editor.pid" </dev/null
  stop_editor
done
exit 0
