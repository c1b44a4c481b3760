#!/usr/bin/env bash
# Registration benchmark: zorv and pjproject's own pjsua sample, each from start to a
# successful registration against sipp on 127.0.0.1 (challenge, then 200), with the
# peak RSS of the process. Usage: bench/registration.sh [build folder] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
runs=${2:-5}
pjsua="$(bash third_party/pjproject/build.sh --print-prefix)/bin/pjsua"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/registrar.xml" <<'XML'
<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="registrar">
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 401 Unauthorized
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      WWW-Authenticate: Digest realm="lumadesk.test", nonce="[pid]n", qop="auth"
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" />
  <send><![CDATA[
      SIP/2.0 200 OK
      [last_Via:]
      [last_From:]
      [last_To:];tag=[pid]SIPpTag[call_number]
      [last_Call-ID:]
      [last_CSeq:]
      [last_Contact:];expires=300
      Content-Length: 0
  ]]></send>
  <recv request="REGISTER" timeout="5000" ontimeout="end" />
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

for i in $(seq "$runs"); do
    start_registrar "$work/registrar.xml" 20s
    "$build/bench/zorv_registration_bench" "$port" 2>/dev/null | grep zorv
    stop_registrar

    start_registrar "$work/registrar.xml" 20s
    # pjsua stamps its log lines (ms); its output is buffered, so the stamps are read
    # after it quits: from its first line (start-up) to the registration result.
    ( sleep 4; echo q ) | /usr/bin/time -f "%M" -o "$work/rss" "$pjsua" --null-audio --no-tcp --local-port=0 \
        --id "sip:alice@127.0.0.1:$port" --registrar "sip:127.0.0.1:$port" --realm lumadesk.test \
        --username alice --password secret >"$work/pjsua.log" 2>&1 || true
    stamp() { grep -m1 -E "^(>>> )?[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} .*$1" "$work/pjsua.log" |
    grep -oE "[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}" | head -1; }
    to_ms() { IFS=:. read -r h m s ms <<<"$1"; echo $(((10#$h * 3600 + 10#$m * 60 + 10#$s) * 1000 + 10#$ms)); }
    first=$(stamp "")
    done_at=$(stamp "registration success")
    if [ -n "$first" ] && [ -n "$done_at" ]; then
        echo "pjsua: registered in $(($(to_ms "$done_at") - $(to_ms "$first"))) ms, peak RSS $(cat "$work/rss") KiB"
    else
        echo "pjsua: no registration"
    fi
    stop_registrar
done
