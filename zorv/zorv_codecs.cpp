// Codec priority sets and the voice-activity switch, zorv's own DNS resolver and the
// host address.

#include "zorv_p.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace zorv_internal;

namespace {

// Keeps two sets of codec priorities, applies the voice activity switch to the codecs, and serves
// DNS queries and the host address. The normal set lives in the stack and the FAC set in
// g_facPriorities; rebuildSet fills either one through setPriority, and applyFacCodecs later uses
// the FAC table to prune and reorder an SDP offer. DNS queries are asynchronous:
// zorv_resolver_query posts one and onResolverAnswer hands the result to the application's
// callback. The public functions take the API lock, check isReady() and register the thread before
// they call the stack.
constexpr unsigned kMaxCodecs = 64;
// Limits codec names in UTF-8 bytes and, in zorv_resolver_query, host names in UTF-16 units.
constexpr size_t kMaxNameLength = 255;

// The FAC set: a second priority per codec id, used only for the offers of FAC
// calls. Filled from the normal set when the stack starts; API lock.
std::map<std::string, int> g_facPriorities;

// Voice activity detection and comfort noise of the speech codecs; read when
// the codec defaults are set.
std::atomic<bool> g_vad {true};

// Tells setPriority where a priority goes: NormalSet changes the stack at once, FacSet changes
// only the local table.
enum CodecSet { NormalSet, FacSet };

std::string codecId(const pjsua_codec_info &info)
{
    // A pj_str_t carries its length and need not be terminated, so the length is passed along.
    return std::string(info.codec_id.ptr, info.codec_id.slen);
}

bool enumerate(std::vector<pjsua_codec_info> &codecs)
{
    codecs.resize(kMaxCodecs);
    // Goes in as the room in the array and comes back as the number of codecs found, to which the
    // vector is then cut. Codecs beyond kMaxCodecs are not seen by the callers.
    unsigned count = kMaxCodecs;
    if (pjsua_enum_codecs(codecs.data(), &count) != PJ_SUCCESS)
        return false;
    codecs.resize(count);
    return true;
}

// Lets a short name stand for a full id: "pcmu" matches "PCMU/8000/1". It also means that "G722"
// matches an id starting with "G7221", and that an empty prefix matches everything.
bool startsWithIgnoringCase(const std::string &text, const std::string &prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

void setPriority(CodecSet set, const std::string &id, int priority)
{
    if (set == FacSet) {
        g_facPriorities[id] = priority;
        return;
    }
    // The pj_str_t borrows the text of id, which outlives the call; the cast is there because
    // pj_str takes a non-const pointer.
    pj_str_t stackId = pj_str(const_cast<char *>(id.c_str()));
    pjsua_codec_set_priority(&stackId, static_cast<pj_uint8_t>(priority));
}

// The names of a codec list: split at tabs and blanks, runs and ends ignored, each
// cut at kMaxNameLength.
std::vector<std::string> codecNames(const char16_t *list)
{
    std::vector<std::string> names;
    std::string text = toUtf8(list);
    size_t position = 0;
    // For "PCMU", a blank, a tab, "G729" and a final blank, the first round takes 0 to 4 and the
    // second 6 to 10. The third finds no further name and stops, so no empty name gets into the
    // list.
    while (position < text.size()) {
        size_t start = text.find_first_not_of(" \t", position);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = text.size();
        names.push_back(text.substr(start, std::min(end - start, kMaxNameLength)));
        // Moves to the real end of the name even if the stored one was cut, so the cut-off rest is
        // not taken for another name.
        position = end;
    }
    return names;
}

// Checks everything that can be refused before it touches a priority: the list, the state, the
// enumeration and the names. From the reset to 0 onwards it runs to the end.
int rebuildSet(CodecSet set, const char *name, const char16_t *list)
{
    // A list of separators only is as empty as "": it must not disable every codec.
    std::vector<std::string> names = list ? codecNames(list) : std::vector<std::string>();
    if (names.empty())
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();

    std::vector<pjsua_codec_info> codecs;
    if (!enumerate(codecs))
        return ZORV_ERR_NOT_FOUND;
    zorvLog(4, "%s: %d codecs found", name, static_cast<int>(codecs.size()));

    // A name the stack lacks (a profile or the remote settings may name a codec this
    // build leaves out) is skipped, so one optional codec cannot block every call; the
    // list fails only when no name is left, and then leaves the set as it was.
    std::vector<std::string> known;
    for (const std::string &codecName : names) {
        // Names are matched against the stack's codecs for the FAC set too, so its table gets
        // entries only for codecs the stack has.
        bool matched = std::any_of(codecs.begin(), codecs.end(),
            [&](const pjsua_codec_info &codec) { return startsWithIgnoringCase(codecId(codec), codecName); });
        if (matched)
            known.push_back(codecName);
        else
            zorvLog(2, "%s: no codec named %s, skipped", name, codecName.c_str());
    }
    if (known.empty()) {
        zorvLog(1, "%s: unable to set codec priority", name);
        return ZORV_ERR_INVALID_PARAMS;
    }

    zorvLog(4, "%s: disabling all codecs", name);
    // Priority 0 disables a codec. Resetting all of them first is what switches off those the new
    // list does not name.
    for (const pjsua_codec_info &codec : codecs)
        setPriority(set, codecId(codec), 0);

    zorvLog(4, "%s: enabling all codecs in the input list, ordered by priority", name);
    // The stack keeps 255 for "move to the top" and turns it into 254 at once, so
    // the normal set counts down from 254; the FAC table is zorv's own.
    int priority = set == FacSet ? PJMEDIA_CODEC_PRIO_HIGHEST : PJMEDIA_CODEC_PRIO_NEXT_HIGHER;
    // For "G729 PCMA PCMU" the normal set gets 254, 253 and 252, the FAC set 255, 254 and 253. All
    // ids that match one name share its priority. An id that matches two names keeps the later,
    // lower one: with "PCMU PCM", PCMU ends at 253.
    for (const std::string &codecName : known) {
        for (const pjsua_codec_info &codec : codecs) {
            std::string id = codecId(codec);
            if (startsWithIgnoringCase(id, codecName))
                setPriority(set, id, priority);
        }
        // Stops at 1 because 0 would disable the codec. In the normal set the 254th name gets 1,
        // and so do those after it.
        if (priority > 1)
            --priority;
    }
    return ZORV_SUCCESS;
}

int listCodecs(const char *name, char16_t **out, bool enabledOnly)
{
    if (!out)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();

    std::vector<pjsua_codec_info> codecs;
    if (!enumerate(codecs))
        return ZORV_ERR_NOT_FOUND;
    zorvLog(4, "%s: %d codecs found", name, static_cast<int>(codecs.size()));
    zorvLog(4, "%s: putting the codec names in the codec list", name);
    std::string joined;
    for (const pjsua_codec_info &codec : codecs) {
        // Looks at the stack's priority, that is, the normal set; the FAC table does not affect
        // either listing.
        if (enabledOnly && codec.priority == 0)
            continue;
        // A tab goes between names only, not after the last. codecNames splits at tabs, so the
        // result can be given back to set_codecs.
        if (!joined.empty())
            joined += '\t';
        joined += codecId(codec);
    }
    // Also the outcome when get_codecs finds every codec disabled, so the caller gets an error and
    // not an empty string.
    if (joined.empty()) {
        zorvLog(1, "%s: empty codec names", name);
        return ZORV_ERR_NOT_FOUND;
    }
    *out = duplicate(toUtf16(joined.c_str(), joined.size()));
    return *out ? ZORV_SUCCESS : ZORV_ERR_UNKNOWN;
}

bool isSpeechCodec(const std::string &id)
{
    // The prefix "AMR" takes in the wideband variant as well, whose id starts with "AMR-WB".
    return startsWithIgnoringCase(id, "G729") || startsWithIgnoringCase(id, "AMR");
}

void onResolverAnswer(void *token, pj_status_t status, pj_dns_parsed_packet *packet)
{
    auto callback = state().callbacks.on_resolver_query_cb;
    if (!callback) {
        zorvLog(2, "on_resolver_query_cb: received query answer without a callback defined");
        return;
    }
    if (status != PJ_SUCCESS || !packet) {
        zorvLog(1, "on_resolver_query_cb: Unable to resolve host (error=%d)!", status);
        // The second argument separates a definite answer from a failure: 1 with a null list for a
        // name that does not exist, 0 when the lookup itself failed.
        callback(token, status == PJLIB_UTIL_EDNS_NXDOMAIN ? 1 : 0, nullptr, 0);
        return;
    }
    zorvLog(4, "on_resolver_query_cb: HEADER %d > qd=%d an=%d ns=%d ar=%d", packet->hdr.id, packet->hdr.qdcount,
        packet->hdr.anscount, packet->hdr.nscount, packet->hdr.arcount);
    std::vector<std::u16string> addresses;
    for (unsigned i = 0; i < packet->hdr.anscount; ++i) {
        const pj_dns_parsed_rr &record = packet->ans[i];
        // An answer may hold other records too, such as the CNAME entries that lead to the
        // address; only the A records are passed on.
        if (record.type != PJ_DNS_TYPE_A)
            continue;
        char text[PJ_INET_ADDRSTRLEN] = {};
        pj_inet_ntop(pj_AF_INET(), &record.rdata.a.ip_addr, text, sizeof text);
        zorvLog(4, "on_resolver_query_cb: \t%d - Resolved %s", static_cast<int>(addresses.size()), text);
        addresses.push_back(toUtf16(text, std::strlen(text)));
    }
    // Null-terminated, so an answer without A records still gives a list (of count 0):
    // a null list means the name does not exist.
    std::vector<const char16_t *> pointers;
    // Runs only once addresses is complete: adding a string could move the others and leave
    // pointers to their old text.
    for (const std::u16string &address : addresses)
        pointers.push_back(address.c_str());
    pointers.push_back(nullptr);
    // The strings and the list are locals, so the callback must copy what it wants to keep. The
    // count leaves out the closing null.
    callback(token, 1, pointers.data(), static_cast<int>(addresses.size()));
}

// "telephone-event/RATE" of a format's rtpmap, or empty for other encodings.
std::string eventEncoding(const pjmedia_sdp_media *media, const pj_str_t &format)
{
    const pjmedia_sdp_attr *rtpmap = pjmedia_sdp_media_find_attr2(media, "rtpmap", &format);
    if (!rtpmap)
        return std::string();
    std::string value(rtpmap->value.ptr, rtpmap->value.slen);
    size_t space = value.find(' ');
    std::string encoding = space == std::string::npos ? std::string() : value.substr(space + 1);
    // The rate stays in the result, so an event format at 8000 is not mistaken for one at 16000.
    // For example "101 telephone-event/8000" gives "telephone-event/8000".
    return startsWithIgnoringCase(encoding, "telephone-event/") ? encoding : std::string();
}

// Gives format f of the media the payload number to, in its rtpmap and fmtp too.
void renumberFormat(pj_pool_t *pool, pjmedia_sdp_media *media, unsigned f, const pj_str_t &to)
{
    // Keeps pointing at the old number while the attributes are looked up by it. The format entry
    // itself is replaced last.
    const pj_str_t from = media->desc.fmt[f];
    for (const char *name : {"rtpmap", "fmtp"}) {
        pjmedia_sdp_attr *attr = pjmedia_sdp_media_find_attr2(media, name, &from);
        if (!attr)
            continue;
        std::string value(attr->value.ptr, attr->value.slen);
        // Swaps the leading number and keeps the rest: with 101 changed to 96, the fmtp value "101
        // 0-16" becomes "96 0-16".
        value = std::string(to.ptr, to.slen) + value.substr(std::min(value.size(), static_cast<size_t>(from.slen)));
        // The value is a local string, so the session needs its own copy from the pool.
        pj_strdup2(pool, &attr->value, value.c_str());
    }
    pj_strdup(pool, &media->desc.fmt[f], &to);
}

} // namespace

namespace zorv_internal {

void copyCodecPrioritiesToFac()
{
    // Cleared before the enumeration, so if that fails the table is empty. applyFacCodecs then
    // matches no codec and leaves the offer's order as it was.
    g_facPriorities.clear();
    std::vector<pjsua_codec_info> codecs;
    if (!enumerate(codecs))
        return;
    for (const pjsua_codec_info &codec : codecs)
        g_facPriorities[codecId(codec)] = codec.priority;
}

void applyVadToCodecs()
{
    std::vector<pjsua_codec_info> codecs;
    if (!enumerate(codecs))
        return;
    // Read once, so that all codecs of this pass get the same setting even if set_vad changes it
    // meanwhile.
    bool on = g_vad;
    for (const pjsua_codec_info &codec : codecs) {
        std::string id = codecId(codec);
        if (!isSpeechCodec(id))
            continue;
        pjmedia_codec_param param;
        if (pjsua_codec_get_param(&codec.codec_id, &param) != PJ_SUCCESS)
            continue;
        param.setting.vad = on ? 1 : 0;
        param.setting.cng = param.setting.vad;
        if (startsWithIgnoringCase(id, "G729")) {
            pjmedia_codec_fmtp &fmtp = param.setting.dec_fmtp;
            unsigned kept = 0;
            for (unsigned i = 0; i < fmtp.cnt; ++i) {
                // Compacts the list in place, dropping any "annexb" entry. kept never runs ahead
                // of i, so no unread entry is overwritten, and repeated calls do not pile up
                // entries.
                if (pj_stricmp2(&fmtp.param[i].name, "annexb") != 0)
                    fmtp.param[kept++] = fmtp.param[i];
            }
            fmtp.cnt = kept;
            // In SDP a missing annexb counts as "yes" for G729, so only the off state has to be
            // written out, and only if the list has room.
            if (!on && fmtp.cnt < PJMEDIA_CODEC_MAX_FMTP_CNT) {
                // The stored pj_str_t values only point at their text; string literals last as
                // long as the program, so the pointers stay good.
                fmtp.param[fmtp.cnt].name = pj_str(const_cast<char *>("annexb"));
                fmtp.param[fmtp.cnt].val = pj_str(const_cast<char *>("no"));
                ++fmtp.cnt;
            }
        }
        pjsua_codec_set_param(&codec.codec_id, &param);
    }
}

void applyFacCodecs(pjmedia_sdp_session *offer)
{
    // The formats of each audio stream by FAC priority; formats of disabled codecs
    // go, formats the codec table does not know (telephone-event) stay at the end.
    for (unsigned m = 0; m < offer->media_count; ++m) {
        pjmedia_sdp_media *media = offer->media[m];
        if (pj_stricmp2(&media->desc.media, "audio") != 0)
            continue;
        struct Format
        {
            pj_str_t payload;
            int priority;
        };
        std::vector<Format> formats;
        std::vector<pj_str_t> removed;
        for (unsigned f = 0; f < media->desc.fmt_count; ++f) {
            // Means "not in the table". It differs from 0, so the format is kept, and it is below
            // every enabled priority, so it sorts last. A format without an rtpmap keeps this
            // value as well.
            int priority = -1;
            // "PT NAME/RATE[/CHANNELS]"; generated offers are not NUL-terminated, so the
            // stack's rtpmap parser cannot be used on them.
            const pjmedia_sdp_attr *rtpmap = pjmedia_sdp_media_find_attr2(media, "rtpmap", &media->desc.fmt[f]);
            if (rtpmap) {
                std::string value(rtpmap->value.ptr, rtpmap->value.slen);
                size_t space = value.find(' ');
                std::string encoding = space == std::string::npos ? std::string() : value.substr(space + 1);
                // Finds the second slash: "opus/48000/2" is cut to "opus/48000". With one slash
                // the search gives npos and the whole text is kept. With none, npos + 1 wraps to 0
                // and the result is npos again.
                size_t slash = encoding.find('/', encoding.find('/') + 1);
                std::string prefix = encoding.substr(0, slash); // NAME/RATE
                for (const auto &entry : g_facPriorities) {
                    // The offer's NAME/RATE is the prefix here and the table's id the longer text,
                    // so a channel count in the id does not matter. The empty prefix is excluded
                    // because it would match the first entry.
                    if (!prefix.empty() && startsWithIgnoringCase(entry.first, prefix)) {
                        priority = entry.second;
                        break;
                    }
                }
            }
            if (priority == 0)
                removed.push_back(media->desc.fmt[f]);
            else
                formats.push_back({media->desc.fmt[f], priority});
        }
        // A stable sort keeps the offer's order among equal priorities. With PCMU 254, PCMA 0,
        // G729 255 and telephone-event unknown, the result is G729, PCMU, telephone-event.
        std::stable_sort(
            formats.begin(), formats.end(), [](const Format &a, const Format &b) { return a.priority > b.priority; });
        for (const pj_str_t &payload : removed) {
            // The attributes of a dropped format go too, or the media would describe a payload
            // number it no longer lists.
            for (const char *name : {"rtpmap", "fmtp"}) {
                if (pjmedia_sdp_attr *attr = pjmedia_sdp_media_find_attr2(media, name, &payload))
                    pjmedia_sdp_media_remove_attr(media, attr);
            }
        }
        // formats holds at most as many entries as the media had, so writing back stays within the
        // array. It holds copies, so overwriting fmt loses nothing.
        media->desc.fmt_count = static_cast<unsigned>(formats.size());
        for (unsigned f = 0; f < formats.size(); ++f)
            media->desc.fmt[f] = formats[f].payload;
    }
}

// Makes a new offer reuse the payload numbers already agreed for telephone events. If the offer
// has 101 for "telephone-event/8000" and the agreed session had 96, the offer's format becomes 96.
void keepAgreedEventPayloads(pj_pool_t *pool, pjmedia_sdp_session *offer, const pjmedia_sdp_session *agreed)
{
    // Streams are paired by position, so a stream added at the end of the offer has no partner and
    // keeps its numbers.
    for (unsigned m = 0; m < offer->media_count && m < agreed->media_count; ++m) {
        pjmedia_sdp_media *media = offer->media[m];
        const pjmedia_sdp_media *before = agreed->media[m];
        if (pj_stricmp2(&media->desc.media, "audio") != 0 || pj_stricmp(&media->desc.media, &before->desc.media) != 0)
            continue;
        for (unsigned f = 0; f < media->desc.fmt_count; ++f) {
            const std::string encoding = eventEncoding(media, media->desc.fmt[f]);
            if (encoding.empty())
                continue;
            const pj_str_t *kept = nullptr;
            for (unsigned b = 0; b < before->desc.fmt_count && !kept; ++b) {
                // Other encodings come back empty and encoding is not empty here, so only an event
                // format of the same rate can match.
                if (strcasecmp(eventEncoding(before, before->desc.fmt[b]).c_str(), encoding.c_str()) == 0)
                    kept = &before->desc.fmt[b];
            }
            if (!kept || pj_strcmp(kept, &media->desc.fmt[f]) == 0)
                continue;
            bool taken = false;
            // The agreed number may already belong to another format of the new offer; the change
            // is then left out, as two formats of one stream would share a number.
            for (unsigned other = 0; other < media->desc.fmt_count; ++other)
                taken = taken || pj_strcmp(kept, &media->desc.fmt[other]) == 0;
            if (taken)
                continue;
            renumberFormat(pool, media, f, *kept);
        }
    }
}

void destroyResolver()
{
    ZorvState &s = state();
    if (s.resolver) {
        // PJ_FALSE tells the resolver not to call back for queries still pending, so their tokens
        // do not come back through onResolverAnswer.
        if (pj_dns_resolver_destroy(s.resolver, PJ_FALSE) != PJ_SUCCESS)
            zorvLog(2, "disconnect: unable to destroy dns resolver");
        // Cleared even when the destroy call failed: a second call then does nothing, and the
        // resolver functions answer ZORV_ERR_NOT_INITIALIZED.
        s.resolver = nullptr;
    }
}

} // namespace zorv_internal

int set_codecs(const char16_t *list)
{
    return rebuildSet(NormalSet, "set_codecs", list);
}

int set_fac_codecs(const char16_t *list)
{
    return rebuildSet(FacSet, "set_fac_codecs", list);
}

int get_codec_list(char16_t **out)
{
    return listCodecs("get_codec_list", out, false);
}

int get_codecs(char16_t **out)
{
    return listCodecs("get_codecs", out, true);
}

void set_vad(bool on)
{
    // Stored before the ready check, so a choice made while the stack is down is kept for the next
    // applyVadToCodecs.
    g_vad = on;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (isReady()) {
        registerThread();
        applyVadToCodecs();
    }
}

int zorv_resolver_set_ns(const char16_t **servers, const unsigned short *ports, unsigned count, int cacheMaxTtl)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady() || !s.resolver)
        return ZORV_ERR_NOT_INITIALIZED;
    if (!servers || count == 0)
        return ZORV_ERR_INVALID_PARAMS;
    for (unsigned i = 0; i < count; ++i) {
        if (!servers[i] || !*servers[i])
            return ZORV_ERR_INVALID_PARAMS;
    }
    // The resolver holds fewer than PJ_DNS_RESOLVER_MAX_NS servers and parses names
    // shorter than PJ_MAX_HOSTNAME; it would refuse (or assert on) anything else.
    if (count >= PJ_DNS_RESOLVER_MAX_NS) {
        zorvLog(1, "zorv_resolver_set_dns: unable to set name servers (%u given, at most %d)", count,
            PJ_DNS_RESOLVER_MAX_NS - 1);
        return ZORV_ERR_UNKNOWN;
    }
    std::vector<std::string> names(count);
    for (unsigned i = 0; i < count; ++i) {
        names[i] = toUtf8(servers[i]);
        if (names[i].size() >= PJ_MAX_HOSTNAME) {
            zorvLog(1, "zorv_resolver_set_dns: unable to set name servers (name server %u too long)", i);
            return ZORV_ERR_UNKNOWN;
        }
    }
    registerThread();

    // These entries point into the strings of names, which therefore must not be changed or
    // resized until the servers are set.
    std::vector<pj_str_t> stackNames(count);
    for (unsigned i = 0; i < count; ++i) {
        stackNames[i] = pj_str(names[i].data());
        zorvLog(4, "zorv_resolver_set_ns: Setting name server %d - %s", static_cast<int>(i), names[i].c_str());
    }
    // Stays empty when the caller gives no ports; the resolver then gets a null pointer and uses
    // the standard DNS port for each server. Otherwise ports must hold count values.
    std::vector<pj_uint16_t> stackPorts;
    if (ports)
        stackPorts.assign(ports, ports + count);

    pj_dns_settings settings;
    // Reads the current settings first, so that only the cache limit changes and the others keep
    // their values.
    pj_dns_resolver_get_settings(s.resolver, &settings);
    // A negative limit becomes 0, which turns caching off; a plain cast of -1 would give a huge
    // limit instead.
    settings.cache_max_ttl = cacheMaxTtl > 0 ? static_cast<unsigned>(cacheMaxTtl) : 0;
    pj_dns_resolver_set_settings(s.resolver, &settings);
    pj_status_t status
        = pj_dns_resolver_set_ns(s.resolver, count, stackNames.data(), ports ? stackPorts.data() : nullptr);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "zorv_resolver_set_dns: unable to set name servers (error_code=%d)", status);
        return ZORV_ERR_UNKNOWN;
    }
    return ZORV_SUCCESS;
}

int zorv_resolver_query(const char16_t *host, void *token)
{
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady() || !s.resolver)
        return ZORV_ERR_NOT_INITIALIZED;
    if (!host || !*host || std::char_traits<char16_t>::length(host) > kMaxNameLength)
        return ZORV_ERR_INVALID_PARAMS;
    // One UTF-16 unit can take up to three bytes in UTF-8, so a name within the first limit may
    // still be too long for the resolver and is measured again.
    std::string name = toUtf8(host);
    // The stack's resolver takes names shorter than PJ_MAX_HOSTNAME bytes only.
    if (name.empty() || name.size() >= PJ_MAX_HOSTNAME) {
        zorvLog(
            1, "zorv_resolver_query: unable to post query for a host name of %d bytes", static_cast<int>(name.size()));
        return ZORV_ERR_UNKNOWN;
    }
    registerThread();
    pj_str_t stackName = pj_str(name.data());
    // The token goes through untouched and comes back as the callback's first argument, which ties
    // an answer to its query. The resolver may answer from its cache inside this call, so the
    // callback can run before the function returns.
    pj_status_t status
        = pj_dns_resolver_start_query(s.resolver, &stackName, PJ_DNS_TYPE_A, 0, &onResolverAnswer, token, nullptr);
    if (status != PJ_SUCCESS) {
        zorvLog(1, "zorv_resolver_query: unable to post query, did you forget to set the name servers? (error_code=%d)",
            status);
        return ZORV_ERR_UNKNOWN;
    }
    zorvLog(4, "zorv_resolver_query: posting dns query for host %.*s", static_cast<int>(name.size()), name.c_str());
    return ZORV_SUCCESS;
}

int get_current_ip_addr(char16_t **out)
{
    if (!out)
        return ZORV_ERR_INVALID_PARAMS;
    ZorvState &s = state();
    std::lock_guard<std::recursive_mutex> lock(s.apiLock);
    if (!isReady())
        return ZORV_ERR_NOT_INITIALIZED;
    registerThread();
    pj_sockaddr address;
    if (pj_gethostip(pj_AF_INET(), &address) != PJ_SUCCESS)
        return ZORV_SUCCESS;
    char text[PJ_INET6_ADDRSTRLEN] = {};
    // The final 0 asks for the bare address, without a port.
    pj_sockaddr_print(&address, text, sizeof text, 0);
    zorvLog(2, "get_current_ip_addr: host ip address: %s", text);
    *out = duplicate(toUtf16(text, std::strlen(text)));
    return ZORV_SUCCESS;
}
