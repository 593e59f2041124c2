#!/usr/bin/env bash
# Set-up, build and the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release
cmake --build --preset release
ctest --preset release

# The same suite under AddressSanitizer with UndefinedBehaviorSanitizer, then ThreadSanitizer;
# any report fails its test.
for preset in asan tsan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset"
done

# Fuzzing: each libFuzzer target for 60 s from a copy of its seeds; fails on any finding.
scripts/fuzz.sh 60
