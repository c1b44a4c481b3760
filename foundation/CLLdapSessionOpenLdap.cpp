#include "CLLdapSessionOpenLdap.h"

#include "CLLdapQuery.h"
#include "CLLdapResultHandler.h"
#include "LdapCLStatusCategory.h"

#include <QElapsedTimer>
#include <QFile>

#include <ldap.h>

#include <vector>

namespace {

const int kMaxHostLength = 256; // units, exclusive
const int kMaxBindTextLength = 256; // units, exclusive
const int kMaxSearchTextLength = 255; // units, inclusive
const int kMaxAttributeUnits = 512; // all names with a terminator each, exclusive
const int kConnectTimeoutSeconds = 30;
const unsigned int kSendTimeoutMilliseconds = 30000;
// How often a waiting bind or search looks at its stop flag and deadline.
const int kPollSliceMicroseconds = 100000;

// The URI handed to the library: scheme, host and port only.
QByteArray serverUri(const QString &host, int port, bool secure)
{
    QUrl uri;
    uri.setScheme(secure ? QStringLiteral("ldaps") : QStringLiteral("ldap"));
    uri.setHost(host, QUrl::DecodedMode);
    uri.setPort(port);
    return uri.toEncoded();
}

// Certificate and host name are always checked; the new context makes the
// handle use its own options rather than the process-wide ones.
int setUpTls(LDAP *handle, const QString &caFile)
{
    int demand = LDAP_OPT_X_TLS_DEMAND;
    int result = ldap_set_option(handle, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
    if (result == LDAP_OPT_SUCCESS && !caFile.isEmpty()) {
        const QByteArray path = QFile::encodeName(caFile);
        result = ldap_set_option(handle, LDAP_OPT_X_TLS_CACERTFILE, path.constData());
    }
    if (result == LDAP_OPT_SUCCESS) {
        int client = 0;
        result = ldap_set_option(handle, LDAP_OPT_X_TLS_NEWCTX, &client);
    }
    return result;
}

// The result code the server answered in message (a chain ending in its
// result); it also becomes the handle's last result.
int resultCode(LDAP *handle, LDAPMessage *message, bool free)
{
    int code = LDAP_OTHER;
    const int parsed = ldap_parse_result(handle, message, &code, nullptr, nullptr, nullptr, nullptr, free ? 1 : 0);
    if (parsed != LDAP_SUCCESS)
        code = parsed;
    ldap_set_option(handle, LDAP_OPT_RESULT_CODE, &code);
    return code;
}

void deliverEntryValues(LDAP *handle, LDAPMessage *entry, CLLdapResultHandler *handler)
{
    BerElement *walk = nullptr;
    for (char *name = ldap_first_attribute(handle, entry, &walk); name;
         name = ldap_next_attribute(handle, entry, walk)) {
        const QString attribute = QString::fromUtf8(name);
        if (berval **values = ldap_get_values_len(handle, entry, name)) {
            for (berval **value = values; *value; ++value)
                handler->onAttributeValue(
                    attribute, QByteArray::fromRawData((*value)->bv_val, static_cast<int>((*value)->bv_len)));
            ldap_value_free_len(values);
        }
        ldap_memfree(name);
    }
    ber_free(walk, 0);
}

} // namespace

CLLdapSessionOpenLdap::CLLdapSessionOpenLdap(const QUrl &url, const QString &caFile)
    : CLLdapSession(url)
{
    // QUrl empties the host of a URL it cannot parse.
    if (!url.isValid()) {
        m_lastError = LDAP_PARAM_ERROR;
        return;
    }
    const bool secure = url.scheme() == QLatin1String("ldaps");
    const QString host = url.host(QUrl::FullyDecoded);
    const int port = url.port(secure ? 636 : 389);
    // No host ("ldap:", "ldap://:389") would mean the local server to the library.
    if (host.isEmpty() || host.size() >= kMaxHostLength) {
        m_lastError = LDAP_PARAM_ERROR;
        return;
    }

    LDAP *handle = nullptr;
    int result = ldap_initialize(&handle, serverUri(host, port, secure).constData());
    if (result != LDAP_SUCCESS || !handle) {
        m_lastError = result != LDAP_SUCCESS ? result : LDAP_NO_MEMORY;
        return;
    }

    int version = LDAP_VERSION3;
    ldap_set_option(handle, LDAP_OPT_PROTOCOL_VERSION, &version);
    timeval connectTimeout = {kConnectTimeoutSeconds, 0};
    ldap_set_option(handle, LDAP_OPT_NETWORK_TIMEOUT, &connectTimeout);
    ldap_set_option(handle, LDAP_OPT_TCP_USER_TIMEOUT, &kSendTimeoutMilliseconds);
    // A referral would be followed anonymously and without this session's TLS checks.
    ldap_set_option(handle, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);

    // An unverified TLS session is worse than none.
    if (secure && setUpTls(handle, caFile) != LDAP_OPT_SUCCESS) {
        ldap_unbind_ext_s(handle, nullptr, nullptr);
        m_lastError = LDAP_CONNECT_ERROR;
        return;
    }
    m_handle = handle;
}

CLLdapSessionOpenLdap::~CLLdapSessionOpenLdap()
{
    if (m_handle)
        ldap_unbind_ext_s(m_handle, nullptr, nullptr);
}

CLStatusCode CLLdapSessionOpenLdap::lastError()
{
    if (!m_handle)
        return makeLdapStatusCode(m_lastError);
    int result = LDAP_SUCCESS;
    if (ldap_get_option(m_handle, LDAP_OPT_RESULT_CODE, &result) != LDAP_OPT_SUCCESS)
        return SC_UNKNOWN;
    return makeLdapStatusCode(result);
}

CLStatusCode CLLdapSessionOpenLdap::setTimeLimit(int seconds)
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    return makeLdapStatusCode(ldap_set_option(m_handle, LDAP_OPT_TIMELIMIT, &seconds));
}

CLStatusCode CLLdapSessionOpenLdap::bind(const QString &dn, const QString &password)
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    if (dn.size() >= kMaxBindTextLength || password.size() >= kMaxBindTextLength)
        return SC_INVALID_ARGUMENT;

    const QByteArray dnText = dn.toUtf8();
    QByteArray secret = password.toUtf8();
    berval credentials;
    credentials.bv_val = secret.data();
    credentials.bv_len = static_cast<ber_len_t>(secret.size());
    int messageId = -1;
    const int sent
        = ldap_sasl_bind(m_handle, dnText.constData(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, &messageId);
    if (sent != LDAP_SUCCESS)
        return makeLdapStatusCode(sent);
    LDAPMessage *answer = nullptr;
    const CLStatusCode waited = awaitAnswer(messageId, &answer);
    if (!waited.isSuccess())
        return waited;
    return makeLdapStatusCode(resultCode(m_handle, answer, true));
}

CLStatusCode CLLdapSessionOpenLdap::awaitAnswer(int messageId, LDAPMessage **answer)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const bool stopped = stopRequested();
        if (stopped || clock.elapsed() >= responseTimeout()) {
            ldap_abandon_ext(m_handle, messageId, nullptr, nullptr);
            if (stopped)
                return CLStatusCode(SC_ABORTED);
            int timedOut = LDAP_TIMEOUT;
            ldap_set_option(m_handle, LDAP_OPT_RESULT_CODE, &timedOut);
            return makeLdapStatusCode(LDAP_TIMEOUT);
        }
        timeval slice = {0, kPollSliceMicroseconds};
        const int type = ldap_result(m_handle, messageId, LDAP_MSG_ALL, &slice, answer);
        if (type > 0)
            return CLStatusCode();
        if (type < 0) {
            const CLStatusCode failed = lastError();
            return failed.isSuccess() ? makeLdapStatusCode(LDAP_OTHER) : failed;
        }
    }
}

CLStatusCode CLLdapSessionOpenLdap::unbind()
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    // The library frees the handle whatever the result.
    m_lastError = ldap_unbind_ext_s(m_handle, nullptr, nullptr);
    m_handle = nullptr;
    return makeLdapStatusCode(m_lastError);
}

CLStatusCode CLLdapSessionOpenLdap::search(const CLLdapQuery &query, CLLdapResultHandler *handler)
{
    if (!m_handle)
        return SC_INVALID_OPERATION;
    if (!handler)
        return SC_INVALID_ARGUMENT;
    if (query.baseDn().size() > kMaxSearchTextLength || query.filter().size() > kMaxSearchTextLength)
        return SC_INVALID_ARGUMENT;
    const int scope = query.scope();
    if (scope != CLLdapQuery::ScopeBase && scope != CLLdapQuery::ScopeOneLevel && scope != CLLdapQuery::ScopeSubtree)
        return SC_INVALID_ARGUMENT;

    int attributeUnits = 0;
    for (const QString &name : query.attributes())
        attributeUnits += name.size() + 1;
    if (attributeUnits >= kMaxAttributeUnits)
        return SC_INVALID_ARGUMENT;
    std::vector<QByteArray> names;
    std::vector<char *> attributes;
    if (!query.attributes().isEmpty()) {
        names.reserve(query.attributes().size());
        for (const QString &name : query.attributes()) {
            names.push_back(name.toUtf8());
            attributes.push_back(names.back().data());
        }
        attributes.push_back(nullptr);
    }

    const QByteArray base = query.baseDn().toUtf8();
    const QByteArray filter = query.filter().toUtf8();
    int messageId = -1;
    const int sent = ldap_search_ext(m_handle, base.constData(), scope, filter.constData(),
        attributes.empty() ? nullptr : attributes.data(), 0, nullptr, nullptr, nullptr, query.sizeLimit(), &messageId);
    if (sent != LDAP_SUCCESS)
        return makeLdapStatusCode(sent);
    LDAPMessage *result = nullptr;
    const CLStatusCode waited = awaitAnswer(messageId, &result);
    if (!waited.isSuccess())
        return waited;
    const int answer = resultCode(m_handle, result, false);
    const bool partial = answer == LDAP_SIZELIMIT_EXCEEDED && query.keepsPartialResult() && result;
    if (answer != LDAP_SUCCESS && !partial) {
        // A partial result (size limit exceeded) is dropped with the rest.
        if (result)
            ldap_msgfree(result);
        return makeLdapStatusCode(answer);
    }
    if (!result)
        return SC_UNKNOWN;

    for (LDAPMessage *entry = ldap_first_entry(m_handle, result); entry; entry = ldap_next_entry(m_handle, entry)) {
        QString dn;
        if (char *dnText = ldap_get_dn(m_handle, entry)) {
            dn = QString::fromUtf8(dnText);
            ldap_memfree(dnText);
        }
        if (!handler->onEntryStart(dn))
            break;
        deliverEntryValues(m_handle, entry, handler);
        if (!handler->onEntryEnd(dn))
            break;
    }
    ldap_msgfree(result);

    const CLStatusCode status = makeLdapStatusCode(answer);
    handler->onSearchCompleted(status);
    return status;
}
