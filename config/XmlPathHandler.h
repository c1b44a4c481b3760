#pragma once

#include <QHash>
#include <QString>

// The receiver of one repeated element of a document read by GenericXmlParser:
// the values met inside the element (by path) and, at its end, the callback
// with those values and the user data.
struct XmlPathHandler
{
    typedef void (*Callback)(const QHash<QString, QString> &values, void *userData);

    Callback callback = nullptr;
    QHash<QString, QString> values;
    void *userData = nullptr;
};
