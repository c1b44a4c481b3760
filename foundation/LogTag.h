#pragma once

#include "CLString.h"

// The static log tag of one source file: names the component in every line it logs.
//   static const LogTag kTag(u"Communicator");
//   kTag.info(u"Communicator::StartRegistration", u"starting services");
class LogTag
{
public:
    explicit LogTag(const CLString &name)
        : m_name(name)
    { }

    const CLString &name() const { return m_name; }

    void error(const CLString &operation, const CLString &message) const;
    void warning(const CLString &operation, const CLString &message) const;
    void info(const CLString &operation, const CLString &message) const;
    void debug(const CLString &operation, const CLString &message) const;
    void trace(const CLString &operation, const CLString &message) const;

private:
    CLString m_name;
};
