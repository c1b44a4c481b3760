#!/usr/bin/env bash
# Idle benchmark: zorv and pjproject's own pjsua sample, each registered once at sipp
# on 127.0.0.1 and then left alone: wakeups per second (context switches of all its
# threads) and CPU over the idle window, then the time from the quit request to the
# process's end (an un-REGISTER is owed). Usage: bench/idle.sh [build folder] [idle s] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
idle=${2:-10}
runs=${3:-3}
pjsua="$(bash third_party/pjproject/build.sh --print-prefix)/bin/pjsua"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
tick=$(getconf CLK_TCK)

cat >"$work/registrar.xml" <<'XML'
<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar">
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=3600
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" timeout="120000" ontimeout="end" />
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0
  ]]></send>
  <label id="end"/>
</scenario>
XML

source bench/sipp-registrar.sh

# Context switches of every thread of a process, and its CPU ticks.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
# Measures a process over the idle window: "<wakeups/s> <CPU %>".
measure() {
    local pid=$1 s0 t0 s1 t1
    s0=$(switches "$pid")
    t0=$(ticks "$pid")
    sleep "$idle"
    s1=$(switches "$pid")
    t1=$(ticks "$pid")
    awk -v s="$((s1 - s0))" -v t="$((t1 - t0))" -v d="$idle" -v hz="$tick" \
        'BEGIN { printf "%.1f wakeups/s, %.2f %% CPU", s / d, 100 * t / hz / d }'
}
wait_for() { # file text timeout-in-0.1s
    local i
    for i in $(seq "$3"); do
        grep -q "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
now_ms() { date +%s%3N; }

for run in $(seq "$runs"); do
    start_registrar "$work/registrar.xml" 150s
    mkfifo "$work/zin"
    "$build/bench/zorv_idle_bench" "$port" <"$work/zin" >"$work/zorv.out" 2>/dev/null &
    zpid=$!
    exec 3>"$work/zin"
    wait_for "$work/zorv.out" "registered" 100 || echo "zorv: no registration"
    sleep 2 # past the start-up's own work
    zidle=$(measure "$zpid")
    q=$(now_ms)
    echo q >&3
    exec 3>&-
    wait "$zpid" || true
    zquit=$(($(now_ms) - q))
    echo "zorv:  $(head -1 "$work/zorv.out"), idle $zidle, quit $zquit ms ($(tail -1 "$work/zorv.out"))"
    rm -f "$work/zin"
    stop_registrar

    start_registrar "$work/registrar.xml" 150s
    mkfifo "$work/pin"
    "$pjsua" --null-audio --no-tcp --local-port=0 --id "sip:alice@127.0.0.1:$port" \
        --registrar "sip:127.0.0.1:$port" --realm '*' --username alice --password secret \
        <"$work/pin" >"$work/pjsua.log" 2>&1 &
    ppid_=$!
    exec 4>"$work/pin"
    # pjsua's output is buffered: its registration is read from the log after it quits.
    sleep 4
    pidle=$(measure "$ppid_")
    q=$(now_ms)
    echo q >&4
    exec 4>&-
    wait "$ppid_" || true
    pquit=$(($(now_ms) - q))
    grep -q "registration success" "$work/pjsua.log" || echo "pjsua: no registration"
    echo "pjsua: idle $pidle, quit $pquit ms"
    rm -f "$work/pin"
    stop_registrar
done
