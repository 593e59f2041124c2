#!/usr/bin/env bash
# Builds the release configuration and runs the soak: the virtual camera at full speed into the
# connected window for an hour (or --seconds N), a check every minute (or --check-every N).
# Exits non-zero when a byte was lost, memory grew or an exported file was wrong. Not part of
# CI. OSTRELL_BUILD_DIR builds in another folder (RelWithDebInfo) instead of the release preset's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
build_dir=${OSTRELL_BUILD_DIR:-}
if [ -z "$build_dir" ]; then
    cmake --preset release
    build_dir=build/release
else
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build_dir" --target ostrell_soak
exec "$build_dir/bin/ostrell_soak" "$@"
