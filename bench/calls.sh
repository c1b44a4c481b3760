#!/usr/bin/env bash
# Call-placing benchmark: CallsOperations::MakeCall on the SIP call back-end, zorv's
# make_standard_call and the stack's pjsua_call_make_call
# side by side in one process, each timed to its INVITE reaching the transport, against
# sipp on 127.0.0.1 (registrar; every INVITE answered 486). Then the CPU time of one
# established call on the fake sound devices, a zorv call and a pjsua call in turn, each
# held for a fixed time against a second sipp that answers and echoes the RTP. Usage:
# bench/calls.sh [build folder] [calls] [seconds per established call] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
calls=${2:-100}
seconds=${3:-5}
rounds=${4:-3}
work=$(mktemp -d)
sipp_pid=
answering_pid=
trap 'kill $sipp_pid $answering_pid 2>/dev/null || true; rm -rf "$work"' EXIT

source bench/call-networks.sh
write_call_networks "$work"


source bench/sipp-registrar.sh
port=$(free_port)
sipp -sf "$work/network.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -timeout 120s -nostdin >/dev/null 2>&1 &
sipp_pid=$!
sleep 0.3
"$build/bench/zorv_call_bench" "$port" "$calls" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
sort "$work/errors" | uniq -c | grep -v "ALSA\|[Jj]ack\|Cannot connect" >&2 || true
kill "$sipp_pid" 2>/dev/null || true

port=$(free_port)
sipp -sf "$work/answering.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -rtp_echo -timeout 300s -nostdin \
    >/dev/null 2>&1 &
answering_pid=$!
sleep 0.3
"$build/bench/zorv_call_bench" --cpu "$port" "$seconds" "$rounds" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
sort "$work/errors" | uniq -c | grep -v "ALSA\|[Jj]ack\|Cannot connect" >&2 || true
