/*
 * Flattens an XML document into texts keyed by lower-case element paths, with attributes under
 * "/@" and their name. ParseDocument resets the state and runs the parser, while the element
 * callbacks extend and shorten m_currentPath. Values at or below a registered path go to that
 * handler's map, the rest to m_values; a handler's callback runs when its element ends.
 */
#include "GenericXmlParser.h"

#include "CLBuffer.h"
#include "CLString.h"

namespace {

QString lowerName(const CLFixedString &name)
{
    return QString::fromUtf16(name.toUnicode(), name.length()).toLower();
}

} // namespace

void GenericXmlParser::AddHandler(const QString &path, XmlPathHandler *handler)
{
    // Element names are lowered before the comparison but path is kept as given, so it must be
    // registered in lower case.
    m_handlers.emplace_back(path, handler);
}

bool GenericXmlParser::ParseDocument(const CLBuffer &document)
{
    m_values.clear();
    m_characterData.clear();
    m_currentPath.clear();
    m_depth = 0;
    if (!createParser())
        return false;
    const bool parsed = parse(document, true);
    freeParser();
    return parsed;
}

const QString *GenericXmlParser::Value(const QString &path) const
{
    auto found = m_values.constFind(path);
    return found == m_values.constEnd() ? nullptr : &found.value();
}

XmlPathHandler *GenericXmlParser::targetFor(const QString &path, bool *exact) const
{
    *exact = false;
    // Exact paths are tried first, so "/a/b" reaches its own handler even when "/a" was registered
    // earlier.
    for (const auto &entry : m_handlers) {
        if (entry.first == path) {
            *exact = true;
            return entry.second;
        }
    }
    for (const auto &entry : m_handlers) {
        // The added slash keeps "/a/bc" away from a handler for "/a/b".
        if (path.startsWith(entry.first + QLatin1Char('/')))
            return entry.second;
    }
    return nullptr;
}

QHash<QString, QString> &GenericXmlParser::valuesOf(XmlPathHandler *handler)
{
    return handler ? handler->values : m_values;
}

void GenericXmlParser::startElement(
    const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    if (++m_depth > kMaxDepth) {
        stopParsing();
        return;
    }
    m_characterData.clear();
    m_currentPath += QLatin1Char('/') + lowerName(name);
    bool exact;
    XmlPathHandler *handler = targetFor(m_currentPath, &exact);
    // A repeated element starts with an empty map, so values of its previous occurrence do not
    // reach the next callback.
    if (handler && exact)
        handler->values.clear();
    QHash<QString, QString> &target = valuesOf(handler);
    for (CLString *attribute : attributes.keys()) {
        const CLFixedString *value = attributes.get(*attribute);
        target.insert(m_currentPath + QStringLiteral("/@") + attribute->toQString().toLower(),
            value ? QString::fromUtf16(value->toUnicode(), value->length()) : QString());
    }
}

void GenericXmlParser::characterData(const char16_t *text, int length)
{
    m_characterData.append(QString::fromUtf16(text, length));
}

void GenericXmlParser::endElement(const CLFixedString &name)
{
    --m_depth;
    const QString text = m_characterData.join(QString());
    bool exact;
    XmlPathHandler *handler = targetFor(m_currentPath, &exact);
    // The element's own text goes in before the callback, which can then read it from the map.
    valuesOf(handler).insert(m_currentPath, text);
    if (handler && exact && handler->callback)
        handler->callback(handler->values, handler->userData);
    const QString tail = QLatin1Char('/') + lowerName(name);
    // Closing b turns "/a/b" back into "/a"; the lookup above needed the full path.
    if (m_currentPath.endsWith(tail, Qt::CaseInsensitive))
        m_currentPath.chop(tail.size());
}
