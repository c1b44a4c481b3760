#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "EventListener.h"

class MessagingManagerPrivate;

// The short-message service (kShortMessagesServiceId): sends a text through the operator's SMS
// gateway, a SOAP web service in front of an SMPP centre. The text is coded
// with the user's choice (CM_PROP_SMS_TEXT_ENCODING: 1 UCS-2, otherwise GSM 7-bit, which
// turns to UCS-2 for characters GSM lacks), split into concatenated parts, and
// each part goes out as one "Submit" request once the previous one was
// accepted. The outcome of each message is posted once as an
// SmsMessageSendReportReceivedEvent; a sent message is added to the history.
//
// Threads: SendSMS and OnHTTPResponseEvent run on the GUI thread, the HTTP
// answers reaching it through the event bridge (never on the HTTP session's
// own thread, where a next part could not be started). Start and Stop run on
// the service sequence's thread or the GUI thread. The private part's lock
// guards the settings, the table of parts in flight and the message counter;
// it is never held while an event is posted or a request is started or ended.
// Stop unsubscribes first, which waits for an answer being handled, then drops
// the parts still in flight: their messages get no event.
class MessagingManager : public EventListener, public CommunicatorService
{
public:
    explicit MessagingManager(ServiceManager *manager);
    ~MessagingManager() override;

    // Finds the connectivity service (kConnectivityServiceId); false without it.
    bool Init() override;
    // Reads the gateway settings and the text coding and listens to HTTP
    // answers. Always success.
    CLStatusCode Start() override;
    // Stops listening and drops the parts in flight. Always success.
    CLStatusCode Stop() override;

    // Encodes, splits and submits the first part; the outcome follows as an
    // SmsMessageSendReportReceivedEvent. False when the service is not started,
    // no gateway is configured, the text needs more than 255 parts (error then
    // holds ERR_TOO_MANY_PARTS of "sms_codec"), the text, an address or a gateway
    // setting holds a character XML cannot carry (SC_INVALID_ARGUMENT), or the
    // request could not be sent.
    bool SendSMS(
        const CLString &source, const CLString &destination, const CLString &text, CLStatusCode *error = nullptr);
    // What the text costs with the current coding: characters left in its last
    // part and the number of parts.
    void GetMessageLength(const CLString &text, int *remaining, int *parts) const;
    // Whether the current operator profile is "DI-DI".
    bool IsSmsSupported() const;
    // 0 GSM 7-bit or 2 UCS-2, as the last Start read it.
    int GetTextCoding() const;
    // The longest one part's request may take, connecting included, before it
    // fails; 60 s unless set. Applies to parts submitted afterwards.
    void SetSubmitTimeout(int milliseconds);

    // Every HTTP answer of the program arrives here; those of other services are passed over.
    void OnHTTPResponseEvent(const CommunicatorEvent &event);

private:
    friend class MessagingManagerPrivate;
    MessagingManagerPrivate *d;
};
