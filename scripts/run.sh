#!/usr/bin/env bash
# Set-up, build and start Ostrell with the virtual camera streaming beside it; the camera stops
# when Ostrell exits. --no-camera starts Ostrell alone, for a real device.
set -euo pipefail
cd "$(dirname "$0")/.."

camera=yes
case "${1:-}" in
    "") ;;
    --no-camera) camera=no ;;
    *)
        echo "usage: $0 [--no-camera]" >&2
        exit 2
        ;;
esac

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target ostrell ostrell-camsim

if [ "$camera" = no ]; then
    exec build/release/src/ostrell
fi

announcement=$(mktemp)
build/release/tools/camsim/ostrell-camsim --fps 5 >"$announcement" &
camera_pid=$!
trap 'kill "$camera_pid" 2>/dev/null || true; wait "$camera_pid" 2>/dev/null || true; rm -f "$announcement"' EXIT

# The camera's first line names its device.
device=
for _ in $(seq 100); do
    device=$(sed -n 's/^Virtual camera on \([^ ]*\) .*/\1/p' "$announcement")
    if [ -n "$device" ] || ! kill -0 "$camera_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$device" ]; then
    echo "The virtual camera did not start; run Ostrell alone with $0 --no-camera" >&2
    exit 1
fi

echo "Virtual camera streaming: type $device into Ostrell's Port field and press Connect."
build/release/src/ostrell
