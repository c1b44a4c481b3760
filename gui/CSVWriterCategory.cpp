/*
 * Gives the CSV writer's status codes their names and texts, and ties them to one shared category
 * object.
 */
#include "CSVWriterCategory.h"

namespace fnk {

QLatin1String CSVWriterCategory::name() const
{
    return QLatin1String("csv_writer");
}

QLatin1String CSVWriterCategory::message(int code, bool *hasArgument) const
{
    if (code == FAIL_OPEN_FILE)
        return QLatin1String("Fail to open CSV file (FAIL_OPEN_FILE)");
    if (code == FAIL_WRITE_FILE)
        return QLatin1String("Fail to write CSV file (FAIL_WRITE_FILE)");
    return defaultMessage(code, hasArgument);
}

const CSVWriterCategory *CSVWriterCategory::instance()
{
    // Built once, on the first call, also when several threads call at the same time.
    static const CSVWriterCategory category;
    return &category;
}

CLStatusCode makeCSVWriterStatus(int code)
{
    return makeStatusCode(code, CSVWriterCategory::instance());
}

} // namespace fnk
