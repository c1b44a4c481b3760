#pragma once

#include "CLString.h"

#include <QMap>
#include <QString>

class StorageManager;

// The user's stored choices per queue number (the per-user "Queues" table:
// "key" the number, "monitor", "display_name"), shared by the call back-ends.
// A missing storage service reads as nothing stored and refuses writes.
// Threads: the GUI thread, as the call back-ends.
class QueueSettingsStore
{
public:
    explicit QueueSettingsStore(StorageManager *storage);

    // By queue number.
    QMap<QString, QString> DisplayNames() const;
    QMap<QString, bool> MonitoringChoices() const;

    // Updates the number's row, or adds {number, name, not monitored}.
    bool SetDisplayName(const CLString &number, const CLString &name);
    // Updates the number's row, or adds {number, the number as name, monitor}.
    bool SetMonitoring(const CLString &number, bool monitor);

private:
    bool HasRow(const CLString &number) const;

    StorageManager *m_storage;
};
