#!/bin/sh
# Runs a command as the first process of a pid namespace of its own, with its own /proc and a
# /dev/shm of its own (so that its block names meet no other run's), where it can hand a dead
# child's process id to a new child. Exits 77 (skipped) where namespaces or mounts are not
# permitted (they need root); the mount never reaches the machine's /dev/shm.
if ! unshare --pid --fork --mount-proc --propagation private true 2>/dev/null; then
  echo "skipped: no pid namespace of our own here (unshare --pid needs root)"
  exit 77
fi
exec unshare --pid --fork --mount-proc --propagation private sh -c '
  if ! mount -t tmpfs -o size=64m,mode=1777 tmpfs /dev/shm 2>/dev/null; then
    echo "skipped: cannot mount a tmpfs on /dev/shm"
    exit 77
  fi
  exec "$@"' sh "$@"
