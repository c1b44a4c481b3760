/*
 * Builds a percent-encoded mailto URL and gives it to the current opener function. The sendMail
 * overloads fill in missing arguments or wrap single values into lists, and all end in the one
 * that takes a recipient list and an attachment list. That one uses the first recipient, calls
 * mailtoUrl() and returns the opener's answer. The opener is one unlocked pointer for the whole
 * process, so setMailUrlOpener() must not run alongside a send.
 */
#include "ReportMailer.h"

#include "CLString.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QString>

namespace {

bool openWithDesktop(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

MailUrlOpener mailUrlOpener = openWithDesktop;

// Encodes everything but letters, digits, "-", ".", "_", "~" and the characters in keep, so a
// subject "a&b" becomes "a%26b" and cannot start a new URL field.
QByteArray percentEncoded(const CLString &text, const QByteArray &keep = QByteArray())
{
    return QUrl::toPercentEncoding(text.toQString(), keep);
}

} // namespace

QUrl mailtoUrl(const CLString &address, const CLString &subject, const CLString &body)
{
    QByteArray url = "mailto:" + percentEncoded(address, "@") + "?subject=" + percentEncoded(subject) + "&body=";
    const QStringList lines = body.toQString().split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            url += "%0A";
        url += QUrl::toPercentEncoding(lines.at(i));
    }
    // The bytes are encoded already; fromEncoded() keeps "%26" from being encoded a second time.
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

MailUrlOpener setMailUrlOpener(MailUrlOpener opener)
{
    MailUrlOpener previous = mailUrlOpener;
    // Null puts the desktop opener back, so sendMail() can call through the pointer without a
    // check.
    mailUrlOpener = opener ? opener : openWithDesktop;
    return previous;
}

bool sendMail(const CLList<MailRecipient> &recipients, const CLString &subject, const CLString &body,
    const CLList<CLString> &attachments, bool showDialog)
{
    const MailRecipient *first = recipients.get(0);
    if (!first)
        return false;
    return mailUrlOpener(mailtoUrl(first->address, subject, body));
}

bool sendMail(const CLList<MailRecipient> &recipients, const CLString &subject, const CLString &body, bool showDialog)
{
    const CLList<CLString> noAttachments;
    return sendMail(recipients, subject, body, noAttachments, showDialog);
}

bool sendMail(const CLString &subject, const CLString &body)
{
    const CLList<MailRecipient> noRecipients;
    return sendMail(noRecipients, subject, body, true);
}

bool sendMail(const MailRecipient &recipient, const CLString &subject, const CLString &body,
    const CLList<CLString> &attachments, bool showDialog)
{
    CLList<MailRecipient> recipients;
    MailRecipient *copy = new MailRecipient(recipient);
    if (!copy)
        return false;
    // A copy the list did not take is still this function's to free.
    if (!recipients.add(copy)) {
        delete copy;
        return false;
    }
    return sendMail(recipients, subject, body, attachments, showDialog);
}

bool sendMail(const MailRecipient &recipient, const CLString &subject, const CLString &body,
    const CLString &attachmentPath, bool showDialog)
{
    CLList<CLString> attachments;
    CLString *path = new CLString(attachmentPath);
    if (!path)
        return false;
    if (!attachments.add(path)) {
        delete path;
        return false;
    }
    return sendMail(recipient, subject, body, attachments, showDialog);
}

bool sendMail(const MailRecipient &recipient, const CLString &subject, const CLString &body, bool showDialog)
{
    const CLList<CLString> noAttachments;
    return sendMail(recipient, subject, body, noAttachments, showDialog);
}
