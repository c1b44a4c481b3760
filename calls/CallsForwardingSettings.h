#pragma once

#include <QString>

// One call-forwarding rule. The forwarding type travels beside it: 1
// unconditional, 2 on busy, 3 on no answer.
struct CallsForwardingSettings
{
    enum Type {
        TYPE_UNCONDITIONAL = 1,
        TYPE_BUSY = 2,
        TYPE_NO_ANSWER = 3,
    };

    bool enabled = false;
    QString number; // the destination
    int ringCount = 0; // on no answer only
};
