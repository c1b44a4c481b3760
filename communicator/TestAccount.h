#pragma once

#include "CLString.h"

#include <QString>

// The built-in test account: its login switches sign-in, session, remote
// settings and calls to the offline back-ends. Every service must agree on
// what counts as that login, so the one rule lives here: the name compared
// without regard to letter case. Its companion password (compared with case)
// makes the offline back-ends report failures.
namespace TestAccount
{
inline const char16_t *Name() { return u"plink"; }
inline const char16_t *FailurePassword() { return u"tavel"; }

inline bool IsTestAccountName(const CLString &login) { return login.equals(Name(), true); }
inline bool IsTestAccountName(const QString &login)
{
    return login.compare(QString::fromUtf16(Name()), Qt::CaseInsensitive) == 0;
}
inline bool IsFailurePassword(const CLString &password) { return password.equals(FailurePassword(), false); }
}
