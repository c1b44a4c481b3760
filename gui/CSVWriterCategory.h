#pragma once

#include "CLStatusCode.h"

namespace fnk {

// The statuses of the CSV writer ("csv_writer"): only 0 is success.
class CSVWriterCategory : public CLStatusCategory
{
public:
    enum Code {
        FAIL_OPEN_FILE = 1,
        FAIL_WRITE_FILE = 2,
    };

    QLatin1String name() const override;
    QLatin1String message(int code, bool *hasArgument) const override;

    static const CSVWriterCategory *instance();

private:
    CSVWriterCategory() = default;
};

// 0 gives the default category's success.
CLStatusCode makeCSVWriterStatus(int code);

} // namespace fnk
