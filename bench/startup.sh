#!/usr/bin/env bash
# Cold start of lumadesk to its first window shown, side by side with the least
# Qt Widgets program that shows one window (the floor), on the offscreen
# platform and under Xvfb; then the peak resident memory of the idle program.
#
#   bench/startup.sh [build tree, default build/release] [runs, default 10]
#
# lumadesk is measured three ways: the first start of a new user (empty home:
# databases created, operator profile chosen from install.ini; its catalogues
# arrive just after the window), a returning user (a copy of a home from an
# earlier run: the window shows in the user's language, styled) and the same
# returning user without style sheets (-stylesheets-dir of an empty folder).
# The floor is measured plain and --styled (the program's fonts, catalogues and
# style sheets applied first). The time is taken from just before the process
# is started to the moment the window's show() returned (lumadesk's "Main
# window shown" log line, the floor's own print). Runs of the programs alternate.
set -euo pipefail

tree=${1:-build/release}
runs=${2:-10}
program=$tree/app/lumadesk
floor=$tree/bench/minimal_window
[ -x "$program" ] && [ -x "$floor" ] || { echo "build $tree first (make build)" >&2; exit 1; }

work=$(mktemp -d)
mkdir -m 700 "$work/floor-runtime"
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# Starts lumadesk in a fresh home ($1), or a copy of the returning user's home
# when $2 is "returning"; further arguments go to the program. Prints the
# milliseconds to its window and leaves its pid in $work/pid.
start_program() {
    local home=$work/home.$1 kind=${2:-new}
    shift; shift || true
    rm -rf "$home"
    if [ "$kind" = returning ]; then cp -a "$work/returning" "$home"; rm -f "$home/.local/share/Kestrane Lumadesk/lumadesk.log"; fi
    mkdir -p "$home/runtime"; chmod 700 "$home/runtime"
    local log="$home/.local/share/Kestrane Lumadesk/lumadesk.log"
    local start; start=$(now_ms)
    HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/runtime \
        "$program" "$@" >/dev/null 2>&1 &
    echo $! >"$work/pid"
    local line=
    for _ in $(seq 1 600); do
        line=$(grep -m1 "Main window shown" "$log" 2>/dev/null || true)
        [ -n "$line" ] && break
        sleep 0.02
    done
    [ -n "$line" ] || { echo "lumadesk showed no window" >&2; return 1; }
    # "[yyyy-MM-dd HH:mm:ss.zzz] ..." in UTC
    local stamp=${line:1:23}
    local shown; shown=$(date -u -d "${stamp:0:19}" +%s)${stamp:20:3}
    echo $((shown - start))
}

stop_program() {
    local pid; pid=$(cat "$work/pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

run_floor() {
    local start; start=$(now_ms)
    rm -rf "$work/floor-home"; mkdir -p "$work/floor-home"
    local shown; shown=$(HOME=$work/floor-home XDG_RUNTIME_DIR=$work/floor-runtime "$floor" "$@" 2>/dev/null | awk '/^shown/ {print $2}')
    echo $((shown - start))
}

# The returning user's home: one start and stop of the program.
prepare_returning_home() {
    start_program returning-template >/dev/null
    sleep 2
    stop_program
    rm -rf "$work/returning"
    mv "$work/home.returning-template" "$work/returning"
    rm -rf "$work/returning/runtime"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

ratio() { awk -v p="$1" -v f="$2" 'BEGIN {printf "%.2f", (f > 0) ? p / f : 0}'; }

measure() {
    local platform=$1
    mkdir -p "$work/empty-stylesheets"
    for series in first returning unstyled floor styled-floor; do : >"$work/$series.ms"; done
    for i in $(seq 1 "$runs"); do
        run_floor >>"$work/floor.ms"
        run_floor --styled >>"$work/styled-floor.ms"
        start_program "$i" >>"$work/first.ms"; stop_program
        start_program "$i" returning >>"$work/returning.ms"; stop_program
        start_program "$i" returning -stylesheets-dir "$work/empty-stylesheets" >>"$work/unstyled.ms"; stop_program
    done
    local first returning unstyled floor styled
    first=$(median <"$work/first.ms"); returning=$(median <"$work/returning.ms")
    unstyled=$(median <"$work/unstyled.ms"); floor=$(median <"$work/floor.ms"); styled=$(median <"$work/styled-floor.ms")
    echo "$platform (median of $runs runs)"
    printf '  lumadesk, returning user, styled    %5d ms  (min %d, max %d)\n' "$returning" \
        "$(sort -n "$work/returning.ms" | head -1)" "$(sort -n "$work/returning.ms" | tail -1)"
    printf '  lumadesk, returning user, unstyled  %5d ms  styled/unstyled %s\n' "$unstyled" "$(ratio "$returning" "$unstyled")"
    printf '  lumadesk, first start               %5d ms\n' "$first"
    printf '  floor                               %5d ms  returning styled/floor %s\n' "$floor" "$(ratio "$returning" "$floor")"
    printf '  floor --styled                      %5d ms  styled floor/floor %s\n' "$styled" "$(ratio "$styled" "$floor")"
}

export QT_QPA_PLATFORM=offscreen
unset DISPLAY
prepare_returning_home
measure offscreen

display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.05; done 2>/dev/null || sleep 1
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb
measure xvfb

# Peak resident memory of the idle program, after the splash has gone.
export QT_QPA_PLATFORM=offscreen
start_program rss >/dev/null
sleep 3
pid=$(cat "$work/pid")
echo "peak RSS of the idle program (offscreen): $(awk '/VmHWM/ {printf "%.1f MB", $2 / 1024}' /proc/$pid/status)"
stop_program
