#!/usr/bin/env bash
# Runs a command inside a network namespace of its own that has only the
# loopback interface, so that nothing it does can send a byte off the
# machine: loopback_only.sh <command> [arguments...]
# Where the system allows no such namespace (no privilege for unshare, no
# user namespaces), it says so and runs the command as it is.
set -euo pipefail

inside='ip link set lo up && exec "$@"'
if ! command -v unshare >/dev/null 2>&1 || ! command -v ip >/dev/null 2>&1; then
  echo "loopback_only: unshare or ip is missing; running without a network namespace of its own" >&2
  exec "$@"
fi
# Root (as in CI) makes the namespace directly; another user through a user
# namespace in which it is root.
for how in "--net" "--net --map-root-user"; do
  # shellcheck disable=SC2086
  if unshare $how sh -c 'ip link set lo up' >/dev/null 2>&1; then
    # shellcheck disable=SC2086
    exec unshare $how sh -c "$inside" loopback_only "$@"
  fi
done
echo "loopback_only: this system allows no private network namespace (unshare --net failed);" \
     "running with the machine's network" >&2
exec "$@"
