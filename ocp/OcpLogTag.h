#pragma once

#include <QString>

namespace ocp {

// The log tag of one source file of the module: the tag text padded with
// blanks to 12 characters, and an operation scope per thread (none unless an
// OcpLogScope sets one). Made once at start-up; the scope is thread-local, so
// no lock is needed.
class OcpLogTag
{
public:
    explicit OcpLogTag(const char *name);
    OcpLogTag(const OcpLogTag &) = delete;
    OcpLogTag &operator=(const OcpLogTag &) = delete;

    const QString &paddedName() const { return m_paddedName; }
    // The scope of the calling thread; null when none.
    const QString *scope() const;
    // Sets the calling thread's scope (null removes it) and returns the previous one.
    const QString *exchangeScope(const QString *scope) const;

private:
    QString m_paddedName;
};

} // namespace ocp

namespace ocp {

// The tag of the facade, its factory, the shared session base and the
// configuration loader: one object, so that the factory's scope reaches the
// loader's lines.
const OcpLogTag &sessionLogTag();

} // namespace ocp
