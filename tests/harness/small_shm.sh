#!/bin/sh
# Runs a command in a mount namespace of its own whose /dev/shm is a 64 KiB tmpfs, far too small
# for a mix block. Exits 77 (skipped) where namespaces or mounts are not permitted (they need
# root); the mount never reaches the machine's /dev/shm (private propagation).
if ! unshare -m --propagation private true 2>/dev/null; then
  echo "skipped: no mount namespace of our own here (unshare -m needs root)"
  exit 77
fi
exec unshare -m --propagation private sh -c '
  if ! mount -t tmpfs -o size=64k,mode=1777 tmpfs /dev/shm 2>/dev/null; then
    echo "skipped: cannot mount a tmpfs on /dev/shm"
    exit 77
  fi
  exec "$@"' sh "$@"
