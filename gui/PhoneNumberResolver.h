#pragma once

#include <QObject>

// Names the numbers of the call history from the address book. The lookups
// arrive with the contacts; until then it resolves nothing.
//
// Threads: GUI thread only.
class PhoneNumberResolver : public QObject
{
    Q_OBJECT

public:
    explicit PhoneNumberResolver(QObject *parent = nullptr);
};
