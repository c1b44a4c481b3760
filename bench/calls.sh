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

# The registrar both networks share: the REGISTER call branches off at the start.
cat >"$work/registrar.part" <<'XML'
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
{
    cat <<'XML'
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
XML
    cat "$work/registrar.part"
} >"$work/network.xml"

source bench/sipp-registrar.sh
port=$(free_port)
sipp -sf "$work/network.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -timeout 120s -nostdin >/dev/null 2>&1 &
sipp_pid=$!
sleep 0.3
"$build/bench/zorv_call_bench" "$port" "$calls" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
sort "$work/errors" | uniq -c | grep -v "ALSA\|[Jj]ack\|Cannot connect" >&2 || true
kill "$sipp_pid" 2>/dev/null || true

# The answering network: registrar, and every INVITE answered with SDP until its BYE.
{
    cat <<'XML'
<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="answering network">
  <recv request="REGISTER" optional="true" next="register"/>
  <recv request="INVITE"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag01[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      Contact: <sip:bob@[local_ip]:[local_port]>
      Content-Type: application/sdp
      Content-Length: [len]

      v=0
      o=bob 1 1 IN IP4 [local_ip]
      s=-
      c=IN IP4 [media_ip]
      t=0 0
      m=audio [media_port] RTP/AVP 0 101
      a=rtpmap:0 PCMU/8000
      a=rtpmap:101 telephone-event/8000
      a=sendrecv
  ]]></send>
  <recv request="ACK"/>
  <recv request="BYE" timeout="120000"/>
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:]
      [last_Call-ID:]
      [last_CSeq:]
      Content-Length: 0
  ]]></send>
  <nop hide="true" next="done"/>
XML
    cat "$work/registrar.part"
} >"$work/answering.xml"
port=$(free_port)
sipp -sf "$work/answering.xml" -i 127.0.0.1 -p "$port" -mp "$(free_port)" -rtp_echo -timeout 300s -nostdin \
    >/dev/null 2>&1 &
answering_pid=$!
sleep 0.3
"$build/bench/zorv_call_bench" --cpu "$port" "$seconds" "$rounds" 2>"$work/errors" || { sort "$work/errors" | uniq -c >&2; exit 1; }
sort "$work/errors" | uniq -c | grep -v "ALSA\|[Jj]ack\|Cannot connect" >&2 || true
