// Fuzz target of the CSV reader: any bytes as a contact file, read the way
// the import reads it (header, row count, rows, mapped rows).
#include "CSVColumnMapping.h"
#include "CSVReader.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

// The reader works on files: each input goes to one scratch file of this process.
const QString &scratchPath()
{
    static const QString path = QStringLiteral("%1/lumadesk-csv-fuzz-%2.csv")
                                    .arg(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                                    .arg(getpid());
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QFile file(scratchPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    file.close();

    CSVReader reader;
    if (reader.open(CLString(scratchPath()))) {
        CSVColumnMapping mapping;
        QList<CLString> columns;
        for (const CLString *column : reader.header())
            columns.append(*column);
        mapping.setColumns(columns);
        // Every column feeds a field, the first one twice, so that values are joined.
        for (int i = 0; i < columns.size(); ++i) {
            mapping.addField(CLString(QStringLiteral("field%1").arg(i)));
            mapping.mapColumnIndex(i, i, false, -1);
        }
        if (!columns.isEmpty())
            mapping.mapColumnIndex(0, columns.size() - 1, false, 0);
        reader.countRows();
        CLList<CSVReader::Row> rows;
        reader.readMappedRows(rows, mapping);
        reader.reopen();
        while (CSVReader::Row *row = reader.readRow())
            delete row;
    }
    QFile::remove(scratchPath());
    return 0;
}
