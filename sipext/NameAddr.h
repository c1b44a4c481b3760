#pragma once

#include <string>

namespace sipext {

// The URI in angle brackets, for a To, From or Refer-To: after a bare URI its
// parameters would be the header's (RFC 3261 section 20). A name-addr stays as it is.
inline std::string nameAddr(const std::string &uri)
{
    if (uri.find('<') != std::string::npos)
        return uri;
    return "<" + uri + ">";
}

} // namespace sipext
