#pragma once

#include <QHash>
#include <QSharedDataPointer>
#include <QString>

namespace ocp {

class OcpCallData;

// One call waiting in a queue, keyed by the call server's call reference.
// Implicitly shared; a default-constructed value is null. Equal when the
// call references are.
class OcpCall
{
public:
    OcpCall();
    explicit OcpCall(const QString &callReference);
    OcpCall(const OcpCall &other);
    OcpCall &operator=(const OcpCall &other);
    ~OcpCall();

    bool isNull() const;
    QString callReference() const;
    // Numbers with a leading "+" as the call server sends them.
    QString callingParty() const;
    QString calledParty() const;
    int priority() const;
    // Seconds since 1970-01-01 UTC.
    int queueEntryTime() const;
    // 0 to 3, as the call server reports it.
    int status() const;
    // The agent handling the call; empty when none.
    QString agent() const;

    // No effect on a null value.
    void setCallingParty(const QString &number);
    void setCalledParty(const QString &number);
    void setPriority(int priority);
    void setQueueEntryTime(int seconds);
    void setStatus(int status);
    void setAgent(const QString &agent);

    bool operator==(const OcpCall &other) const;
    bool operator!=(const OcpCall &other) const { return !(*this == other); }

private:
    QSharedDataPointer<OcpCallData> d;
};

inline uint qHash(const OcpCall &call, uint seed = 0)
{
    return qHash(call.callReference(), seed);
}

} // namespace ocp
