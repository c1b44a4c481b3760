/*
 * Turns XML login answers into an account object or a digest string by pulling one element after
 * another from a QXmlStreamReader. Two of the entry points share the walk through the SOAP
 * envelope, which stops inside "Results"; the third reads a plain document whose root is
 * "KComProfileResponse". The helpers that read an element's content begin on its start tag and end
 * on its end tag, so the caller's loop goes on with the next sibling. A reader error ends the
 * loops by itself, so success is decided by hasError afterwards, and a partly filled account is
 * deleted.
 */
#include "LoginParser.h"

#include "AccountInfoImpl.h"
#include "LogTag.h"
#include "ZbrpCLStatusCategory.h"

#include <QXmlStreamReader>

#include <new>

namespace Orbiline {

namespace {

const LogTag kTag(u"LoginParser");

const char16_t kEnvelopeOperation[] = u"Orbiline::`anonymous-namespace'::findResultObjects";
const char16_t kAccountOperation[] = u"Orbiline::parseAccountInfo";
const char16_t kDigestOperation[] = u"Orbiline::parseDigestPasswordResponse";
const char16_t kKSESOperation[] = u"Orbiline::parseKSESAccountInfo";
const char16_t kQueueOperation[] = u"Orbiline::`anonymous-namespace'::parseMonitoredQueues";
const char16_t kCompanyOperation[] = u"Orbiline::`anonymous-namespace'::parseCompany";
const char16_t kHuntGroupOperation[] = u"Orbiline::`anonymous-namespace'::parseMyMUHuntGroup";
const char16_t kTerminalOperation[] = u"Orbiline::`anonymous-namespace'::parseUserTerminals";

QByteArray bytesOf(const CLBuffer &body)
{
    return QByteArray(reinterpret_cast<const char *>(body.data()), static_cast<int>(body.length()));
}

// The element's name after any prefix (namespace processing is off).
QStringRef localName(const QXmlStreamReader &reader)
{
    // "soap:Body" has its colon at 4, so mid(5) gives "Body"; a name without a colon is returned
    // whole. The result points into the reader's own text and holds only until the next read.
    QStringRef name = reader.qualifiedName();
    const int colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

bool isNamed(const QXmlStreamReader &reader, const char *name, Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    return localName(reader).compare(QLatin1String(name), cs) == 0;
}

QString readText(QXmlStreamReader &reader)
{
    // Leaves the reader on the end tag, so the element must not be skipped afterwards. A child
    // element inside the text raises a reader error, as readElementText by default accepts plain
    // text only.
    return reader.readElementText().trimmed();
}

CLString attributeText(const QXmlStreamReader &reader, const char *name)
{
    return CLString(reader.attributes().value(QLatin1String(name)).toString());
}

// Text that is no whole number in the range of int counts as 0: "20" gives 20, while "20s" and the
// empty text of an absent attribute give 0.
int toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

void raiseExpected(QXmlStreamReader &reader, const char *expected)
{
    // An error already raised is the real cause, for instance broken XML, and is kept. Raising one
    // here also stops later reads.
    if (!reader.hasError())
        reader.raiseError(QStringLiteral("Expected '%1' element, found '%2'")
                              .arg(QLatin1String(expected), reader.qualifiedName().toString()));
}

void raiseNotFound(QXmlStreamReader &reader, const char *element)
{
    if (!reader.hasError())
        reader.raiseError(QStringLiteral("'%1' element not found").arg(QLatin1String(element)));
}

CLString withPlus(const QString &number)
{
    return CLString(number.startsWith(QLatin1Char('+')) ? number : QLatin1Char('+') + number);
}

struct ChildText
{
    const char *name;
    QString *text;
};

// Reads the children of the current element in any order, storing the text of those in the table
// and skipping the others. An absent child leaves its string as the caller made it, and a repeated
// one overwrites the earlier text. The loop also ends on a reader error, so callers check hasError
// before they use the strings.
template <std::size_t N> void readChildTexts(QXmlStreamReader &reader, const ChildText (&table)[N])
{
    while (reader.readNextStartElement()) {
        QString *target = nullptr;
        for (const ChildText &entry : table) {
            if (isNamed(reader, entry.name)) {
                target = entry.text;
                break;
            }
        }
        if (target)
            *target = readText(reader);
        else
            reader.skipCurrentElement();
    }
}

// The suffix is added after the replacement, so its star stays: "*72" becomes "#72%s*".
CLString makeDialTemplate(const QString &fac)
{
    QString text = fac;
    text.replace(QLatin1Char('*'), QLatin1Char('#'));
    return CLString(text + QLatin1String("%s*"));
}

void addClip(AccountInfo &account, const QString &fac, const QString &number, int type, const char16_t *operation)
{
    ClipInfo clip;
    clip.id = CLString(fac);
    clip.number = CLString(number);
    clip.type = type;
    clip.dialTemplate = makeDialTemplate(fac);
    if (!account.AddClip(clip))
        kTag.warning(operation, u"Invalid CLIP info found");
}

// The SOAP envelope down to the children of "Results"; false with status set
// when the answer is malformed or the web service reports an error.
bool findResultObjects(QXmlStreamReader &reader, CLStatusCode &status)
{
    if (!reader.readNextStartElement()) {
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return false;
    }
    if (!isNamed(reader, "Envelope")) {
        raiseExpected(reader, "Envelope");
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return false;
    }
    // Siblings before "Body", such as a SOAP header, are skipped whole, so a "Root" inside them is
    // not found.
    bool inBody = false;
    while (reader.readNextStartElement()) {
        if (isNamed(reader, "Body")) {
            inBody = true;
            break;
        }
        reader.skipCurrentElement();
    }
    bool inRoot = false;
    // Any depth below "Body": readNext walks the document without recursion.
    while (inBody && !reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && isNamed(reader, "Root")) {
            inRoot = true;
            break;
        }
    }
    if (!inRoot) {
        raiseNotFound(reader, "Root");
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return false;
    }

    kTag.debug(CLString(), u"Parsing Root");
    // Starts as a failure, so an answer without a "StatusCode" does not pass for success. The loop
    // stops at "Results", so a code that follows it is not seen.
    QString code = QStringLiteral("1");
    QString message;
    bool inResults = false;
    while (reader.readNextStartElement()) {
        if (isNamed(reader, "StatusCode")) {
            code = readText(reader);
        } else if (isNamed(reader, "StatusMessage")) {
            message = readText(reader);
        } else if (isNamed(reader, "Results")) {
            // The reader stays on the start tag of "Results", so the caller's next
            // readNextStartElement yields its first child.
            inResults = true;
            break;
        } else {
            reader.skipCurrentElement();
        }
    }
    if (code != QLatin1String("0")) {
        kTag.error(kEnvelopeOperation, CLString(QStringLiteral("WS returned error (%1 - %2)").arg(code, message)));
        bool ok = false;
        const int value = code.toInt(&ok, 10);
        // The service's own number is passed on, so "17" gives 17. "abc" is no number, and "00"
        // differs from "0" yet has the value 0; both give SC_BAD_XML, so that no failure carries
        // code 0.
        status = MakeZbrpStatus(ok && value != 0 ? value : ZbrpCLStatusCategory::SC_BAD_XML);
        return false;
    }
    if (!inResults) {
        raiseNotFound(reader, "Results");
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return false;
    }
    return true;
}

void parseMonitoredQueues(QXmlStreamReader &reader, AccountInfo &account)
{
    while (reader.readNextStartElement()) {
        if (!isNamed(reader, "PhoneNumber")) {
            reader.skipCurrentElement();
            continue;
        }
        // The attributes are taken before the number, since readText moves the reader on to the
        // end tag, where they are gone. "group" stands in for an empty "name", and a missing
        // threshold becomes 0.
        MonitoredQueueInfo queue;
        queue.name = attributeText(reader, "name");
        if (queue.name.isEmpty())
            queue.name = attributeText(reader, "group");
        queue.threshold = toInteger(reader.attributes().value(QLatin1String("threshold_1")).toString());
        if (reader.attributes().value(QLatin1String("mandatory")) == QLatin1String("true"))
            queue.flags = MonitoredQueueInfo::FlagMandatory;
        const QString number = readText(reader);
        // readText has already consumed the element, so unlike the branch above this one must not
        // skip it: a skip from the end tag would swallow the rest of the parent.
        if (number.isEmpty()) {
            kTag.warning(kQueueOperation, u"Invalid Queue info found");
            continue;
        }
        queue.number = withPlus(number);
        account.AddMonitoredQueue(queue);
    }
}

void parseCompany(QXmlStreamReader &reader, AccountInfo &account)
{
    QString mainNumber, fac, name;
    readChildTexts(reader, {ChildText {"MainNumber", &mainNumber}, {"FAC", &fac}, {"Name", &name}});
    if (!reader.hasError())
        addClip(account, fac, mainNumber, ClipInfo::TypeCompany, kCompanyOperation);
}

void parseMyMUHuntGroup(QXmlStreamReader &reader, AccountInfo &account)
{
    while (reader.readNextStartElement()) {
        if (!isNamed(reader, "MUHuntGroup")) {
            reader.skipCurrentElement();
            continue;
        }
        QString number, fac, name;
        readChildTexts(reader, {ChildText {"PhoneNumber", &number}, {"FAC", &fac}, {"MUHuntGroupName", &name}});
        if (reader.hasError())
            return;
        addClip(account, fac, number, ClipInfo::TypeHuntGroup, kHuntGroupOperation);
        MonitoredQueueInfo queue;
        queue.name = CLString(name);
        queue.number = withPlus(number);
        queue.flags = MonitoredQueueInfo::FlagMandatory | MonitoredQueueInfo::FlagHuntGroup;
        account.AddMonitoredQueue(queue);
    }
}

void parseUserTerminals(QXmlStreamReader &reader, AccountInfo &account)
{
    while (reader.readNextStartElement()) {
        if (!isNamed(reader, "Terminal")) {
            reader.skipCurrentElement();
            continue;
        }
        // typeText refers to the reader's own data, so it is compared before readText moves on.
        // The FAC is copied into a QString because it is needed after that.
        const QStringRef typeText = reader.attributes().value(QLatin1String("type"));
        int type;
        if (typeText == QLatin1String("PC")) {
            type = ClipInfo::TypePC;
        } else if (typeText == QLatin1String("FX")) {
            type = ClipInfo::TypeFixed;
        } else if (typeText == QLatin1String("MB")) {
            type = ClipInfo::TypeMobile;
        } else {
            kTag.warning(kTerminalOperation, u"Found unknown terminal type");
            reader.skipCurrentElement();
            continue;
        }
        const QString fac = reader.attributes().value(QLatin1String("FAC")).toString();
        const QString number = readText(reader);
        // With a FAC, each of the three types goes through addClip. Without one only a PC gets an
        // entry, with the fixed id "PC" and the template "%s", which adds nothing around the
        // number; a fixed or mobile terminal is logged and left out.
        if (!fac.isEmpty()) {
            addClip(account, fac, number, type, kTerminalOperation);
        } else if (type == ClipInfo::TypePC) {
            ClipInfo clip;
            clip.id = CLString(u"PC");
            clip.number = CLString(number);
            clip.type = ClipInfo::TypePC;
            clip.dialTemplate = CLString(u"%s");
            if (!account.AddClip(clip))
                kTag.warning(kTerminalOperation, u"Invalid CLIP info found");
        } else {
            kTag.warning(kTerminalOperation, u"Unknown FAC attribute value");
        }
    }
}

void parseCorporateDirectory(QXmlStreamReader &reader, AccountInfo &account)
{
    QString host, port, secure, baseDn, user, password;
    readChildTexts(reader,
        {ChildText {"Hostname", &host}, {"Port", &port}, {"IsSecure", &secure}, {"baseDn", &baseDn},
            {"Username", &user}, {"Password", &password}});
    if (reader.hasError())
        return;
    // With the scheme "ldap" the match is at 4, so mid(7) starts at the first letter of the host.
    // The scheme is dropped unread: the secure flag comes from "IsSecure" alone, which has to be
    // exactly "true".
    const int scheme = host.indexOf(QLatin1String("://"));
    account.directoryHost = CLString(scheme < 0 ? host : host.mid(scheme + 3));
    account.directoryPort = toInteger(port);
    account.directorySecure = secure == QLatin1String("true");
    account.directoryBaseDn = CLString(baseDn);
    account.directoryUser = CLString(user);
    account.directoryPassword = CLString(password);
}

// Hands each known child to the code for its section and skips the others, so sections may come in
// any order or be absent. Nothing is reported from here: an error ends the loops, and
// parseAccountInfo then checks hasError and deletes the account.
void readAccount(QXmlStreamReader &reader, AccountInfoImpl &account)
{
    while (reader.readNextStartElement()) {
        if (isNamed(reader, "SIPIdentity")) {
            account.sipIdentity = CLString(readText(reader));
        } else if (isNamed(reader, "SIPPassword")) {
            account.sipPassword = CLString(readText(reader));
        } else if (isNamed(reader, "UserInfo")) {
            while (reader.readNextStartElement()) {
                if (isNamed(reader, "Name"))
                    account.displayName = CLString(readText(reader));
                else
                    reader.skipCurrentElement();
            }
        } else if (isNamed(reader, "MonitoredQueues")) {
            parseMonitoredQueues(reader, account);
        } else if (isNamed(reader, "Company")) {
            parseCompany(reader, account);
        } else if (isNamed(reader, "MyMUHuntGroup")) {
            parseMyMUHuntGroup(reader, account);
        } else if (isNamed(reader, "UserTerminals")) {
            parseUserTerminals(reader, account);
        } else if (isNamed(reader, "CorporateDirectory")) {
            parseCorporateDirectory(reader, account);
        } else {
            reader.skipCurrentElement();
        }
    }
}

CLString readerError(const QXmlStreamReader &reader)
{
    return CLString(reader.errorString());
}

// "sip:100" becomes "100"; the match is case-sensitive, so "SIP:100" stays whole.
CLString withoutSipScheme(const QString &text)
{
    return CLString(text.startsWith(QLatin1String("sip:")) ? text.mid(4) : text);
}

// Splits "gw1:5060" into host "gw1" and port "5060", which stays text. Without a colon the whole
// text is the host and the port is left as RouteInfo made it. If memory runs out, the route is
// left out without an error.
void putRoute(AccountInfoImpl &account, int key, const QString &text)
{
    auto *route = new (std::nothrow) RouteInfo;
    if (!route)
        return;
    const QStringList pieces = text.split(QLatin1Char(':'));
    route->host = CLString(pieces.value(0));
    if (pieces.size() >= 2)
        route->port = CLString(pieces.at(1));
    account.routes.put(key, route);
}

bool isNamedAnyCase(const QXmlStreamReader &reader, const char *name)
{
    return isNamed(reader, name, Qt::CaseInsensitive);
}

// The children of one "KComProfileResponse" element below "Connection" or "Media".
void readKSESChildren(QXmlStreamReader &reader, AccountInfoImpl &account, bool connection)
{
    // The flag keeps the two sections apart: "UserAgent" and "SIP" are taken only below
    // "Connection" and "Voice" only below "Media"; elsewhere they are skipped. Each inner loop
    // reads up to its element's end tag before the outer one goes on.
    while (reader.readNextStartElement()) {
        if (connection && isNamedAnyCase(reader, "UserAgent")) {
            while (reader.readNextStartElement()) {
                if (isNamedAnyCase(reader, "impuValue"))
                    account.sipIdentity = withoutSipScheme(readText(reader));
                else if (isNamedAnyCase(reader, "impiValue"))
                    account.privateIdentity = withoutSipScheme(readText(reader));
                else
                    reader.skipCurrentElement();
            }
        } else if (connection && isNamedAnyCase(reader, "SIP")) {
            while (reader.readNextStartElement()) {
                if (isNamedAnyCase(reader, "SBG1"))
                    putRoute(account, AccountInfoImpl::FirstRoute, readText(reader));
                else if (isNamedAnyCase(reader, "SBG2"))
                    putRoute(account, AccountInfoImpl::SecondRoute, readText(reader));
                else
                    reader.skipCurrentElement();
            }
        } else if (!connection && isNamedAnyCase(reader, "Voice")) {
            while (reader.readNextStartElement()) {
                if (isNamedAnyCase(reader, "Codec")) {
                    auto *codec = new CLString(readText(reader));
                    // add tells whether the list took the string; a refused one still belongs to
                    // this code and is deleted.
                    if (codec && !account.codecs.add(codec))
                        delete codec;
                } else {
                    reader.skipCurrentElement();
                }
            }
        } else {
            reader.skipCurrentElement();
        }
    }
}

} // namespace

AccountInfo *parseAccountInfo(const CLBuffer &body, CLStatusCode &status)
{
    QXmlStreamReader reader(bytesOf(body));
    // With namespace processing on, the reader would reject a prefix that is not declared;
    // localName strips prefixes instead.
    reader.setNamespaceProcessing(false);
    if (!findResultObjects(reader, status)) {
        kTag.debug(kAccountOperation, CLString(status.message()));
        if (reader.hasError())
            kTag.error(kAccountOperation, readerError(reader));
        return nullptr;
    }
    kTag.debug(kAccountOperation, CLString(status.message()));
    // The first "LoginPCClientTO" decides: once read without error it is returned, and what
    // follows in the document is not looked at.
    while (reader.readNextStartElement()) {
        if (!isNamed(reader, "LoginPCClientTO")) {
            reader.skipCurrentElement();
            continue;
        }
        auto *account = new (std::nothrow) AccountInfoImpl;
        if (!account)
            break;
        readAccount(reader, *account);
        if (!reader.hasError())
            return account;
        // An error within the element leaves the account half filled, so it is freed here, and the
        // break leads to the shared failure exit.
        delete account;
        break;
    }
    kTag.error(kAccountOperation, reader.hasError() ? readerError(reader) : CLString(u"'LoginPCClientTO' not found"));
    status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
    return nullptr;
}

QString parseDigestPasswordResponse(const CLBuffer &body, CLStatusCode &status)
{
    QXmlStreamReader reader(bytesOf(body));
    reader.setNamespaceProcessing(false);
    if (!findResultObjects(reader, status)) {
        if (reader.hasError())
            kTag.error(kDigestOperation, readerError(reader));
        return QString();
    }
    kTag.debug(kDigestOperation, u"Parsing Results");
    while (reader.readNextStartElement()) {
        if (isNamed(reader, "Response")) {
            // An empty "Response" is returned with status untouched, so only the status tells it
            // from a failure.
            const QString response = readText(reader);
            if (!reader.hasError())
                return response;
            break;
        }
        reader.skipCurrentElement();
    }
    kTag.error(kDigestOperation, reader.hasError() ? readerError(reader) : CLString(u"'Response' not found"));
    status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
    return QString();
}

AccountInfo *parseKSESAccountInfo(const CLBuffer &body, CLStatusCode &status)
{
    QXmlStreamReader reader(bytesOf(body));
    reader.setNamespaceProcessing(false);
    if (!reader.readNextStartElement()) {
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return nullptr;
    }
    // This document has no envelope and no status code, so the root is checked directly, and its
    // names match in any letter case.
    if (!isNamedAnyCase(reader, "KComProfileResponse")) {
        raiseExpected(reader, "KComProfileResponse");
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return nullptr;
    }
    kTag.debug(CLString(), u"Parsing Root");
    auto *account = new (std::nothrow) AccountInfoImpl;
    if (!account) {
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return nullptr;
    }
    // Both sections are optional: a document with neither still yields an account, its fields as
    // AccountInfoImpl made them.
    while (reader.readNextStartElement()) {
        if (isNamedAnyCase(reader, "Connection"))
            readKSESChildren(reader, *account, true);
        else if (isNamedAnyCase(reader, "Media"))
            readKSESChildren(reader, *account, false);
        else
            reader.skipCurrentElement();
    }
    if (reader.hasError()) {
        kTag.error(kKSESOperation, readerError(reader));
        delete account;
        status = MakeZbrpStatus(ZbrpCLStatusCategory::SC_BAD_XML);
        return nullptr;
    }
    return account;
}

} // namespace Orbiline
