#!/usr/bin/env bash
# Set-up, build and start Ostrell with the virtual camera streaming beside it; the camera stops
# when Ostrell exits. --no-camera starts Ostrell alone, for a real device.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
    "" | --no-camera) ;;
    *)
        echo "usage: $0 [--no-camera]" >&2
        exit 2
        ;;
esac

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target ostrell ostrell-camsim
exec scripts/launch.sh build/release "$@"
