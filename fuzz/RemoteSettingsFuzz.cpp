// Fuzz target of the remote settings reader: any bytes as the operator's
// settings document, read as it stands and as an enciphered document, with
// the handlers of its repeated elements in place as the operator service sets them.
#include "CLBuffer.h"
#include "CLString.h"
#include "GenericXmlParser.h"
#include "RemoteSettings.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace {

// Reads every value a handler receives, as the real handlers do.
void touchValues(const QHash<QString, QString> &values, void *userData)
{
    auto *total = static_cast<qsizetype *>(userData);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        *total += it.key().size() + it.value().size();
}

void readWith(const CLString &keyText, const CLBuffer &body)
{
    qsizetype total = 0;
    XmlPathHandler handlers[4];
    const char *const paths[] = {"/settings/calls/dial-plan/entry", "/settings/user-interface/called-ids-mapping/entry",
        "/settings/application-data/i18n", "/settings/application-data/help"};
    GenericXmlParser parser;
    for (int i = 0; i < 4; ++i) {
        handlers[i].callback = &touchValues;
        handlers[i].userData = &total;
        parser.AddHandler(QLatin1String(paths[i]), &handlers[i]);
    }
    CLBuffer plain;
    if (RemoteSettings::ParseMaybeEncrypted(parser, keyText, body, &plain))
        parser.Value(QStringLiteral("/settings/sip-connection/outbound-proxy"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    const CLBuffer body(data, static_cast<int>(size));
    readWith(CLString(), body);
    // The seed corpus enciphers with this key.
    readWith(CLString(u"0123456789abcdef"), body);
    return 0;
}
