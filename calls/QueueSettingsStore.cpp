/*
 * Reads and writes the stored choices of each queue through the storage service. The readers load
 * the whole table into a map keyed by number. The writers first ask HasRow whether the number is
 * known, then either update the one changed column or insert a complete row with a default for the
 * other.
 */
#include "QueueSettingsStore.h"

#include "CLInteger.h"
#include "CLObjectHashMap.h"
#include "CLStringList.h"
#include "StorageManager.h"

namespace {

const char16_t kKey[] = u"key";
const char16_t kMonitor[] = u"monitor";
const char16_t kDisplayName[] = u"display_name";

CLStringList Columns()
{
    CLStringList columns;
    columns.append(CLString(kKey));
    columns.append(CLString(kMonitor));
    columns.append(CLString(kDisplayName));
    return columns;
}

QString TextOf(const CLObjectHashMap &row, const char16_t *column)
{
    const auto *text = dynamic_cast<const CLString *>(row.get(CLString(column)));
    // A missing column and one of another type both read as empty text.
    return text ? text->toQString() : QString();
}

bool FlagOf(const CLObjectHashMap &row, const char16_t *column)
{
    // The flag may come back as an integer or as text: 1, "1" and "TRUE" are true, while 0, "0"
    // and "yes" are false.
    if (const auto *number = dynamic_cast<const CLInteger *>(row.get(CLString(column))))
        return number->intValue() != 0;
    const QString text = TextOf(row, column);
    return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

QueueSettingsStore::QueueSettingsStore(StorageManager *storage)
    : m_storage(storage)
{ }

QMap<QString, QString> QueueSettingsStore::DisplayNames() const
{
    QMap<QString, QString> names;
    CLList<CLObjectHashMap> rows;
    if (m_storage && m_storage->Select(StorageManager::TABLE_QUEUES, Columns(), rows)) {
        // If two rows had the same number, the later one would win.
        for (CLObjectHashMap *row : rows)
            names.insert(TextOf(*row, kKey), TextOf(*row, kDisplayName));
    }
    return names;
}

QMap<QString, bool> QueueSettingsStore::MonitoringChoices() const
{
    QMap<QString, bool> choices;
    CLList<CLObjectHashMap> rows;
    if (m_storage && m_storage->Select(StorageManager::TABLE_QUEUES, Columns(), rows)) {
        for (CLObjectHashMap *row : rows)
            choices.insert(TextOf(*row, kKey), FlagOf(*row, kMonitor));
    }
    return choices;
}

bool QueueSettingsStore::HasRow(const CLString &number) const
{
    // Uses m_storage unchecked, so callers test it first. A failed read counts as no row.
    CLObjectHashMap conditions;
    conditions.put(CLString(kKey), new CLString(number));
    CLObjectHashMap row;
    return m_storage->SelectRow(StorageManager::TABLE_QUEUES, Columns(), row, conditions) && !row.isEmpty();
}

bool QueueSettingsStore::SetDisplayName(const CLString &number, const CLString &name)
{
    if (!m_storage)
        return false;
    CLObjectHashMap row;
    row.put(CLString(kKey), new CLString(number));
    row.put(CLString(kDisplayName), new CLString(name));
    // The row holds only the key and the name here, so the update leaves the stored monitoring
    // choice alone.
    if (HasRow(number))
        return m_storage->Update(StorageManager::TABLE_QUEUES, CLString(kKey), row);
    row.put(CLString(kMonitor), new CLInteger(0));
    return m_storage->InsertOrReplace(StorageManager::TABLE_QUEUES, row);
}

bool QueueSettingsStore::SetMonitoring(const CLString &number, bool monitor)
{
    if (!m_storage)
        return false;
    CLObjectHashMap row;
    row.put(CLString(kKey), new CLString(number));
    row.put(CLString(kMonitor), new CLInteger(monitor ? 1 : 0));
    if (HasRow(number))
        return m_storage->Update(StorageManager::TABLE_QUEUES, CLString(kKey), row);
    row.put(CLString(kDisplayName), new CLString(number));
    return m_storage->InsertOrReplace(StorageManager::TABLE_QUEUES, row);
}
