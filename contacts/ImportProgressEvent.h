#pragma once

#include "CLContact.h"
#include "CommunicatorEvent.h"

// The progress of an import: its id, the rows imported so far, the total and
// the contact just made from a row; or an error code.
class ImportProgressEvent : public CommunicatorEvent
{
public:
    enum Key {
        ImportIdKey = 0,
        ProgressKey = 1,
        TotalKey = 2,
        ContactKey = 3,
        ErrorCodeKey = 4,
    };
    // No CSV column is mapped to any field.
    static constexpr int ErrorNoMapping = 1;
    // The file has more data rows than an import may take.
    static constexpr int ErrorTooManyRows = 2;

    static const CommunicatorEventType &Type;

    ImportProgressEvent(int importId, int progress, int total);
    ImportProgressEvent(int importId, int progress, int total, const CLContact &contact);
    static ImportProgressEvent error(int importId, int errorCode);
    // A typed view of a received event: shares its data.
    explicit ImportProgressEvent(const CommunicatorEvent &event);

    int getImportId() const;
    int getProgress() const;
    int getTotal() const;
    // An empty contact when the event carries none.
    CLContact getContact() const;
    // -1 when the event carries none.
    int getErrorCode() const;
};
