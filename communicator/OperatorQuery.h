#pragma once

// The chosen operator profile, as the operator service (kOperatorServiceId) tells it to the
// core services below it, which cannot include it directly. May be called from
// the GUI thread and the thread of the service sequence.
class OperatorQuery
{
public:
    virtual ~OperatorQuery() = default;

    // Whether a profile is chosen and has that OpCo index (0 "KS-PT", 1 "KS-UK",
    // 2 "KS-ES", 3 "DI-DI").
    virtual bool IsCurrentOpCo(int opCoIndex) const = 0;
};
