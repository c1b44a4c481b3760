#pragma once

#include "CLStatusCode.h"

// Why a CSV file cannot be imported ("CsvImportError"); only 0 is success.
class CsvImportErrorCategory : public CLStatusCategory
{
public:
    enum Code {
        InvalidFile = 1,
        NoValidColumns = 2,
        NoContacts = 3,
        TooManyContacts = 4,
    };

    QLatin1String name() const override;
    QLatin1String message(int code, bool *hasArgument) const override;

    static const CsvImportErrorCategory *instance();
    static CLStatusCode status(int code);

private:
    CsvImportErrorCategory() = default;
};
