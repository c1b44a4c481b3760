#pragma once

#include "CLList.h"
#include "MailRecipient.h"

#include <QUrl>

class CLString;

// Hands a message to the desktop's mail client as a "mailto:" URL with the
// first recipient's address, the subject and the body. Attachments cannot
// travel in such a URL and are not passed on; showDialog is moot, the client
// always shows the message. Each form returns true when the URL was opened,
// false when there is no recipient or the desktop would not open it.
// Any thread that may use QDesktopServices (the GUI thread).
bool sendMail(const CLList<MailRecipient> &recipients, const CLString &subject, const CLString &body,
    const CLList<CLString> &attachments, bool showDialog);
bool sendMail(const CLList<MailRecipient> &recipients, const CLString &subject, const CLString &body, bool showDialog);
// No recipient: nothing can be opened.
bool sendMail(const CLString &subject, const CLString &body);
bool sendMail(const MailRecipient &recipient, const CLString &subject, const CLString &body,
    const CLString &attachmentPath, bool showDialog);
bool sendMail(const MailRecipient &recipient, const CLString &subject, const CLString &body,
    const CLList<CLString> &attachments, bool showDialog);
bool sendMail(const MailRecipient &recipient, const CLString &subject, const CLString &body, bool showDialog);

// "mailto:" address "?subject=" subject "&body=" body, every part
// percent-encoded as UTF-8 so that no text can add fields of its own; each
// CR LF of the body becomes "%0A".
QUrl mailtoUrl(const CLString &address, const CLString &subject, const CLString &body);

// Opens a mailto URL; QDesktopServices::openUrl unless replaced (tests do).
// Returns the opener it replaces. Set it before any mail is sent.
using MailUrlOpener = bool (*)(const QUrl &url);
MailUrlOpener setMailUrlOpener(MailUrlOpener opener);
