// Reading the Centrex monitoring headers.

#include "CentrexStatus.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace sipext {

namespace {

// The index is the service number that classifyCentrexService returns, so reordering the names
// changes its results.
const char *const kServiceNames[] = {"MyCalls", "Queue", "CallPark"};

// Keeps empty fields and returns at least one: "a;;b" gives three fields, and empty text gives one
// empty field. The field count is therefore the number of separators plus one.
std::vector<std::string> splitFields(const std::string &value)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = value.find(';', start);
        fields.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

// The leading decimal digits as an unsigned 32-bit number (0 for none; no overflow).
uint32_t readUnsigned(const std::string &text)
{
    uint64_t number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        // Capping after each digit keeps the 64-bit product far from overflow, however long the
        // text: "4294967296" gives 4294967295.
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(number);
}

// Text longer than the buffer is cut to N - 1 characters, which leaves room for the terminating
// zero.
template <size_t N> void copyText(char (&buffer)[N], const std::string &text)
{
    size_t length = std::min(text.size(), N - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// A missing field reads as empty text, so short values need no length checks: numbers become 0 and
// texts empty.
const std::string &field(const std::vector<std::string> &fields, size_t index)
{
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// CallPark values: a cursor over the text.
struct Cursor
{
    // Only a reference, so the string must outlive the cursor.
    const std::string &text;
    size_t position = 0;

    bool atStop() const { return position >= text.size() || text[position] == ';' || text[position] == '"'; }
    // Reading also ends at maxLength. An overlong field then leaves the cursor on an ordinary
    // character, where skipSeparators returns false and the whole value is refused, not shortened.
    std::string readUntilStop(size_t maxLength)
    {
        size_t start = position;
        while (!atStop() && position - start < maxLength)
            ++position;
        return text.substr(start, position - start);
    }
    bool skipSeparators()
    {
        size_t start = position;
        while (position < text.size() && (text[position] == ';' || text[position] == '"'))
            ++position;
        return position > start;
    }
};

} // namespace

const char *centrexServiceName(int service)
{
    return service >= 0 && service < kCentrexOther ? kServiceNames[service] : nullptr;
}

// Accepts a case-sensitive beginning of a name, or the full name in any case: "Que" and "queue"
// both give 1, but "que" gives kCentrexOther. An empty value counts as a beginning of the first
// name and gives 0.
int classifyCentrexService(const std::string &value)
{
    for (int service = 0; service < kCentrexOther; ++service) {
        std::string name = kServiceNames[service];
        if (name.compare(0, value.size(), value) == 0 && value.size() <= name.size())
            return service;
        if (value.size() == name.size() && std::equal(value.begin(), value.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return service;
    }
    return kCentrexOther;
}

bool operatorMonitoringRequired(const std::string &value)
{
    // Without a ';' the find gives npos and the whole value is compared. "required;x" matches,
    // "Required" does not.
    return value.substr(0, value.find(';')) == "required";
}

// Three layouts are brought to one field order, A to F. "7;bob;3;al;x" has four separators and no
// A; ";7;bob;3;al;x" has an empty A; "1;7;bob;3;al;x" has A = 1. In all three B is 7 and D is 3.
bool readMyCallsField(const std::string &value, MyCallsEntry &entry)
{
    entry = MyCallsEntry();
    size_t separators = static_cast<size_t>(std::count(value.begin(), value.end(), ';'));
    std::vector<std::string> fields;
    // Tested before the leading ';', so a value with exactly four separators takes this layout
    // even when it starts with one.
    if (separators == 4) {
        fields = splitFields(value);
        // The empty placeholder stands in for A, so that B to F keep the indexes 1 to 5.
        fields.insert(fields.begin(), std::string());
        entry.kindA = 0;
    } else if (!value.empty() && value[0] == ';') {
        fields = splitFields(value.substr(1));
        fields.insert(fields.begin(), std::string());
        entry.kindA = 2;
    } else {
        fields = splitFields(value);
        entry.kindA = readUnsigned(field(fields, 0));
    }
    entry.numberB = readUnsigned(field(fields, 1));
    copyText(entry.textC, field(fields, 2));
    entry.numberD = readUnsigned(field(fields, 3));
    copyText(entry.textE, field(fields, 4));
    // F: the rest after E, up to the first white space.
    std::string tail;
    // Splitting also cut any ';' inside F, so the pieces are joined again: "x;y z" ends as "x;y".
    for (size_t i = 5; i < fields.size(); ++i)
        tail += (i > 5 ? ";" : "") + fields[i];
    tail = tail.substr(0, tail.find_first_of(" \t\r\n"));
    copyText(entry.tailF, tail);
    // The entry is filled in either way; false only says that D is zero, missing or not a number.
    return entry.numberD != 0;
}

void readQueueField(const std::string &value, int64_t receiveTime, QueueEntry &entry)
{
    entry = QueueEntry();
    std::vector<std::string> fields = splitFields(value);
    size_t separators = fields.size() - 1;
    // With four or five separators the first field is skipped: "q;3;5551234567;id;40;7" gives
    // first 3, number "+5551234567", call id "id", a start 40 before receiveTime and priority 7.
    // With any other count the fields start at index 0.
    size_t base = separators == 4 || separators == 5 ? 1 : 0;
    entry.first = readUnsigned(field(fields, base));
    copyText(entry.number, "+" + field(fields, base + 1).substr(0, 10));
    copyText(entry.callId, field(fields, base + 2));
    entry.startTime = receiveTime - readUnsigned(field(fields, base + 3));
    // Only the form with five separators has a sixth field to read; the others get 20.
    entry.priority = base == 1 && fields.size() > 5 ? readUnsigned(field(fields, 5)) : 20;
}

// Strict, unlike the two readers above: "2;abc;def;ghi;30;0012" gives state 2, the three texts, a
// start 30 before receiveTime and slot "0012". A refused value leaves the entry at its defaults,
// except that stateDigit may be set.
bool readCallParkField(const std::string &value, int64_t receiveTime, CallParkEntry &entry)
{
    entry = CallParkEntry();
    Cursor cursor {value};
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])))
        return false;
    entry.stateDigit = static_cast<uint32_t>(value[0] - '0');
    cursor.position = 1;
    if (cursor.position >= value.size() || value[cursor.position] != ';')
        return false;
    ++cursor.position;
    std::string parked = cursor.readUntilStop(63);
    if (parked.empty() || !cursor.skipSeparators())
        return false;
    std::string second = cursor.readUntilStop(31);
    if (second.empty() || !cursor.skipSeparators())
        return false;
    std::string third = cursor.readUntilStop(31);
    if (third.empty() || !cursor.skipSeparators())
        return false;
    size_t digitsStart = cursor.position;
    while (cursor.position < value.size() && std::isdigit(static_cast<unsigned char>(value[cursor.position])))
        ++cursor.position;
    // The elapsed digits must be followed directly by ';'. A quote, which skipSeparators would
    // accept between the earlier fields, is refused here.
    if (cursor.position == digitsStart || cursor.position >= value.size() || value[cursor.position] != ';')
        return false;
    uint32_t elapsed = readUnsigned(value.substr(digitsStart, cursor.position - digitsStart));
    ++cursor.position;
    size_t slotStart = cursor.position;
    // Takes at most four digits and ignores whatever follows, so "00127" gives "0012". The slot is
    // kept as text, which preserves its leading zeros.
    while (cursor.position < value.size() && cursor.position - slotStart < 4
        && std::isdigit(static_cast<unsigned char>(value[cursor.position])))
        ++cursor.position;
    if (cursor.position == slotStart)
        return false;
    // Copied only now that every check has passed, so a refused value leaves no partial texts
    // behind.
    copyText(entry.parkedId, parked);
    copyText(entry.secondText, second);
    copyText(entry.thirdText, third);
    copyText(entry.slotDigits, value.substr(slotStart, cursor.position - slotStart));
    entry.kind = 5;
    entry.startTime = receiveTime - elapsed;
    return true;
}

} // namespace sipext
