#!/usr/bin/env bash
# Call-placing benchmark: CallsOperations::MakeCall on the SIP call back-end, zorv's
# make_standard_call and the stack's pjsua_call_make_call
# side by side in one process, each timed to its INVITE reaching the transport, against
# sipp on 127.0.0.1 (registrar; every INVITE answered 486). Usage:
# bench/calls.sh [build folder] [calls]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
calls=${2:-100}
work=$(mktemp -d)
trap 'kill "$sipp_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

cat >"$work/network.xml" <<'XML'
<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="network">
  <recv request="REGISTER" optional="true" next="register"/>
  <recv request="INVITE"/>
  <send><![CDATA[
      SIP/2.0 486 Busy Here
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0
  ]]></send>
  <recv request="ACK"/>
  <nop hide="true" next="done"/>
  <label id="register"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=3600
      Expires: 3600
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" timeout="20000" ontimeout="done"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0
  ]]></send>
  <label id="done"/>
</scenario>
XML

free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
sipp -sf "$work/network.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -timeout 120s -nostdin >/dev/null 2>&1 &
sipp_pid=$!
sleep 0.3
"$build/bench/zorv_call_bench" "$port" "$calls" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
sort "$work/errors" | uniq -c | grep -v "ALSA\|[Jj]ack\|Cannot connect" >&2 || true
