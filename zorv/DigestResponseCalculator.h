#pragma once

#include "CLString.h"

// Computes the digest response of a SIP authentication challenge for an account
// without a SIP password. Called on the SIP stack's thread, which waits for it.
class DigestResponseCalculator
{
public:
    virtual ~DigestResponseCalculator() = default;
    // response: the 32 hex digits. False when no response can be computed.
    virtual bool CalculateDigestResponse(CLString &response, const CLString &username, const CLString &nonce,
        const CLString &nc, const CLString &cnonce, const CLString &qop, const CLString &uri, const CLString &realm,
        const CLString &method)
        = 0;
};
