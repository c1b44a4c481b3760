# Sourced by the call benchmarks: sipp scenarios of a network on 127.0.0.1 that
# registers the line and takes its calls.
#   write_call_networks <folder>   writes <folder>/network.xml (every INVITE answered
#                                  486) and <folder>/answering.xml (answered with SDP
#                                  until its BYE)

write_call_networks() {
    local work=$1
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
}
