/*
 * Reads contacts from a CSV file on a thread of its own and sends each one out in a progress
 * event. loadFile takes the header and clears the mapping, which must be filled again before
 * start; run ends at once while the reader's row count is 0. After checking mapping and limit, run
 * builds one contact per row. OnEvent gets the same events back and counts them, which holds the
 * loop to the pace of their delivery. m_control orders start, pause, resume and stop, while
 * m_deliveryLock guards the row counts.
 */
#include "CSVImport.h"

#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactOrganization.h"
#include "CLContactPhoneNumber.h"
#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "ImportProgressEvent.h"
#include "LogTag.h"
#include "ServiceId.h"

#include <memory>

namespace {

const LogTag kTag(CLString(u"CSVImport"));

constexpr int kDefaultMaxContacts = 2500;

// Indexed by the field constants of CSVImport, so the order must follow them. The constructor adds
// the names in this order, which makes a field's number in m_mapping the same constant, and
// fieldValue looks a row up by the name.
const char16_t *const kFieldNames[CSVImport::FieldCount]
    = {u"First Name", u"Surname", u"Screen Name", u"Job title", u"Department", u"Location", u"Email", u"Fixed",
        u"Phone Work", u"Phone Mobile", u"Phone Home", u"Phone Others", u"Assistant", u"Assistant phone", u"Note"};

// The fields the eight sample columns go to, in column order.
const int kSampleFields[] = {CSVImport::FirstName, CSVImport::Surname, CSVImport::JobTitle, CSVImport::Department,
    CSVImport::Location, CSVImport::Email, CSVImport::Fixed, CSVImport::PhoneMobile};

// The phone fields in the order their numbers are added, with their kinds.
const struct
{
    int field;
    int type;
} kPhoneFields[] = {{CSVImport::Fixed, 1}, {CSVImport::PhoneWork, 1}, {CSVImport::PhoneMobile, 2},
    {CSVImport::PhoneHome, 1}, {CSVImport::PhoneOthers, 0}, {CSVImport::AssistantPhone, 4}};

const QString kVoiceCall = QStringLiteral("voiceCall");

// Null when the row has nothing under the field's name; callers then leave out the value or the
// whole detail.
const CLString *fieldValue(const CSVReader::Row &row, int field)
{
    return row.get(CLString(kFieldNames[field]));
}

// Sets the key from the field when the row has it.
void setFromField(CLContactDetail &detail, const CLContactDetailKey &key, const CSVReader::Row &row, int field)
{
    if (const CLString *value = fieldValue(row, field))
        detail.setValue(key, value->toQString());
}

} // namespace

// Must stay in step with kSampleFields: mapSampleHeader pairs the two by position, so Mobile, the
// eighth name, goes to PhoneMobile.
const char16_t CSVImport::SampleHeader[] = u"First name,Surname,Job title,Department,Location,Email,Fixed,Mobile";

CSVImport::CSVImport(Communicator *communicator)
    : m_communicator(communicator)
{
    for (const char16_t *name : kFieldNames)
        m_mapping.addField(CLString(name));
    if (m_communicator && m_communicator->GetEventDispatcher())
        m_communicator->GetEventDispatcher()->Subscribe(this, ImportProgressEvent::Type);
}

CSVImport::~CSVImport()
{
    // The thread uses this object's members, so it has to end before they are torn down.
    stop();
    if (m_communicator && m_communicator->GetEventDispatcher())
        m_communicator->GetEventDispatcher()->Unsubscribe(this, ImportProgressEvent::Type);
}

bool CSVImport::loadFile(const CLString &path)
{
    // Dropped before the open, so a file that cannot be opened leaves nothing mapped from the
    // previous one.
    m_mapping.setColumns(QList<CLString>());
    m_mapping.clearAll(true);
    m_path = path;
    if (!m_reader.open(path))
        return false;
    QList<CLString> columns;
    // A missing name becomes an empty one and is not skipped, because the mapping identifies
    // columns by position.
    for (const CLString *column : m_reader.header())
        columns.append(column ? *column : CLString());
    m_mapping.setColumns(columns);
    return true;
}

bool CSVImport::countContacts(int atMost)
{
    return m_reader.countRows(atMost);
}

int CSVImport::getContactsCount() const
{
    return m_reader.rowCount();
}

bool CSVImport::mapSampleHeader()
{
    CSVReader splitter;
    CLString line(m_reader.headerLine());
    CLList<CLString> columns;
    CLString sample(SampleHeader);
    CLList<CLString> sampleColumns;
    sample.split(sampleColumns, u',');
    // The counts must agree before the names are compared: expected advances once per column and
    // would otherwise run past the end of the sample.
    if (!splitter.splitLine(line, columns) || columns.count() != sampleColumns.count())
        return false;
    auto expected = sampleColumns.begin();
    for (const CLString *column : columns) {
        if (!column || !column->equals(**expected, true))
            return false;
        ++expected;
    }
    for (int column = 0; column < sampleColumns.count(); ++column)
        m_mapping.mapColumnIndex(column, kSampleFields[column], false, -1);
    return !m_mapping.isEmpty();
}

int CSVImport::maxContacts(Communicator *communicator)
{
    auto *configuration
        = communicator ? communicator->GetService<ConfigurationManager>(kConfigurationServiceId) : nullptr;
    return configuration ? configuration->GetInt(CM_PROP_CSV_IMPORT_MAX_NR_CONTACTS, kDefaultMaxContacts, nullptr)
                         : kDefaultMaxContacts;
}

bool CSVImport::exceedsLimit() const
{
    return getContactsCount() > maxContacts(m_communicator);
}

bool CSVImport::start()
{
    if (m_running.exchange(true))
        return false;
    // The previous import's thread has left its loop; reap it.
    join();
    {
        std::lock_guard<std::mutex> locker(m_control);
        m_cancelled = false;
        m_runEvent.set();
    }
    if (!CLThread::start()) {
        m_running = false;
        return false;
    }
    return true;
}

void CSVImport::pause()
{
    std::lock_guard<std::mutex> locker(m_control);
    // A pause that comes after a stop must not hold the loop for good.
    if (!m_cancelled)
        m_runEvent.reset();
}

void CSVImport::resume()
{
    std::lock_guard<std::mutex> locker(m_control);
    m_runEvent.set();
}

void CSVImport::stop()
{
    {
        std::lock_guard<std::mutex> locker(m_control);
        m_running = false;
        m_cancelled = true;
        // A paused loop waits for the run event: release it before waiting for the thread.
        m_runEvent.set();
    }
    {
        // So does a loop waiting for its events to be taken.
        std::lock_guard<std::mutex> locker(m_deliveryLock);
        // m_cancelled was set under the other mutex. Holding this one means that a waiter has
        // either not yet tested the flag or is already asleep, so the wake-up cannot fall between
        // its test and its sleep.
        m_delivered.notify_all();
    }
    // Joined with both locks released, as the loop takes m_deliveryLock itself and could not
    // finish otherwise.
    join();
}

void CSVImport::OnEvent(const CommunicatorEvent &event)
{
    const ImportProgressEvent progress(event);
    // Counts only this import's events that carry a contact, to match m_postedRows, which grows
    // only in importRow.
    if (progress.getImportId() != instance() || progress.getContact().isEmpty())
        return;
    std::lock_guard<std::mutex> locker(m_deliveryLock);
    ++m_deliveredRows;
    m_delivered.notify_all();
}

void CSVImport::waitForDelivery()
{
    std::unique_lock<std::mutex> locker(m_deliveryLock);
    // With 30 rows posted and 28 delivered, the loop sleeps until two more arrive or stop sets
    // m_cancelled.
    m_delivered.wait(locker, [this] { return m_deliveredRows >= m_postedRows || m_cancelled; });
}

void CSVImport::post(const CommunicatorEvent &event) const
{
    if (m_communicator && m_communicator->GetEventDispatcher())
        m_communicator->GetEventDispatcher()->Post(event);
}

void CSVImport::run()
{
    CLThread::setThreadName(CLString(u"CSVImport"));
    if (!m_reader.isValid() || m_reader.rowCount() == 0 || m_cancelled) {
        m_running = false;
        return;
    }
    if (m_mapping.isEmpty()) {
        m_running = false;
        post(ImportProgressEvent::error(instance(), ImportProgressEvent::ErrorNoMapping));
        return;
    }
    const int limit = maxContacts(m_communicator);
    if (m_reader.rowCount() > limit) {
        kTag.warning(CLString(u"CSVImport::run"),
            CLString::format(u"%d rows are more than the %d an import may take", m_reader.rowCount(), limit));
        m_running = false;
        post(ImportProgressEvent::error(instance(), ImportProgressEvent::ErrorTooManyRows));
        return;
    }
    m_total = m_reader.rowCount();
    post(ImportProgressEvent(instance(), 0, m_total));

    if (!m_reader.rewindToRows())
        kTag.warning(CLString(u"CSVImport::run"), CLString(u"The file cannot be read again"));
    // The file may have grown since it was counted: the limit holds all the same.
    for (int imported = 0; imported < limit && m_running && !m_cancelled; ++imported) {
        std::unique_ptr<CSVReader::Row> row(m_reader.readMappedRow(m_mapping));
        if (!row)
            break;
        // Waiting here for the delivery of all earlier rows keeps at most BatchSize contacts under
        // way at a time. The first row has nothing to wait for.
        if (imported > 0 && imported % BatchSize == 0)
            waitForDelivery();
        // The wait also ends on a stop; the row just read is then dropped.
        if (!m_running || m_cancelled)
            break;
        importRow(*row);
        // A pause takes hold here, after the current row has been posted. A stop opens the event
        // too, and the loop condition then ends the run.
        m_runEvent.wait();
    }
    m_running = false;
}

void CSVImport::importRow(const CSVReader::Row &row)
{
    ++m_done;
    CLContact contact;

    CLContactName name;
    setFromField(name, NAME_FIRST, row, FirstName);
    setFromField(name, NAME_LAST, row, Surname);
    contact.saveDetail(&name);
    if (const CLString *screenName = fieldValue(row, ScreenName)) {
        CLContactDetail displayInfo = contact.detail(QString());
        displayInfo.setValue(DISPLAY_NAME, screenName->toQString());
        contact.saveDetail(&displayInfo);
    }

    CLContactOrganization organization;
    setFromField(organization, ORGANIZATION_TITLE, row, JobTitle);
    setFromField(organization, ORGANIZATION_DEPARTMENT, row, Department);
    setFromField(organization, ORGANIZATION_LOCATION, row, Location);
    setFromField(organization, ORGANIZATION_ASSISTANT_NAME, row, Assistant);
    contact.saveDetail(&organization);

    // Name and organization are saved for every row, e-mail and note only when the row has the
    // field.
    if (fieldValue(row, Email)) {
        CLContactEmail email;
        setFromField(email, EMAIL_ADDRESS, row, Email);
        contact.saveDetail(&email);
    }
    if (fieldValue(row, Note)) {
        CLContactDetail note(ContactDetailTypeName::Note);
        setFromField(note, NOTE_TEXT, row, Note);
        contact.saveDetail(&note);
    }

    for (const auto &phoneField : kPhoneFields) {
        const CLString *number = fieldValue(row, phoneField.field);
        if (!number)
            continue;
        CLContactPhoneNumber phone;
        phone.setValue(PHONE_SHORT_FLAG, false);
        phone.setNumber(number->toQString());
        // The empty label would matter only for CustomType, which setType then ignores; no kind in
        // kPhoneFields is 64, so each one is stored.
        phone.setType(phoneField.type, QString());
        contact.saveDetail(&phone);
        // The mobile number becomes the preferred one for voice calls even when a fixed or work
        // number was added before it.
        if (phoneField.field == PhoneMobile)
            contact.setPreferredDetail(phone, kVoiceCall);
    }
    // Without a preferred number so far, the first of the contact's numbers is taken; a row with
    // no number at all gets no preference.
    CLStatusCode preferred;
    contact.preferredDetail(kVoiceCall, &preferred);
    const CLContactPhonesList phones = contact.phoneNumbers();
    if (!preferred.isSuccess() && !phones.isEmpty())
        contact.setPreferredDetail(phones.first(), kVoiceCall);

    {
        // The lock ends with this block, before post: OnEvent takes the same one and would
        // deadlock if the event were delivered on this thread.
        std::lock_guard<std::mutex> locker(m_deliveryLock);
        ++m_postedRows;
    }
    post(ImportProgressEvent(instance(), m_done, m_total, contact));
}
