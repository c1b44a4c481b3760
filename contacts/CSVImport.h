#pragma once

#include "CLContact.h"
#include "CLEvent.h"
#include "CLString.h"
#include "CLThread.h"
#include "CSVColumnMapping.h"
#include "CSVReader.h"
#include "ImportMethod.h"

#include "EventListener.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class Communicator;
class CommunicatorEvent;

// Imports contacts from a CSV file: loadFile reads the header, the wizard maps
// columns onto the fifteen contact fields, and start runs the import on a
// thread of its own, which turns each row into a contact and posts an
// ImportProgressEvent per row (after one for the start). Nothing is stored
// here: the receiver of the events saves the contacts it wants.
//
// The import refuses a file of more rows than maxContacts (an error event) and
// never imports more than that many; it reads the rows one at a time and, after
// each batch of rows, waits until the receiver has taken the batch's events.
//
// Threads: loadFile, countContacts and the mapping belong to the caller's
// thread before start; pause, resume and stop may be called from any thread
// (the GUI thread in practice); events are posted from the import thread.
// The run event is the only synchronisation with the loop; the flags are
// atomic, and one mutex orders pause, resume and stop among themselves.
class CSVImport : public ImportMethod, private CLThread, private EventListener
{
public:
    // The contact fields by index.
    enum Field {
        FirstName,
        Surname,
        ScreenName,
        JobTitle,
        Department,
        Location,
        Email,
        Fixed,
        PhoneWork,
        PhoneMobile,
        PhoneHome,
        PhoneOthers,
        Assistant,
        AssistantPhone,
        Note,
        FieldCount
    };

    explicit CSVImport(Communicator *communicator);
    // Ends a running import first, also a paused one.
    ~CSVImport() override;

    // Opens the file and takes its header's columns; false when the reader refuses it.
    bool loadFile(const CLString &path);
    // Counts the data rows, up to one more than atMost when that is not
    // negative; true when there are any.
    bool countContacts(int atMost = -1);
    int getContactsCount() const;
    CSVColumnMapping &getColumnMapping() { return m_mapping; }
    const CSVReader &reader() const { return m_reader; }
    // A header equal (ignoring case) to the sample header is mapped at once.
    bool mapSampleHeader();

    // The largest number of data rows a file may have for import: property
    // 225, 2500 when it is unset.
    static int maxContacts(Communicator *communicator);
    // The counted rows are more than maxContacts.
    bool exceedsLimit() const;

    // False while an import runs or when the thread cannot start.
    bool start() override;
    // The import stops after the current row.
    void pause() override;
    void resume() override;
    // Ends the import after the current row and waits for its thread.
    void stop() override;

    // The sample header of the import wizard's example file.
    static const char16_t SampleHeader[];
    // The rows whose events may wait for the receiver at a time.
    static constexpr int BatchSize = 100;

private:
    void run() override;
    void importRow(const CSVReader::Row &row);
    void post(const CommunicatorEvent &event) const;
    // Counts this import's events as the receiver takes them.
    void OnEvent(const CommunicatorEvent &event) override;
    // Waits until every posted row event was taken, or the import is stopped.
    void waitForDelivery();

    Communicator *m_communicator;
    std::atomic<bool> m_cancelled {false};
    // Orders pause, resume and stop, so that a late pause cannot undo a stop.
    std::mutex m_control;
    CLEvent m_runEvent;
    CSVReader m_reader;
    CLString m_path;
    CSVColumnMapping m_mapping;
    std::atomic<bool> m_running {false};
    int m_total = 0;
    int m_done = 0;
    std::mutex m_deliveryLock;
    std::condition_variable m_delivered;
    int64_t m_postedRows = 0; // under m_deliveryLock
    int64_t m_deliveredRows = 0; // under m_deliveryLock
};
