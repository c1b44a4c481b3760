/*
 * Sends text messages to an SMS gateway as SOAP requests over HTTP, one part at a time. SendSMS
 * copies the settings LoadSMSCsettings published, encodes and checks the text and submits the
 * first part, which waits in a table under its request id. OnHTTPResponseEvent takes the part out
 * again and either submits the next one or ends the message, posting its outcome and, on success,
 * writing history. One mutex guards the settings, the started flag and the table; it is released
 * before requests are sent or helpers destroyed. Start must come before SendSMS, and Init before
 * both, since it finds the service that creates the helpers.
 */
#include "MessagingManager.h"

#include "CLDateTime.h"
#include "CLInteger.h"
#include "CLList.h"
#include "Communicator.h"
#include "ConfigurationProperties.h"
#include "ConfigurationValues.h"
#include "ConnectivityOperations.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "HistoryMessage.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "OperatorQuery.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "SmsCodecCategory.h"
#include "SmsMessage.h"
#include "SmsMessageSendReportReceivedEvent.h"
#include "SmsPduCodec.h"
#include "SmsSubmitRequest.h"
#include "SubmitRequestResponseParser.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

const LogTag kTag(u"MessagingManager");

constexpr int kOpCoDIDI = 3;

// data_coding of SMPP for UCS-2 text.
const char16_t kUcs2DataCoding[] = u"8";
const char16_t kContentType[] = u"application/soap+xml; charset=utf-8";
constexpr int kRequestFlags = HTTPHelper::FlagConfiguredCaBundle | HTTPHelper::FlagVerifyHost;
// One minute; applies until SetSubmitTimeout replaces it.
constexpr int kDefaultSubmitTimeoutMs = 60000;

Service *createMessagingManager(int, ServiceManager *manager, CLStatusCode *result)
{
    // The non-throwing new gives null when memory runs out; the caller then gets null together
    // with SC_NO_MEMORY.
    auto *service = new (std::nothrow) MessagingManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the messaging entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kShortMessagesServiceId, &createMessagingManager);

// Two upper-case hexadecimal digits per octet.
CLString hexOf(const CLBuffer &octets)
{
    // fromRawData is not used, so the bytes are copied; toHex writes lower-case digits, hence the
    // toUpper. The octets 0x1B 0x2F become "1B2F", and an empty buffer becomes an empty string.
    const QByteArray raw(reinterpret_cast<const char *>(octets.data()), static_cast<int>(octets.length()));
    return CLString(QString::fromLatin1(raw.toHex().toUpper()));
}

// Where the gateway is: its URL (the host kept by name, so that TLS checks the
// certificate against it) and the address the program's resolver found.
struct Gateway
{
    CLString url;
    CLString host;
    int port = 0;
    CLString resolvedAddress; // empty: the system resolves the host
};

// One part on its way: the message it belongs to and the helper carrying it.
struct PendingPart
{
    // Owned here for the whole life of the message: the same object moves from the table to the
    // answer handler and back with each further part.
    std::unique_ptr<SmsMessage> message;
    std::unique_ptr<HTTPHelper> helper;
    // Copies taken when the message was started, so a later reload of the settings does not change
    // the parts still to come.
    SmsSubmitRequest::Fields fields;
    Gateway gateway;
};

} // namespace

// Holds the state behind MessagingManager. The members from started down are shared between
// threads and are touched with lock held; connectivity is set by Init, before anything is sent.
class MessagingManagerPrivate
{
public:
    explicit MessagingManagerPrivate(MessagingManager *owner)
        : q(owner)
    { }

    CLString StringProperty(int id, const CLString &fallback = CLString()) const;
    void LoadSMSCsettings();
    // Sends one part of part.message; on success part goes into the table of
    // parts in flight. On failure part keeps the message.
    bool Submit(PendingPart &part, const CLString &text, bool userDataHeader);
    void AddHistoryEntry(const SmsMessage &message);
    void Post(int outcome);

    MessagingManager *q;
    ConnectivityOperations *connectivity = nullptr;
    // Shared by the requests of all messages, while each part has a helper of its own.
    HTTPSession session;

    std::mutex lock;
    bool started = false;
    int textCoding = SmsPduCodec::CODING_GSM7;
    int submitTimeoutMs = kDefaultSubmitTimeoutMs;
    // The id the next message gets, counting up from 0; a call refused because the service is
    // stopped or has no gateway uses none up.
    int messageCounter = 0;
    SmsSubmitRequest::Fields fields; // data coding: CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE
    Gateway gateway;
    // A message has at most one entry here, because its next part is submitted after the previous
    // one was answered.
    std::unordered_map<int, PendingPart> pending; // by request id
};

CLString MessagingManagerPrivate::StringProperty(int id, const CLString &fallback) const
{
    // A return of 0 means the value was read. A setting that reads successfully but is empty is
    // returned as it is; the fallback covers a missing configuration service or a failed read.
    auto *configuration = q->GetCommunicator()->GetService<ConfigurationValues>(kConfigurationServiceId);
    CLString value;
    if (configuration && configuration->GetStringValue(id, value) == 0)
        return value;
    return fallback;
}

// Collects everything in locals first and takes the lock just for the final assignment, so a slow
// name lookup does not block senders and they see either the old settings or the complete new
// ones.
void MessagingManagerPrivate::LoadSMSCsettings()
{
    static const CLString operation(u"MessagingManager::LoadSMSCsettings");
    Gateway found;
    found.url = StringProperty(CM_PROP_SMS_GATEWAY_URL);
    const QUrl url(found.url.toQString(), QUrl::StrictMode);
    found.host = CLString(url.host(QUrl::FullyDecoded));
    found.port = url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    if (!found.host.isEmpty()) {
        DNSResolver resolver;
        CLString address;
        // A failed lookup is not fatal: resolvedAddress stays empty and the request goes out by
        // host name. The same holds when the resolver returns the host text itself, as there is
        // nothing to override.
        if (!resolver.Resolve(found.host, address)) {
            kTag.warning(operation, CLString::format(u"Unable to resolve domain %s!", found.host));
        } else if (!address.equals(found.host, true)) {
            found.resolvedAddress = address;
            kTag.trace(operation, CLString::format(u"SMS gateway host %s resolved to %s", found.host, address));
        }
    }

    SmsSubmitRequest::Fields read;
    read.accountName = StringProperty(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_NAME, CLString(u"QB_APP_USER"));
    read.accountPassword = StringProperty(CM_PROP_SMS_GATEWAY_SESSION_ACCOUNT_PASS);
    read.serviceType = StringProperty(CM_PROP_SMS_SUBMIT_SM_SERVICE_TYPE, CLString(u"${USERNAME}"));
    // The placeholder, which is also the fallback, stands for the login name of the user; without
    // a login service the service type ends up empty.
    if (read.serviceType.equals(u"${USERNAME}", true)) {
        auto *login = q->GetCommunicator()->GetService<LoginNameSource>(kLoginServiceId);
        read.serviceType = login ? login->GetLoginName() : CLString();
    }
    read.protocolId = StringProperty(CM_PROP_SMS_SUBMIT_SM_PROTOCOL_ID);
    read.priorityFlag = StringProperty(CM_PROP_SMS_SUBMIT_SM_PRIORITY_FLAG);
    read.scheduleDeliveryTime = StringProperty(CM_PROP_SMS_SUBMIT_SM_SCHEDULE_DELIVERY_TIME);
    read.validityPeriod = StringProperty(CM_PROP_SMS_SUBMIT_SM_VALIDITY_PERIOD);
    read.registeredDelivery = StringProperty(CM_PROP_SMS_SUBMIT_SM_REGISTERED_DELIVERY);
    read.replaceIfPresent = StringProperty(CM_PROP_SMS_SUBMIT_SM_REPLACE_IF_PRESENT_FLAG);
    read.dataCoding = StringProperty(CM_PROP_SMS_SUBMIT_SM_DATA_CODING_TYPE);
    read.defaultMessageId = StringProperty(CM_PROP_SMS_SUBMIT_SM_DEFAULT_MSG_ID);
    // One setting serves both ends: sender and recipient get the same type of number, and below
    // the same numbering plan.
    read.sourceTon = read.destinationTon = StringProperty(CM_PROP_SMS_SUBMIT_SM_ADDR_TON);
    read.sourceNpi = read.destinationNpi = StringProperty(CM_PROP_SMS_SUBMIT_SM_ADDR_NPI);

    int coding = 0;
    auto *configuration = q->GetCommunicator()->GetService<ConfigurationValues>(kConfigurationServiceId);
    if (!configuration || configuration->GetIntValue(CM_PROP_SMS_TEXT_ENCODING, &coding) != 0)
        coding = 0;

    std::lock_guard<std::mutex> locker(lock);
    gateway = found;
    fields = read;
    // The value 1 selects UCS-2; any other value, or a failed read (treated as 0), selects GSM
    // 7-bit.
    textCoding = coding == 1 ? SmsPduCodec::CODING_UCS2 : SmsPduCodec::CODING_GSM7;
}

// Returns true once the request is out and the part is in the table; part is then moved from and
// must not be used. After false the caller still owns the message and decides how it ends.
bool MessagingManagerPrivate::Submit(PendingPart &part, const CLString &text, bool userDataHeader)
{
    static const CLString operation(u"MessagingManager::SMSSubmit");
    int timeoutMs;
    {
        std::lock_guard<std::mutex> locker(lock);
        // Read anew for each part, so a changed timeout also applies to the remaining parts of a
        // message already on its way.
        timeoutMs = submitTimeoutMs;
    }
    part.helper.reset(connectivity ? connectivity->CreateHTTPHelper(false) : nullptr);
    if (!part.helper) {
        kTag.error(operation, u"Could not send HTTP request");
        return false;
    }
    HTTPHelper &helper = *part.helper;
    helper.AddHeader(CLString(u"SOAPAction"), CLString(u"SubmitRequest"));
    helper.SetMaxResponseSize(SubmitRequestResponseParser::kMaxAnswerSize);
    helper.SetTimeout(timeoutMs);
    // Connects to the address already found while the URL keeps the host name, which the
    // certificate check needs.
    if (!part.gateway.resolvedAddress.isEmpty())
        helper.SetResolvedAddress(part.gateway.host, part.gateway.port, part.gateway.resolvedAddress);
    const CLString body = SmsSubmitRequest::Body(part.fields, text, userDataHeader);
    int requestId = 0;
    if (!helper.SendRequest(session, part.gateway.url, CLString(kContentType), body, &requestId, kRequestFlags)) {
        kTag.error(operation, u"Could not send HTTP request");
        part.helper.reset();
        return false;
    }
    // The answer is handled on this thread, so it cannot come before the part
    // is in the table; a Stop on another thread meanwhile drops it here.
    std::unique_ptr<HTTPHelper> dropped;
    {
        std::lock_guard<std::mutex> locker(lock);
        // Tested under the same lock with which Stop clears the flag: a part is either entered
        // before that, and Stop finds it in the table, or it is turned away here.
        if (started) {
            pending[requestId] = std::move(part);
            return true;
        }
        // Moved to a variable declared outside the locked block, so the helper is destroyed, and
        // its request cancelled, after the lock is released.
        dropped = std::move(part.helper);
    }
    return false;
}

// Called once per message, after its last part was accepted; the entry carries the whole text, not
// the parts.
void MessagingManagerPrivate::AddHistoryEntry(const SmsMessage &message)
{
    HistoryManager *history = q->GetCommunicator()->GetHistoryManager();
    kTag.debug(u"MessagingManager::addHistoryEntry",
        CLString::format(u"Adding entry to the history page for SMS with id %d", message.GetId().intValue()));
    if (!history)
        return;
    auto *entry
        = new (std::nothrow) HistoryEntry(message.GetDestination(), CLString(), HistoryEntry::KIND_MESSAGE, false);
    auto *part = new (std::nothrow) HistoryMessage();
    // Either allocation may have failed alone, so both are deleted; deleting null does nothing.
    if (!entry || !part) {
        delete entry;
        delete part;
        return;
    }
    entry->SetEntryTime(message.GetCreationTime());
    entry->SetRead(false);
    entry->SetDuration(0);
    part->SetText(message.GetText());
    part->SetReference(message.GetId().intValue());
    entry->SetMessage(part);
    CLInteger id;
    if (history->AddEntry(entry, id))
        history->SetDestinationsStatus(id, 0);
}

void MessagingManagerPrivate::Post(int outcome)
{
    if (EventDispatcher *dispatcher = q->GetCommunicator()->GetEventDispatcher())
        dispatcher->Post(SmsMessageSendReportReceivedEvent(outcome));
}

MessagingManager::MessagingManager(ServiceManager *manager)
    : CommunicatorService(kShortMessagesServiceId, manager, -1)
    , d(new MessagingManagerPrivate(this))
{ }

MessagingManager::~MessagingManager()
{
    // Must run before d is deleted: it ends the subscription and drops the parts, both of which
    // work on d. After an earlier Stop it returns at once.
    Stop();
    delete d;
}

bool MessagingManager::Init()
{
    d->connectivity = dynamic_cast<ConnectivityOperations *>(GetServiceManager()->GetService(kConnectivityServiceId));
    return d->connectivity != nullptr;
}

CLStatusCode MessagingManager::Start()
{
    // Runs before the started check, so calling Start on a running service reloads the settings
    // for messages sent from then on.
    d->LoadSMSCsettings();
    {
        std::lock_guard<std::mutex> locker(d->lock);
        if (d->started)
            return CLStatusCode();
        d->started = true;
    }
    GetCommunicator()->GetEventDispatcher()->Subscribe(
        this, HTTPResponseEvent::Type, &MessagingManager::OnHTTPResponseEvent);
    return CLStatusCode();
}

CLStatusCode MessagingManager::Stop()
{
    {
        std::lock_guard<std::mutex> locker(d->lock);
        if (!d->started)
            return CLStatusCode();
        // Cleared first, so that no Submit can add to the table any more. The lock is then
        // released before unsubscribing, because an answer handler being waited for needs it to
        // finish.
        d->started = false;
    }
    // Waits for an answer being handled on another thread; none comes after.
    if (Communicator *communicator = GetCommunicator())
        communicator->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    std::unordered_map<int, PendingPart> dropped;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        // Swapped out under the lock and destroyed after it. The messages dropped this way post no
        // outcome.
        dropped.swap(d->pending);
    }
    if (!dropped.empty())
        kTag.debug(
            u"MessagingManager::Stop", CLString::format(u"Dropping %d SMS part(s) in flight", int(dropped.size())));
    // Deleting a helper cancels its request; the aborted answer finds no listener.
    dropped.clear();
    return CLStatusCode();
}

// True means that the first part is on its way, not that the message was accepted; the outcome
// follows as an event. On false no event is posted, and error, if given, holds the reason.
bool MessagingManager::SendSMS(
    const CLString &source, const CLString &destination, const CLString &text, CLStatusCode *error)
{
    static const CLString operation(u"SendSMS");
    PendingPart part;
    int coding;
    int id;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        if (!d->started || d->gateway.url.isEmpty()) {
            kTag.error(operation, d->started ? u"No SMS gateway is configured." : u"The SMS service is not started.");
            if (error)
                *error = makeStatusCode(SC_INVALID_OPERATION);
            return false;
        }
        // Copied under the same lock as the check above, so coding, fields and gateway belong to
        // one load of the settings.
        coding = d->textCoding;
        part.fields = d->fields;
        part.gateway = d->gateway;
        // Every message has an id of its own, also one that fails.
        id = d->messageCounter++;
    }

    CLList<CLBuffer> parts;
    // coding goes in as the configured alphabet and is passed by pointer; its value after the call
    // decides the data coding below.
    const CLStatusCode encoded = SmsPduCodec::encodeMessage(text, parts, &coding, 0);
    if (!encoded.isSuccess()) {
        kTag.debug(operation, u"SMS encoding error.");
        if (encoded == MakeSmsCodecStatus(SmsCodecCategory::ERR_TOO_MANY_PARTS))
            kTag.error(operation, u"The SMS text is too long: it needs more than 255 parts.");
        if (error)
            *error = encoded;
        return false;
    }
    // Overrides the configured data coding in this message's copy; for GSM 7-bit the setting stays
    // as read.
    if (coding == SmsPduCodec::CODING_UCS2)
        part.fields.dataCoding = CLString(kUcs2DataCoding);

    CLDateTime now;
    now.setCurrentTime();
    part.message.reset(new SmsMessage(source, destination, text, now, id));
    part.fields.destination = destination;
    part.fields.source = source;
    // Has to follow the two assignments above, since the numbers are checked along with the
    // settings and the text.
    if (!SmsSubmitRequest::Carriable(part.fields, text)) {
        kTag.error(operation, u"The SMS or a gateway setting holds a character the request cannot carry.");
        if (error)
            *error = makeStatusCode(SC_INVALID_ARGUMENT);
        return false;
    }
    CLString first = text;
    const bool split = parts.count() >= 2;
    // A text that fits one part is sent as plain text. From two parts on, each travels as the
    // hexadecimal form of its octets, flagged as having a user data header.
    if (split) {
        for (const CLBuffer *octets : parts)
            part.message->AddPartText(hexOf(*octets));
        first = part.message->GetPartTexts().front();
    }
    kTag.debug(
        u"SendSS", CLString::format(u"Submitting SMS with id %d, part %d of %d.", id, 0, part.message->GetPartCount()));
    if (!d->Submit(part, first, split)) {
        kTag.debug(operation, u"SMS sending failed.");
        if (error)
            *error = makeStatusCode(SC_UNKNOWN);
        return false;
    }
    if (error)
        *error = CLStatusCode();
    return true;
}

void MessagingManager::OnHTTPResponseEvent(const CommunicatorEvent &event)
{
    static const CLString operation(u"MessagingManager::OnHTTPResponseEvent");
    const HTTPResponseEvent answer(event);
    const int status = answer.GetStatus();
    // The part stays in the table, waiting for the final answer. A status of 0 or below is not
    // caught here and counts as a failure further down.
    if (status >= 1 && status <= 199) {
        kTag.debug(operation, CLString::format(u"Ignoring provisional response '%d'", status));
        return;
    }
    PendingPart part;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        auto entry = d->pending.find(answer.GetRequestId());
        if (entry == d->pending.end())
            return; // another service's request, or one dropped by Stop
        // From here the part belongs to this call alone; a Stop running meanwhile no longer finds
        // it in the table.
        part = std::move(entry->second);
        d->pending.erase(entry);
    }
    // The answered request is over; the next part gets a helper of its own.
    part.helper.reset();
    SmsMessage &message = *part.message;
    kTag.debug(operation, CLString::format(u"Received SubmitSmResponse for id '%d'", message.GetId().intValue()));

    // Starts as failed, so the error branches need only log; the one place that changes it is the
    // end of the last part.
    int outcome = SmsMessageSendReportReceivedEvent::OutcomeFailed;
    SubmitResponse response;
    bool parsed = false;
    int commandStatus = 0;
    if (status != 200) {
        kTag.error(
            operation, CLString::format(u"Failed to get SMS SubmitRequestResponse data (status code: %d)", status));
    } else if (!answer.GetBody() || !SubmitRequestResponseParser::parse(*answer.GetBody(), response)
        || (commandStatus = response.commandStatus.toQString().toInt(&parsed, 10), !parsed)) {
        // A missing or unreadable command status is no success either.
        kTag.error(operation, u"Could not parse a valid SMS SubmitResponse");
    } else if (commandStatus != 0) {
        kTag.error(operation, CLString::format(u"SubmitResponse returned '%d' on command status.", commandStatus));
    } else {
        // The index names the part just answered. With three parts, the answer to part 0 gives 1
        // and sends the second; the answer to part 2 gives 3, which is not below 3, so the message
        // is complete.
        const int next = message.GetPartIndex().intValue() + 1;
        message.SetPartIndex(next);
        if (next < message.GetPartCount()) {
            kTag.debug(u"SendSS",
                CLString::format(u"Submitting SMS with id %d, part %d of %d.", message.GetId().intValue(), next,
                    message.GetPartCount()));
            const CLString text = message.GetPartTexts()[static_cast<size_t>(next)];
            // On success the message is back in the table, so no outcome is posted yet. If
            // submitting fails, control falls through with outcome still failed, and the whole
            // message is reported as such.
            if (d->Submit(part, text, true))
                return;
        } else {
            kTag.info(
                operation, CLString::format(u"Successfuly sent message with id '%d'", message.GetId().intValue()));
            outcome = SmsMessageSendReportReceivedEvent::OutcomeSent;
            message.SetSendStatus(SmsMessage::StatusSent);
            d->AddHistoryEntry(message);
        }
    }
    if (outcome == SmsMessageSendReportReceivedEvent::OutcomeFailed && part.message)
        part.message->SetSendStatus(SmsMessage::StatusFailed);
    // The message ends here (a failed part is not retried) and is deleted with part.
    d->Post(outcome);
}

void MessagingManager::GetMessageLength(const CLString &text, int *remaining, int *parts) const
{
    int coding;
    {
        std::lock_guard<std::mutex> locker(d->lock);
        coding = d->textCoding;
    }
    // Counts with the configured alphabet; either pointer may be null when the caller does not
    // need that figure.
    const SmsPduCodec::MessageLength length = SmsPduCodec::messageLength(coding, text);
    if (remaining)
        *remaining = length.remaining;
    if (parts)
        *parts = length.parts;
}

bool MessagingManager::IsSmsSupported() const
{
    auto *operators = GetCommunicator()->GetService<OperatorQuery>(kOperatorServiceId);
    // Without an operator service the answer is no.
    return operators && operators->IsCurrentOpCo(kOpCoDIDI);
}

int MessagingManager::GetTextCoding() const
{
    std::lock_guard<std::mutex> locker(d->lock);
    return d->textCoding;
}

void MessagingManager::SetSubmitTimeout(int milliseconds)
{
    std::lock_guard<std::mutex> locker(d->lock);
    d->submitTimeoutMs = milliseconds;
}
