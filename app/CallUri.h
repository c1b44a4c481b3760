#pragma once

#include <QString>

// Reads the contact URI a later launch hands over ("Contacts=" argument).
class CallUri
{
public:
    // True for a valid "tel" or "callto" URI (case-sensitive schemes), with
    // the number to dial in *number: the decoded path up to the first ';',
    // without "-", ".", "(" and ")". Otherwise false, with the scheme of a
    // valid URI in *scheme (empty for an invalid one).
    static bool dialableNumber(const QString &uri, QString *number, QString *scheme);
};
