#pragma once

#include <QString>

// What a search looks for: the text as the user typed it (back-ends trim it)
// and whether it is free text or a phone number.
class ContactSearchFilter
{
public:
    enum Kind {
        TextSearch = 0, // names, organisation fields, e-mail addresses and numbers
        PhoneSearch = 1,
    };

    ContactSearchFilter() = default;
    ContactSearchFilter(const QString &text, int type)
        : text(text)
        , type(type)
    { }

    QString text;
    int type = TextSearch;
};
