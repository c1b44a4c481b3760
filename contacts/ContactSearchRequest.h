#pragma once

#include "CLContact.h"
#include "ContactAsyncRequest.h"
#include "ContactSearchFilter.h"

#include <QList>

// A search on one back-end: its filter and, once finished, the matches.
class ContactSearchRequest : public ContactAsyncRequest
{
    Q_OBJECT
public:
    explicit ContactSearchRequest(QObject *parent = nullptr);
    ~ContactSearchRequest() override;

    ContactSearchFilter filter() const;
    void setFilter(const ContactSearchFilter &filter);
    // A copy of the matches delivered so far.
    QList<CLContact> results() const;
};
