#!/usr/bin/env bash
# The README's run command as a new user meets it, after its set-up and build: the window comes
# up beside the virtual camera, and alone; a stop signal ends Ostrell cleanly, and the camera
# with it. Usage: test_launch.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
launcher=
cleanup() {
    if [ -n "$launcher" ]; then
        pkill -P "$launcher" 2>/dev/null
        kill "$launcher" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($mode): $*"
    echo "--- standard output"; cat "$work/stdout"
    echo "--- standard error"; cat "$work/stderr"
    exit 1
}

# Waits up to 30 s for a line matching `pattern` in the launcher's standard output.
wait_for_line() {
    for _ in $(seq 300); do
        grep -q "$1" "$work/stdout" && return 0
        kill -0 "$launcher" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

for mode in camera no-camera; do
    flag=()
    [ "$mode" = no-camera ] && flag=(--no-camera)
    "$source_dir/scripts/launch.sh" "$build_dir" "${flag[@]}" >"$work/stdout" 2>"$work/stderr" &
    launcher=$!

    wait_for_line 'Ostrell - Standalone' || fail "the window's banner never came"
    camera=
    if [ "$mode" = camera ]; then
        # The camera's stable link, not its /dev/pts/N, which is another one at the next start.
        port=$(sed -n "s/^Virtual camera streaming: type \(.*\) into Ostrell's Port field.*/\1/p" \
            "$work/stdout")
        case "$port" in
            */ostrell-camsim-*) ;;
            *) fail "no line names the camera's stable link (got '$port')" ;;
        esac
        [ -c "$port" ] || fail "$port does not lead to the camera's device"
        camera=$(pgrep -P "$launcher" -x ostrell-camsim) || fail "no camera runs"
        window=$(pgrep -P "$launcher" -x ostrell) || fail "Ostrell runs under another name"
    else
        window=$launcher  # the launcher became Ostrell
    fi
    sleep 1
    kill -0 "$window" 2>/dev/null || fail "the window did not stay up"

    kill -TERM "$window"
    wait "$launcher"
    status=$?
    [ "$status" -eq 0 ] || fail "ended with status $status after SIGTERM"
    if [ -n "$camera" ] && kill -0 "$camera" 2>/dev/null; then
        fail "the camera still runs after Ostrell ended"
    fi
    launcher=
    echo "PASS ($mode): the window came up and ended cleanly"
done
