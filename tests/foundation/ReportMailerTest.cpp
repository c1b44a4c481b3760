/*
 * Checks how a mail is turned into a mailto URL and handed to the desktop. The fixture replaces
 * the URL opener with one that records each URL and returns a chosen answer, so no mail program
 * starts. Some tests inspect the URL from mailtoUrl directly; the others call sendMail and compare
 * its result and the recorded URLs with what mailtoUrl builds.
 */
#include "ReportMailer.h"

#include "CLString.h"

#include <QList>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The opener is a plain function without access to the fixture, so its record and its answer are
// globals. They outlive a test, which is why SetUp resets both.
QList<QUrl> openedUrls;
bool openerAnswer = true;

bool recordingOpener(const QUrl &url)
{
    openedUrls.append(url);
    return openerAnswer;
}

class ReportMailerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openedUrls.clear();
        openerAnswer = true;
        m_previous = setMailUrlOpener(recordingOpener);
    }
    // Puts back the opener that was set before, so that later tests in the same program don't
    // reach recordingOpener.
    void TearDown() override { setMailUrlOpener(m_previous); }

    MailUrlOpener m_previous = nullptr;
};

QString queryValue(const QUrl &url, const char *key)
{
    return QUrlQuery(url).queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
}

} // namespace

TEST_F(ReportMailerTest, MailtoUrlWritesEachLineEndOfTheBodyAsPercent0A)
{
    const QUrl url = mailtoUrl(CLString(u"support@example.net"), CLString(u"Crash report"),
        CLString(u"First line\r\nSecond line\r\n\r\nLast"));
    EXPECT_EQ(url.toEncoded(),
        QByteArray("mailto:support@example.net?subject=Crash%20report&body=First%20line%0ASecond%20line%0A%0ALast"));
    // The body holds three CR LF pairs, and each must become a single %0A with no %0D beside it.
    EXPECT_EQ(url.toEncoded().count("%0A"), 3);
    EXPECT_EQ(queryValue(url, "body"), QStringLiteral("First line\nSecond line\n\nLast"));
}

TEST_F(ReportMailerTest, MailtoUrlKeepsEveryTextInsideItsOwnField)
{
    struct Case
    {
        const char *name;
        const char16_t *address;
        const char16_t *subject;
        const char16_t *body;
    } cases[] = {
        {"fields in the subject", u"support@example.net", u"Hi&cc=spy@example.org&attach=/etc/passwd", u"body"},
        {"fields in the body", u"support@example.net", u"Report", u"a&bcc=spy@example.org#frag"},
        {"query in the address", u"support@example.net?cc=spy@example.org", u"Report", u"b"},
        {"non-ASCII and percent", u"support@example.net", u"Fehler 100% – Köln", u"Grüße\r\n€ 5"},
        {"lone line feed and CR", u"support@example.net", u"s", u"one\ntwo\rthree"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = mailtoUrl(CLString(c.address), CLString(c.subject), CLString(c.body));
        ASSERT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
        // The whole address must come back as the path, even "?cc=...", which would otherwise
        // start the query.
        EXPECT_EQ(url.path(QUrl::FullyDecoded), QString::fromUtf16(c.address));
        const QUrlQuery query(url);
        // Exactly subject and body: an unescaped "&cc=" or "&bcc=" in a text would add an item
        // here.
        EXPECT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(queryValue(url, "subject"), QString::fromUtf16(c.subject));
        // Only CR LF pairs are rewritten. A lone line feed or CR, as in "one\ntwo\rthree", must
        // come back unchanged.
        EXPECT_EQ(queryValue(url, "body"), QString::fromUtf16(c.body).replace(QStringLiteral("\r\n"), "\n"));
        EXPECT_FALSE(url.hasFragment());
    }
}

TEST_F(ReportMailerTest, OpensTheUrlOfTheFirstRecipient)
{
    CLList<MailRecipient> recipients;
    recipients.add(new MailRecipient(CLString(u"first@example.net"), CLString(u"First")));
    recipients.add(new MailRecipient(CLString(u"second@example.net"), CLString(u"Second")));
    CLList<CLString> attachments;
    attachments.add(new CLString(u"/tmp/does-not-exist.zip"));

    EXPECT_TRUE(sendMail(recipients, CLString(u"Report"), CLString(u"a\r\nb"), attachments, false));
    ASSERT_EQ(openedUrls.size(), 1);
    // The second recipient and the attachment leave no trace in the URL, and the missing
    // attachment file does not make sendMail fail.
    EXPECT_EQ(openedUrls.at(0), mailtoUrl(CLString(u"first@example.net"), CLString(u"Report"), CLString(u"a\r\nb")));

    // Every single-recipient form ends in the same URL.
    const MailRecipient one(CLString(u"one@example.net"), CLString(u"One"));
    const QUrl expected = mailtoUrl(one.address, CLString(u"S"), CLString(u"B"));
    EXPECT_TRUE(sendMail(one, CLString(u"S"), CLString(u"B"), true));
    EXPECT_TRUE(sendMail(one, CLString(u"S"), CLString(u"B"), CLString(u"/missing/attachment.log"), false));
    EXPECT_TRUE(sendMail(one, CLString(u"S"), CLString(u"B"), attachments, true));
    EXPECT_TRUE(sendMail(recipients, CLString(u"S"), CLString(u"B"), true));
    ASSERT_EQ(openedUrls.size(), 5);
    // Entries 1 to 3 come from the single-recipient calls. Entry 4 comes from the list, whose
    // first address differs, so only the count covers it.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(openedUrls.at(i), expected) << i;
}

TEST_F(ReportMailerTest, WithoutRecipientsNothingIsOpened)
{
    // The opener would answer true here, so each false comes from sendMail itself. The form
    // without a recipient argument fails in the same way.
    const CLList<MailRecipient> none;
    EXPECT_FALSE(sendMail(none, CLString(u"S"), CLString(u"B"), false));
    EXPECT_FALSE(sendMail(none, CLString(u"S"), CLString(u"B"), true));
    EXPECT_FALSE(sendMail(CLString(u"S"), CLString(u"B")));
    EXPECT_TRUE(openedUrls.isEmpty());
}

TEST_F(ReportMailerTest, ReportsWhenTheDesktopDoesNotOpenTheUrl)
{
    openerAnswer = false;
    const MailRecipient one(CLString(u"one@example.net"), CLString(u"One"));
    // The opener's refusal becomes the result of sendMail, and the single recorded URL shows that
    // it was tried once and not repeated.
    EXPECT_FALSE(sendMail(one, CLString(u"S"), CLString(u"B"), false));
    EXPECT_EQ(openedUrls.size(), 1);
}
