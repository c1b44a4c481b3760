/*
 * Fetches translation and user guide files at sign-in and asks an update server whether a newer
 * program is offered. Start downloads the files synchronously, then sends the check and returns
 * SC_PENDING; OnHTTPResponseEvent later reads the answer through the XML callbacks, which write it
 * to configuration properties. CheckValidUpdateSettings turns those properties into an
 * AutoUpdateAvailableEvent, and the wait then lasts until RejectUpdate or PostponeUpdate posts a
 * result. The lock guards the check's helper, request id and subscription mark, while helpers are
 * deleted outside it.
 */
#include "AutoUpdateManager.h"

#include "AutoUpdateAvailableEvent.h"
#include "CLBuffer.h"
#include "Communicator.h"
#include "CommunicatorCLStatusCategory.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConnectivityOperations.h"
#include "DNSResolver.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "RemoteSettings.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"
#include "SipCoordinator.h"
#include "TestAccount.h"
#include "XMLDocument.h"

#include <QSaveFile>
#include <QUrl>

#include <memory>
#include <new>

namespace {

const LogTag kTag(u"AutoUpdateManager");

// Shared by the update check and the file downloads.
constexpr int kRequestFlags = HTTPHelper::FlagConfiguredCaBundle | HTTPHelper::FlagVerifyHost;
// Deeper answers are no answers of an update server.
constexpr int kMaxDepth = 32;

constexpr int kOpCoKSPT = 0;
constexpr int kOpCoKSUK = 1;
constexpr int kOpCoDIDI = 3;
// Also stands in when the operator service or its current index is missing. It matches none of the
// language cases below, so no Italian or Portuguese file is chosen.
constexpr int kOpCoNone = 4;

// 16 characters long; languageUrl skips exactly that many, so the two must change together.
const char16_t kLanguageCode[] = u"${LANGUAGE_CODE}";

// Communicator warnings.
constexpr int kWarnUnknown = 1;
// Start's result when update checks are switched off.
constexpr int kWarnAutoUpdateDisabled = 4;
// The result posted when the user postpones an offer.
constexpr int kWarnUpdateAvailable = 5;

Service *createAutoUpdateManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new AutoUpdateManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the update entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kAutoUpdateServiceId, &createAutoUpdateManager);

QString fixedText(const CLFixedString &text)
{
    // The length is passed along, so the text needs no terminating zero; the result is a copy.
    return QString::fromUtf16(text.toUnicode(), text.length());
}

// Judges the spelling alone, without a lookup: four numeric parts beginning with 127 pass, the
// short form 127.1 has two parts and does not.
bool isLoopbackHost(const QString &host)
{
    // QUrl::host() returns an IPv6 address without its brackets, hence the bare form here.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1"))
        return true;
    // 127.0.0.0/8, written as a plain dotted quad.
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString &part : parts) {
        // toUInt returns 0 for text that is no number, which would pass the range test; ok tells
        // the two apart.
        bool ok = false;
        if (part.toUInt(&ok, 10) > 255 || !ok)
            return false;
    }
    return true;
}

// A file address with its language placeholder filled in.
QString withLanguage(QString url)
{
    // Replaces every placeholder, unlike languageUrl. The result is used for checking an address,
    // not for fetching it.
    return url.replace(QString::fromUtf16(kLanguageCode), QLatin1String("en"));
}

// The address of one language's file: the first placeholder (at placeholder) replaced by code.
QString languageUrl(const QString &url, int placeholder, const char *code)
{
    // With code "it", "guide.${LANGUAGE_CODE}.pdf" has its placeholder at 6: the left part is
    // "guide.", the rest starts at 22, and the result is "guide.it.pdf".
    return url.left(placeholder) + QLatin1String(code) + url.mid(placeholder + 16);
}

// A name the user guide may be stored under: one plain file name.
bool isPlainFileName(const QString &name)
{
    // Both kinds of slash are refused whatever the platform. "QB-UserGuide.pdf" passes,
    // "QB-UserGuide/../x" does not.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The booleans of the update properties: "true" or "false" in any letter case.
bool readFlag(ConfigurationManager *configuration, int id)
{
    bool flag = false;
    // A missing service, a missing property and an unreadable value all count as off.
    return configuration && configuration->GetBoolValue(id, &flag) == ConfigurationManager::ValueFound && flag;
}

QString readText(ConfigurationManager *configuration, int id)
{
    // A missing service reads like an empty property, so callers need a single test for both.
    return configuration ? configuration->GetQString(id, QString(), nullptr) : QString();
}

} // namespace

AutoUpdateManager *AutoUpdateManager::Of(const Communicator *communicator)
{
    // Null for a null communicator.
    return communicator ? communicator->GetService<AutoUpdateManager>(kAutoUpdateServiceId) : nullptr;
}

AutoUpdateManager::AutoUpdateManager(ServiceManager *owner)
    : CommunicatorService(kAutoUpdateServiceId, owner, -1)
{ }

AutoUpdateManager::~AutoUpdateManager()
{
    // Stop cancels a check still under way and ends the subscription. It leaves the answered
    // helper alone, so that one is deleted here.
    Stop();
    delete m_answeredHelper;
}

CLStatusCode AutoUpdateManager::Setup()
{
    return CLStatusCode();
}

ConfigurationManager *AutoUpdateManager::Configuration() const
{
    // Looked up on each call and not kept. Null when the service is absent or of another type.
    return dynamic_cast<ConfigurationManager *>(GetServiceManager()->GetService(kConfigurationServiceId));
}

int AutoUpdateManager::OpCoIndex() const
{
    auto *operators = dynamic_cast<OperatorManager *>(GetServiceManager()->GetService(kOperatorServiceId));
    int index = kOpCoNone;
    // The index is trusted only when the call reports success.
    if (!operators || !operators->GetCurrentOpCoIndex(&index))
        return kOpCoNone;
    return index;
}

bool AutoUpdateManager::IsTestAccount() const
{
    auto *login = dynamic_cast<LoginNameSource *>(GetServiceManager()->GetService(kLoginServiceId));
    // Without a login service the account counts as an ordinary one.
    return login && TestAccount::IsTestAccountName(login->GetLoginName());
}

// The caller owns the helper and must be ready for null.
HTTPHelper *AutoUpdateManager::CreateHelper() const
{
    // Through the connectivity service when there is one, so that a sign-out
    // aborts the transfer.
    auto *connectivity
        = dynamic_cast<ConnectivityOperations *>(GetServiceManager()->GetService(kConnectivityServiceId));
    return connectivity ? connectivity->CreateHTTPHelper(true) : new (std::nothrow) HTTPHelper(GetCommunicator());
}

// Gate for the update check, the offered installer and the file downloads. Logs the reason for a
// refusal, naming the caller's operation.
bool AutoUpdateManager::IsUsableUrl(const QString &url, const CLString &operation) const
{
    // Strict mode rejects a malformed address instead of repairing it. QUrl lowers the scheme's
    // case, so "HTTPS" passes the comparison below.
    const QUrl parsed(url, QUrl::StrictMode);
    // The answers decide what the program runs next: never over plain http.
    if (!parsed.isValid() || parsed.scheme() != QLatin1String("https") || parsed.host().isEmpty()) {
        kTag.error(operation, CLString::format(u"Refusing '%s': only https addresses are used", CLString(url)));
        return false;
    }
    // The test account may reach this machine only, even over https.
    if (IsTestAccount() && !isLoopbackHost(parsed.host())) {
        kTag.debug(operation, CLString::format(u"The test account does not fetch from '%s'", CLString(url)));
        return false;
    }
    return true;
}

// SC_PENDING means that a ServiceResultEvent will follow, either from the server's answer or from
// the user's decision. The other returns end the step at once, and a refused address or a request
// that cannot be sent counts as success, so a broken update setup does not block the sign-in.
CLStatusCode AutoUpdateManager::Start()
{
    static const CLString operation(u"AutoUpdateManager::Start");
    HTTPHelper *answered;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Taken out under the lock, so that no other thread can pick up the same pointer.
        answered = m_answeredHelper;
        m_answeredHelper = nullptr;
    }
    // Outside the lock: a helper's deletion waits for a completion still being
    // reported on another thread, which may be on its way into this service.
    delete answered;
    // Names are looked up again, unless the sign-in's abort came already: the
    // sequence looked before this call, the abort's flag may have come since.
    m_lookupsStopped = false;
    if (GetCommunicator() && GetCommunicator()->GetState().state == Communicator::COMMUNICATOR_START_ABORT)
        m_lookupsStopped = true;
    // Both downloads block until their transfers end. They run before the setting below is read,
    // so switching off update checks does not stop them.
    DownloadLanguageFiles();
    DownloadHelpFiles();
    m_waitingForDecision = false;

    ConfigurationManager *configuration = Configuration();
    // Covers the program update alone; also taken when the configuration service is missing.
    if (!readFlag(configuration, CM_PROP_UPDATES_CHECK_FOR_UPDATES))
        return MakeCommunicatorStatus(kWarnAutoUpdateDisabled);

    const QString url = readText(configuration, CM_PROP_UPDATES_UPDATE_URL).trimmed();
    // The comparison is exact: any other spelling selects the form that posts a CheckUpdate
    // request.
    m_staticMode = readText(configuration, CM_PROP_UPDATES_TYPE) == QLatin1String("staticXML");
    if (url.isEmpty()) {
        // The remote settings may already carry an offer.
        m_waitingForDecision = true;
        // The waiting flag is already set because the offer is posted inside this call: a listener
        // on another thread may decide before it returns, and RejectUpdate or PostponeUpdate would
        // otherwise find nothing to end.
        if (CheckValidUpdateSettings())
            return makeStatusCode(SC_PENDING);
        m_waitingForDecision = false;
        return CLStatusCode();
    }
    if (!IsUsableUrl(url, operation))
        return CLStatusCode();

    HTTPHelper *helper = CreateHelper();
    if (!helper)
        return CLStatusCode();
    // Set before sending, so that an oversized answer cannot fill the memory.
    helper->SetMaxResponseSize(kMaxCheckAnswerBytes);
    // A static file is fetched without a body; the other form describes this program and its user.
    const CLString body = m_staticMode ? CLString() : BuildCheckRequest();
    {
        // The id is stored before the request goes out: an answer arriving early on another thread
        // must already find it, or it would be dropped as foreign.
        std::lock_guard<std::mutex> locker(m_lock);
        m_checkHelper = helper;
        m_requestId = helper->GetRequestId();
        m_subscribed = true;
    }
    // Subscribed ahead of SendRequest, so that a quick answer is not missed.
    GetCommunicator()->GetEventDispatcher()->Subscribe(
        this, HTTPResponseEvent::Type, &AutoUpdateManager::OnHTTPResponseEvent);
    const CLString contentType = m_staticMode ? CLString() : CLString(u"text/xml");
    if (!helper->SendRequest(m_session, CLString(url), contentType, body, nullptr, kRequestFlags)) {
        // The sign-in goes on without an answer.
        std::lock_guard<std::mutex> locker(m_lock);
        // Zero means that no request is pending, so a late event of this one is ignored. The
        // helper and the subscription stay until Stop clears them.
        m_requestId = 0;
        return CLStatusCode();
    }
    kTag.debug(operation, CLString::format(u"Update check sent to '%s'", CLString(url)));
    return makeStatusCode(SC_PENDING);
}

// Abandons the check without posting a result. A second call finds a null helper and no
// subscription and changes nothing.
CLStatusCode AutoUpdateManager::Stop()
{
    HTTPHelper *helper;
    bool subscribed;
    {
        // The state is moved to locals and used after unlocking, because deleting the helper can
        // wait for a completion that needs this lock. The answered helper is not touched: its
        // completion may be what led to this call, so it is left to the next Start or the
        // destructor.
        std::lock_guard<std::mutex> locker(m_lock);
        helper = m_checkHelper;
        m_checkHelper = nullptr;
        m_requestId = 0;
        subscribed = m_subscribed;
        m_subscribed = false;
    }
    // No sequence waits for this service any more: a decision that comes
    // later has nothing to end.
    m_waitingForDecision = false;
    if (subscribed && GetCommunicator())
        GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    // Cancels the request; its aborted completion no longer matches.
    delete helper;
    return CLStatusCode();
}

bool AutoUpdateManager::RejectUpdate()
{
    // The exchange lets one decision through per offer: if reject and postpone arrive together,
    // the first turns true into false and posts, the second reads false and posts nothing.
    if (!m_waitingForDecision.exchange(false))
        return false;
    PostResult(makeStatusCode(SC_UPDATE_REQUIRED));
    return true;
}

bool AutoUpdateManager::PostponeUpdate()
{
    if (!m_waitingForDecision.exchange(false))
        return false;
    // Ends the wait with a warning, where a rejection ends it with SC_UPDATE_REQUIRED.
    PostResult(MakeCommunicatorStatus(kWarnUpdateAvailable));
    return true;
}

void AutoUpdateManager::PostResult(const CLStatusCode &result)
{
    // Delivers the result that Start announced with SC_PENDING.
    GetCommunicator()->GetEventDispatcher()->Post(ServiceResultEvent(kAutoUpdateServiceId, result, true));
}

// Builds a request element of type CheckUpdate with one application child that holds id, version,
// platform, language, operator and username. Missing services lead to defaults or left-out
// elements, not to a failure.
CLString AutoUpdateManager::BuildCheckRequest() const
{
    Communicator *communicator = GetCommunicator();
    auto *operators = dynamic_cast<OperatorManager *>(GetServiceManager()->GetService(kOperatorServiceId));
    Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    const CLString *language = current ? current->GetLanguage() : nullptr;
    const CLString *opCo = current ? current->GetId() : nullptr;

    CLString user;
    if (auto *login = dynamic_cast<LoginNameSource *>(GetServiceManager()->GetService(kLoginServiceId)))
        user = login->GetLoginName();
    // Both calls change user in place. The number must be cut out of the URI first, as the second
    // step works on a bare number and the configured country code.
    ExtractNumberFromUri(user);
    NormalizeToE164(user, CLString(readText(Configuration(), CM_PROP_SIP_CONFIG_COUNTRYCODE)), true, true);

    auto *application = new XMLElement(CLString(u"application"));
    application->addChild(new XMLElement(CLString(u"id"), new CLString(communicator->GetApplicationName())));
    application->addChild(new XMLElement(CLString(u"version"), new CLString(communicator->GetApplicationVersion())));
    // What the update server knows installers for; this build runs on Linux.
    application->addChild(new XMLElement(CLString(u"platform"), new CLString(u"Linux")));
    // Without an operator, or with one that names no language, en_US is sent.
    application->addChild(new XMLElement(
        CLString(u"language"), new CLString(language && !language->isEmpty() ? *language : CLString(u"en_US"))));
    // Left out when unknown, so that no empty element is sent.
    if (opCo && !opCo->isEmpty())
        application->addChild(new XMLElement(CLString(u"operator"), new CLString(*opCo)));
    application->addChild(new XMLElement(CLString(u"username"), new CLString(user)));
    auto *request = new XMLElement(CLString(u"request"));
    request->setAttribute(CLString(u"type"), CLString(u"CheckUpdate"));
    request->addChild(application);

    XMLDocument document;
    auto *header = new XMLHeader;
    header->setEncoding(CLString(u"UTF-8"));
    document.setHeader(header);
    document.setRootElement(request);
    CLStringList pieces;
    document.encode(pieces, true);
    const CLString *joined = pieces.join();
    // The joined text is copied before the list that made it goes out of scope.
    return joined ? *joined : CLString();
}

// Each matching answer ends in one of two ways: a result is posted at once, or an offer is
// announced and the result waits for the user.
void AutoUpdateManager::OnHTTPResponseEvent(const CommunicatorEvent &event)
{
    static const CLString operation(u"AutoUpdateManager::OnHTTPResponseEvent");
    const HTTPResponseEvent answer(event);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // The subscription is by event type, so answers to other requests arrive here too and are
        // told apart by id. The test for zero keeps events out after Stop or a failed send.
        if (m_requestId == 0 || answer.GetRequestId() != m_requestId)
            return;
        // Taken once; the helper's completion may still be on the stack.
        m_requestId = 0;
        // Parked instead of deleted; the next Start or the destructor frees it.
        m_answeredHelper = m_checkHelper;
        m_checkHelper = nullptr;
        m_subscribed = false;
    }
    GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);

    // Stricter than the file downloads: another success code such as 204 is reported as a failed
    // query.
    if (answer.GetStatus() == 200) {
        const CLBuffer *body = answer.GetBody();
        if (body && ReadAnswer(*body, m_staticMode)) {
            // Set before the offer is posted, for the same reason as in Start.
            m_waitingForDecision = true;
            if (CheckValidUpdateSettings())
                return; // held until the decision
            m_waitingForDecision = false;
            // The answer was read but holds no usable offer, which is a normal outcome.
            PostResult(CLStatusCode());
            return;
        }
        kTag.error(operation, u"Failed to parse auto-updates response");
    } else {
        kTag.error(operation, CLString::format(u"Failed to query for updates: %d", answer.GetStatus()));
    }
    // Reached after a bad status as well as after an unreadable body; the log tells which it was.
    PostResult(MakeCommunicatorStatus(kWarnUnknown));
}

// Runs one whole document through the parser. The callbacks store values as elements close, so the
// return value speaks of the parse alone and not of whether an update was found.
bool AutoUpdateManager::ReadAnswer(const CLBuffer &body, bool staticMode)
{
    m_staticMode = staticMode;
    // Every answer is read on its own: nothing of an earlier one carries over.
    m_textParts.clear();
    m_path.clear();
    m_currentVersion = CLString();
    m_requiredVersion = CLString();
    // An empty body is a failure, not an answer without an offer.
    if (body.length() == 0 || !createParser())
        return false;
    const bool parsed = parse(body, true);
    freeParser();
    return parsed;
}

void AutoUpdateManager::startElement(
    const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    static const CLString operation(u"AutoUpdateManager::OnStartElement");
    // The path holds one slash per open element, so the count is the depth: with 32 elements open,
    // the next one stops the parser.
    if (m_path.count(QLatin1Char('/')) >= kMaxDepth) {
        stopParsing();
        return;
    }
    // Grows with each start tag: inside Settings, auto-update and windows it reads
    // "/Settings/auto-update/windows".
    m_path += QLatin1Char('/') + fixedText(name);
    for (CLString *attribute : attributes.keys()) {
        const CLFixedString *value = attributes.get(*attribute);
        // The "@" keeps an attribute's path distinct from that of a child element with the same
        // name.
        const QString path = m_path + QStringLiteral("/@") + attribute->toQString();
        const CLString text = value ? CLString(*value) : CLString();
        kTag.trace(operation, CLString::format(u"Attribute '%s': %s", CLString(path), text));
        if (path.compare(QLatin1String("/Settings/auto-update/windows/@required_version"), Qt::CaseInsensitive) == 0)
            m_requiredVersion = text;
        else if (path.compare(QLatin1String("/Settings/auto-update/windows/@current_version"), Qt::CaseInsensitive)
            == 0)
            m_currentVersion = text;
    }
}

// A parser may deliver one text in several calls, for instance "1.2" and then ".3", so the pieces
// are collected until the end tag.
void AutoUpdateManager::characterData(const char16_t *text, int length)
{
    CLString *part = new CLString(text, length);
    // The list owns a piece once it has accepted it; a refused piece is deleted here.
    if (part && !m_textParts.add(part))
        delete part;
}

CLString AutoUpdateManager::JoinedText()
{
    // No joined text reads as an empty value.
    const CLString *joined = m_textParts.join();
    return joined ? *joined : CLString();
}

// The order matters: the handlers compare the full path and read the collected text, so the
// element is cut from the path and the text cleared after they have run.
void AutoUpdateManager::endElement(const CLFixedString &name)
{
    if (m_staticMode)
        EndElementStatic();
    else
        EndElementPost();
    const QString tail = QLatin1Char('/') + fixedText(name);
    // Closing "b" turns "/a/b" into "/a".
    if (m_path.endsWith(tail))
        m_path.chop(tail.size());
    // Text is cleared at end tags and not at start tags, so the line break and indent before an
    // element are still in front of its own text. The handlers trim the value for that reason.
    m_textParts.clear();
}

void AutoUpdateManager::EndElementPost()
{
    static const CLString operation(u"AutoUpdateManager::OnEndElement");
    static const struct
    {
        const char *path;
        int property;
    } kTargets[] = {
        {"/CheckUpdateResponse/Update/Available", CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE},
        {"/CheckUpdateResponse/Update/Mandatory", CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY},
        {"/CheckUpdateResponse/Update/URL", CM_PROP_CONF_MANAGEMENT_UPDATE_URL},
        {"/CheckUpdateResponse/Update/Version", CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION},
        {"/CheckUpdateResponse/Update/Description", CM_PROP_CONF_MANAGEMENT_UPDATE_DESCRIPTION},
    };
    // Whole paths are compared, so a URL element elsewhere in the answer is not taken for the
    // installer's address.
    for (const auto &target : kTargets) {
        if (m_path.compare(QLatin1String(target.path), Qt::CaseInsensitive) != 0)
            continue;
        // An indented answer says the same as a compact one.
        const CLString text(JoinedText().toQString().trimmed());
        if (ConfigurationManager *configuration = Configuration())
            configuration->SetStringValue(target.property, text, false);
        kTag.trace(operation, CLString::format(u"Set '%s': %s", CLString(m_path), text));
        return;
    }
}

// Handles the static file, where the installer's address is the text of the windows element and
// the versions are its attributes.
void AutoUpdateManager::EndElementStatic()
{
    static const CLString operation(u"AutoUpdateManager::OnEndElementStatic");
    if (m_path.compare(QLatin1String("/Settings/auto-update/windows"), Qt::CaseInsensitive) != 0)
        return;
    ConfigurationManager *configuration = Configuration();
    if (!configuration)
        return;
    const CLString url(JoinedText().toQString().trimmed());
    configuration->SetStringValue(CM_PROP_CONF_MANAGEMENT_UPDATE_URL, url, false);
    kTag.trace(operation, CLString::format(u"Set '%s': %s", CLString(m_path), url));
    // startElement has already put the attributes into the two version members, as a start tag is
    // reported before its end tag.
    const int comparison = RemoteSettings::CompareAppVersion(
        GetCommunicator()->GetApplicationVersion(), m_requiredVersion, m_currentVersion);
    RemoteSettings::WriteUpdateOffer(configuration, comparison, m_currentVersion);
}

// Works on the stored properties, whether an answer or the remote settings put them there. True
// means that the event has been posted and the caller must keep waiting for a decision.
bool AutoUpdateManager::CheckValidUpdateSettings()
{
    static const CLString operation(u"AutoUpdateManager::CheckValidUpdateSettings");
    ConfigurationManager *configuration = Configuration();
    if (!readFlag(configuration, CM_PROP_CONF_MANAGEMENT_UPDATE_AVAILABLE)) {
        kTag.debug(operation, u"No update is available!");
        return false;
    }
    const QString url = readText(configuration, CM_PROP_CONF_MANAGEMENT_UPDATE_URL).trimmed();
    if (url.isEmpty()) {
        // Flagged as available but without an address: treated like no offer, so the sign-in is
        // not held up.
        kTag.warning(operation, u"Unexpected empty update URL!");
        return false;
    }
    // An installer that can never be fetched is no offer: a mandatory one
    // would leave the user nothing but to quit.
    if (!IsUsableUrl(url, operation))
        return false;
    // Posted last, once flag and address have passed, because listeners may react at once.
    GetCommunicator()->GetEventDispatcher()->Post(
        AutoUpdateAvailableEvent(readFlag(configuration, CM_PROP_CONF_MANAGEMENT_UPDATE_MANDATORY),
            CLString(readText(configuration, CM_PROP_CONF_MANAGEMENT_UPDATE_VERSION)),
            CLString(readText(configuration, CM_PROP_CONF_MANAGEMENT_UPDATE_DESCRIPTION))));
    return true;
}

// Stores an English i18n.qm and, for two operators, a second file in their own language. An
// address without a placeholder names a single file, which is stored under the operator's language
// instead.
void AutoUpdateManager::DownloadLanguageFiles()
{
    static const CLString operation(u"AutoUpdateManager::DownloadLanguageFiles");
    const QString url = readText(Configuration(), CM_PROP_CONF_MANAGEMENT_I18N_UPDATE_URL).trimmed();
    // The placeholder's braces are not legal in a strict URL, so a filled-in copy is checked.
    if (url.isEmpty() || !IsUsableUrl(withLanguage(url), operation))
        return;
    const int index = OpCoIndex();
    FileMap files;
    const int placeholder = url.indexOf(QString::fromUtf16(kLanguageCode));
    if (placeholder < 0) {
        files.insert(index == kOpCoDIDI ? QStringLiteral("i18n.it.qm")
                : index == kOpCoKSPT    ? QStringLiteral("i18n.pt.qm")
                                        : QStringLiteral("i18n.qm"),
            url);
    } else {
        files.insert(QStringLiteral("i18n.qm"), languageUrl(url, placeholder, "en"));
        // With index 3, i18n.qm comes from the "en" address and i18n.it.qm from the "it" address;
        // with index 4 the English file is the whole set.
        if (index == kOpCoDIDI)
            files.insert(QStringLiteral("i18n.it.qm"), languageUrl(url, placeholder, "it"));
        else if (index == kOpCoKSPT)
            files.insert(QStringLiteral("i18n.pt.qm"), languageUrl(url, placeholder, "pt"));
    }
    int missing = 0;
    // The outcome is not used: a file that does not arrive leaves the stored one as it was.
    DownloadFiles(files, &missing);
}

// Brings the stored user guide up to date when the offered sync value differs from the one kept
// after the last full download, then points the help settings at it.
void AutoUpdateManager::DownloadHelpFiles()
{
    static const CLString operation(u"AutoUpdateManager::DownloadHelpFiles");
    ConfigurationManager *configuration = Configuration();
    const QString offered = readText(configuration, CM_PROP_CONF_MANAGEMENT_HELP_SYNC_VALUE);
    // An empty value also covers a missing configuration service, so the pointer is not null from
    // here on.
    if (offered.isEmpty())
        return;
    const QString type = readText(configuration, CM_PROP_CONF_MANAGEMENT_HELP_TYPE).trimmed();
    // The property keeps its placeholders as literal text; they are not filled in here.
    const QString stored = QStringLiteral("${AppDataDir}/QB-UserGuide.${LANGUAGE_CODE}") + type;
    if (type.compare(QLatin1String("url"), Qt::CaseInsensitive) == 0) {
        // A guide of type "url" stays online: the address itself becomes the location and nothing
        // is downloaded.
        configuration->SetStringValue(CM_PROP_OTHER_SETTINGS_HELP_LOCATION,
            CLString(readText(configuration, CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL)), false);
        configuration->SetStringValue(CM_PROP_OTHER_SETTINGS_HELP_TYPE, CLString(type), false);
        return;
    }
    // The type ends the stored file's name: it must keep the file in the data folder.
    if (!isPlainFileName(QStringLiteral("QB-UserGuide") + type)) {
        kTag.warning(operation, u"Ignoring a help type that is no plain file name");
        return;
    }
    if (offered == readText(configuration, CM_PROP_UPDATES_HELP_SYNC_VALUE)) {
        // The offered guide is already stored, so the two settings are set again without a
        // transfer.
        configuration->SetStringValue(CM_PROP_OTHER_SETTINGS_HELP_TYPE, CLString(type), false);
        configuration->SetStringValue(CM_PROP_OTHER_SETTINGS_HELP_LOCATION, CLString(stored), false);
        return;
    }
    const QString url = readText(configuration, CM_PROP_CONF_MANAGEMENT_HELP_UPDATE_URL).trimmed();
    if (url.isEmpty() || !IsUsableUrl(withLanguage(url), operation))
        return;
    const int index = OpCoIndex();
    FileMap files;
    const int placeholder = url.indexOf(QString::fromUtf16(kLanguageCode));
    if (placeholder < 0) {
        files.insert(QStringLiteral("QB-UserGuide") + type, url);
    } else {
        const QString guide = QStringLiteral("QB-UserGuide") + type;
        // With type ".pdf", index 1 stores the English guide as QB-UserGuide.pdf. Index 3 stores
        // English as QB-UserGuide.en.pdf and Italian as QB-UserGuide.pdf. Index 4 stores just
        // QB-UserGuide.en.pdf.
        files.insert(
            index == kOpCoKSUK ? guide : QStringLiteral("QB-UserGuide.en") + type, languageUrl(url, placeholder, "en"));
        if (index == kOpCoDIDI)
            files.insert(guide, languageUrl(url, placeholder, "it"));
        else if (index == kOpCoKSPT)
            files.insert(guide, languageUrl(url, placeholder, "pt"));
    }
    int missing = 0;
    // The help points at the stored files only when every one of them came:
    // a refused file would leave it pointing at nothing, and without the sync
    // value stored the next sign-in tries again.
    if (!DownloadFiles(files, &missing) || missing > 0) {
        if (missing > 0)
            kTag.warning(operation, CLString::format(u"%d help files could not be fetched", missing));
        return;
    }
    configuration->SetStringValue(CM_PROP_UPDATES_HELP_SYNC_VALUE, CLString(offered), true);
    configuration->SetStringValue(CM_PROP_OTHER_SETTINGS_HELP_TYPE, CLString(type), false);
    configuration->SetStringValue(CM_PROP_OTHER_SETTINGS_HELP_LOCATION, CLString(stored), false);
}

// Fetches the files one after another, blocking the caller. False means the batch was given up;
// true means each file was tried, with failures added to missing, which the caller must set to
// zero beforehand.
bool AutoUpdateManager::DownloadFiles(const FileMap &files, int *missing)
{
    static const CLString operation(u"AutoUpdateManager::DownloadFiles");
    const QString folder = GetCommunicator()->GetAppDataDir().toQString();
    for (auto entry = files.constBegin(); entry != files.constEnd(); ++entry) {
        // The program's own resolver may know the host; the URL keeps the
        // name, so that the certificate is checked against it.
        const QUrl url(entry.value(), QUrl::StrictMode);
        const CLString host(url.host());
        CLString address;
        DNSResolver resolver;
        // The flag belongs to the service and so outlives this local resolver; setting it from
        // another thread ends a running lookup.
        resolver.setStopFlag(&m_lookupsStopped);
        if (!resolver.Resolve(host, address) || address.isEmpty()) {
            kTag.warning(operation, CLString::format(u"Unable to resolve domain %s!", host));
            // Gives up the batch instead of counting one missing file.
            return false;
        }
        HTTPSession session;
        std::unique_ptr<HTTPHelper> helper(CreateHelper());
        if (!helper)
            return false;
        // Skipped when the lookup gave the host back unchanged, as nothing needs mapping then.
        // Port 443 applies when the address names none.
        if (address != host)
            helper->SetResolvedAddress(host, url.port(443), address);
        helper->SetMaxResponseSize(kMaxFileBytes);
        const HTTPResponse response
            = helper->SendRequestSync(session, CLString(entry.value()), CLString(), CLString(), kRequestFlags);
        // A plain failure costs this one file; any other result short of success, tested next,
        // ends the whole batch.
        if (response.result() == HTTPResponse::ResultFailed) {
            ++*missing;
            continue;
        }
        if (response.result() != HTTPResponse::ResultSuccess)
            return false;
        if (response.httpCode() < 200 || response.httpCode() > 299) {
            ++*missing; // a redirect carries no file
            continue;
        }
        // Written whole or not at all: a broken write leaves the earlier file.
        const CLBuffer &body = helper->GetResponseBody();
        // QSaveFile writes to a temporary file and replaces the target on commit.
        QSaveFile file(folder + QLatin1Char('/') + entry.key());
        if (!file.open(QIODevice::WriteOnly)) {
            ++*missing;
            continue;
        }
        const qint64 length = static_cast<qint64>(body.length());
        // After a short write the commit is skipped, and the destructor discards the temporary
        // file. The body belongs to the helper, which lives until the end of this round.
        if (file.write(reinterpret_cast<const char *>(body.data()), length) != length || !file.commit()) {
            kTag.warning(operation, CLString::format(u"Could not store '%s'", CLString(entry.key())));
            ++*missing;
        }
    }
    return true;
}
