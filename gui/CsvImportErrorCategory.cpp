/*
 * Maps the import's error codes to fixed English texts, with one shared category object behind
 * each status.
 */
#include "CsvImportErrorCategory.h"

QLatin1String CsvImportErrorCategory::name() const
{
    return QLatin1String("CsvImportError");
}

QLatin1String CsvImportErrorCategory::message(int code, bool *hasArgument) const
{
    switch (code) {
    case InvalidFile:
        return QLatin1String("Invalid or corrupt file");
    case NoValidColumns:
        return QLatin1String("No valid columns found");
    case NoContacts:
        return QLatin1String("No contacts found in file");
    case TooManyContacts:
        return QLatin1String("File has too many contacts");
    default:
        // 0 and unknown codes are left to the base class.
        return defaultMessage(code, hasArgument);
    }
}

const CsvImportErrorCategory *CsvImportErrorCategory::instance()
{
    // Built on first use; a single object lets categories be compared by address.
    static const CsvImportErrorCategory category;
    return &category;
}

CLStatusCode CsvImportErrorCategory::status(int code)
{
    return makeStatusCode(code, instance());
}
