/*
 * Runs CLLdapSessionOpenLdap against servers on the loopback: slapd processes loaded with a small
 * directory, listeners that never answer, and a closed port where connecting fails. The session
 * tests bind or search and compare the returned CLStatusCode, whose category separates the
 * session's own refusals from results in the LDAP category. Search results pass through
 * RecordingHandler, whose call log shows the order of the callbacks and, when empty, that nothing
 * was delivered. The two directory fixtures keep their servers in static members for the whole
 * suite, so a test that pauses one has to resume it before it ends.
 */
#include "CLLdapSessionOpenLdap.h"
#include "CLLdapQuery.h"
#include "CLLdapResultHandler.h"
#include "HangWatch.h"
#include "LdapCLStatusCategory.h"
#include "SilentTcpListener.h"
#include "SlapdServer.h"
#include "TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <ldap.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The call log and the failure messages use std::string. toStdString encodes as UTF-8, so the
// accented DN keeps all its characters in both.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Writes every handler call as one line and collects the values per entry,
// decoded from UTF-8. stopAtStart / stopAtEnd answer false at that entry (1 = first).
class RecordingHandler : public CLLdapResultHandler
{
public:
    // The category name is logged beside the number because a code alone is ambiguous: a complete
    // search ends in "completed 0 default", one cut by the size limit in "completed 4 ldap".
    void onSearchCompleted(const CLStatusCode &status) override
    {
        calls.push_back("completed " + std::to_string(status.code()) + " " + utf8(status.category()->name()));
    }
    // The count goes up before the comparison, so the first entry is number 1 and a stop value of
    // 0 never matches. The start is logged even when the answer is false, which lets the tests see
    // exactly where the search stopped.
    bool onEntryStart(const QString &dn) override
    {
        ++entries;
        currentDn = dn;
        calls.push_back("start " + utf8(dn));
        return entries != stopAtStart;
    }
    // The callback carries no DN, so the value is filed under the one remembered from
    // onEntryStart. LDAP attribute names ignore case; lowering them here lets a test look up
    // "telephonenumber" however the server spells it. Repeated values are appended in the order
    // they arrive.
    void onAttributeValue(const QString &attribute, const QByteArray &value) override
    {
        calls.push_back("value " + utf8(attribute));
        values[currentDn][attribute.toLower()].append(QString::fromUtf8(value));
    }
    // Compares the count made in onEntryStart, so the answer concerns the entry that was started
    // last.
    bool onEntryEnd(const QString &dn) override
    {
        calls.push_back("end " + utf8(dn));
        return entries != stopAtEnd;
    }

    // Both stop positions count entries from 1; 0 lets the search run to its end.
    int stopAtStart = 0;
    int stopAtEnd = 0;
    int entries = 0;
    QString currentDn;
    std::vector<std::string> calls;
    // Keyed by DN, then by lower-case attribute name. Reading with [] creates a missing key, so
    // tests check size() or count() where absence matters.
    std::map<QString, std::map<QString, QStringList>> values;
};

// The accented letters are written as UTF-16 escapes, so they do not depend on how the compiler
// reads the source. They have to equal the decoded DN of the entry in kDirectory unit for unit,
// because the DN is used as a map key.
const QString kJoseDn = QString::fromUtf16(u"cn=Jos\u00e9 \u00c1lvarez,ou=people,dc=example,dc=com");
const QString kAliceDn = QStringLiteral("uid=alice,ou=people,dc=example,dc=com");
const QString kBobDn = QStringLiteral("uid=bob,ou=people,dc=example,dc=com");
const QString kPeople = QStringLiteral("ou=people,dc=example,dc=com");

// LDIF text: a blank line separates entries, and the parent unit comes before its children. Tests
// count on this content: four persons below ou=people, five entries with the unit itself, and two
// values each for José's cn and mail. Another person would change the expected counts of the
// scope, size limit and stalled server tests.
const QByteArray kDirectory = R"(dn: ou=people,dc=example,dc=com
objectClass: organizationalUnit
ou: people

dn: cn=José Álvarez,ou=people,dc=example,dc=com
objectClass: inetOrgPerson
cn: José Álvarez
cn: Pepe
sn: Álvarez
uid: jose
mail: jose@example.com
mail: j.alvarez@example.com
telephoneNumber: +34 600 000 001
userPassword: joseSecret

dn: uid=alice,ou=people,dc=example,dc=com
objectClass: inetOrgPerson
cn: Alice Smith
sn: Smith
uid: alice
mail: alice@example.com
userPassword: aliceSecret

dn: uid=bob,ou=people,dc=example,dc=com
objectClass: inetOrgPerson
cn: Bob Jones
sn: Jones
uid: bob

dn: uid=carol,ou=people,dc=example,dc=com
objectClass: inetOrgPerson
cn: Carol White
sn: White
uid: carol
)";

// A status is identified by its category together with its number, so the same number from LDAP
// and from the default category has to compare unequal.
TEST(LdapCLStatusCategoryTest, NonZeroCodesReadAsLdapErrorWithTheNumber)
{
    const CLStatusCode invalidCredentials = makeLdapStatusCode(LDAP_INVALID_CREDENTIALS);
    EXPECT_EQ(invalidCredentials.category()->name(), QLatin1String("ldap"));
    EXPECT_EQ(invalidCredentials.message(), QStringLiteral("LDAP error (49)"));
    EXPECT_FALSE(invalidCredentials.isSuccess());
    EXPECT_EQ(makeLdapStatusCode(LDAP_SERVER_DOWN).message(), QStringLiteral("LDAP error (-1)"));
    // The default category's SC_PENDING (1) counts as success; LDAP's 1 does not.
    EXPECT_FALSE(makeLdapStatusCode(1).isSuccess());
    // Same number, different category: without this distinction a server's result could pass for
    // the session's own refusal of an argument.
    EXPECT_NE(makeLdapStatusCode(SC_INVALID_ARGUMENT), CLStatusCode(SC_INVALID_ARGUMENT));
    // Zero is the exception: an LDAP success equals the default success. Callers can therefore
    // compare with CLStatusCode(), and the bind table can run LDAP_SUCCESS through
    // makeLdapStatusCode like its other codes.
    EXPECT_EQ(makeLdapStatusCode(0), CLStatusCode());
}

TEST(CLLdapSessionTest, MakeUrlChoosesTheSchemeAndLeavesOutPortZero)
{
    struct Case
    {
        const char *name;
        QUrl url;
        const char *expected;
    } cases[] = {
        {"plain with port", CLLdapSession::makeUrl(QStringLiteral("dir.example.com"), 389, false),
            "ldap://dir.example.com:389"},
        {"secure without port", CLLdapSession::makeUrl(QStringLiteral("dir.example.com"), 0, true),
            "ldaps://dir.example.com"},
        {"plain by default", CLLdapSession::makeUrl(QStringLiteral("10.0.0.7"), 3268), "ldap://10.0.0.7:3268"},
        {"IPv6 host", CLLdapSession::makeUrl(QStringLiteral("::1"), 636, true), "ldaps://[::1]:636"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.url.toString().toStdString(), c.expected);
        EXPECT_TRUE(c.url.isValid());
    }
}

// A loopback port with nobody listening: arguments the session accepts reach
// the library, which fails to connect, instead of being refused up front.
const QUrl kClosedPort(QStringLiteral("ldap://127.0.0.1:1"));
// An operation begun with its stop flag set ends within about this.
const int kPollSliceBoundMs = 500;

// Two results tell where a call ended. SC_INVALID_ARGUMENT in the default category means the
// session refused the arguments itself; LDAP_SERVER_DOWN means they passed its checks and the
// library tried to connect. The pairs sit right at the limit: 255 units pass and 256 are refused.
TEST(CLLdapSessionOpenLdapTest, RefusesOverlongOrInvalidArgumentsBeforeContactingTheServer)
{
    CLLdapSessionOpenLdap session(kClosedPort);
    // Nobody listens on the port, yet the session counts as connected: the state tells that it has
    // a usable handle, and the network is first touched by an operation.
    ASSERT_TRUE(session.isConnected());
    ASSERT_TRUE(session.isValid());

    // Lengths are counted in QString's UTF-16 units, not in encoded bytes; with plain 'a' both
    // would be the same.
    const QString units255(255, QLatin1Char('a'));
    const QString units256(256, QLatin1Char('a'));
    struct BindCase
    {
        const char *name;
        QString dn;
        QString password;
        bool refused;
    } bindCases[] = {
        {"dn of 256 units", units256, QStringLiteral("x"), true},
        {"password of 256 units", QStringLiteral("cn=x"), units256, true},
        {"dn and password of 255 units", units255, units255, false},
    };
    for (const BindCase &c : bindCases) {
        SCOPED_TRACE(c.name);
        const CLStatusCode status = session.bind(c.dn, c.password);
        if (c.refused)
            EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
        else
            EXPECT_EQ(status, makeLdapStatusCode(LDAP_SERVER_DOWN));
    }

    // 4 units for "(cn=", 250 letters and 1 for the closing parenthesis make 255. The trailing
    // space added in the refused case below brings it to 256.
    const QString filter255 = QStringLiteral("(cn=") + QString(250, QLatin1Char('a')) + QLatin1Char(')');
    // Attribute names are limited by their sum, with one extra unit counted for each name: 300 + 1
    // + 210 + 1 = 512 is refused, while 300 + 1 + 209 + 1 = 511 passes. The scope is a plain int,
    // so values outside the enumeration can get this far and have to be refused as well.
    struct SearchCase
    {
        const char *name;
        CLLdapQuery query;
        bool withHandler;
        bool refused;
    } searchCases[] = {
        {"no handler", CLLdapQuery(kPeople, CLLdapQuery::ScopeSubtree, QStringLiteral("(cn=*)")), false, true},
        {"base of 256 units", CLLdapQuery(units256, CLLdapQuery::ScopeSubtree, QStringLiteral("(cn=*)")), true, true},
        {"filter of 256 units", CLLdapQuery(kPeople, CLLdapQuery::ScopeSubtree, filter255 + QLatin1Char(' ')), true,
            true},
        {"scope 3", CLLdapQuery(kPeople, 3, QStringLiteral("(cn=*)")), true, true},
        {"scope -1", CLLdapQuery(kPeople, -1, QStringLiteral("(cn=*)")), true, true},
        {"attribute names of 512 units",
            CLLdapQuery(kPeople, CLLdapQuery::ScopeSubtree, QStringLiteral("(cn=*)"),
                {QString(300, QLatin1Char('a')), QString(210, QLatin1Char('b'))}),
            true, true},
        {"attribute names of 511 units",
            CLLdapQuery(kPeople, CLLdapQuery::ScopeSubtree, QStringLiteral("(cn=*)"),
                {QString(300, QLatin1Char('a')), QString(209, QLatin1Char('b'))}),
            true, false},
        {"base and filter of 255 units", CLLdapQuery(units255, CLLdapQuery::ScopeSubtree, filter255), true, false},
    };
    for (const SearchCase &c : searchCases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        const CLStatusCode status = session.search(c.query, c.withHandler ? &handler : nullptr);
        if (c.refused)
            EXPECT_EQ(status, CLStatusCode(SC_INVALID_ARGUMENT));
        else
            EXPECT_EQ(status, makeLdapStatusCode(LDAP_SERVER_DOWN));
        // Holds for both outcomes: neither a refusal nor a failed connection calls
        // onSearchCompleted. The caller learns of them from the return value alone.
        EXPECT_TRUE(handler.calls.empty());
    }
}

// A session that got no handle from its URL stays an object whose methods can be called, and each
// operation answers SC_INVALID_OPERATION. The arguments used here would otherwise be acceptable,
// so the refusal comes from the missing handle and not from the argument checks.
TEST(CLLdapSessionOpenLdapTest, SessionWithoutHandleRefusesEveryOperation)
{
    // 63 is the longest label DNS allows, so only the total length of the host is out of range: 4
    // * 63 letters, 3 dots and ".com" make 259 units.
    const QString label(63, QLatin1Char('a'));
    struct Case
    {
        const char *name;
        QUrl url;
    } cases[] = {
        {"host of 259 units",
            CLLdapSession::makeUrl(QStringList({label, label, label, label}).join(QLatin1Char('.')) + ".com", 389)},
        // Not the local server in its place.
        {"unparsable URL", QUrl(QStringLiteral("ldap://bad host:389"))},
        {"made without a host", CLLdapSession::makeUrl(QString(), 389)},
        {"made without a host or port", CLLdapSession::makeUrl(QString(), 0, true)},
        {"empty host with a port", QUrl(QStringLiteral("ldap://:389"))},
        {"empty host with a DN", QUrl(QStringLiteral("ldaps:///dc=example,dc=com"))},
        {"scheme only", QUrl(QStringLiteral("ldap:"))},
        {"scheme and slashes", QUrl(QStringLiteral("ldap://"))},
        {"no authority", QUrl(QStringLiteral("ldap:dc=example"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLLdapSessionOpenLdap session(c.url);
        EXPECT_FALSE(session.isConnected());
        EXPECT_FALSE(session.isValid());
        RecordingHandler handler;
        // In the default category, so it cannot be mistaken for an answer from the library or a
        // server.
        const CLStatusCode refused(SC_INVALID_OPERATION);
        EXPECT_EQ(session.bind(QString(), QString()), refused);
        EXPECT_EQ(session.search(CLLdapQuery(kPeople, CLLdapQuery::ScopeSubtree, QStringLiteral("(cn=*)")), &handler),
            refused);
        EXPECT_EQ(session.setTimeLimit(5), refused);
        EXPECT_EQ(session.unbind(), refused);
        EXPECT_TRUE(handler.calls.empty());
        // The failure can also be read from lastError, so a caller that did not ask isConnected
        // first still finds an error there.
        EXPECT_FALSE(session.lastError().isSuccess());
    }
}

// The CA file is looked at when the session is made, not at the handshake. That shows in the
// result of bind: a usable handle on this closed port would have given LDAP_SERVER_DOWN, but the
// answer is SC_INVALID_OPERATION.
TEST(CLLdapSessionOpenLdapTest, SecureSessionWhoseTlsCannotBeSetUpIsNotConnected)
{
    const QString missingCa = QStringLiteral("/nonexistent/lumadesk-test-ca.pem");
    CLLdapSessionOpenLdap secure(QUrl(QStringLiteral("ldaps://127.0.0.1:1")), missingCa);
    EXPECT_FALSE(secure.isConnected());
    EXPECT_FALSE(secure.lastError().isSuccess());
    EXPECT_EQ(secure.bind(QString(), QString()), CLStatusCode(SC_INVALID_OPERATION));

    // The CA file only matters to TLS.
    CLLdapSessionOpenLdap plain(kClosedPort, missingCa);
    EXPECT_TRUE(plain.isConnected());
}

// One slapd serves all tests of the suite. They only read from it, so they do not depend on each
// other's order. A failed start is kept as text, and the fatal assertion in SetUp then makes gtest
// skip the body of each test and print the reason.
class LdapDirectoryTest : public ::testing::Test
{
protected:
    // The object is kept even when start fails: errorText is read from it, and TearDownTestSuite
    // deletes it in either case.
    static void SetUpTestSuite()
    {
        server = new SlapdServer;
        if (!server->start(kDirectory))
            startError = server->errorText();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(startError.isEmpty()) << utf8(startError); }

    // Static because gtest makes a new fixture object for each test, while the server has to
    // outlive them all.
    static SlapdServer *server;
    static QString startError;
};

SlapdServer *LdapDirectoryTest::server = nullptr;
QString LdapDirectoryTest::startError;

// The wrong password is another user's right one, so the server has to check it against the given
// DN. An unknown user gets the same code as a wrong password, so the status does not reveal
// whether the DN exists.
TEST_F(LdapDirectoryTest, BindAcceptsTheRightPasswordAndRefusesAWrongOne)
{
    struct Case
    {
        const char *name;
        QString dn;
        QString password;
        int expected;
    } cases[] = {
        {"root", SlapdServer::rootDn(), SlapdServer::rootPassword(), LDAP_SUCCESS},
        {"user with a UTF-8 DN", kJoseDn, QStringLiteral("joseSecret"), LDAP_SUCCESS},
        {"user", kAliceDn, QStringLiteral("aliceSecret"), LDAP_SUCCESS},
        {"wrong password", kAliceDn, QStringLiteral("joseSecret"), LDAP_INVALID_CREDENTIALS},
        {"unknown user", QStringLiteral("uid=nobody,ou=people,dc=example,dc=com"), QStringLiteral("aliceSecret"),
            LDAP_INVALID_CREDENTIALS},
    };
    // One session, bound again and again.
    CLLdapSessionOpenLdap session(server->url());
    // The order matters a little: the unknown user comes after a refused bind in the same session,
    // which shows that a refusal leaves the connection usable for the next request.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CLStatusCode status = session.bind(c.dn, c.password);
        EXPECT_EQ(status, makeLdapStatusCode(c.expected)) << utf8(status.message());
        EXPECT_EQ(session.lastError(), makeLdapStatusCode(c.expected));
    }
}

TEST_F(LdapDirectoryTest, DeliversEveryValueOfEveryAttributeAsTheServerSentIt)
{
    // No bind comes first, so the search is anonymous and the server's access rules apply to it.
    // Bound as the root DN, which slapd exempts from those rules, it would also receive
    // userPassword.
    CLLdapSessionOpenLdap session(server->url());
    RecordingHandler handler;
    const CLStatusCode status = session.search(
        CLLdapQuery(SlapdServer::suffix(), CLLdapQuery::ScopeSubtree, QStringLiteral("(uid=jose)")), &handler);
    ASSERT_TRUE(status.isSuccess()) << utf8(status.message());

    // Exactly one entry has to be there before the next check, whose failure message reads the
    // first key of the map.
    ASSERT_EQ(handler.values.size(), 1u);
    ASSERT_EQ(handler.values.count(kJoseDn), 1u) << utf8(handler.values.begin()->first);
    // Not const, since operator[] may insert. An attribute that never came reads as an empty list
    // and fails its comparison; userpassword is checked with count() instead, which inserts
    // nothing.
    std::map<QString, QStringList> &jose = handler.values[kJoseDn];
    EXPECT_EQ(jose[QStringLiteral("cn")],
        QStringList({QString::fromUtf16(u"Jos\u00e9 \u00c1lvarez"), QStringLiteral("Pepe")}));
    EXPECT_EQ(jose[QStringLiteral("sn")], QStringList(QString::fromUtf16(u"\u00c1lvarez")));
    EXPECT_EQ(jose[QStringLiteral("mail")],
        QStringList({QStringLiteral("jose@example.com"), QStringLiteral("j.alvarez@example.com")}));
    EXPECT_EQ(jose[QStringLiteral("telephonenumber")], QStringList(QStringLiteral("+34 600 000 001")));
    EXPECT_EQ(jose[QStringLiteral("objectclass")], QStringList(QStringLiteral("inetOrgPerson")));
    EXPECT_EQ(jose.count(QStringLiteral("userpassword")), 0u) << "the fixture's access rules hide it";

    // The checks below index the first call and the last two. A search that reports completion
    // before the entry's end, or more than once, fails on one of them.
    ASSERT_GE(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls.front(), "start " + utf8(kJoseDn));
    EXPECT_EQ(handler.calls[handler.calls.size() - 2], "end " + utf8(kJoseDn));
    EXPECT_EQ(handler.calls.back(), "completed 0 default");
}

// The filter has to be sent as UTF-8 to match the accented surname. Comparing the whole attribute
// map, and not just the two lists, proves that no attribute besides the two named ones was
// delivered.
TEST_F(LdapDirectoryTest, NamedAttributesAndNonAsciiFiltersReachTheServer)
{
    CLLdapSessionOpenLdap session(server->url());
    RecordingHandler handler;
    const CLLdapQuery query(kPeople, CLLdapQuery::ScopeOneLevel, QString::fromUtf16(u"(sn=\u00c1lvarez)"),
        {QStringLiteral("mail"), QStringLiteral("uid")});
    ASSERT_TRUE(session.search(query, &handler).isSuccess());

    const std::map<QString, QStringList> expected = {
        {QStringLiteral("mail"), {QStringLiteral("jose@example.com"), QStringLiteral("j.alvarez@example.com")}},
        {QStringLiteral("uid"), {QStringLiteral("jose")}},
    };
    ASSERT_EQ(handler.values.size(), 1u);
    EXPECT_EQ(handler.values[kJoseDn], expected);
}

// The filter matches any entry, so only the scope decides: the base alone gives ou=people, one
// level gives its four persons without the base, and the subtree gives both, 1 + 4 = 5.
TEST_F(LdapDirectoryTest, ScopeChoosesHowDeepTheSearchGoes)
{
    struct Case
    {
        const char *name;
        int scope;
        int entries;
    } cases[] = {
        {"base object", CLLdapQuery::ScopeBase, 1},
        {"one level", CLLdapQuery::ScopeOneLevel, 4},
        {"subtree", CLLdapQuery::ScopeSubtree, 5},
    };
    CLLdapSessionOpenLdap session(server->url());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        EXPECT_TRUE(
            session.search(CLLdapQuery(kPeople, c.scope, QStringLiteral("(objectClass=*)")), &handler).isSuccess());
        EXPECT_EQ(handler.entries, c.entries);
    }
}

// A handler that answers false ends the delivery, but that is no error: search still returns
// success and onSearchCompleted still comes last. After a stop at an entry's start, neither its
// values nor its end are reported.
TEST_F(LdapDirectoryTest, HandlerStopsTheSearchAndStillHearsItCompleted)
{
    struct Case
    {
        const char *name;
        int stopAtStart;
        int stopAtEnd;
        int entries;
        // Calls for the first entry; the second, when reached, is only started.
        bool firstEntryDelivered;
    } cases[] = {
        {"at the first entry's start", 1, 0, 1, false},
        {"at the first entry's end", 0, 1, 1, true},
        {"at the second entry's start", 2, 0, 2, true},
    };
    CLLdapSessionOpenLdap session(server->url());
    // Only uid is requested, so each entry brings exactly one value call and the expected log can
    // be written out in full.
    const CLLdapQuery twoEntries(
        kPeople, CLLdapQuery::ScopeOneLevel, QStringLiteral("(|(uid=alice)(uid=bob))"), {QStringLiteral("uid")});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        handler.stopAtStart = c.stopAtStart;
        handler.stopAtEnd = c.stopAtEnd;
        EXPECT_EQ(session.search(twoEntries, &handler), CLStatusCode());
        EXPECT_EQ(handler.entries, c.entries);
        ASSERT_FALSE(handler.calls.empty());

        // The server chooses the order of the two entries.
        const std::string first = handler.calls.front().substr(std::string("start ").size());
        // Builds the log that the case should leave. A stop at the second entry's start, for
        // example, gives start A, value uid, end A, start B, completed; the values and the end of
        // B are missing.
        std::vector<std::string> expected = {"start " + first};
        if (c.firstEntryDelivered)
            expected.insert(expected.end(), {"value uid", "end " + first});
        if (c.entries == 2)
            expected.push_back("start " + utf8(first == utf8(kAliceDn) ? kBobDn : kAliceDn));
        expected.push_back("completed 0 default");
        EXPECT_EQ(handler.calls, expected);
    }
}

// Entries the server sends before it reports the limit are held back until the outcome is known.
// By default the handler hears nothing of a search that exceeded its limit, so it cannot take a
// partial list for a complete one.
TEST_F(LdapDirectoryTest, SizeLimitExceededReturnsTheLdapStatusAndDeliversNothing)
{
    CLLdapSessionOpenLdap session(server->url());
    RecordingHandler handler;
    // The last argument is the size limit: 3, one less than the four persons that match. The empty
    // list before it names no attributes.
    const CLLdapQuery tooSmall(
        kPeople, CLLdapQuery::ScopeOneLevel, QStringLiteral("(objectClass=inetOrgPerson)"), QStringList(), 3);
    const CLStatusCode status = session.search(tooSmall, &handler);
    EXPECT_EQ(status, makeLdapStatusCode(LDAP_SIZELIMIT_EXCEEDED));
    EXPECT_EQ(status.message(), QStringLiteral("LDAP error (4)"));
    EXPECT_TRUE(handler.calls.empty());

    RecordingHandler exact;
    CLLdapQuery justEnough = tooSmall;
    // A limit equal to the number of matches is not exceeded: with four persons, 4 succeeds where
    // 3 fails.
    justEnough.setSizeLimit(4);
    EXPECT_TRUE(session.search(justEnough, &exact).isSuccess());
    EXPECT_EQ(exact.entries, 4);

    // A caller that asks for it gets the entries read before the limit, and still the status.
    RecordingHandler partial;
    CLLdapQuery keeping = tooSmall;
    keeping.setKeepPartialResult(true);
    EXPECT_EQ(session.search(keeping, &partial), makeLdapStatusCode(LDAP_SIZELIMIT_EXCEEDED));
    EXPECT_EQ(partial.entries, 3);
    EXPECT_EQ(partial.calls.back(), "completed 4 ldap");
}

// A server that stops answering holds a bind or a search no longer than the
// response timeout, and a stop ends the wait within a poll; the session then
// works again once the server answers.
TEST_F(LdapDirectoryTest, StalledServerIsAbandonedOnTimeoutOrStop)
{
    struct Case
    {
        const char *name;
        bool bind;
        bool stop;
    } cases[] = {
        {"bind past the timeout", true, false},
        {"search past the timeout", false, false},
        {"bind stopped", true, true},
        {"search stopped", false, true},
    };
    // Matches the four persons below ou=people. It serves both as the request that stalls and as
    // the check that the session works again afterwards.
    const CLLdapQuery everyone(kPeople, CLLdapQuery::ScopeOneLevel, QStringLiteral("(objectClass=*)"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLLdapSessionOpenLdap session(server->url());
        // Connected before the server freezes: the request itself goes unanswered.
        ASSERT_EQ(session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword()), CLStatusCode());
        std::atomic<bool> stop {false};
        session.setStopFlag(&stop);
        // Only one thing may end each wait. With a stop, the timeout of 60 s lies far beyond the 5
        // s allowed below, so only the flag can explain a quick return; without one, the 300 ms
        // timeout has to do it.
        session.setResponseTimeout(c.stop ? 60000 : 300);
        ASSERT_TRUE(server->pause());
        // Thaws the server should the call never return by itself.
        std::atomic<bool> returned {false};
        // Raises the stop flag after 300 ms when the case asks for it, and resumes the server
        // after 8 s if the call is still waiting. The 8 s lie above the 5 s allowed, so a call
        // freed this way fails the test instead of hanging it. The lambda refers to locals of this
        // loop, and leaving the scope with the thread unjoined would terminate the program, so no
        // ASSERT may stand between here and the join.
        std::thread helper([&] {
            QElapsedTimer clock;
            clock.start();
            while (!returned && clock.elapsed() < 8000) {
                if (c.stop && clock.elapsed() >= 300)
                    stop = true;
                QThread::msleep(10);
            }
            if (!returned)
                server->resume();
        });
        QElapsedTimer clock;
        clock.start();
        RecordingHandler handler;
        const CLStatusCode status = c.bind ? session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword())
                                           : session.search(everyone, &handler);
        // Taken before the join, so the helper's last sleep is not counted as waiting time.
        const qint64 waited = clock.elapsed();
        // Has to be set before the join, or the helper would keep looping until its 8 s are over.
        returned = true;
        helper.join();
        // Needed before the search below can be answered, and for the later tests that share this
        // server.
        ASSERT_TRUE(server->resume());
        // The cause decides the category: a stop is the session's own SC_ABORTED, an elapsed
        // timeout is an LDAP status.
        EXPECT_EQ(status, c.stop ? CLStatusCode(SC_ABORTED) : makeLdapStatusCode(LDAP_TIMEOUT));
        EXPECT_LT(waited, 5000);
        EXPECT_TRUE(handler.calls.empty());

        // In the stopped cases the flag is still true, and with it set the next search would be
        // aborted as well.
        session.setStopFlag(nullptr);
        session.setResponseTimeout(CLLdapSession::DefaultResponseTimeout);
        RecordingHandler again;
        EXPECT_EQ(session.search(everyone, &again), CLStatusCode());
        // Exactly four: a late answer to the abandoned request must not be mixed into this
        // search's entries.
        EXPECT_EQ(again.entries, 4);
    }
}

// A server that takes the connection and never answers (not even the TLS
// handshake of "ldaps"), and a host that drops the connection request: the
// stop flag and the response timeout bound the connection as they bound the
// answer. A second operation connects anew and is bounded as well.
TEST(CLLdapSessionOpenLdapSilentServerTest, StopAndResponseTimeoutBoundTheConnection)
{
    // No helper thread frees a stuck call here, as one does in the stalled server test. The limits
    // checked below add up to 18 s: three stopped cases of 1.5 + 0.5 s and four timed-out ones of
    // 1.5 + 1.5 s, well under the 60 s given here.
    const HangWatch hangWatch(std::chrono::seconds(60), "a bind against a silent server");
    struct Case
    {
        const char *name;
        SilentTcpListener::Mode mode;
        bool secure;
        bool stop;
        // An address by default, so that no name lookup takes part in the timing; one case
        // overrides it.
        const char *host = "127.0.0.1";
    } cases[] = {
        {"ldaps, no TLS answer, stopped", SilentTcpListener::Silent, true, true},
        // A name: looked up first, then each of its addresses tried in turn.
        {"ldaps by name, no TLS answer, timed out", SilentTcpListener::Silent, true, false, "localhost"},
        {"ldaps, no TLS answer, timed out", SilentTcpListener::Silent, true, false},
        {"ldap, no answer, stopped", SilentTcpListener::Silent, false, true},
        {"ldap, connection dropped, stopped", SilentTcpListener::Dropping, false, true},
        {"ldap, connection dropped, timed out", SilentTcpListener::Dropping, false, false},
        {"ldaps, connection dropped, timed out", SilentTcpListener::Dropping, true, false},
    };
    const int kStopAfterMs = 300;
    const int kTimeoutMs = 500;
    // The trigger, a poll slice and the time a loaded machine takes to notice.
    const int kBoundMs = 1500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SilentTcpListener listener(c.mode);
        ASSERT_NE(listener.port(), 0);
        CLLdapSessionOpenLdap session(CLLdapSession::makeUrl(QString::fromLatin1(c.host), listener.port(), c.secure));
        // Still true with a server that never answers, because no connection is attempted before
        // the bind.
        ASSERT_TRUE(session.isConnected());
        std::atomic<bool> stop {false};
        session.setStopFlag(&stop);
        // As with the stalled server, the 60 s keep the timeout out of the stopped cases, whose
        // wait may last no longer than kBoundMs.
        session.setResponseTimeout(c.stop ? 60000 : kTimeoutMs);
        // Started in all cases so that the join below needs no condition; without a stop it ends
        // at once. The flag is raised 300 ms into the bind, while the connection is still being
        // made.
        std::thread stopper([&] {
            if (c.stop) {
                QThread::msleep(kStopAfterMs);
                stop = true;
            }
        });
        QElapsedTimer clock;
        clock.start();
        const CLStatusCode bound = session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword());
        const qint64 bindWaited = clock.elapsed();
        stopper.join();
        const CLStatusCode expected = c.stop ? CLStatusCode(SC_ABORTED) : makeLdapStatusCode(LDAP_TIMEOUT);
        EXPECT_EQ(bound, expected) << utf8(bound.message());
        EXPECT_LT(bindWaited, kBoundMs);

        clock.restart();
        RecordingHandler handler;
        const CLStatusCode searched
            = session.search(CLLdapQuery(kPeople, CLLdapQuery::ScopeSubtree, QStringLiteral("(cn=*)")), &handler);
        const qint64 searchWaited = clock.elapsed();
        EXPECT_EQ(searched, expected) << utf8(searched.message());
        // The flag stays set after the bind, so in a stopped case the search starts with it
        // already raised and has to end within the shorter bound. A timed-out case waits its full
        // 500 ms again, because the second operation gets a response timeout of its own.
        EXPECT_LT(searchWaited, c.stop ? kPollSliceBoundMs : kBoundMs);
        EXPECT_TRUE(handler.calls.empty());
    }
}

// A referral to another server is handed back, not followed: that server
// would be asked anonymously and without the session's TLS checks.
TEST(CLLdapSessionOpenLdapReferralTest, ReferralsAreNotFollowed)
{
    // Started first because its port is part of the referral text. It holds the full directory, so
    // following the referral would deliver four persons and show up in the entry count.
    SlapdServer elsewhere;
    ASSERT_TRUE(elsewhere.start(kDirectory)) << utf8(elsewhere.errorText());
    SlapdServer referring;
    // The referral object stands in the tree where ou=people would be. The class referral alone
    // does not allow the ou attribute; extensibleObject does.
    const QByteArray referral
        = "dn: ou=people,dc=example,dc=com\nobjectClass: referral\nobjectClass: extensibleObject\n"
          "ou: people\nref: ldap://127.0.0.1:"
        + QByteArray::number(elsewhere.port()) + "/ou=people,dc=example,dc=com\n";
    ASSERT_TRUE(referring.start(referral)) << utf8(referring.errorText());

    CLLdapSessionOpenLdap session(referring.url());
    RecordingHandler handler;
    // The search starts above the referral object, so the server completes it and returns the
    // reference alongside the result. That is why the status is success with no entries, and not
    // an error.
    const CLStatusCode status = session.search(
        CLLdapQuery(SlapdServer::suffix(), CLLdapQuery::ScopeSubtree, QStringLiteral("(objectClass=inetOrgPerson)")),
        &handler);
    EXPECT_EQ(status, CLStatusCode()) << utf8(status.message());
    EXPECT_EQ(handler.entries, 0) << "entries of the server the referral names";
}

// In LDAP an unbind closes the connection and does not merely log the user out. The handle goes
// with it, so the session cannot be used again: a later search and a second unbind are refused
// just like those of a session that never had a handle.
TEST_F(LdapDirectoryTest, UnbindEndsTheSession)
{
    CLLdapSessionOpenLdap session(server->url());
    ASSERT_EQ(session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword()), CLStatusCode());
    EXPECT_EQ(session.setTimeLimit(10), CLStatusCode());
    EXPECT_EQ(session.unbind(), CLStatusCode());
    EXPECT_FALSE(session.isConnected());
    RecordingHandler handler;
    EXPECT_EQ(session.search(CLLdapQuery(kPeople, CLLdapQuery::ScopeBase, QStringLiteral("(objectClass=*)")), &handler),
        CLStatusCode(SC_INVALID_OPERATION));
    EXPECT_EQ(session.unbind(), CLStatusCode(SC_INVALID_OPERATION));
    EXPECT_TRUE(handler.calls.empty());
}

// Two servers under one test CA: one certificate names 127.0.0.1, the other
// "otherhost". A second CA stands for an authority the client does not trust.
class LdapsDirectoryTest : public ::testing::Test
{
protected:
    // Makes all five objects before the first return, so the teardown is the same however far the
    // setup came. Each failure stores its text and ends the setup, which keeps the first cause in
    // startError, and SetUp then fails the tests with it.
    static void SetUpTestSuite()
    {
        authority = new TestCertificateAuthority;
        stranger = new TestCertificateAuthority("Stranger CA");
        files = new QTemporaryDir;
        rightName = new SlapdServer;
        wrongName = new SlapdServer;
        if (!authority->isValid() || !stranger->isValid() || !files->isValid()) {
            startError = QStringLiteral("cannot make the test certificate authorities");
            return;
        }
        // The address goes into a list of its own, apart from the host names, since a certificate
        // holds the two as different kinds of alternative name. The second certificate carries
        // only "otherhost", although its server is reached on the loopback like the first.
        const TestCertificateAuthority::Issued right = authority->issue("127.0.0.1", {}, {"127.0.0.1"});
        const TestCertificateAuthority::Issued wrong = authority->issue("otherhost", {"otherhost"});
        const QString rightCert = writeFile(QStringLiteral("right.crt"), right.certificatePem);
        const QString rightKey = writeFile(QStringLiteral("right.key"), right.keyPem);
        const QString wrongCert = writeFile(QStringLiteral("wrong.crt"), wrong.certificatePem);
        const QString wrongKey = writeFile(QStringLiteral("wrong.key"), wrong.keyPem);
        authorityFile = files->filePath(QStringLiteral("authority.crt"));
        strangerFile = files->filePath(QStringLiteral("stranger.crt"));
        if (rightCert.isEmpty() || rightKey.isEmpty() || wrongCert.isEmpty() || wrongKey.isEmpty()
            || !authority->writeCertificate(authorityFile.toStdString())
            || !stranger->writeCertificate(strangerFile.toStdString())) {
            startError = QStringLiteral("cannot issue or write the test certificates");
            return;
        }
        rightName->setTlsCertificate(rightCert, rightKey);
        wrongName->setTlsCertificate(wrongCert, wrongKey);
        if (!rightName->start(kDirectory))
            startError = rightName->errorText();
        else if (!wrongName->start(kDirectory))
            startError = wrongName->errorText();
    }
    // The PEM text in a file of the suite's folder; empty when it cannot be written.
    static QString writeFile(const QString &name, const std::string &pem)
    {
        QFile file(files->filePath(name));
        if (pem.empty() || !file.open(QIODevice::WriteOnly))
            return QString();
        // Closing is left to the QFile destructor, which flushes the text on return, so the file
        // is complete before a server is started with it.
        file.write(pem.data(), static_cast<qint64>(pem.size()));
        return file.fileName();
    }
    static void TearDownTestSuite()
    {
        // The servers go before the folder: deleting the QTemporaryDir removes the certificate and
        // key files they were started with.
        delete wrongName;
        delete rightName;
        delete stranger;
        delete authority;
        delete files;
    }
    void SetUp() override { ASSERT_TRUE(startError.isEmpty()) << utf8(startError); }

    static TestCertificateAuthority *authority;
    static TestCertificateAuthority *stranger;
    static QTemporaryDir *files;
    static QString authorityFile;
    static QString strangerFile;
    static SlapdServer *rightName;
    static SlapdServer *wrongName;
    static QString startError;
};

TestCertificateAuthority *LdapsDirectoryTest::authority = nullptr;
TestCertificateAuthority *LdapsDirectoryTest::stranger = nullptr;
QTemporaryDir *LdapsDirectoryTest::files = nullptr;
QString LdapsDirectoryTest::authorityFile;
QString LdapsDirectoryTest::strangerFile;
SlapdServer *LdapsDirectoryTest::rightName = nullptr;
SlapdServer *LdapsDirectoryTest::wrongName = nullptr;
QString LdapsDirectoryTest::startError;

TEST_F(LdapsDirectoryTest, AcceptsOnlyATrustedCertificateThatNamesTheHost)
{
    // Each refused case differs from the accepted one in a single point, the name in the
    // certificate or the CA the client trusts, so the two checks are tested separately.
    struct Case
    {
        const char *name;
        QUrl url;
        QString caFile;
        bool accepted;
    } cases[] = {
        {"trusted CA, right name", rightName->tlsUrl(), authorityFile, true},
        {"trusted CA, certificate for otherhost", wrongName->tlsUrl(), authorityFile, false},
        {"untrusted CA, right name", rightName->tlsUrl(), strangerFile, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CLLdapSessionOpenLdap session(c.url, c.caFile);
        // True for the refused certificates too: the CA file itself loads, and the server's
        // certificate is first judged in the handshake of the first operation.
        ASSERT_TRUE(session.isConnected());
        const CLStatusCode bound = session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword());
        RecordingHandler handler;
        // Run even after a refused bind, to show that a second attempt does not get through to the
        // directory without the certificate check.
        const CLStatusCode searched
            = session.search(CLLdapQuery(kPeople, CLLdapQuery::ScopeOneLevel, QStringLiteral("(uid=alice)")), &handler);
        if (c.accepted) {
            EXPECT_EQ(bound, CLStatusCode()) << utf8(bound.message());
            EXPECT_EQ(searched, CLStatusCode()) << utf8(searched.message());
            EXPECT_EQ(handler.entries, 1);
        } else {
            EXPECT_FALSE(bound.isSuccess());
            // The refusal comes back as an LDAP status, unlike the SC_INVALID_OPERATION of a
            // session whose TLS could not be set up at all.
            EXPECT_EQ(bound.category(), ldapStatusCategory());
            EXPECT_FALSE(searched.isSuccess());
            EXPECT_TRUE(handler.calls.empty());
        }
    }
}

// A handshake cut short by the response timeout leaves no connection behind:
// the next operation connects anew and succeeds once the server answers.
TEST_F(LdapsDirectoryTest, HandshakeCutShortIsRetriedByTheNextOperation)
{
    CLLdapSessionOpenLdap session(rightName->tlsUrl(), authorityFile);
    session.setResponseTimeout(500);
    // No operation has run yet, so the bind below is the first to connect and it is the handshake
    // that goes unanswered. In the stalled server test the connection already exists before the
    // pause.
    ASSERT_TRUE(rightName->pause());
    // Resumes the server on every way out, including a failed ASSERT, since the other tests of the
    // suite share it. On the normal path this is a second resume after the explicit one below.
    struct Resume
    {
        SlapdServer *server;
        ~Resume() { server->resume(); }
    } resume {rightName};
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword()), makeLdapStatusCode(LDAP_TIMEOUT));
    EXPECT_LT(clock.elapsed(), 1500);
    ASSERT_TRUE(rightName->resume());

    // The short timeout was meant for the paused server; kept, it could cut off a real handshake
    // on a loaded machine.
    session.setResponseTimeout(CLLdapSession::DefaultResponseTimeout);
    const CLStatusCode bound = session.bind(SlapdServer::rootDn(), SlapdServer::rootPassword());
    EXPECT_EQ(bound, CLStatusCode()) << utf8(bound.message());
    RecordingHandler handler;
    EXPECT_EQ(session.search(CLLdapQuery(kPeople, CLLdapQuery::ScopeOneLevel, QStringLiteral("(uid=alice)")), &handler),
        CLStatusCode());
    EXPECT_EQ(handler.entries, 1);
}

} // namespace
