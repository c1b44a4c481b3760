// Codec sets as seen in the stack's offers, the voice-activity switch, the resolver on
// loopback name servers and the host address.

#include "PjprojectTsanSuppressions.h"
#include "ResolverFixture.h"
#include "ZorvRecorder.h"
#include "zorv_p.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <strings.h>

namespace {

// Takes ownership of a text returned by the zorv layer: it copies the text and releases the
// original with std::free, so the pointer must not be used afterwards. Null gives an empty string.
std::u16string take(char16_t *text)
{
    std::u16string copy = text ? text : u"";
    std::free(text);
    return copy;
}

class ZorvCodecsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before initialize(), so a log line or resolver answer from an earlier test
        // cannot satisfy a check in this one.
        ZorvRecorder::reset();
        zorv_softphone_callbacks callbacks = ZorvRecorder::callbacks();
        ASSERT_EQ(initialize(&callbacks), ZORV_SUCCESS);
        // Needs the running stack, as pjsua's own pool factory supplies the memory. The offers are
        // allocated here and stay valid until TearDown.
        m_pool = pjsua_pool_create("codecs_test", 4096, 4096);
    }
    void TearDown() override
    {
        // The pool goes back while the stack it came from is still up, so this must stay ahead of
        // disconnect().
        pj_pool_release(m_pool);
        disconnect();
    }

    // The audio offer the stack builds for a call from its codec priorities and defaults.
    pjmedia_sdp_session *offer()
    {
        // No socket is opened: the structure only supplies the addresses and ports that are
        // written into the SDP. Each call builds a new session, so a test can let applyFacCodecs
        // change one offer without touching the next.
        pjmedia_sock_info socket;
        pj_bzero(&socket, sizeof socket);
        pj_sockaddr_in_init(&socket.rtp_addr_name.ipv4, nullptr, 15350);
        pj_sockaddr_in_init(&socket.rtcp_addr_name.ipv4, nullptr, 15351);
        pjmedia_sdp_session *sdp = nullptr;
        EXPECT_EQ(pjmedia_endpt_create_sdp(pjsua_get_pjmedia_endpt(), m_pool, 1, &socket, &sdp), PJ_SUCCESS);
        return sdp;
    }

    static std::string text(const pjmedia_sdp_session *sdp)
    {
        char buffer[4096];
        int length = pjmedia_sdp_print(sdp, buffer, sizeof buffer);
        // The printer returns the length, or -1 when the buffer is too small; the latter becomes
        // an empty string.
        return length > 0 ? std::string(buffer, length) : std::string();
    }

    // Joins the payload types of the first media line in offer order, for example "8 0 120". The
    // pj strings carry a length and need not end in a null, hence the explicit slen.
    static std::string formats(const pjmedia_sdp_session *sdp)
    {
        std::string out;
        const pjmedia_sdp_media *media = sdp->media[0];
        for (unsigned i = 0; i < media->desc.fmt_count; ++i)
            out += (i ? " " : "") + std::string(media->desc.fmt[i].ptr, media->desc.fmt[i].slen);
        return out;
    }

    pj_pool_t *m_pool = nullptr;
};

TEST_F(ZorvCodecsTest, OffersTheListedCodecsInListOrderAndNothingElse)
{
    // Spaces and tabs both separate names, in runs and at the ends too, and case does not matter.
    // What get_codecs gives back is normalised: full ids joined by single tabs.
    ASSERT_EQ(set_codecs(u" PCMA\t  pcmu "), ZORV_SUCCESS);
    EXPECT_EQ(take([] {
        char16_t *out = nullptr;
        get_codecs(&out);
        return out;
    }()),
        u"PCMA/8000/1\tPCMU/8000/1");
    // On input the count is the room in the array; the call overwrites it with the number of
    // codecs.
    pjsua_codec_info codecs[64];
    unsigned count = 64;
    ASSERT_EQ(pjsua_enum_codecs(codecs, &count), PJ_SUCCESS);
    // Priorities fall by one per list position, from 254. Codecs outside the list get 0, which
    // keeps them out of the offer.
    EXPECT_EQ(codecs[0].priority, 254);
    EXPECT_EQ(codecs[1].priority, 253);
    EXPECT_EQ(codecs[2].priority, 0);
    EXPECT_EQ(formats(offer()), "8 0 120") << "PCMA, PCMU, telephone-event";

    // A new list replaces the old one: PCMA and PCMU are gone, and 18, the payload type of G729,
    // stands alone beside telephone-event.
    ASSERT_EQ(set_codecs(u"g729"), ZORV_SUCCESS);
    EXPECT_EQ(formats(offer()), "18 120");
}

TEST_F(ZorvCodecsTest, UnknownNamesAreSkippedAndOnlyAListOfNoneFails)
{
    ASSERT_EQ(set_codecs(u"PCMU NOSUCH PCMA"), ZORV_SUCCESS);
    EXPECT_TRUE(ZorvRecorder::logged(u"set_codecs: no codec named NOSUCH, skipped"));
    char16_t *out = nullptr;
    ASSERT_EQ(get_codecs(&out), ZORV_SUCCESS);
    EXPECT_EQ(take(out), u"PCMU/8000/1\tPCMA/8000/1");
    EXPECT_EQ(formats(offer()), "0 8 120");

    // G722 is not in this stack, but one known name is enough for the FAC list to be taken.
    ASSERT_EQ(set_fac_codecs(u"G722 PCMA"), ZORV_SUCCESS);
    pjmedia_sdp_session *facOffer = offer();
    zorv_internal::applyFacCodecs(facOffer);
    // The normal offer has 0 and 8, and the FAC set adds up to PCMA alone, so 0 is removed and 8
    // stays.
    EXPECT_EQ(formats(facOffer), "8 120");

    // With no usable name left the call fails as a whole, and the set from the first call is still
    // in force.
    EXPECT_EQ(set_codecs(u"NOSUCH G722"), ZORV_ERR_INVALID_PARAMS);
    EXPECT_TRUE(ZorvRecorder::logged(u"set_codecs: unable to set codec priority"));
    ASSERT_EQ(get_codecs(&out), ZORV_SUCCESS);
    EXPECT_EQ(take(out), u"PCMU/8000/1\tPCMA/8000/1") << "a list of unknown names leaves the set alone";
    EXPECT_EQ(get_codecs(nullptr), ZORV_ERR_INVALID_PARAMS);
}

// Every codec a shipped profile names is one the stack has, so a profile's own
// values serve when the remote settings cannot be used.
TEST_F(ZorvCodecsTest, EveryShippedProfileNamesOnlyCodecsOfTheStack)
{
    std::ifstream file(LUMADESK_OPERATORS_SOURCE);
    ASSERT_TRUE(file.is_open());
    std::string profiles((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    char16_t *out = nullptr;
    ASSERT_EQ(get_codec_list(&out), ZORV_SUCCESS);
    std::string list = zorv_internal::toUtf8(take(out).c_str());
    int named = 0;
    // Captures the name inside a codec element without the white space around it.
    std::regex codec("<codec>\\s*([^<\\s]+)\\s*</codec>");
    for (auto it = std::sregex_iterator(profiles.begin(), profiles.end(), codec); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1];
        SCOPED_TRACE(name);
        ++named;
        bool found = false;
        // Walks the tab-separated ids. Only as many characters as the name has are compared, so
        // PCMA matches PCMA/8000/1. After the last id find returns npos, which min turns into the
        // list's size, and the loop ends.
        for (size_t start = 0; start < list.size();) {
            size_t end = std::min(list.find('\t', start), list.size());
            found = found || strncasecmp(list.c_str() + start, name.c_str(), name.size()) == 0;
            start = end + 1;
        }
        EXPECT_TRUE(found) << list;
    }
    // Without this floor, a file in which the pattern matched nothing would pass with no codec
    // checked.
    EXPECT_GE(named, 4) << "every profile names its codecs";
}

TEST_F(ZorvCodecsTest, EmptyListsAreRefusedAndLeaveTheSetsAlone)
{
    ASSERT_EQ(set_codecs(u"PCMA"), ZORV_SUCCESS);
    ASSERT_EQ(set_fac_codecs(u"G729"), ZORV_SUCCESS);
    // The cast gives the null entry the same type as the literals, which the braced list needs to
    // deduce its element type.
    for (const char16_t *list : {static_cast<const char16_t *>(nullptr), u"", u" ", u" \t  \t"}) {
        SCOPED_TRACE(list ? std::string(list, list + std::char_traits<char16_t>::length(list)) : "null");
        EXPECT_EQ(set_codecs(list), ZORV_ERR_INVALID_PARAMS);
        EXPECT_EQ(set_fac_codecs(list), ZORV_ERR_INVALID_PARAMS);
        char16_t *out = nullptr;
        ASSERT_EQ(get_codecs(&out), ZORV_SUCCESS);
        EXPECT_EQ(take(out), u"PCMA/8000/1");
        pjmedia_sdp_session *facOffer = offer();
        zorv_internal::applyFacCodecs(facOffer);
        EXPECT_EQ(formats(facOffer), "120") << "G729 is not in the normal offer, PCMA is not in the FAC set";
    }
}

TEST_F(ZorvCodecsTest, ListsEveryCodecOfTheStack)
{
    char16_t *out = nullptr;
    ASSERT_EQ(get_codec_list(&out), ZORV_SUCCESS);
    std::u16string list = take(out);
    // Ids have the form name/clock rate/channels, so AMR-WB is looked for at 16000.
    for (const char16_t *id : {u"PCMU/8000/1", u"PCMA/8000/1", u"G729/8000/1", u"AMR/8000/1", u"AMR-WB/16000/1"}) {
        SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
        EXPECT_NE(list.find(id), std::u16string::npos);
    }
    // Bare names without a rate, so a match at any clock rate counts as a failure.
    for (const char16_t *id : {u"speex", u"GSM", u"G722", u"opus", u"iLBC"})
        EXPECT_EQ(list.find(id), std::u16string::npos) << "codecs the product does not use stay out";
}

// Annex B is the silence suppression of G.729. The switch shows in offers built after it, so a new
// offer is made for each check; with voice activity on, the attribute is simply absent.
TEST_F(ZorvCodecsTest, VoiceActivityOffSaysAnnexbNoForG729)
{
    ASSERT_EQ(set_codecs(u"G729"), ZORV_SUCCESS);
    set_vad(false);
    EXPECT_NE(text(offer()).find("a=fmtp:18 annexb=no"), std::string::npos) << text(offer());
    set_vad(true);
    EXPECT_EQ(text(offer()).find("annexb=no"), std::string::npos) << text(offer());
}

TEST_F(ZorvCodecsTest, FacSetChangesOnlyTheOfferOfFacCalls)
{
    ASSERT_EQ(set_codecs(u"PCMA PCMU G729"), ZORV_SUCCESS);
    // The FAC list also decides the order: the normal offer 8 0 18 120 becomes 18 0 120, with PCMA
    // removed and telephone-event kept at the end.
    ASSERT_EQ(set_fac_codecs(u"G729 PCMU"), ZORV_SUCCESS);
    EXPECT_EQ(formats(offer()), "8 0 18 120") << "normal calls keep the normal set";

    pjmedia_sdp_session *facOffer = offer();
    zorv_internal::applyFacCodecs(facOffer);
    EXPECT_EQ(formats(facOffer), "18 0 120");
    EXPECT_EQ(text(facOffer).find("PCMA"), std::string::npos) << "its rtpmap goes with it";
}

TEST_F(ZorvCodecsTest, ResolvesAddressesAndReportsMissingNames)
{
    LoopbackDnsServer server;
    server.addAnswer(LoopbackDnsServer::a("pbx.lumadesk.test", "10.1.2.3"));
    server.addAnswer(LoopbackDnsServer::a("pbx.lumadesk.test", "10.1.2.4"));
    server.addNoData("ipv6only.lumadesk.test", LoopbackDnsServer::TypeA);
    ASSERT_TRUE(server.start());

    // Only the addresses of these elements matter, as tokens that tie an answer to its query;
    // their values are not used.
    int tokens[3] = {};
    EXPECT_EQ(zorv_resolver_query(u"pbx.lumadesk.test", &tokens[0]), ZORV_ERR_UNKNOWN) << "no name servers yet";

    const char16_t *servers[] = {u"127.0.0.1"};
    const unsigned short ports[] = {portOf(server)};
    // Servers and ports are parallel arrays, and the count of 1 applies to both.
    ASSERT_EQ(zorv_resolver_set_ns(servers, ports, 1, 0), ZORV_SUCCESS);
    ASSERT_EQ(zorv_resolver_query(u"pbx.lumadesk.test", &tokens[0]), ZORV_SUCCESS);
    // Waiting for one answer before sending the next query fixes the order of the answers, which
    // the index comparison below relies on.
    ASSERT_TRUE(ZorvRecorder::waitForResolverAnswers(1, 5000));
    ASSERT_EQ(zorv_resolver_query(u"missing.lumadesk.test", &tokens[1]), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForResolverAnswers(2, 5000));
    ASSERT_EQ(zorv_resolver_query(u"ipv6only.lumadesk.test", &tokens[2]), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForResolverAnswers(3, 5000));

    std::vector<ResolverAnswer> answers = ZorvRecorder::resolverAnswers();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(answers[i].token, &tokens[i]) << "each answer carries its query's token";
    EXPECT_EQ(answers[0].answered, 1);
    EXPECT_EQ(answers[0].addresses, (std::vector<std::u16string> {u"10.1.2.3", u"10.1.2.4"}));
    // answered tells whether a server replied, not whether an address was found. The missing name
    // and the name without an address both give 1 and differ only in the null list.
    EXPECT_EQ(answers[1].answered, 1) << "the server said the name does not exist";
    EXPECT_TRUE(answers[1].nullAddresses);
    EXPECT_TRUE(answers[1].addresses.empty());
    EXPECT_EQ(answers[2].answered, 1) << "the name exists without an address";
    EXPECT_FALSE(answers[2].nullAddresses) << "a list of count 0, not a missing name";
    EXPECT_TRUE(answers[2].addresses.empty());
}

// A valid DNS name of `length` bytes (labels of up to 63 under "lumadesk.test").
std::u16string hostName(size_t length)
{
    std::u16string name = u"lumadesk.test";
    // Labels are put in front until the length is reached. For 127: 13 characters, plus a label of
    // 63 and its dot is 77, plus one of 49 and its dot is 127. When only one character is missing,
    // no label and dot fit, and the name stays one short, as it would for 78.
    while (name.size() + 1 < length) {
        size_t label = std::min<size_t>(length - name.size() - 1, 63);
        name = std::u16string(label, u'a') + u"." + name;
    }
    return name;
}

TEST_F(ZorvCodecsTest, ResolverRefusesNamesAndServerListsItCannotTakeWithoutAborting)
{
    LoopbackDnsServer server;
    ASSERT_TRUE(server.start());
    std::u16string loopback = u"127.0.0.1";
    std::u16string longServer(128, u'1');

    struct ServerCase
    {
        const char *name;
        unsigned count;
        const char16_t *entry;
        int result;
    };
    // Empty input is refused as ZORV_ERR_INVALID_PARAMS, while a name or count the stack will not
    // take gives ZORV_ERR_UNKNOWN. Fifteen servers is the most accepted, and that case stands last
    // so that a working server list is in place for the queries below.
    const ServerCase serverCases[] = {
        {"no servers", 0, loopback.c_str(), ZORV_ERR_INVALID_PARAMS},
        {"an empty name", 1, u"", ZORV_ERR_INVALID_PARAMS},
        {"a null name", 1, nullptr, ZORV_ERR_INVALID_PARAMS},
        {"a name the stack cannot parse", 1, longServer.c_str(), ZORV_ERR_UNKNOWN},
        {"sixteen servers", 16, loopback.c_str(), ZORV_ERR_UNKNOWN},
        {"forty servers", 40, loopback.c_str(), ZORV_ERR_UNKNOWN},
        {"fifteen servers", 15, loopback.c_str(), ZORV_SUCCESS},
    };
    for (const ServerCase &c : serverCases) {
        SCOPED_TRACE(c.name);
        std::vector<const char16_t *> servers(c.count, loopback.c_str());
        std::vector<unsigned short> ports(c.count, portOf(server));
        // Only the first entry is swapped for the case's own. With a count of 0 the vector is
        // empty and has no first element to write.
        if (c.count)
            servers[0] = c.entry;
        EXPECT_EQ(zorv_resolver_set_ns(servers.data(), ports.data(), c.count, 0), c.result);
    }
    EXPECT_EQ(zorv_resolver_set_ns(nullptr, nullptr, 1, 0), ZORV_ERR_INVALID_PARAMS);

    struct QueryCase
    {
        const char *name;
        std::u16string host;
        int result;
    };
    // Three ranges: up to 127 characters is posted, 128 to 253 gives ZORV_ERR_UNKNOWN, and 256 is
    // refused as a bad parameter. Only the 127 case reaches the server, so a single answer is
    // awaited afterwards.
    const QueryCase queryCases[] = {
        {"empty", u"", ZORV_ERR_INVALID_PARAMS},
        {"longest the stack takes", hostName(127), ZORV_SUCCESS},
        {"one byte more", hostName(128), ZORV_ERR_UNKNOWN},
        {"valid name of 133 characters", hostName(133), ZORV_ERR_UNKNOWN},
        {"longest DNS name", hostName(253), ZORV_ERR_UNKNOWN},
        {"past 255 characters", std::u16string(256, u'a'), ZORV_ERR_INVALID_PARAMS},
    };
    // Guards the helper: the case's label promises 133 characters, and hostName can come out one
    // short for some lengths.
    ASSERT_EQ(hostName(133).size(), 133u);
    for (const QueryCase &c : queryCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zorv_resolver_query(c.host.c_str(), nullptr), c.result);
    }
    ASSERT_TRUE(ZorvRecorder::waitForResolverAnswers(1, 5000)) << "the one query posted is answered";
    EXPECT_TRUE(ZorvRecorder::resolverAnswers()[0].nullAddresses) << "the server does not know it";
}

TEST_F(ZorvCodecsTest, SilentServerGivesAnUnansweredResult)
{
    // Must come before the query, so that the retries run out within the 5 seconds waited below.
    shortenResolverRetries();
    SilentNameServer silent;
    const char16_t *servers[] = {u"127.0.0.1"};
    const unsigned short ports[] = {silent.port()};
    ASSERT_EQ(zorv_resolver_set_ns(servers, ports, 1, 0), ZORV_SUCCESS);
    ASSERT_EQ(zorv_resolver_query(u"pbx.lumadesk.test", nullptr), ZORV_SUCCESS);
    ASSERT_TRUE(ZorvRecorder::waitForResolverAnswers(1, 5000));
    // The query itself was accepted; the missing reply shows only here, as answered 0, where a
    // reply that the name does not exist gives 1.
    EXPECT_EQ(ZorvRecorder::resolverAnswers()[0].answered, 0);
}

TEST_F(ZorvCodecsTest, GivesTheHostAddressAsDottedText)
{
    char16_t *out = nullptr;
    ASSERT_EQ(get_current_ip_addr(&out), ZORV_SUCCESS);
    ASSERT_NE(out, nullptr);
    std::u16string address = take(out);
    // Three dots mark the dotted IPv4 form; the address itself depends on the host and is only
    // shown on failure.
    EXPECT_EQ(std::count(address.begin(), address.end(), u'.'), 3) << std::string(address.begin(), address.end());
    EXPECT_EQ(get_current_ip_addr(nullptr), ZORV_ERR_INVALID_PARAMS);
}

} // namespace
