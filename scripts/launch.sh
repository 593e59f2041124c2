#!/usr/bin/env bash
# Starts Ostrell from a built tree with the virtual camera streaming beside it, or alone with
# --no-camera; the camera stops when Ostrell exits, and the script ends with Ostrell's status.
# The run command and the test suite both start the programs through here.
# Usage: scripts/launch.sh BUILD_DIR [--no-camera]
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != --no-camera ]; }; then
    echo "usage: $0 BUILD_DIR [--no-camera]" >&2
    exit 2
fi
programs=$1/bin

if [ "${2:-}" = --no-camera ]; then
    exec "$programs/ostrell"
fi

announcement=$(mktemp)
"$programs/ostrell-camsim" --fps 5 >"$announcement" &
camera_pid=$!
trap 'kill "$camera_pid" 2>/dev/null || true; wait "$camera_pid" 2>/dev/null || true; rm -f "$announcement"' EXIT

# The camera's first line names its device and the link to it that stays the same from run to
# run: the link is the one to keep, since the device's number changes at every start.
device=
for _ in $(seq 100); do
    device=$(sed -n 's/^Virtual camera on [^ ]* (also \([^)]*\)).*/\1/p' "$announcement")
    if [ -n "$device" ] || ! kill -0 "$camera_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$device" ]; then
    echo "The virtual camera did not start; run Ostrell alone with ./scripts/run.sh --no-camera" >&2
    exit 1
fi

echo "Virtual camera streaming: type $device into Ostrell's Port field (the list offers it) and press Connect."
"$programs/ostrell"
