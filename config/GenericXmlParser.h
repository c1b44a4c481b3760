#pragma once

#include "XMLParser.h"
#include "XmlPathHandler.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class CLBuffer;

// Reads a document into texts by path: "/" and the lower-cased element name
// per level from the root, "/@" and the lower-cased attribute name for an
// attribute. An element's text is everything since its most recent start tag.
// The elements under a handler's path go to that handler instead, which is
// called at the end of each such element.
//
// One thread at a time; the handlers run on the parsing thread.
class GenericXmlParser : public XMLParser
{
public:
    // Deeper documents are refused: every level lengthens every path below it.
    static constexpr int kMaxDepth = 64;

    GenericXmlParser() = default;

    // The handler is not owned; handlers are searched in the order they were added.
    void AddHandler(const QString &path, XmlPathHandler *handler);
    // Parses one complete document; false on any XML error or a document too deep.
    bool ParseDocument(const CLBuffer &document);

    // The text stored under the path (not through a handler); null when none.
    const QString *Value(const QString &path) const;
    bool HasValue(const QString &path) const { return m_values.contains(path); }

    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override;
    void endElement(const CLFixedString &name) override;
    void characterData(const char16_t *text, int length) override;

private:
    // The handler registered under exactly this path, or the first whose path
    // with "/" begins it; null for the parser's own values.
    XmlPathHandler *targetFor(const QString &path, bool *exact) const;
    QHash<QString, QString> &valuesOf(XmlPathHandler *handler);

    QHash<QString, QString> m_values;
    QStringList m_characterData;
    QString m_currentPath;
    int m_depth = 0;
    std::vector<std::pair<QString, XmlPathHandler *>> m_handlers;
};
