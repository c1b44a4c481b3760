#!/usr/bin/env bash
# SOCKS5 relay benchmark on loopback: registration and click-to-final-answer of an INVITE
# through danted's relay beside the direct path (sipp as registrar; every INVITE
# answered 486), then the process CPU of an established call through the relay beside
# a direct one (a second sipp answers and echoes the RTP). danted runs on its own port
# and configuration (no authentication, loopback only). Usage:
# bench/socks.sh [build folder] [rounds] [seconds per established call] [cpu rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-20}
seconds=${3:-5}
cpu_rounds=${4:-3}
work=$(mktemp -d)
sipp_pid=
answering_pid=
dante_pid=
trap 'kill $sipp_pid $answering_pid $dante_pid 2>/dev/null || true; rm -rf "$work"' EXIT

source bench/call-networks.sh
write_call_networks "$work"

source bench/sipp-registrar.sh
# sipp takes from tens of ms to seconds to bind its port on a busy machine.
wait_bound() {
    local hex i
    hex=$(printf ':%04X ' "$1")
    for i in $(seq 500); do
        grep -q "$hex" /proc/net/udp && return 0
        sleep 0.01
    done
}
socks_port=$(free_port)
cat >"$work/danted.conf" <<CONF
logoutput: $work/danted.log
internal: 127.0.0.1 port = $socks_port
external: 127.0.0.1
clientmethod: none
socksmethod: none
user.privileged: root
user.unprivileged: nobody
client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }
socks pass { from: 0/0 to: 0/0 command: connect udpassociate udpreply }
CONF
/usr/sbin/danted -f "$work/danted.conf" -p "$work/danted.pid" -N 1 >/dev/null 2>&1 &
dante_pid=$!
sleep 0.5

port=$(free_port)
sipp -sf "$work/network.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -timeout 300s -nostdin >/dev/null 2>&1 &
sipp_pid=$!
wait_bound "$port"
"$build/bench/zorv_socks_bench" "$port" "$socks_port" "$rounds" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
kill "$sipp_pid" 2>/dev/null || true

port=$(free_port)
sipp -sf "$work/answering.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -rtp_echo -timeout 300s -nostdin \
    >/dev/null 2>&1 &
answering_pid=$!
wait_bound "$port"
"$build/bench/zorv_socks_bench" --cpu "$port" "$socks_port" "$seconds" "$cpu_rounds" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
