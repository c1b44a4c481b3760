#!/usr/bin/env bash
# Sign-in benchmark: in each round, "DI-DI" (login straight to REGISTER), "KS-PT" (HTTPS
# login platform, then REGISTER) through the application's services, and pjproject's own
# pjsua, each registering alice@lumadesk.test with the same sipp registrar scenario on
# 127.0.0.1 (challenge, then 200). Prints every run with its breakdown, then the medians
# and the ratios to pjsua. Usage: bench/sign-in.sh [build folder] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${2:-7}
bench="$build/bench/sign_in_bench"
pjsua="$(bash third_party/pjproject/build.sh --print-prefix)/bin/pjsua"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --scenario >"$work/registrar.xml"

source bench/sipp-registrar.sh
wait_bound() {
    local hex i
    hex=$(printf ':%04X ' "$1")
    for i in $(seq 500); do
        grep -q "$hex" /proc/net/udp && return 0
        sleep 0.01
    done
}
stamp() { grep -m1 -E "^(>>> )?[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} .*$1" "$work/pjsua.log" |
    grep -oE "[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}" | head -1; }
to_ms() { IFS=:. read -r h m s ms <<<"$1"; echo $(((10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$ms)); }
since() { local t; t=$(stamp "$1"); [ -n "$t" ] && echo $(($(to_ms "$t") - $2)) || echo "-"; }

: >"$work/DI-DI" ; : >"$work/KS-PT" ; : >"$work/DI-DI-all" ; : >"$work/KS-PT-all" ; : >"$work/pjsua"
for i in $(seq "$rounds"); do
    for profile in DI-DI KS-PT; do
        line=$("$bench" "$profile" 2>"$work/err" | tee /dev/stderr | head -1) || true
        ms=$(sed -n 's/.* registered in \([0-9.]*\) ms.*/\1/p' <<<"$line")
        all=$(sed -n 's/.* registered in .*: \([0-9.]*\) ms in all.*/\1/p' <<<"$line")
        [ -n "$ms" ] && echo "$ms" >>"$work/$profile" && echo "$all" >>"$work/$profile-all"
    done 2>&1

    port=$(free_port)
    sipp -sf "$work/registrar.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -m 1 -timeout 20s -nostdin \
        -trace_msg -message_file "$work/sipp.log" >/dev/null 2>&1 &
    sipp_pid=$!
    started=$(date +%s%N)
    # A request sent before sipp holds its port is lost and only its retransmission
    # (0.5 s, then 1 s later) reaches sipp: wait until the port is bound.
    wait_bound "$port"
    echo "  (sipp bound its port after $((($(date +%s%N) - started) / 1000000)) ms)"
    # pjsua's log lines carry ms stamps; its output is buffered, so they are read after it
    # quits: from its first line (start-up) to the registration result.
    ( sleep 3; echo q ) | "$pjsua" --null-audio --no-tcp --local-port=0 \
        --id "sip:alice@lumadesk.test" --registrar "sip:127.0.0.1:$port" --realm lumadesk.test \
        --username alice@lumadesk.test --password secret >"$work/pjsua.log" 2>&1 || true
    first=$(stamp "")
    done_at=$(stamp "registration success")
    if [ -n "$first" ] && [ -n "$done_at" ]; then
        t0=$(to_ms "$first")
        ms=$(($(to_ms "$done_at") - t0))
        echo "pjsua: registered in $ms ms"
        echo "  breakdown (ms after first log line): transport $(since 'SIP UDP socket reachable' "$t0")," \
            "first-REGISTER $(since 'TX .*REGISTER' "$t0"), 401 $(since 'RX .*401' "$t0")," \
            "200 $(since 'RX .*200' "$t0"), registered $ms"
        echo "$ms" >>"$work/pjsua"
        if [ -n "${SIGN_IN_BENCH_KEEP:-}" ] && [ "$ms" -gt 200 ]; then
            cp "$work/pjsua.log" "$SIGN_IN_BENCH_KEEP/pjsua-$i.log"
            cp "$work/sipp.log" "$SIGN_IN_BENCH_KEEP/sipp-$i.log"
        fi
    else
        echo "pjsua: no registration"
    fi
    kill "$sipp_pid" 2>/dev/null || true
    wait "$sipp_pid" 2>/dev/null || true
    rm -f "$work/sipp.log"
done

median() { sort -g "$1" | awk '{v[NR]=$1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
p=$(median "$work/pjsua")
echo
echo "medians over $rounds rounds (ms): pjsua $p"
ratio() { awk -v a="$1" -v b="$p" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "nan"}'; }
echo "(pjsua: its first log line, i.e. stack creation, to the registration; goal: within 1.2x of it)"
for profile in DI-DI KS-PT; do
    m=$(median "$work/$profile")
    a=$(median "$work/$profile-all")
    echo "  $profile ($(wc -l <"$work/$profile") registered): sign-in $m ms (ratio $(ratio "$m")); with the setup that starts the stack $a ms (ratio $(ratio "$a"))"
done
