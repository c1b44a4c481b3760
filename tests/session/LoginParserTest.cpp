/*
 * Feeds hand-written XML answers to the login parsing functions and checks the account, the status
 * and the log lines that come back. Small builders wrap a fragment in the service's envelope, so a
 * test spells out just the elements it is about. The parse helpers then take ownership of the raw
 * pointer the parser returns. A refused answer shows as a null account plus a status built with
 * MakeZbrpStatus: code 1 for answers that cannot be used, or the service's own number when it sent
 * one. The form-login tests pass their profile bare, since it has no envelope.
 */
#include "LoginParser.h"
#include "AccountInfoImpl.h"
#include "CLBuffer.h"
#include "LogCapture.h"
#include "ZbrpCLStatusCategory.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>

using namespace Orbiline;

namespace {

// Passes the length explicitly, so an empty array becomes a zero-length buffer and nothing depends
// on a terminating null.
CLBuffer bufferOf(const QByteArray &bytes)
{
    return CLBuffer(bytes.constData(), bytes.size());
}

// A "LoginPCClient" answer as the platform writes it, with the given content of "Root".
QByteArray soapAnswer(const QByteArray &root)
{
    // This declaration is 38 characters long, and SurvivesHostileAnswers cuts it off with mid(38),
    // so a change here must change that number too. The Header in front of Body makes the parser
    // step over an unrelated element in each of these answers.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap:Header><Trace>x</Trace></soap:Header>"
           "<soap:Body><LoginPCClientResponse xmlns=\"http://ws.example/webservices\"><LoginPCClientResult>"
           "<Root>"
        + root + "</Root></LoginPCClientResult></LoginPCClientResponse></soap:Body></soap:Envelope>";
}

// StatusCode stands before Results because the parser refuses the other order, as the row
// "StatusCode after Results" shows.
QByteArray accountAnswer(const QByteArray &account)
{
    return soapAnswer("<StatusCode>0</StatusCode><StatusMessage>OK</StatusMessage><Results><LoginPCClientTO>" + account
        + "</LoginPCClientTO></Results>");
}

// The downcast is unchecked, so it is valid only while the parser really creates an
// AccountInfoImpl. A null result stays null through the cast, which lets tests check a refusal by
// testing the pointer.
std::unique_ptr<AccountInfoImpl> parseAccount(const QByteArray &answer, CLStatusCode &status)
{
    return std::unique_ptr<AccountInfoImpl>(static_cast<AccountInfoImpl *>(parseAccountInfo(bufferOf(answer), status)));
}

// Takes ownership the same way as parseAccount, with the same unchecked downcast, but for the
// form-login profile.
std::unique_ptr<AccountInfoImpl> parseKSES(const QByteArray &answer, CLStatusCode &status)
{
    return std::unique_ptr<AccountInfoImpl>(
        static_cast<AccountInfoImpl *>(parseKSESAccountInfo(bufferOf(answer), status)));
}

QString text(const CLString &value)
{
    return value.toQString();
}

// Flattens each entry to "id|number|type|dialTemplate" in list order, so one comparison checks
// both content and order. The two-argument arg() fills %1 and %2 in one pass, and each later call
// fills the lowest marker left. The "%s" inside a dial template is no such marker and comes
// through unchanged.
QStringList clipRows(const AccountInfo &account)
{
    QStringList rows;
    for (int i = 0; i < account.clips.count(); ++i) {
        const ClipInfo *clip = account.clips.get(i);
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(text(clip->id), text(clip->number))
                    .arg(clip->type)
                    .arg(text(clip->dialTemplate));
    }
    return rows;
}

} // namespace

TEST(ZbrpStatusCategory, NamesTheWebServiceCodesAndOnlyZeroSucceeds)
{
    EXPECT_TRUE(MakeZbrpStatus(0).isSuccess());
    // Zero must equal a default-constructed status, because callers compare and test statuses
    // without knowing which category made them.
    EXPECT_EQ(MakeZbrpStatus(0), CLStatusCode());
    // The numbers 7 and -3 have no name of their own, so their message falls back to the category
    // prefix and the number, sign included.
    const struct
    {
        int code;
        const char *message;
    } cases[] = {
        {1, "Bad XML (ZBRP_SC_BAD_XML)"},
        {101, "Bad user or password (ZBRP_SC_BAD_USER_OR_PASS)"},
        {118, "Account Locked (ZBRP_SC_ACCOUNT_LOCKED)"},
        {7, "Unknown error (zbrp:7)"},
        {-3, "Unknown error (zbrp:-3)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const CLStatusCode status = MakeZbrpStatus(c.code);
        EXPECT_FALSE(status.isSuccess());
        EXPECT_EQ(status.message(), QString::fromLatin1(c.message));
    }
}

TEST(LoginParser, ReadsAFullAccountAnswer)
{
    LogCapture log;
    CLStatusCode status;
    // The input mixes plain values with odd ones: blanks around the identity, a queue number
    // without a plus, a threshold that is no number, a queue with a blank number, a port with a
    // stray letter and a capitalised True. The checks below show what each of them turns into.
    auto account = parseAccount(
        accountAnswer("<SIPIdentity> alice@example.net </SIPIdentity>"
                      "<SIPPassword>s3cret</SIPPassword>"
                      "<UserInfo><Name>Alice Doe</Name><Other>x</Other></UserInfo>"
                      "<MonitoredQueues>"
                      "<PhoneNumber name=\"Sales\" threshold_1=\"4\" mandatory=\"true\">+3511</PhoneNumber>"
                      "<PhoneNumber group=\"Support\" threshold_1=\"many\">3512</PhoneNumber>"
                      "<PhoneNumber name=\"Empty\"> </PhoneNumber>"
                      "</MonitoredQueues>"
                      "<CorporateDirectory><Hostname>ldaps://dir.example.net</Hostname>"
                      "<Port>6x</Port><IsSecure>True</IsSecure><baseDn>o=ex</baseDn>"
                      "<Username>reader</Username><Password>pw</Password></CorporateDirectory>"),
        status);
    ASSERT_TRUE(account);
    EXPECT_TRUE(status.isSuccess());
    EXPECT_EQ(text(account->sipIdentity), "alice@example.net");
    EXPECT_EQ(text(account->sipPassword), "s3cret");
    EXPECT_EQ(text(account->displayName), "Alice Doe");

    // Three PhoneNumber elements give two queues: the one with a blank number is dropped, and the
    // single warning checked below belongs to it.
    ASSERT_EQ(account->monitoredQueues.count(), 2);
    const MonitoredQueueInfo *sales = account->monitoredQueues.get(0);
    EXPECT_EQ(text(sales->name), "Sales");
    EXPECT_EQ(text(sales->number), "+3511");
    EXPECT_EQ(sales->threshold, 4);
    EXPECT_EQ(sales->flags, MonitoredQueueInfo::FlagMandatory);
    // Without a name attribute the group names the queue. The number 3512 gains its plus, the
    // threshold "many" reads as 0, and a missing mandatory attribute leaves the flags at 0.
    const MonitoredQueueInfo *support = account->monitoredQueues.get(1);
    EXPECT_EQ(text(support->name), "Support");
    EXPECT_EQ(text(support->number), "+3512");
    EXPECT_EQ(support->threshold, 0);
    EXPECT_EQ(support->flags, 0);
    EXPECT_EQ(support->queueId, -1);
    EXPECT_EQ(log.count("WARNING", "Invalid Queue info found"), 1);

    // The ldaps scheme is cut from the host and does not turn directorySecure on. The port "6x"
    // becomes 0, not 6, so a partly numeric text is rejected as a whole.
    EXPECT_EQ(text(account->directoryHost), "dir.example.net");
    EXPECT_EQ(account->directoryPort, 0);
    EXPECT_FALSE(account->directorySecure);
    EXPECT_EQ(text(account->directoryBaseDn), "o=ex");
    EXPECT_EQ(text(account->directoryUser), "reader");
    EXPECT_EQ(text(account->directoryPassword), "pw");
}

TEST(LoginParser, KeepsCallerIdentitiesInTypeOrderNewestFirst)
{
    LogCapture log;
    CLStatusCode status;
    // The input lists the hunt group and the company before the terminals, the reverse of the
    // expected order, so a list that merely kept document order would fail. Three terminals must
    // not appear at all: the MB one without a FAC, the lower-case "pc" and the FX one with an
    // empty number.
    auto account
        = parseAccount(accountAnswer("<MyMUHuntGroup><MUHuntGroup><PhoneNumber>400</PhoneNumber><FAC>*44</FAC>"
                                     "<MUHuntGroupName>Desk</MUHuntGroupName></MUHuntGroup></MyMUHuntGroup>"
                                     "<Company><MainNumber>300</MainNumber><FAC>*33</FAC><Name>Ex</Name></Company>"
                                     "<UserTerminals>"
                                     "<Terminal type=\"MB\" FAC=\"*22\">200</Terminal>"
                                     "<Terminal type=\"PC\" FAC=\"*01\">100</Terminal>"
                                     "<Terminal type=\"FX\" FAC=\"*11\">110</Terminal>"
                                     "<Terminal type=\"PC\" FAC=\"*02\">101</Terminal>"
                                     "<Terminal type=\"PC\">102</Terminal>"
                                     "<Terminal type=\"MB\">203</Terminal>"
                                     "<Terminal type=\"pc\" FAC=\"*9\">9</Terminal>"
                                     "<Terminal type=\"FX\" FAC=\"*12\"></Terminal>"
                                     "</UserTerminals>"),
            status);
    ASSERT_TRUE(account);
    // Rows sort by type from 0 to 4, and within one type the later entry goes to the front: PC
    // numbers 100, 101, 102 come out as 102, 101, 100. A FAC becomes a template by turning its
    // star into a hash and closing with a star, so "*02" gives "#02%s*". A PC terminal without a
    // FAC takes the id "PC" and the bare template "%s".
    EXPECT_EQ(clipRows(*account),
        QStringList({"PC|102|0|%s", "*02|101|0|#02%s*", "*01|100|0|#01%s*", "*11|110|1|#11%s*", "*22|200|2|#22%s*",
            "*33|300|3|#33%s*", "*44|400|4|#44%s*"}));
    // The hunt group serves twice: as a caller identity with the number 400 as written, and as a
    // monitored queue, where the number gets a plus.
    ASSERT_EQ(account->monitoredQueues.count(), 1);
    EXPECT_EQ(text(account->monitoredQueues.get(0)->name), "Desk");
    EXPECT_EQ(text(account->monitoredQueues.get(0)->number), "+400");
    EXPECT_EQ(account->monitoredQueues.get(0)->flags, 3);
    // Each of the three dropped terminals accounts for one warning, and the counts are exact, so a
    // second warning for the same entry would fail here.
    EXPECT_EQ(log.count("WARNING", "Unknown FAC attribute value"), 1);
    EXPECT_EQ(log.count("WARNING", "Found unknown terminal type"), 1);
    EXPECT_EQ(log.count("WARNING", "Invalid CLIP info found"), 1);
}

TEST(LoginParser, AddClipRefusesIncompleteEntries)
{
    AccountInfoImpl account;
    // Id, number and template must all be filled, except that an anonymous entry may lack its
    // number. The rows share one account, so whatever is accepted adds up for the check after the
    // loop.
    const struct
    {
        const char *name;
        ClipInfo clip;
        bool added;
    } cases[] = {
        {"no id", {CLString(), CLString(u"1"), ClipInfo::TypeFixed, CLString(u"%s")}, false},
        {"no template", {CLString(u"*1"), CLString(u"1"), ClipInfo::TypeFixed, CLString()}, false},
        {"no number", {CLString(u"*1"), CLString(), ClipInfo::TypeFixed, CLString(u"%s")}, false},
        {"anonymous", {CLString(u"anonymous"), CLString(), ClipInfo::TypeAnonymous, CLString(u"*31%s")}, true},
        {"complete", {CLString(u"*1"), CLString(u"1"), ClipInfo::TypeFixed, CLString(u"%s")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(account.AddClip(c.clip), c.added);
    }
    // Refused entries leave no trace. The anonymous entry was added first but comes last, because
    // its type 5 sorts after type 1.
    EXPECT_EQ(clipRows(account), QStringList({"*1|1|1|%s", "anonymous||5|*31%s"}));
}

TEST(LoginParser, RefusesUnusableAccountAnswers)
{
    // A numeric error from the service, such as 101, reaches the caller unchanged, while broken
    // XML or a missing element gives 1. "E1" is no number and "00" is not the plain text "0", so
    // both end as 1 while the log keeps the original text. The cut at 300 bytes falls inside the
    // closing StatusMessage tag, so a StatusCode of 0 read earlier must not make the answer
    // succeed.
    const struct
    {
        const char *name;
        QByteArray body;
        int code;
        // Null means that no particular line is checked for this row.
        const char *logged; // an error line the reader must write
    } cases[] = {
        {"empty body", "", 1, nullptr},
        {"not xml", "Service Unavailable", 1, nullptr},
        {"wrong root", "<html><body>login</body></html>", 1, "Expected 'Envelope' element, found 'html'"},
        {"no Root", "<Envelope><Body><x/></Body></Envelope>", 1, "'Root' element not found"},
        {"bad password", soapAnswer("<StatusCode>101</StatusCode><StatusMessage>Wrong</StatusMessage>"), 101,
            "WS returned error (101 - Wrong)"},
        {"locked", soapAnswer("<StatusCode>118</StatusCode><Results/>"), 118, "WS returned error (118 - )"},
        {"code not a number", soapAnswer("<StatusCode>E1</StatusCode><Results/>"), 1, "WS returned error (E1 - )"},
        {"code reads as zero", soapAnswer("<StatusCode>00</StatusCode><Results/>"), 1, "WS returned error (00 - )"},
        {"no StatusCode", soapAnswer("<Results><LoginPCClientTO/></Results>"), 1, "WS returned error (1 - )"},
        {"StatusCode after Results", soapAnswer("<Results/><StatusCode>0</StatusCode>"), 1, nullptr},
        {"no Results", soapAnswer("<StatusCode>0</StatusCode>"), 1, "'Results' element not found"},
        {"no account", soapAnswer("<StatusCode>0</StatusCode><Results><Other/></Results>"), 1,
            "'LoginPCClientTO' not found"},
        {"cut off", accountAnswer("<SIPIdentity>a</SIPIdentity>").left(300), 1, nullptr},
        {"element in a text", accountAnswer("<SIPIdentity>a<b/></SIPIdentity>"), 1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Starts out as success, so the expected failure has to be written by the parser itself.
        CLStatusCode status;
        EXPECT_FALSE(parseAccount(c.body, status));
        EXPECT_EQ(status, MakeZbrpStatus(c.code));
        if (c.logged) {
            // Prints all captured lines on failure, since a bare count would not show which text
            // was logged instead.
            EXPECT_EQ(log.count("ERROR", c.logged), 1) << log.lines().join('\n').toStdString();
        }
    }
}

TEST(LoginParser, FindsRootAtAnyDepthAndSkipsUnknownElements)
{
    // The Header holds a decoy Body with an empty Root. Searching there would find no StatusCode
    // and refuse the answer. The prefix "e" also differs from the usual one, so elements must be
    // matched without regard to it.
    QByteArray deep = "<e:Envelope xmlns:e=\"urn:e\"><e:Header><Body><Root/></Body></e:Header><e:Body>";
    for (int i = 0; i < 5000; ++i)
        deep += "<w>";
    // The 5 inside Unknown must be skipped along with its parent, or the answer would count as a
    // service error.
    deep += "<Root><Unknown><StatusCode>5</StatusCode></Unknown><StatusCode>0</StatusCode><Results>"
            "<Response>ignored</Response><LoginPCClientTO><SIPIdentity>deep</SIPIdentity></LoginPCClientTO></Results>"
            "</Root>";
    // Closes the same 5000 levels, because an answer that is not well-formed is refused.
    for (int i = 0; i < 5000; ++i)
        deep += "</w>";
    deep += "</e:Body></e:Envelope>";
    CLStatusCode status;
    auto account = parseAccount(deep, status);
    ASSERT_TRUE(account);
    EXPECT_EQ(text(account->sipIdentity), "deep");
}

TEST(LoginParser, SurvivesHostileAnswers)
{
    // Nesting far beyond any answer inside an account element, a huge text,
    // thousands of caller identities and an entity expansion bomb.
    QByteArray nested;
    // These tags are never closed, so the answer is malformed as well as deep, and the parser has
    // to get to an orderly refusal without exhausting the stack.
    for (int i = 0; i < 100000; ++i)
        nested += "<n>";
    QByteArray terminals = "<UserTerminals>";
    // Each id is different, so it is the limit that stops the list at kMaxClips and not the
    // dropping of duplicates.
    for (int i = 0; i < AccountInfo::kMaxClips + 50; ++i)
        terminals += "<Terminal type=\"MB\" FAC=\"*" + QByteArray::number(i) + "\">1</Terminal>";
    terminals += "</UserTerminals>";
    // Each entity from b to f repeats the one before it 16 times, so a single reference to f
    // stands for 16 to the fifth, or 1,048,576, copies of a.
    const QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>";

    LogCapture log;
    CLStatusCode status;
    EXPECT_FALSE(parseAccount(accountAnswer("<UserInfo>" + nested), status));
    EXPECT_EQ(status, MakeZbrpStatus(1));

    // Resets the status, so a failure left by the previous parse cannot pass for a result of the
    // next one.
    status = CLStatusCode();
    // 8 << 20 is 8,388,608 characters, which must arrive in full: a long plain text is accepted,
    // unlike the entity expansion below.
    auto huge = parseAccount(accountAnswer("<SIPIdentity>" + QByteArray(8 << 20, 'x') + "</SIPIdentity>"), status);
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->sipIdentity.length(), 8 << 20);

    status = CLStatusCode();
    auto many = parseAccount(accountAnswer(terminals), status);
    ASSERT_TRUE(many);
    EXPECT_EQ(many->clips.count(), AccountInfo::kMaxClips);

    status = CLStatusCode();
    // The mid(38) drops the declaration that soapAnswer writes, because the bomb brings its own. A
    // second one in the middle would make the XML malformed, and the test would pass without the
    // entities ever being expanded.
    EXPECT_FALSE(parseAccount(bomb
            + soapAnswer("<StatusCode>0</StatusCode><Results><LoginPCClientTO>"
                         "<SIPIdentity>&f;</SIPIdentity></LoginPCClientTO></Results>")
                  .mid(38),
        status));
    EXPECT_EQ(status, MakeZbrpStatus(1));
}

TEST(LoginParser, ReadsTheDigestResponse)
{
    // A failure returns an empty string together with the status, so the text of a Response is not
    // handed out when the service reports 106 or when a closing tag is missing. Blanks around a
    // good value are trimmed.
    const struct
    {
        const char *name;
        QByteArray body;
        const char *response;
        int code;
    } cases[] = {
        {"answer", soapAnswer("<StatusCode>0</StatusCode><Results><Other/><Response> 0123abcd </Response></Results>"),
            "0123abcd", 0},
        {"no Response", soapAnswer("<StatusCode>0</StatusCode><Results><Other/></Results>"), "", 1},
        {"service error", soapAnswer("<StatusCode>106</StatusCode><Results><Response>x</Response></Results>"), "", 106},
        {"malformed", soapAnswer("<StatusCode>0</StatusCode><Results><Response>x</Results>"), "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CLStatusCode status;
        EXPECT_EQ(parseDigestPasswordResponse(bufferOf(c.body), status), QString::fromLatin1(c.response));
        EXPECT_EQ(status, MakeZbrpStatus(c.code));
    }
}

TEST(LoginParser, ReadsAFormLoginProfileInAnyLetterCase)
{
    CLStatusCode status;
    // Element names appear in mixed case on purpose, even between SBG1 and sbg1. The media part
    // also holds a Codec outside Voice and another element inside it, neither of which may be
    // picked up.
    auto account
        = parseKSES("<?xml version=\"1.0\"?><kcomprofileRESPONSE><Version>3</Version>"
                    "<CONNECTION><useragent><IMPUVALUE>sip:+34911@ims.example</IMPUVALUE>"
                    "<impiValue>SIP:34911@ims.example</impiValue></useragent>"
                    "<Sip><sbg1>sbg1.example:5061:x</sbg1><SBG2>sbg2.example</SBG2><SBG1>first.example:5060</SBG1>"
                    "</Sip></CONNECTION>"
                    "<media><VOICE><codec>PCMA</codec><Other>x</Other><Codec> G722 </Codec></VOICE>"
                    "<Codec>outside</Codec></media></kcomprofileRESPONSE>",
            status);
    ASSERT_TRUE(account);
    EXPECT_TRUE(status.isSuccess());
    // The lower-case "sip:" is removed from the public identity, while the private identity keeps
    // its "SIP:" as sent.
    EXPECT_EQ(text(account->sipIdentity), "+34911@ims.example");
    EXPECT_EQ(text(account->privateIdentity), "SIP:34911@ims.example");
    // Three route elements give two routes. first.example comes first although it is written after
    // SBG2, and sbg1.example does not appear.
    ASSERT_EQ(account->routes.count(), 2);
    EXPECT_EQ(text(account->routes.get(0)->host), "first.example");
    EXPECT_EQ(text(account->routes.get(0)->port), "5060");
    EXPECT_EQ(text(account->routes.get(1)->host), "sbg2.example");
    // A route without a port keeps an empty one, and no default is filled in here.
    EXPECT_TRUE(account->routes.get(1)->port.isEmpty());
    ASSERT_EQ(account->codecs.count(), 2);
    EXPECT_EQ(text(*account->codecs.get(0)), "PCMA");
    EXPECT_EQ(text(*account->codecs.get(1)), "G722");
}

TEST(LoginParser, RefusesUnusableFormLoginAnswers)
{
    // No code column is needed, as each row expects 1. In the last row a codec has already been
    // read when the input ends, and the partly filled account must still not be returned.
    const struct
    {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"empty", ""},
        {"other root", "<Envelope/>"},
        {"malformed", "<KComProfileResponse><Connection><UserAgent></Connection></KComProfileResponse>"},
        {"cut off", "<KComProfileResponse><Media><Voice><Codec>PCMA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CLStatusCode status;
        EXPECT_FALSE(parseKSES(c.body, status));
        EXPECT_EQ(status, MakeZbrpStatus(1));
    }
}
