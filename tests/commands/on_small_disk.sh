#!/bin/sh
# Runs a test program with a small, real file system of its own: a tmpfs of SIZE mounted in a user and mount
# namespace that only this run sees, named in REELMINT_SMALL_DISK. Exits 77 (the test is skipped) where the system
# allows no user namespaces.
# Usage: on_small_disk.sh SIZE PROGRAM [ARGUMENTS...]
size=$1
shift
unshare --map-root-user --mount true 2>/dev/null || exit 77
folder=$(mktemp -d) || exit 1
unshare --map-root-user --mount sh -c 'mount -t tmpfs -o size="$1" tmpfs "$2" && export REELMINT_SMALL_DISK="$2" && shift 2 && exec "$@"' \
  sh "$size" "$folder" "$@"
status=$?
rmdir "$folder"
exit $status
