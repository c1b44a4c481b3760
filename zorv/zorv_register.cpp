// Registration of the user's line: zorv_register, unregister, the registration-state
// callback, the digest hook and the REGISTER retry limit.

#include "zorv_p.h"

#include "NameAddr.h"
#include "pjsua_orbl_presence.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

using namespace zorv_internal;

namespace {

const char *kSender = "zorv_register";
constexpr unsigned kMinSessionExpires = 90;
constexpr int kTransportSlotRetries = 10;
constexpr std::chrono::milliseconds kTransportSlotWait {100};

// Kept for the registration-state callback (stack thread).
std::atomic<bool> g_halfTime {false};

// Authentication retries of REGISTERs, shared by all registrations (stack thread).
std::atomic<int> g_retryCount {0};
// Set when a challenge must not be answered: the digest hook then fails it, which
// ends the registration with PJSIP_EFAILEDCREDENTIAL.
std::atomic<bool> g_refuseNextChallenge {false};

// Sees every REGISTER response before the transaction layer does.
pj_bool_t onRegisterResponse(pjsip_rx_data *rdata)
{
    if (!rdata->msg_info.cseq || rdata->msg_info.cseq->method.id != PJSIP_REGISTER_METHOD)
        return PJ_FALSE;
    int code = rdata->msg_info.msg->line.status.code;
    if (code == 200) {
        g_retryCount = 0;
        return PJ_FALSE;
    }
    if (code != PJSIP_SC_UNAUTHORIZED && code != PJSIP_SC_PROXY_AUTHENTICATION_REQUIRED)
        return PJ_FALSE;

    // Did the challenged REGISTER carry credentials already?
    bool hadAuthorization = false;
    pj_str_t key;
    pjsip_tsx_create_key(rdata->tp_info.pool, &key, PJSIP_ROLE_UAC, &rdata->msg_info.cseq->method, rdata);
    if (pjsip_transaction *tsx = pjsip_tsx_layer_find_tsx(&key, PJ_TRUE)) {
        hadAuthorization = tsx->last_tx && pjsip_msg_find_hdr(tsx->last_tx->msg, PJSIP_H_AUTHORIZATION, nullptr);
        pj_grp_lock_release(tsx->grp_lock);
    }
    if (hadAuthorization)
        ++g_retryCount;
    PJ_LOG(4, (kSender, "Number of retry attempted: %d", g_retryCount.load()));
    if (g_retryCount != 0) {
        g_retryCount = 0;
        PJ_LOG(4, (kSender, "Registration cancelled: maximum number of retry attempts reached."));
        g_refuseNextChallenge = true;
    }
    return PJ_FALSE;
}

pjsip_module g_retryLimitModule = {
    nullptr,
    nullptr,
    {const_cast<char *>("mod-zorv-register-retry"), 23},
    -1,
    PJSIP_MOD_PRIORITY_TSX_LAYER - 1,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    &onRegisterResponse,
    nullptr,
    nullptr,
    nullptr,
};

// Builds the response of every challenge of the account's credential: the standard
// MD5 digest for a password, the object side's answer for an external credential
// (no password, digest callback installed).
pj_status_t digestHook(pj_pool_t *pool, const pjsip_digest_challenge *chal, const pjsip_cred_info *cred,
    const pj_str_t *method, pjsip_digest_credential *auth)
{
    if (g_refuseNextChallenge.exchange(false))
        return PJSIP_EFAILEDCREDENTIAL;

    auto callback = state().callbacks.digest_response;
    if (cred->data.slen > 0 || !callback) {
        pjsip_cred_info plain = *cred;
        plain.data_type = PJSIP_CRED_DATA_PLAIN_PASSWD;
        bool withQop = auth->qop.slen > 0;
        return pjsip_auth_create_digest(&auth->response, &chal->nonce, withQop ? &auth->nc : nullptr,
            withQop ? &auth->cnonce : nullptr, withQop ? &auth->qop : nullptr, &auth->uri, &chal->realm, &plain,
            method);
    }

    std::u16string username = toUtf16(cred->username);
    std::u16string nonce = toUtf16(chal->nonce);
    std::u16string nc = toUtf16(auth->nc);
    std::u16string cnonce = toUtf16(auth->cnonce);
    std::u16string uri = toUtf16(auth->uri);
    std::u16string realm = toUtf16(chal->realm);
    std::u16string methodText = toUtf16(*method);
    char16_t answer[ZORV_DIGEST_CAPACITY] = {};
    if (!callback(answer, ZORV_DIGEST_CAPACITY, username.c_str(), nonce.c_str(), nc.c_str(), cnonce.c_str(), u"auth",
            uri.c_str(), realm.c_str(), methodText.c_str()))
        return PJSIP_EFAILEDCREDENTIAL;
    answer[ZORV_DIGEST_CAPACITY - 1] = 0;
    std::string response = toUtf8(answer);
    pj_strdup2(pool, &auth->response, response.c_str());
    return PJ_SUCCESS;
}

// Closes zorv's SIP transport once, whether the registration callback or a failing
// zorv_register gets there first; a transport that refuses to close stays known.
void closeSipTransport(const char *failureText)
{
    pjsua_transport_id id = state().transportId.exchange(PJSUA_INVALID_ID);
    if (id == PJSUA_INVALID_ID)
        return;
    if (pjsua_transport_close(id, PJ_FALSE) != PJ_SUCCESS) {
        zorvLog(2, "%s", failureText);
        state().transportId = id;
        return;
    }
    releaseClosedTransport();
}

// Removes an account that zorv_register added, unless the stack removed it already.
void removeAccount(pjsua_acc_id accountId)
{
    if (state().accountId.compare_exchange_strong(accountId, PJSUA_INVALID_ID) && pjsua_acc_is_valid(accountId))
        deleteStackAccount(accountId);
}

bool startsWithSipScheme(const std::string &uri)
{
    return uri.compare(0, 4, "sip:") == 0 || uri.compare(0, 5, "sips:") == 0;
}

size_t units(const char16_t *text)
{
    return text ? std::char_traits<char16_t>::length(text) : 0;
}

// zorv_register after the argument checks, under the API lock.
int registerAccount(const char16_t *authUser, const char16_t *sipUri, const char16_t *password, const char16_t *realm,
    const char16_t *proxyHost, unsigned proxyPort, int dtmfMask, int transport, const char16_t *codecList,
    int socksMode, const char16_t *socksHost, unsigned socksPort, const char16_t *socksUser,
    const char16_t *socksPassword)
{
    ZorvState &s = state();
    if (s.registered)
        return ZORV_ERR_ALREADY_REGISTERED;
    // A REGISTER still waiting for its answer: a second account would register the
    // line twice, on two transports, and both would be granted.
    const pjsua_acc_id pending = s.accountId;
    if (pending != PJSUA_INVALID_ID && pjsua_acc_is_valid(pending)) {
        zorvLog(2, "register: a registration is already under way");
        return ZORV_ERR_ALREADY_REGISTERED;
    }

    s.socksMode = socksMode == 1;
    zorvLog(3, "register: setting dmtf mask");
    s.dtmfMask = dtmfMask;
    zorvLog(3, "register: setting codec list");
    if (set_codecs(codecList) != ZORV_SUCCESS) {
        zorvLog(1, "register: unable to set codec list");
        return ZORV_ERR_INVALID_PARAMS;
    }

    zorvLog(3, "register: creating sip transport");
    // The TLS transport sends the next hop's host name (the proxy's, else the
    // registrar's) as SNI and checks the server's certificate against it.
    pjsua_transport_config transportConfig;
    pjsua_transport_config_default(&transportConfig);
    transportConfig.port = 0;
    transportConfig.qos_params.flags = PJ_QOS_PARAM_HAS_DSCP;
    transportConfig.qos_params.dscp_val = 24;
    // ---- tls ----
    pj_pool_t *tlsPool = pjsua_pool_create("tls_settings_tmp", 512, 256);
    if (!tlsPool) {
        zorvLog(1, "zorv_register: unable to create sip transport");
        return ZORV_ERR_TRANSPORT_CREATION;
    }
    tlsClientSetting(tlsPool, &transportConfig.tls_setting);
    s.tlsFailure = 0;
    // ---- end tls ----
    pjsip_transport_type_e type = transport == 1 ? PJSIP_TRANSPORT_TCP
        : transport == 2                         ? PJSIP_TRANSPORT_TLS
                                                 : PJSIP_TRANSPORT_UDP;
    pjsua_transport_id transportId = PJSUA_INVALID_ID;
    pj_status_t created = pjsua_transport_create(type, &transportConfig, &transportId);
    // A closed socket's I/O slot comes back only a moment after the close
    // (PJ_IOQUEUE_KEY_FREE_DELAY); a burst of sign-ins waits for it.
    for (int attempt = 0; created == PJ_ETOOMANY && attempt < kTransportSlotRetries; ++attempt) {
        std::this_thread::sleep_for(kTransportSlotWait);
        created = pjsua_transport_create(type, &transportConfig, &transportId);
    }
    pj_pool_release(tlsPool); // the transport keeps its own copy of the settings
    if (created != PJ_SUCCESS) {
        zorvLog(1, "zorv_register: unable to create sip transport");
        return ZORV_ERR_TRANSPORT_CREATION;
    }
    s.transportId = transportId;
    // ---- socks ----
    if (s.socksMode) {
        zorvLog(3, "register: activating SOCKS");
        if (!activateSocks(type, transportConfig, &transportId, socksHost, socksPort, socksUser, socksPassword)) {
            zorvLog(1, "register: unable to activate SOCKS");
            closeSipTransport("register: unable to destroy transport");
            return ZORV_ERR_TRANSPORT_CREATION;
        }
    }
    // ---- end socks ----

    // Errors from here on close the new transports again: a failed registration
    // leaves no transport behind.
    auto fail = [&](const char *text, int result) {
        zorvLog(1, "%s", text);
        deactivateSocks();
        closeSipTransport("register: unable to destroy transport");
        return result;
    };

    pjsua_acc_config account;
    pjsua_acc_config_default(&account);

    std::string uri, registrar, proxyUri;
    int built = buildAccountUris(sipUri, proxyHost, proxyPort, transport, uri, registrar, proxyUri);
    if (built != ZORV_SUCCESS) {
        deactivateSocks();
        closeSipTransport("register: unable to destroy transport");
        return built;
    }
    account.id = pj_str(uri.data());
    account.reg_uri = pj_str(registrar.data());
    if (!proxyUri.empty()) {
        account.proxy_cnt = 1;
        account.proxy[0] = pj_str(proxyUri.data());
    }

    zorvLog(3, "register: configuring account credentials");
    std::string user = toUtf8(authUser);
    std::string realmText = toUtf8(realm);
    std::string secret = toUtf8(password);
    if (realm && !*realm)
        return fail("register: realm is empty", ZORV_ERR_INVALID_PARAMS);
    if (!realm)
        realmText = "*"; // no realm given: answer whichever realm challenges
    account.cred_count = 1;
    pjsip_cred_info &credential = account.cred_info[0];
    credential.scheme = pj_str(const_cast<char *>("Digest"));
    credential.username = pj_str(user.data());
    credential.realm = pj_str(realmText.data());
    // Every challenge goes through the digest hook (the retry limit lives there);
    // an empty password with a digest callback makes the credential external.
    credential.data_type = PJSIP_CRED_DATA_PLAIN_PASSWD | PJSIP_CRED_DATA_EXT_AKA;
    credential.data = pj_str(secret.data());
    credential.ext.aka.cb = &digestHook;

    account.reg_timeout = s.registration.timeoutSeconds > 0 ? static_cast<unsigned>(s.registration.timeoutSeconds)
                                                            : account.reg_timeout;
    g_halfTime = s.registration.halfTime;
    account.timer_setting.sess_expires = s.registration.sessionExpires;
    account.transport_id = transportId;
    if (!s.instanceId.empty())
        account.rfc5626_instance_id = pj_str(s.instanceId.data());
    account.allow_contact_rewrite = PJ_FALSE;
    account.ka_interval = 0;
    account.srtp_secure_signaling = 0;
    // Started below, where a REGISTER that cannot be sent is seen (the stack's own
    // start on adding ignores it, and no registration state would ever follow).
    account.register_on_acc_add = PJ_FALSE;
    // The calls' RTP and RTCP ports start here.
    account.rtp_cfg.port = 15350;

    s.incomingCallResponse = 0;
    g_refuseNextChallenge = false;

    pinProxyAddress(proxyUri.empty() ? nullptr : proxyHost);

    zorvLog(3, "register: sending register request");
    pjsua_acc_id accountId = PJSUA_INVALID_ID;
    if (addStackAccount(account, &accountId) != PJ_SUCCESS)
        return fail("register: unable to send register request", ZORV_ERR_SENDING_REQ);
    s.accountId = accountId;
    // ---- socks ----
    // Through a SOCKS relay the REGISTER waits for the relay, on the stack's worker
    // (never here, under the API lock).
    if (s.socksMode && type == PJSIP_TRANSPORT_UDP) {
        startRegistrationWhenRelayed(accountId, true);
        return ZORV_SUCCESS;
    }
    // ---- end socks ----
    if (pjsua_acc_set_registration(accountId, PJ_TRUE) != PJ_SUCCESS) {
        removeAccount(accountId);
        return fail("register: unable to send register request", ZORV_ERR_SENDING_REQ);
    }
    // The answer may already have removed the account; never keep an id the stack
    // has dropped.
    if (!pjsua_acc_is_valid(accountId))
        s.accountId.compare_exchange_strong(accountId, PJSUA_INVALID_ID);
    return ZORV_SUCCESS;
}

} // namespace

namespace zorv_internal {

int buildAccountUris(const char16_t *sipUri, const char16_t *proxyHost, unsigned proxyPort, int transport,
    std::string &id, std::string &registrar, std::string &proxy)
{
    zorvLog(3, "register: setting sip and registration uri");
    size_t uriUnits = units(sipUri);
    if (uriUnits < 7 || uriUnits > 254) {
        zorvLog(1, "register: invalid username size");
        return ZORV_ERR_INVALID_PARAMS;
    }
    id = toUtf8(sipUri);
    if (!startsWithSipScheme(id)) {
        id.insert(0, "sip:");
        if (uriUnits + 4 > 254) {
            zorvLog(1, "register: buffer to small to hold username");
            return ZORV_ERR_INVALID_PARAMS;
        }
    }
    size_t at = id.find('@');
    if (at == std::string::npos || id.size() - at - 1 < 2) {
        zorvLog(1, "register: empty domain");
        return ZORV_ERR_INVALID_PARAMS;
    }
    registrar = id.substr(0, id.find(':') + 1) + id.substr(at + 1);
    // The address is the From (and the REGISTER's To): in brackets its parameters stay its own.
    id = sipext::nameAddr(id);

    zorvLog(3, "register: adding proxy");
    proxy.clear();
    size_t proxyUnits = units(proxyHost);
    if (proxyUnits < 5 || proxyUnits > 254)
        return ZORV_SUCCESS; // no proxy
    if (proxyPort == 0)
        proxyPort = 5060;
    proxy = toUtf8(proxyHost);
    if (proxyPort <= 65534)
        proxy += ":" + std::to_string(proxyPort);
    if (!startsWithSipScheme(proxy))
        proxy.insert(0, "sip:");
    proxy += transport == 1 ? ";transport=TCP" : transport == 2 ? ";transport=TLS" : ";transport=UDP";
    if (toUtf16(proxy.c_str(), proxy.size()).size() > 254) {
        zorvLog(1, "register: buffer to small to hold proxy");
        proxy.clear();
        return ZORV_ERR_INVALID_PARAMS;
    }
    return ZORV_SUCCESS;
}

pj_status_t registerRetryLimitModule()
{
    g_retryCount = 0;
    g_refuseNextChallenge = false;
    return pjsip_endpt_register_module(pjsua_get_pjsip_endpt(), &g_retryLimitModule);
}

void onRegState(pjsua_acc_id accountId, pjsua_reg_info *info)
{
    ZorvState &s = state();
    // While the stack is torn down its accounts go without zorv's help.
    if (!isReady() || !s.callbacks.on_connection_state)
        return;
    pjsua_acc_info account;
    std::memset(&account, 0, sizeof account);
    if (pjsua_acc_get_info(accountId, &account) != PJ_SUCCESS)
        zorvLog(2, "on_reg_state_cb: unable to get account information");

    // 2.12 keeps a local failure (171100 from the retry limit) apart from the SIP code.
    int status = account.reg_last_err != PJ_SUCCESS ? account.reg_last_err : static_cast<int>(account.status);
    int expires = static_cast<int>(account.expires);
    if (expires > 0 && status != 0) {
        zorvLog(4, "on_reg_state_cb: account connected (%d sec to re-register)", expires);
        pjsip_regc_cbparam *param = info ? info->cbparam : nullptr;
        if (g_halfTime && param && param->code / 100 == 2 && param->expiration > 0
            && param->expiration != PJSIP_EXPIRES_NOT_SPECIFIED)
            pjsip_regc_set_delay_before_refresh(param->regc, param->expiration / 2);
        if (!s.registered.exchange(true))
            postConnectionState(DEVICE_CONNECTED, status);
        return;
    }

    // ---- tls ----
    if (!info || !info->cbparam || !info->cbparam->rdata) {
        reportUnansweredTlsRegistration(info, status);
        // ---- socks ----
        if (s.socksMode)
            reportUnansweredSocksRegistration(status);
        // ---- end socks ----
    }
    // ---- end tls ----
    endRegistration(accountId, status);
}

void endRegistration(pjsua_acc_id accountId, int status)
{
    ZorvState &s = state();
    zorvLog(4, "on_reg_state_cb: deleting account");
    if (pjsua_acc_is_valid(accountId))
        deleteStackAccount(accountId);
    s.accountId.compare_exchange_strong(accountId, PJSUA_INVALID_ID);
    // ---- socks ----
    deactivateSocks();
    // ---- end socks ----
    zorvLog(4, "on_reg_state_cb: destroying SIP transport");
    closeSipTransport("on_reg_state_cb: unable to destroy transport");
    s.registered = false;
    postConnectionState(DEVICE_DISCONNECTED, status);
    startPendingTeardown();
}

} // namespace zorv_internal

void zorv_set_registration_timeout(int seconds, bool halfTime)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    s.registration.timeoutSeconds = seconds > 0 ? seconds : 0;
    s.registration.halfTime = halfTime;
}

void zorv_set_session_expires(unsigned seconds)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    s.registration.sessionExpires = seconds < kMinSessionExpires ? kMinSessionExpires : seconds;
}

int zorv_register(const char16_t *authUser, const char16_t *sipUri, const char16_t *password, const char16_t *realm,
    const char16_t *proxyHost, unsigned proxyPort, int dtmfMask, int transport, const char16_t *codecList,
    int socksMode, const char16_t *socksHost, unsigned socksPort, const char16_t *socksUser,
    const char16_t *socksPassword)
{
    ZorvState &s = state();
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    zorvLog(3, "register: %s", toUtf8(authUser).c_str());

    if (!authUser)
        return ZORV_ERR_INVALID_PARAMS;
    if (!s.callbacks.digest_response && (!realm || !sipUri || !password))
        return ZORV_ERR_INVALID_PARAMS;
    if (!proxyHost)
        return ZORV_ERR_INVALID_PARAMS;
    if (*proxyHost) {
        if (proxyPort > 65535)
            return ZORV_ERR_INVALID_PARAMS;
        if (proxyPort == 0)
            proxyPort = 5060;
    }
    if (!codecList)
        return ZORV_ERR_INVALID_PARAMS;
    if (socksMode != 0) {
        if (socksMode != 1 || !socksHost || !*socksHost || socksPort > 65535 || !socksUser || !socksPassword)
            return ZORV_ERR_INVALID_PARAMS;
    }

    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    return registerAccount(authUser, sipUri, password, realm, proxyHost, proxyPort, dtmfMask, transport, codecList,
        socksMode, socksHost, socksPort, socksUser, socksPassword);
}

int zorv_set_instance_id(const char16_t *uuid)
{
    std::string text = toUtf8(uuid);
    static const size_t kDashes[] = {8, 13, 18, 23};
    bool valid = text.empty() || text.size() == 36;
    for (size_t i = 0; valid && i < text.size(); ++i) {
        const bool dash = std::find(std::begin(kDashes), std::end(kDashes), i) != std::end(kDashes);
        valid = dash ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    }
    if (!valid)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    s.instanceId = text.empty() ? std::string() : "<urn:uuid:" + text + ">";
    return ZORV_SUCCESS;
}

int unregister()
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    switchCallReportsOff();
    if (pjsua_call_get_count() > 0) {
        zorvLog(3, "unregister: disconnecting any active calls");
        pjsua_call_hangup_all();
    }
    if (!s.registered)
        return ZORV_ERR_NOT_REGISTERED;
    zorvLog(3, "unregister: terminating any active queue subscription");
    pjsua_centrex_reset(); // un-SUBSCRIBEs the Centrex subscriptions, empties their tables
    zorvLog(3, "unregister: sending unregister request");
    pjsua_acc_id accountId = s.accountId;
    if (accountId == PJSUA_INVALID_ID || !pjsua_acc_is_valid(accountId)
        || pjsua_acc_set_registration(accountId, PJ_FALSE) != PJ_SUCCESS) {
        zorvLog(1, "unregister: unable to send unregister request");
        return ZORV_ERR_SENDING_REQ;
    }
    return ZORV_SUCCESS;
}
