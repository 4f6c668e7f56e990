#!/usr/bin/env bash
# Runs shell commands side by side, as many at once as there are cores (ZV_LANES sets another
# number), each one's output kept apart and printed whole in the given order once all have
# ended; fails when any fails, naming it. For single-threaded work of fixed length (fuzzers,
# one test binary), which run one after another would leave the other cores idle.
#   scripts/lanes.sh "command one" "command two" ...
set -uo pipefail
lanes=${ZV_LANES:-$(nproc)}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cmds=("$@")
n=${#cmds[@]}
declare -A lane_of rc_of
next=0
running=0
while [ "$next" -lt "$n" ] || [ "$running" -gt 0 ]; do
  while [ "$running" -lt "$lanes" ] && [ "$next" -lt "$n" ]; do
    bash -c "${cmds[$next]}" >"$out/$next.log" 2>&1 &
    lane_of[$!]=$next
    next=$((next + 1))
    running=$((running + 1))
  done
  finished=""
  wait -n -p finished
  rc=$?
  [ -n "$finished" ] || continue
  rc_of[${lane_of[$finished]}]=$rc
  running=$((running - 1))
done
failed=()
for ((k = 0; k < n; k++)); do
  echo "-- ${cmds[$k]}"
  cat "$out/$k.log"
  [ "${rc_of[$k]}" -eq 0 ] || failed+=("${cmds[$k]} (exit ${rc_of[$k]})")
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'lanes: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
