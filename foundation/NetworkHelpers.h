#pragma once

#include "CLInteger.h"
#include "CLList.h"
#include "CLString.h"
#include "CLStringList.h"

struct sockaddr_in;
class NetworkInfoSource;

// Questions about the host's network, each a synchronous call that keeps no
// state: any thread may call them. Failures are reported by the result only;
// nothing is logged.

// The proxy the environment names for a URL: https_proxy (or HTTPS_PROXY) for
// https URLs, http_proxy (or HTTP_PROXY) for the others and for an empty URL;
// empty when none is set or when no_proxy (NO_PROXY) lists the URL's host.
// The text is returned as it stands. Always true: the environment can be read.
bool getSystemProxy(CLString &proxy, const CLString &url = CLString());

// The gateway of the default-route adapter; true only when there is one.
bool getDefaultGatewayAddress(CLString &out, const NetworkInfoSource *source = nullptr);
// The hardware address of the default-route adapter; true whenever such an
// adapter was found (its address may be empty).
bool getPrimaryMacAddress(CLString &out, const NetworkInfoSource *source = nullptr);

// Four dotted decimal numbers 0 to 255; a zero is written "0" and nothing else.
bool isIPv4Address(const CLString &text);

// The targets of the name's SRV records, by priority then weight (among equal
// ones the record met later first), each as an IPv4 address where the answer
// or an address query gives one and as the target name otherwise, with their
// ports: the two lists grow in step. False for an IPv4 literal and when the
// query fails; true, lists unchanged, when there are no SRV records. The name
// server is the system's unless one is given.
bool resolveSrvRecords(
    const CLString &name, CLStringList &hosts, CLList<CLInteger> &ports, const sockaddr_in *nameServer = nullptr);

// Percent and plus decoding, appended to out; each %XX gives one unit of that
// value (no UTF-8 combining). False at a '%' without two hexadecimal digits
// after it, out then holding what was decoded so far.
bool urlDecode(const CLString &in, CLString &out);
// The UTF-8 bytes of in, every byte but letters, digits, '-', '.', '_' and '~'
// as '%' and two upper-case hexadecimal digits; out is replaced.
bool urlEncode(const CLString &in, CLString &out);
