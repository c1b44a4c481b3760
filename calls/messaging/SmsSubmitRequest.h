#pragma once

#include "CLString.h"

// The SOAP "Submit" request of one message part for the SMS gateway. Every
// value is written escaped; a text sent whole goes into CDATA sections. A
// carriage return and a character beyond the Basic Multilingual Plane go as
// character references, so that the gateway reads them as they were. No
// state: any thread.
class SmsSubmitRequest
{
public:
    struct Fields
    {
        CLString destination; // as given; Body drops a leading "+" or "00"
        CLString serviceType;
        CLString source;
        CLString sourceTon;
        CLString sourceNpi;
        CLString destinationTon;
        CLString destinationNpi;
        CLString protocolId;
        CLString priorityFlag;
        CLString scheduleDeliveryTime;
        CLString validityPeriod;
        CLString registeredDelivery;
        CLString replaceIfPresent;
        CLString dataCoding;
        CLString defaultMessageId;
        CLString accountName;
        CLString accountPassword;
    };

    // Whether XML can carry the values and the text: a control character other
    // than tab, line feed and carriage return, a lone surrogate, U+FFFE or U+FFFF
    // has no form in it, not even a reference.
    static bool Carriable(const Fields &fields, const CLString &text);
    // The text is a whole message's text, or with userDataHeader one part's
    // octets in hexadecimal (sent with esm_class 64).
    static CLString Body(const Fields &fields, const CLString &text, bool userDataHeader);
    // "+431234" and "00431234" give "431234"; other numbers stay as they are.
    static CLString GatewayNumber(const CLString &destination);
};
