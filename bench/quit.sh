#!/usr/bin/env bash
# Quit of the whole program, signed in on the built-in test account: the time from
# SIGTERM to the process's end, with where it went (from the program's log: the
# sign-out of the services, the SIP stack's teardown, and what follows it until
# the process is gone). Runs under its own Xvfb; each run starts in a fresh home
# and signs in through the login form. A run that the quit's budget had to end
# (the program ends itself shortly after it, whatever still waits) is marked.
# The quit with silent peers (registrar, ldaps directory, name server) is
# measured by tests/app/QuitTest (QuitTest.TheWholeProgramEnds...).
#
#   bench/quit.sh [build tree, default build/release] [runs, default 7] [limit ms, default 1000]
#
# Exits 1 when the median quit takes the limit or longer, or any run outlasts
# the budget (3 s) and its grace.
set -euo pipefail

tree=${1:-build/release}
runs=${2:-7}
limit=${3:-1000}
program=$tree/app/lumadesk
[ -x "$program" ] || { echo "build $tree first (make build)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

display=:$((80 + $$ % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done

now_ms() { date +%s%3N; }
# Milliseconds since the epoch of the first log line matching $2 in log $1.
log_ms() {
    local line stamp
    line=$(grep -m1 -- "$2" "$1" 2>/dev/null) || return 1
    stamp=${line:1:23}
    echo "$(date -u -d "${stamp:0:19}" +%s)${stamp:20:3}"
}
wait_for() {
    for _ in $(seq 400); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
    return 1
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}'; }

# The quit's budget and the grace after it (app/OrbilineApplication.h, app/main.cpp).
budget=3000
grace=250

: >"$work/total"
echo "quit of $program, signed in as the test account (load $(cut -d' ' -f1 /proc/loadavg))"
for i in $(seq "$runs"); do
    home=$work/home.$i
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    log="$home/.local/share/Kestrane Lumadesk/lumadesk.log"
    HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/runtime \
        "$program" >/dev/null 2>&1 &
    pid=$!
    if ! wait_for "$log" "Main window shown"; then
        echo "run $i: no window" >&2
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        continue
    fi
    # The login form takes the keyboard once the window is active.
    xdotool search --sync --onlyvisible --pid "$pid" --name . windowactivate --sync >/dev/null 2>&1 || sleep 1
    xdotool type --delay 10 "plink"
    xdotool key Tab
    xdotool type --delay 10 "any password"
    xdotool key Return
    if ! wait_for "$log" "state changed to STATE_STARTED"; then
        echo "run $i: no sign-in" >&2
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        continue
    fi
    sleep 1
    start=$(now_ms)
    kill -TERM "$pid"
    wait "$pid" || true
    ended=$(now_ms)
    total=$((ended - start))
    echo "$total" >>"$work/total"
    stack=$(log_ms "$log" "disconnect: destroying sip stack") || stack=
    gone=$(log_ms "$log" "ZORV successfully disconnected") || gone=
    overran=
    grep -q "The quit overran its time" "$log" 2>/dev/null && overran=" ended by the budget"
    if [ -n "$stack" ] && [ -n "$gone" ]; then
        printf 'run %d: %4d ms (services %d, SIP stack %d, afterwards %d)%s\n' "$i" "$total" \
            $((stack - start)) $((gone - stack)) $((ended - gone)) "$overran"
    else
        printf 'run %d: %4d ms%s\n' "$i" "$total" "$overran"
    fi
done

[ -s "$work/total" ] || { echo "no run signed in" >&2; exit 1; }
result=$(median <"$work/total")
longest=$(sort -n "$work/total" | tail -1)
echo "median quit $result ms over $(wc -l <"$work/total") runs (max $longest ms), limit $limit ms," \
    "budget $budget ms + $grace ms"
[ "$result" -lt "$limit" ] && [ "$longest" -le $((budget + grace + 250)) ]
