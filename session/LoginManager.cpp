/*
 * Signs the user in and keeps the resulting credentials and account until Stop. Start either
 * finishes at once from the stored login and password or sends one HTTP request; its answer comes
 * back through the event dispatcher, is matched by request id, parsed, applied and then reported
 * as a ServiceResultEvent. A SOAP account without a SIP password also makes this object the SIP
 * stack's digest calculator, which sends a blocking request per challenge. Setup has to succeed
 * before Start, and SetCredentials has to precede each Start, since Stop clears the login and
 * password. Where both locks are needed, m_answerLock is taken before m_lock.
 */
#include "LoginManager.h"

#include "AccountInfoImpl.h"
#include "CLBuffer.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ConnectivityManager.h"
#include "EventDispatcher.h"
#include "HTTPHelper.h"
#include "HTTPResponseEvent.h"
#include "HTTPSession.h"
#include "LogTag.h"
#include "LoginManagerCategory.h"
#include "LoginParser.h"
#include "NetworkHelpers.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "ServiceId.h"
#include "ServiceManager.h"
#include "ServiceResultEvent.h"
#include "SipCoordinator.h"
#include "TestAccount.h"
#include "ZbrpCLStatusCategory.h"

#include <algorithm>
#include <new>

using fnk::manager_sc::LoginManagerCategory;

namespace {

const LogTag kTag(u"LoginManager");

// Passed with the sign-in requests and the digest request alike, so a change here affects them
// all.
constexpr int kRequestFlags = HTTPHelper::FlagConfiguredCaBundle | HTTPHelper::FlagVerifyHost;
constexpr int kOpCoKSES = 2;
constexpr int kOpCoDIDI = 3;

// Communicator error codes of a failed sign-in.
constexpr int kErrLogin = -4;
constexpr int kErrLoginInfoUnavailable = -7;

const char16_t kSoapContentType[] = u"application/soap+xml; charset=utf-8";
const char16_t kFormContentType[] = u"application/x-www-form-urlencoded";

// The non-throwing new turns a failed allocation into a null service with SC_NO_MEMORY in result,
// instead of an exception passing through the service manager.
Service *createLoginManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) LoginManager(manager);
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the login entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered = ServiceManager::RegisterServiceClass(kLoginServiceId, &createLoginManager);

// Used for text placed inside an XML element: without it a password containing an ampersand or an
// angle bracket would break the envelope.
QString escaped(const CLString &text)
{
    return text.toQString().toHtmlEscaped();
}

// Inserts content as it is, so plain text has to go through escaped first. Both arguments are
// replaced in one pass, so a "%1" inside a password stays as typed.
QString element(const char *name, const QString &content)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), content);
}

// The envelope, the header with the account's credentials and the opening of
// the body, up to the request's own element.
QString soapRequest(const CLString &login, const CLString &password, const char *request, const QString &content)
{
    const QString ns = QLatin1String(LoginManager::kServiceNamespace);
    // Each arg call applies to its own literal, before the pieces are joined. The credentials and
    // the content are therefore never scanned for place markers.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                          "<soap12:Header><AuthHeader xmlns=\"%1\">")
               .arg(ns)
        + element("Username", escaped(login)) + element("Password", escaped(password))
        + QStringLiteral("</AuthHeader></soap12:Header><soap12:Body><%1 xmlns=\"%2\">").arg(QLatin1String(request), ns)
        + content + QStringLiteral("</%1></soap12:Body></soap12:Envelope>").arg(QLatin1String(request));
}

// Gives an empty buffer for an answer without a body, so the parsers can be called without a null
// check.
CLBuffer bodyOf(const HTTPResponseEvent &answer)
{
    const CLBuffer *body = answer.GetBody();
    return body ? CLBuffer(*body) : CLBuffer();
}

} // namespace

const char LoginManager::kServiceNamespace[] = "http://services.orbiline.example/webservices";

LoginManager::LoginManager(ServiceManager *owner)
    : CommunicatorService(kLoginServiceId, owner, 0)
    , m_session(new HTTPSession)
{ }

// The order carries the safety here: m_closing refuses new digests, the abort shortens the running
// ones, and the wait lets the last one leave before the members it uses are freed.
LoginManager::~LoginManager()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_closing = true;
    }
    abortDigests();
    // After the abort: clearing the slot waits for the stack's call into this
    // service, which the abort cuts short.
    if (SipCoordinator::GetDigestResponseCalculator() == this)
        SipCoordinator::SetDigestResponseCalculator(nullptr);
    if (GetServiceState() != 0 && GetCommunicator())
        GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    {
        // A digest asked for directly, not through the slot, may still run.
        std::unique_lock<std::mutex> locker(m_lock);
        // The same condition is also notified when an abort ends, so the count is tested again
        // after each wake-up.
        m_digestEnded.wait(locker, [this] { return m_digestsRunning == 0; });
    }
    // The helpers go before the session because their requests belong to it.
    dropHelpers();
    delete m_accountInfo;
    delete m_session;
}

ConfigurationManager *LoginManager::configuration() const
{
    // Gives null when the service is absent or of another type; callers then go on with empty or
    // default settings.
    return dynamic_cast<ConfigurationManager *>(GetServiceManager()->GetService(kConfigurationServiceId));
}

CLStatusCode LoginManager::Setup()
{
    // Looked up once and kept. The sign-in requests use the pointer without a check, so Setup has
    // to fail when it is missing.
    m_connectivity = dynamic_cast<ConnectivityManager *>(GetServiceManager()->GetService(kConnectivityServiceId));
    if (!m_connectivity)
        return makeStatusCode(SC_BUG);
    return SetServiceState(CLStatusCode(), StateSetUp);
}

// Stores the values even when one is empty; the result only tells whether both are present, and
// Start tests them again. The login is kept twice because applyAccount replaces m_login with the
// SIP identity from the answer, while m_givenLogin stays as entered.
bool LoginManager::SetCredentials(const CLString &login, const CLString &password)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_login = login;
    m_givenLogin = login;
    m_password = password;
    m_loginTime.setSeconds(CLDateTime::currentTimeSeconds());
    return !login.isEmpty() && !password.isEmpty();
}

// The lock covers reading the pointer, not the use of the object. The service keeps ownership and
// deletes the account in Stop or in the destructor, so a caller must not hold the pointer beyond
// that.
Orbiline::AccountInfo *LoginManager::GetAccountInfo()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_accountInfo;
}

CLString LoginManager::GetLoginName() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_givenLogin;
}

CLString LoginManager::GetSipIdentity() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_sipIdentity;
}

CLString LoginManager::GetSignInPassword() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_password;
}

CLString LoginManager::GetSipPassword() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_sipPassword;
}

CLString LoginManager::GetLogin() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_login;
}

// The cases are tried in a fixed order: refusal, test account, the operator without a sign-in
// request, form login, and SOAP for everything else. The first two are decided under one hold of
// m_lock, so the login and password tested belong together.
CLStatusCode LoginManager::Start()
{
    static const CLString operation(u"LoginManager::Start");
    {
        // Besides missing credentials, a sign-in still under way or an account already held
        // refuses the start, so a second Start cannot replace a helper or an account that is in
        // use.
        std::lock_guard<std::mutex> locker(m_lock);
        // A refused start leaves a failure state: the state of an earlier sign-in would map to success.
        if (m_loginRequest || m_accountInfo || m_login.isEmpty() || m_password.isEmpty())
            return SetServiceState(
                MakeLoginManagerStatus(LoginManagerCategory::LOGIN_ERR_INVALID_CREDENTIALS), StateRequestFailed);

        if (TestAccount::IsTestAccountName(m_login)) {
            // The reason is shifted above the low eight bits, which hold the state.
            // MapStateToError splits the two again and reports this case as kErrLogin, like a real
            // wrong password.
            if (TestAccount::IsFailurePassword(m_password))
                return SetServiceState(makeStatusCode(SC_UNKNOWN),
                    (Orbiline::ZbrpCLStatusCategory::SC_BAD_USER_OR_PASS << 8) | StateUnusableAnswer);
            m_sipIdentity = CLString(TestAccount::Name());
            m_sipPassword = CLString(TestAccount::Name());
            return SetServiceState(CLStatusCode(), StateSignedIn);
        }
    }
    auto *operators = dynamic_cast<OperatorManager *>(GetServiceManager()->GetService(kOperatorServiceId));
    // Nothing is sent in this case, so no account object is created: GetAccountInfo stays null
    // although the state is signed in.
    if (operators && operators->IsCurrentOpCo(kOpCoDIDI)) {
        std::lock_guard<std::mutex> locker(m_lock);
        m_sipIdentity = m_login;
        m_sipPassword = m_password;
        return SetServiceState(CLStatusCode(), StateSignedIn);
    }
    Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    // A current operator exists only when the operator service does, so the test of current also
    // covers the use of operators here.
    if (current && current->IsRemoteConfig() && operators->IsCurrentOpCo(kOpCoKSES)) {
        const CLString *url = current->GetConfigUrl();
        return requestKSESRemoteConfig(url ? url->toQString() : QString());
    }
    return startSoapSignIn();
}

// Sends the SOAP sign-in and returns without waiting for the answer. Whatever the answer handler
// relies on is in place before the request goes out.
CLStatusCode LoginManager::startSoapSignIn()
{
    static const CLString operation(u"LoginManager::Start");
    HTTPHelper *request = m_connectivity->CreateHTTPHelper(true);
    if (!request)
        return SetServiceState(makeStatusCode(SC_UNKNOWN), StateRequestFailed);
    ConfigurationManager *config = configuration();
    const QString opCode = config ? config->GetQString(CM_PROP_CENTREX_OPCODE, nullptr) : QString();
    const CLString url(config ? config->GetQString(CM_PROP_CENTREX_WS_URL, nullptr) : QString());
    CLString body;
    HTTPHelper *answered;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // The user's login and password appear twice, in the authentication header and as elements
        // of the request itself. Building the body under the lock keeps both copies from the same
        // SetCredentials call.
        body = CLString(soapRequest(m_login, m_password, "LoginPCClient",
            element("opCode", opCode) + element("username", escaped(m_login))
                + element("password", escaped(m_password))));
        // The helper of the previous answered request is only detached here and deleted after the
        // lock is released, since deleting it may wait for another thread. The new helper is
        // recorded before sending, so that a Stop can find it.
        answered = m_answeredRequest;
        m_answeredRequest = nullptr;
        m_loginRequest = request;
    }
    delete answered;
    // These credentials come from the configuration and belong to the HTTP session; they are
    // separate from the user's login in the body.
    if (config)
        m_session->setCredentials(CLString(config->GetQString(CM_PROP_CENTREX_WS_USER, nullptr)),
            CLString(config->GetQString(CM_PROP_CENTREX_WS_PASS, nullptr)));

    // The state is pending before the request leaves: its answer may be
    // handled before SendRequest returns.
    SetServiceState(CLStatusCode(), StatePending);
    // The id has to be known before the subscription and the sending, or takeAnswer would reject a
    // fast answer as foreign.
    setPendingRequest(request->GetRequestId());
    GetCommunicator()->GetEventDispatcher()->Subscribe(
        this, HTTPResponseEvent::Type, &LoginManager::OnHTTPResponseEvent);
    int requestId = 0;
    // Success returns a fixed SC_PENDING rather than the current state: the answer may already
    // have moved the state on to signed in or failed by now.
    if (request->SendRequest(*m_session, url, CLString(kSoapContentType), body, &requestId, kRequestFlags)) {
        kTag.debug(operation, CLString::format(u"HTTP request sent to '%s'", url));
        return makeStatusCode(SC_PENDING);
    }
    kTag.error(operation, u"Could not send HTTP request");
    // Nothing was sent, so no event will follow and the failure is returned directly. The
    // subscription is removed before the helper is forgotten and deleted.
    GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_loginRequest = nullptr;
    }
    delete request;
    return SetServiceState(makeStatusCode(SC_UNKNOWN), StateRequestFailed);
}

// The form login variant of startSoapSignIn: the order of state, id, subscription and sending is
// the same, but the answer goes to the handler that parses the form login's format.
CLStatusCode LoginManager::requestKSESRemoteConfig(const QString &url)
{
    static const CLString operation(u"LoginManager::requestKSESRemoteConfig");
    HTTPHelper *request = m_connectivity->CreateHTTPHelper(true);
    if (!request)
        return SetServiceState(makeStatusCode(SC_UNKNOWN), StateRequestFailed);
    QString version = GetCommunicator()->GetApplicationVersion().toQString();
    // Cuts the version at its first hyphen: "4.2.1-77" is sent as "4.2.1", and a version without a
    // hyphen is sent whole.
    version = version.left(version.indexOf(QLatin1Char('-')) < 0 ? version.size() : version.indexOf(QLatin1Char('-')));
    ConfigurationManager *config = configuration();
    // TLS wins when both settings are on: 2 stands for TLS, 1 for TCP, and 0 is sent when neither
    // is set or there is no configuration.
    int transport = 0;
    if (config && config->GetBool(CM_PROP_SIP_CONFIG_USE_TLS, false, nullptr))
        transport = 2;
    else if (config && config->GetBool(CM_PROP_SIP_CONFIG_USE_TCP, false, nullptr))
        transport = 1;
    CLString login, password;
    HTTPHelper *answered;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // The form login answer changes only the identities in applyAccount, so the sign-in
        // password is stored as the SIP password already here.
        m_sipPassword = m_password;
        urlEncode(m_login, login);
        urlEncode(m_password, password);
        answered = m_answeredRequest;
        m_answeredRequest = nullptr;
        m_loginRequest = request;
    }
    delete answered;
    const CLString body(QStringLiteral("Login=%1&Pwd=%2&VerId=%3&ConnectType=0&Transport=%4")
                            .arg(login.toQString(), password.toQString(), version)
                            .arg(transport));
    SetServiceState(CLStatusCode(), StatePending);
    setPendingRequest(request->GetRequestId());
    GetCommunicator()->GetEventDispatcher()->Subscribe(
        this, HTTPResponseEvent::Type, &LoginManager::OnHTTPKSESResponseEvent);
    int requestId = 0;
    if (request->SendRequest(*m_session, CLString(url), CLString(kFormContentType), body, &requestId, kRequestFlags)) {
        kTag.debug(operation, CLString::format(u"HTTP request sent to '%s'", CLString(url)));
        return makeStatusCode(SC_PENDING);
    }
    kTag.error(operation, u"Could not send HTTP request");
    GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_loginRequest = nullptr;
    }
    delete request;
    return SetServiceState(makeStatusCode(SC_UNKNOWN), StateRequestFailed);
}

void LoginManager::setPendingRequest(int requestId)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_pendingRequestId = requestId;
}

// Zero means that no request is pending. The id is cleared under the lock before unsubscribing, so
// an answer can be taken once only: if 17 is pending, an answer for 16 is ignored, the first for
// 17 is taken, and a second for 17 finds zero. Unsubscribing comes after m_lock is released
// because it can wait for a running callback.
bool LoginManager::takeAnswer(const HTTPResponseEvent &answer)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_pendingRequestId == 0 || answer.GetRequestId() != m_pendingRequestId)
            return false;
        m_pendingRequestId = 0;
    }
    GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    return true;
}

void LoginManager::postResult(const CLStatusCode &result)
{
    GetCommunicator()->GetEventDispatcher()->Post(ServiceResultEvent(this, result));
}

// Shifts the helpers by one place: the current request becomes the answered one, and the one kept
// before is handed out. With none kept the result is null, which the caller may delete as well.
HTTPHelper *LoginManager::retireLoginRequest()
{
    std::lock_guard<std::mutex> locker(m_lock);
    HTTPHelper *previous = m_answeredRequest;
    m_answeredRequest = m_loginRequest;
    m_loginRequest = nullptr;
    return previous;
}

void LoginManager::OnHTTPResponseEvent(const CommunicatorEvent &event)
{
    handleAnswer(event, false);
}

void LoginManager::OnHTTPKSESResponseEvent(const CommunicatorEvent &event)
{
    handleAnswer(event, true);
}

// Common path of both sign-in answers. The result is collected in a local variable while the
// answer lock is held and leaves this function only after the lock is gone.
void LoginManager::handleAnswer(const CommunicatorEvent &event, bool formLogin)
{
    const HTTPResponseEvent answer(event);
    CLStatusCode result;
    HTTPHelper *previous;
    {
        // A Stop that comes meanwhile waits until the answer is applied, and
        // one that came first leaves nothing to apply.
        std::lock_guard<std::mutex> answering(m_answerLock);
        if (!takeAnswer(answer))
            return;
        readAnswer(answer, formLogin, result);
        previous = retireLoginRequest();
    }
    // Not under the answer lock: a helper's deletion waits for an abort or a
    // completion of it on another thread, whose answer would wait for the lock.
    delete previous;
    // Not under the answer lock: the result may end the sequence, and stop or
    // start this service, on this very thread, inside the helper's completion.
    postResult(result);
}

void LoginManager::readAnswer(const HTTPResponseEvent &answer, bool formLogin, CLStatusCode &result)
{
    const CLString operation(
        formLogin ? u"LoginManager::OnHTTPKSESResponseEvent" : u"LoginManager::OnHTTPResponseEvent");
    // Any status other than 200 counts as an unavailable service and the body is not parsed. A
    // 503, for instance, sets StateRequestFailed, which MapStateToError turns into -7.
    if (answer.GetStatus() != 200) {
        kTag.error(operation, CLString::format(u"Failed to get login data (status code: %d)", answer.GetStatus()));
        SetServiceState(CLStatusCode(), StateRequestFailed);
        result = MakeLoginManagerStatus(LoginManagerCategory::LOGIN_ERR_SERVICE_UNAVAILABLE);
    } else {
        const CLBuffer body = bodyOf(answer);
        Orbiline::AccountInfo *account
            = formLogin ? Orbiline::parseKSESAccountInfo(body, result) : Orbiline::parseAccountInfo(body, result);
        // The parser has received result by reference, so its own status is what gets posted; only
        // the service state is set here.
        if (!account) {
            kTag.error(operation, u"Could not parse a valid AccountInfo");
            SetServiceState(CLStatusCode(), StateUnusableAnswer);
        } else {
            applyAccount(account, formLogin);
        }
    }
}

// Takes ownership of account, which Stop or the destructor deletes later. The caller holds
// m_answerLock, so Stop cannot delete the object while it is still used below, after m_lock has
// been released. The cast relies on both parsers creating an AccountInfoImpl.
void LoginManager::applyAccount(Orbiline::AccountInfo *account, bool formLogin)
{
    const CLString operation(
        formLogin ? u"LoginManager::OnHTTPKSESResponseEvent" : u"LoginManager::OnHTTPResponseEvent");
    auto *impl = static_cast<Orbiline::AccountInfoImpl *>(account);
    ConfigurationManager *config = configuration();
    CLString identity;
    bool digestByService = false;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // The two formats fill the identities differently. A form login takes the login from
        // sipIdentity and the SIP identity from privateIdentity; a SOAP answer uses sipIdentity
        // for both and brings the SIP password too, possibly empty.
        if (formLogin) {
            m_login = impl->sipIdentity;
            m_sipIdentity = impl->privateIdentity;
        } else {
            m_sipIdentity = impl->sipIdentity;
            m_login = impl->sipIdentity;
            m_sipPassword = impl->sipPassword;
            digestByService = m_sipPassword.isEmpty();
        }
        m_accountInfo = account;
        identity = m_sipIdentity;
    }
    if (formLogin) {
        // Routes are written only when there are at least two, so with a single route the
        // configured route and port stay as they are. Each entry is still checked for null before
        // use.
        if (impl->routes.count() > 1 && config) {
            if (Orbiline::RouteInfo *first = impl->routes.get(Orbiline::AccountInfoImpl::FirstRoute)) {
                config->SetStringValue(CM_PROP_SIP_CONFIG_ROUTE, first->host, false);
                config->SetStringValue(CM_PROP_SIP_CONFIG_PORT, first->port, false);
            }
            if (Orbiline::RouteInfo *second = impl->routes.get(Orbiline::AccountInfoImpl::SecondRoute)) {
                config->SetStringValue(CM_PROP_SIP_CONFIG_ALTROUTE, second->host, false);
                config->SetStringValue(CM_PROP_SIP_CONFIG_ALTPORT, second->port, false);
            }
        }
        if (auto *operators = dynamic_cast<OperatorManager *>(GetServiceManager()->GetService(kOperatorServiceId)))
            operators->SetAudioCodecs(impl->codecs);
    } else {
        // Done after the credentials are stored, since the stack may ask for a digest as soon as
        // the slot is set, and outside m_lock, which such a call needs.
        if (digestByService)
            SipCoordinator::SetDigestResponseCalculator(this);
        if (config) {
            config->SetStringValue(CM_PROP_USER_DISPLAY_NAME, account->displayName, false);
            config->SetStringValue(CM_PROP_WARNINGS_SETTINGS_THRESHOLD, CLString(), false);
            // The anonymous entry exists only when a code for it is configured. It joins the
            // account's own list, so the loop below logs it with the others.
            const CLString clir(config->GetQString(CM_PROP_FAC_CLIR, nullptr));
            if (!clir.isEmpty())
                account->AddClip({CLString(u"anonymous"), CLString(), ClipInfo::TypeAnonymous, clir});
        }
        for (int i = 0; i < account->clips.count(); ++i) {
            const ClipInfo *clip = account->clips.get(i);
            kTag.debug(operation, CLString::format(u"Has CLIP '%s' => '%s'", clip->number, clip->dialTemplate));
        }
        const CLString ldapHost(config ? config->GetQString(CM_PROP_CENTREX_LDAP_OVERRIDE_HOST, nullptr) : QString());
        // A configured host replaces the one from the answer; an empty setting leaves the
        // account's own host in place.
        if (!ldapHost.isEmpty()) {
            account->directoryHost = ldapHost;
            kTag.debug(operation, CLString::format(u"LDAP host changed to '%s'", ldapHost));
        }
    }
    kTag.debug(operation, CLString::format(u"SIP Identity is '%s'", identity));
    // Comes last, so that whoever sees the signed-in state also finds the account, the identities
    // and the settings in place.
    SetServiceState(CLStatusCode(), StateSignedIn);
}

// Detaches both helpers under the lock and deletes them outside it, because a deletion can wait
// for a completion that itself needs the lock. Clearing the pointers first also means that a
// second call finds nothing left to delete.
void LoginManager::dropHelpers()
{
    HTTPHelper *request;
    HTTPHelper *answered;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        request = m_loginRequest;
        m_loginRequest = nullptr;
        // Also from inside the answered helper's own completion.
        answered = m_answeredRequest;
        m_answeredRequest = nullptr;
    }
    if (request)
        kTag.info(u"LoginManager::Stop", u"Aborting ongoing HTTP(S) request");
    delete request;
    delete answered;
}

// Can be called in any state, also without a sign-in, and reports success each time. m_givenLogin
// is left alone, so GetLoginName still answers afterwards, while a new Start is refused until
// SetCredentials is called again.
CLStatusCode LoginManager::Stop()
{
    // No answer of the cancelled request may arrive after Stop: the
    // subscription goes first (Unsubscribe waits for a callback that runs).
    if (GetCommunicator())
        GetCommunicator()->GetEventDispatcher()->Unsubscribe(this, HTTPResponseEvent::Type);
    // An answer being applied on the HTTP thread (it unsubscribed itself, so
    // the line above did not wait for it) ends first; a later one finds no
    // pending request. The helpers go outside this lock: their deletion waits
    // for a completion being reported on another thread, which may be an
    // answer waiting for this lock.
    std::unique_lock<std::mutex> answering(m_answerLock);
    Orbiline::AccountInfo *account;
    {
        // Without credentials no digest starts.
        std::lock_guard<std::mutex> locker(m_lock);
        // From here on takeAnswer refuses every answer, including one already waiting for the
        // answer lock.
        m_pendingRequestId = 0;
        m_login = CLString();
        m_password = CLString();
        m_sipIdentity = CLString();
        m_sipPassword = CLString();
        account = m_accountInfo;
        m_accountInfo = nullptr;
    }
    // Set while the answer lock is still held; otherwise an answer in progress could overwrite it
    // with signed in.
    SetServiceState(CLStatusCode(), StateSetUp);
    answering.unlock();
    // No answer sets the slot again until the next Start. Clearing it waits
    // for a digest the stack is asking for, which the abort cuts short.
    abortDigests();
    SipCoordinator::SetDigestResponseCalculator(nullptr);
    dropHelpers();
    delete account;
    return CLStatusCode();
}

// The low byte is the state and the bits above it are the reason. A reason of 5 with
// StateUnusableAnswer arrives as 5 * 256 + 3 = 1283 and is split back into 3 and 5. Only the three
// reasons listed count as a login error; others mean that the login data was unavailable.
bool LoginManager::MapStateToError(int serviceState, int *errorCode)
{
    const int state = serviceState & 0xFF;
    const int detail = serviceState >> 8;
    switch (state) {
    case StateUnusableAnswer:
        *errorCode = detail == Orbiline::ZbrpCLStatusCategory::SC_NOT_FOUND
                || detail == Orbiline::ZbrpCLStatusCategory::SC_BAD_USER_OR_PASS
                || detail == Orbiline::ZbrpCLStatusCategory::SC_AUTH_FAILED
            ? kErrLogin
            : kErrLoginInfoUnavailable;
        return true;
    case StateRequestFailed:
        *errorCode = kErrLoginInfoUnavailable;
        return true;
    case StateSignedIn:
        *errorCode = 0;
        return true;
    // Set up and pending are neither success nor failure, so errorCode is left untouched.
    default:
        return false;
    }
}

bool LoginManager::CalculateDigestResponse(CLString &response, const CLString &userName, const CLString &nonce,
    const CLString &nc, const CLString &cnonce, const CLString &qop, const CLString &uri, const CLString &realm,
    const CLString &method)
{
    {
        // The test and the count share one hold of the lock. A call is thus either refused or seen
        // by the destructor's wait, with no gap between the two.
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_closing)
            return false;
        ++m_digestsRunning;
    }
    const bool answered = fetchDigest(response, userName, nonce, nc, cnonce, qop, uri, realm, method);
    std::lock_guard<std::mutex> locker(m_lock);
    // Last: the destructor it wakes frees the session and the service at
    // once. Notified under the lock, so that the condition outlives the call.
    --m_digestsRunning;
    m_digestEnded.notify_all();
    return answered;
}

// Runs a whole web service request on the calling thread. The helper is local to this call but
// listed in m_digestRequests while it is in use, so that other threads can abort it.
bool LoginManager::fetchDigest(CLString &response, const CLString &userName, const CLString &nonce, const CLString &nc,
    const CLString &cnonce, const CLString &qop, const CLString &uri, const CLString &realm, const CLString &method)
{
    static const CLString operation(u"CalculateDigestResponse");
    ConfigurationManager *config = configuration();
    const QString opCode = config ? config->GetQString(CM_PROP_CENTREX_OPCODE, nullptr) : QString();
    const CLString url(config ? config->GetQString(CM_PROP_CENTREX_WS_URL, nullptr) : QString());
    // Keeps the part before the at sign: "alice@host" has it at index 5 and becomes "alice". A
    // name without one (-1) or starting with one (0) is used whole.
    const int at = userName.indexOf(u'@');
    const CLString identity = at >= 1 ? userName.getSubstring(0, at) : userName;

    HTTPHelper *request = m_connectivity ? m_connectivity->CreateHTTPHelper(true) : nullptr;
    if (!request)
        return false;
    // The SIP stack's thread waits for this answer: a server that stalls the
    // connection or the handshake must not hold it for libcurl's minutes.
    request->SetTimeout(kDigestTimeoutMs);
    CLString body;
    bool refused = false;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Stop cleared the credentials: there is no account to answer for.
        // Past this point an abort of the service reaches the request.
        refused = m_closing || m_login.isEmpty() || m_password.isEmpty();
        // The request is listed under the same lock that tested the credentials. Stop either
        // cleared them earlier, and the call is refused, or finds the request in the list and
        // aborts it.
        if (!refused) {
            body = CLString(soapRequest(m_login, m_password, "GetDigestPassword",
                element("opCode", opCode) + element("SIPIdentity", escaped(identity)) + element("realm", escaped(realm))
                    + element("httpMethod", escaped(method)) + element("uri", escaped(uri))
                    + element("qop", escaped(qop)) + element("nonce", escaped(nonce)) + element("nc", escaped(nc))
                    + element("cnonce", escaped(cnonce))));
            m_digestRequests.push_back(request);
        }
    }
    if (refused) {
        delete request;
        return false;
    }
    kTag.trace(operation, u"Fetching challenge response");
    const HTTPResponse answer
        = request->SendRequestSync(*m_session, url, CLString(kSoapContentType), body, kRequestFlags);
    bool withBody = false;
    const int status = HTTPHelper::ResponseStatus(answer, &withBody);
    bool answered = false;
    if (status == 200) {
        CLStatusCode parsed;
        response = CLString(Orbiline::parseDigestPasswordResponse(request->GetResponseBody(), parsed));
        // A 200 alone is not enough: the answer must also parse and hold a non-empty digest.
        // response may have been overwritten even when the result is false.
        answered = parsed.isSuccess() && !response.isEmpty();
    } else {
        kTag.error(operation, CLString::format(u"Failed to calculate challenge response (status code: %d)", status));
    }
    {
        // An abort that took the helper from the list uses it until it returns.
        std::unique_lock<std::mutex> locker(m_lock);
        // Waits for all aborts, not just one, because each may hold its own copy of the list with
        // this helper in it.
        m_digestEnded.wait(locker, [this] { return m_digestAborts == 0; });
        m_digestRequests.erase(std::find(m_digestRequests.begin(), m_digestRequests.end(), request));
    }
    // Its request belongs to the session: it goes before the count that lets
    // the destructor free the session.
    delete request;
    return answered;
}

// Works on a copy of the list, since digests add and remove their requests meanwhile. The copy and
// the raised count happen under one lock, so a digest that finishes now sees the count and keeps
// its helper alive until the Abort calls have returned.
void LoginManager::abortDigests()
{
    std::vector<HTTPHelper *> running;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_digestRequests.empty())
            return;
        running = m_digestRequests;
        ++m_digestAborts;
    }
    // Not under the lock: a cancel may report on this thread.
    for (HTTPHelper *request : running)
        request->Abort();
    std::lock_guard<std::mutex> locker(m_lock);
    --m_digestAborts;
    // Wakes all waiters because digests waiting for aborts and the destructor waiting for digests
    // share this condition; waking a single one could pick a thread whose own test still fails.
    m_digestEnded.notify_all();
}
