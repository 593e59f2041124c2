#!/usr/bin/env bash
# Builds the fuzz targets (clang 14, libFuzzer) and runs each for SECONDS (default 60) from a
# copy of its seed corpus, so that the repository's corpus stays as committed. Any crash, failed
# check, leak, timeout or memory blow-up fails the script; the input that caused it is kept in
# build/fuzz/artifacts/TARGET/ and the run's output in build/fuzz/logs/TARGET.log.
#
#     scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_frame_finder fuzz_raw_framing fuzz_capture_state fuzz_text_views fuzz_image_decode
             fuzz_recording fuzz_frame_pieces fuzz_settings)
fi

cmake --preset fuzz
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/logs

failed=()
for target in "${targets[@]}"; do
    cp -r "fuzz/corpus/$target" "$work/$target"
    artifacts="build/fuzz/artifacts/$target/"
    log="build/fuzz/logs/$target.log"
    mkdir -p "$artifacts"
    options=(-max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$artifacts")
    case "$target" in
        # A JPEG at the 100-megapixel limit takes seconds to decode under the sanitizers.
        fuzz_image_decode) options+=(-timeout=30 -dict=fuzz/jpeg.dict) ;;
        fuzz_text_views | fuzz_recording | fuzz_raw_framing) options+=(-timeout=10) ;;
        fuzz_settings) options+=(-timeout=10) ;;
        *) options+=(-timeout=10 -dict=fuzz/jpeg.dict) ;;
    esac
    echo "== $target, ${seconds} s: build/fuzz/fuzz/$target CORPUS ${options[*]}"
    # A settings value may ask for more memory than there is: the reader must survive a refusal.
    sanitizer=${ASAN_OPTIONS:-}
    if [ "$target" = fuzz_settings ]; then
        sanitizer=${sanitizer:+$sanitizer:}allocator_may_return_null=1
    fi
    if ASAN_OPTIONS=$sanitizer "build/fuzz/fuzz/$target" "$work/$target" "${options[@]}" \
        >"$log" 2>&1; then
        grep -E '^(#[0-9]+[[:space:]]+DONE|stat::(number_of_executed_units|average_exec_per_sec))' \
            "$log" || true
    else
        tail -n 60 "$log"
        echo "== $target FAILED: input in $artifacts, output in $log" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzing found faults in: ${failed[*]}" >&2
    exit 1
fi
