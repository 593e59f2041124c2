#!/usr/bin/env bash
# Set-up, build and start Ostrell.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release --target ostrell
exec build/release/src/ostrell
