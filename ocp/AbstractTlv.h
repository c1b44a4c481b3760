#pragma once

#include <QByteArray>

namespace ocp {

// One received frame: its type and its value. The value's data is followed by
// a NUL byte, so a text value can be read as a C string.
class AbstractTlv
{
public:
    AbstractTlv(quint16 type, const QByteArray &value)
        : m_type(type)
        , m_value(value)
    { }

    quint16 type() const { return m_type; }
    quint16 length() const { return static_cast<quint16>(m_value.size()); }
    const char *value() const { return m_value.constData(); }
    const QByteArray &bytes() const { return m_value; }

private:
    quint16 m_type;
    QByteArray m_value;
};

} // namespace ocp
