#pragma once

#include "CLBuffer.h"
#include "SubmitResponse.h"

// Reads the SMS gateway's answer to a "Submit": a SOAP 1.1 envelope whose body
// holds "SubmitResponse" (namespace "urn:SoapSmppGW") and within it
// "SubmitReturn". The answer comes from the network: it is read only up to
// kMaxAnswerSize bytes, must be well-formed to its end, and elements the
// reader does not know inside "SubmitReturn" are skipped. No state: any thread.
class SubmitRequestResponseParser
{
public:
    static constexpr int kMaxAnswerSize = 64 * 1024;

    // False, with record partly filled, when the answer is not such a document.
    static bool parse(const CLBuffer &buffer, SubmitResponse &record);
};
