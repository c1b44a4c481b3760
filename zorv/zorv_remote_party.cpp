// The remote party of a call (From) and its asserted identity (P-Asserted-Identity)
// as the stack's parser reads them: display name and URI apart, the display name's
// escapes resolved, the URI printed whole however long it is. What zorv hands on is
// printed back from those parts, so a "<" or a quote inside a display name can never
// be taken for the address.

#include "zorv_p.h"

#include <algorithm>
#include <vector>

using namespace zorv_internal;

namespace {

const pj_str_t kContact = {const_cast<char *>("Contact"), 7};

// The quoted-string's escapes resolved; NULs dropped (the text crosses the API as a
// NUL-terminated string); blanks around it trimmed.
std::string decodeDisplay(const pj_str_t &display)
{
    std::string text;
    for (pj_ssize_t i = 0; i < display.slen; ++i) {
        char c = display.ptr[i];
        if (c == '\\' && i + 1 < display.slen)
            c = display.ptr[++i];
        if (c != '\0')
            text += c;
    }
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string printedUri(const pjsip_uri *uri)
{
    std::vector<char> buffer(PJSIP_MAX_PKT_LEN);
    int length = pjsip_uri_print(PJSIP_URI_IN_FROMTO_HDR, uri, buffer.data(), buffer.size());
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

std::string text(const pj_str_t &s)
{
    return std::string(s.ptr, static_cast<size_t>(std::max<pj_ssize_t>(s.slen, 0)));
}

// The part of the address shown without a display name: the user (the number of a
// tel URI), else the host; for other schemes what follows the colon up to "@".
std::string shownAddress(const pjsip_uri *uri, const std::string &printed)
{
    if (PJSIP_URI_SCHEME_IS_SIP(uri) || PJSIP_URI_SCHEME_IS_SIPS(uri)) {
        auto *sip = static_cast<const pjsip_sip_uri *>(pjsip_uri_get_uri(uri));
        return sip->user.slen > 0 ? text(sip->user) : text(sip->host);
    }
    if (PJSIP_URI_SCHEME_IS_TEL(uri))
        return text(static_cast<const pjsip_tel_uri *>(pjsip_uri_get_uri(uri))->number);
    size_t colon = printed.find(':');
    if (colon == std::string::npos)
        return std::string();
    return printed.substr(colon + 1, printed.find('@', colon + 1) - colon - 1);
}

} // namespace

namespace zorv_internal {

RemoteParty remoteParty(const pjsip_uri *uri)
{
    RemoteParty party;
    if (!uri)
        return party;
    // A name-addr wraps the URI; a bare URI is its own.
    auto *target = static_cast<const pjsip_uri *>(pjsip_uri_get_uri(uri));
    if (target != uri)
        party.display = decodeDisplay(reinterpret_cast<const pjsip_name_addr *>(uri)->display);
    party.uri = printedUri(target);
    party.shown = party.display.empty() ? shownAddress(target, party.uri) : party.display;
    return party;
}

std::vector<RemoteParty> parseParties(const char *value, size_t length)
{
    std::vector<RemoteParty> parties;
    pj_pool_t *pool = pjsua_pool_create("partyPool", 1024, 1024);
    if (!pool)
        return parties;
    // The parser works in place on a NUL-terminated copy; Contact's grammar is the
    // list of name-addrs the identity headers use.
    char *copy = static_cast<char *>(pj_pool_alloc(pool, length + 1));
    pj_memcpy(copy, value, length);
    copy[length] = '\0';
    auto *first = static_cast<pjsip_contact_hdr *>(pjsip_parse_hdr(pool, &kContact, copy, length, nullptr));
    for (pjsip_contact_hdr *h = first; h;) {
        if (!h->star)
            parties.push_back(remoteParty(h->uri));
        h = reinterpret_cast<pjsip_contact_hdr *>(h->next);
        if (h == first)
            break;
    }
    pj_pool_release(pool);
    return parties;
}

std::string partyText(const RemoteParty &party)
{
    if (party.uri.empty())
        return std::string();
    std::string text;
    if (!party.display.empty()) {
        text += '"';
        for (char c : party.display) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += "\" ";
    }
    return text + "<" + party.uri + ">";
}

} // namespace zorv_internal
