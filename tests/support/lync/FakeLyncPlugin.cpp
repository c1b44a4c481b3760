// A stand-in for the Lync plug-in library. The program sees the plug-in
// interface; the tests steer it through the fake_lync_* entry points
// (FakeLyncPluginControl.h): fixture contacts, readiness, fatal errors, log
// lines, change notifications and calls started in the "client". Every
// notification is delivered on a thread of the plug-in's own, as a real
// client's would be, and joined before the control call returns.

#include "LyncPluginInterface.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the plug-in behind the LyncWrapper interface from one process-wide State that both sides
// share under a single mutex. The program creates a FakeWrapper, which stores the program's
// listener and logger there, and asks it for contacts; a non-empty answer is a copy kept alive
// until the program frees it. Control functions edit the contacts, or copy a callback pointer out
// under the lock and use it on another thread after releasing the lock. A wrapper must exist
// before states, errors and log lines can be sent, and a contact listener or interceptor must be
// set before changes or calls.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace orbluma::lp;

struct FixtureContact
{
    int id;
    std::u16string displayName;
    std::u16string phoneNumber;
    std::string photo;
};

// One list handed to the program, with the texts its records point into.
struct HandedOut
{
    std::vector<TranslatedContact> records;
    std::vector<FixtureContact> copies;
};

struct State
{
    std::mutex mutex;
    std::vector<FixtureContact> contacts;
    // Keyed by the address of the first record, the same pointer the program passes back to free
    // the list.
    std::map<const TranslatedContact *, std::unique_ptr<HandedOut>> handedOut;
    class FakeWrapper *wrapper = nullptr;
    LyncStateListener *stateListener = nullptr;
    LyncLogger *logger = nullptr;
    LyncCallInterceptor *interceptor = nullptr;
    LyncContactListener *contactListener = nullptr;
    int busy = -1;
    int busyCalls = 0;
    int wrappers = 0;
    bool refuseStart = false;
};

State &state()
{
    static State instance;
    return instance;
}

// Every callback to the program runs here, outside the plug-in's lock.
template <typename F> void onPluginThread(F &&work)
{
    // Joining at once lets the work refer to locals of the control call. A callback must not wait
    // for the thread that made that call, which is blocked here until the callback ends.
    std::thread thread(std::forward<F>(work));
    thread.join();
}

// Folds only A to Z, so an accented capital stays as it is.
std::u16string lower(std::u16string text)
{
    for (char16_t &c : text) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// With the lock held.
TranslatedContact *handOut(std::vector<FixtureContact> copies, int &count)
{
    // An empty result is a null pointer with a count of 0 and no map entry, so there is nothing
    // for the program to free.
    count = static_cast<int>(copies.size());
    if (copies.empty())
        return nullptr;
    auto list = std::make_unique<HandedOut>();
    list->copies = std::move(copies);
    // The pointers are taken only after the copies have reached their final place; a short string
    // may keep its text inside the object, so moving the string later would leave them dangling.
    for (const FixtureContact &contact : list->copies) {
        TranslatedContact record {};
        record.id = contact.id;
        record.displayName = contact.displayName.c_str();
        record.phoneNumber = contact.phoneNumber.empty() ? nullptr : contact.phoneNumber.c_str();
        record.text1 = nullptr;
        record.text2 = u"extra";
        record.photo = contact.photo.empty() ? nullptr : reinterpret_cast<const unsigned char *>(contact.photo.data());
        record.photoSize = static_cast<int32_t>(contact.photo.size());
        list->records.push_back(record);
    }
    // Taken after the loop, because push_back may move the records. Moving the unique_ptr into the
    // map leaves the HandedOut where it is, so the address stays good.
    TranslatedContact *first = list->records.data();
    state().handedOut.emplace(first, std::move(list));
    return first;
}

// The match runs under the mutex, which is not recursive, so it must not call anything that locks
// the state.
template <typename Match> TranslatedContact *select(Match match, int &count)
{
    State &s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    std::vector<FixtureContact> found;
    std::copy_if(s.contacts.begin(), s.contacts.end(), std::back_inserter(found), match);
    return handOut(std::move(found), count);
}

class FakeWrapper final : public LyncWrapper
{
public:
    FakeWrapper(LyncStateListener *listener, LyncLogger *logger)
    {
        State &s = state();
        std::lock_guard<std::mutex> locker(s.mutex);
        s.wrapper = this;
        s.stateListener = listener;
        s.logger = logger;
        ++s.wrappers;
    }

    ~FakeWrapper() override
    {
        State &s = state();
        std::lock_guard<std::mutex> locker(s.mutex);
        // With wrapper A created before B, destroying A leaves B's pointers in place and just
        // lowers the count from 2 to 1.
        if (s.wrapper == this) {
            s.wrapper = nullptr;
            s.stateListener = nullptr;
            s.logger = nullptr;
            s.interceptor = nullptr;
            s.contactListener = nullptr;
        }
        --s.wrappers;
    }

    void setLyncCallInterceptor(LyncCallInterceptor *interceptor) override
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        state().interceptor = interceptor;
    }

    void setLyncContactListener(LyncContactListener *listener) override
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        state().contactListener = listener;
    }

    void setBusy(bool busy) override
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        state().busy = busy ? 1 : 0;
        ++state().busyCalls;
    }

    // The record is a list of its own in handedOut, so it must be given back like a search result;
    // an unknown id gives null.
    TranslatedContact *getContact(int id) override
    {
        int count = 0;
        return select([id](const FixtureContact &contact) { return contact.id == id; }, count);
    }

    bool loadContacts(TranslatedContact **contacts, int &count) override
    {
        *contacts = select([](const FixtureContact &) { return true; }, count);
        return true;
    }

    // Looks for the text anywhere in the name, ignoring ASCII case, or in the number: "AN" becomes
    // "an" and finds "Hans". A null or empty text is found at position 0 of every name and so
    // selects all contacts. No match still returns true, with a count of 0.
    bool searchContacts(const char16_t *text, TranslatedContact **contacts, int &count) override
    {
        const std::u16string wanted = lower(text ? text : u"");
        *contacts = select(
            [&wanted](const FixtureContact &contact) {
                return lower(contact.displayName).find(wanted) != std::u16string::npos
                    || contact.phoneNumber.find(wanted) != std::u16string::npos;
            },
            count);
        return true;
    }

    bool matchContact(const char16_t *text, TranslatedContact **contacts, int &count) override
    {
        const std::u16string wanted = text ? text : u"";
        *contacts = select([&wanted](const FixtureContact &contact) { return contact.phoneNumber == wanted; }, count);
        return true;
    }

    void freeTranslatedContact(TranslatedContact *contact) override { freeTranslatedContactsList(contact); }

    // The pointer must be the one handed out: erasing its entry ends the records, their texts and
    // photos together, while an address that is not a key erases nothing.
    void freeTranslatedContactsList(TranslatedContact *contacts) override
    {
        if (!contacts)
            return;
        std::lock_guard<std::mutex> locker(state().mutex);
        state().handedOut.erase(contacts);
    }
};

} // namespace

FAKE_EXPORT int orbluma_lp_interface_version()
{
    return kInterfaceVersion;
}

FAKE_EXPORT LyncWrapper *orbluma_lp_create_wrapper(LyncStateListener *listener, LyncLogger *logger)
{
    {
        // The lock ends with this block because the FakeWrapper constructor takes the same mutex
        // and would otherwise deadlock.
        std::lock_guard<std::mutex> locker(state().mutex);
        if (state().refuseStart)
            return nullptr;
    }
    return new FakeWrapper(listener, logger);
}

// The control entry points of the tests.

FAKE_EXPORT void fake_lync_reset()
{
    State &s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    s.contacts.clear();
    s.busy = -1;
    s.busyCalls = 0;
    s.refuseStart = false;
}

FAKE_EXPORT void fake_lync_add_contact(
    int id, const char16_t *name, const char16_t *number, const char *photo, int size)
{
    State &s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    s.contacts.push_back({id, name ? name : u"", number ? number : u"", std::string(photo ? photo : "", size)});
}

FAKE_EXPORT void fake_lync_remove_contact(int id)
{
    State &s = state();
    std::lock_guard<std::mutex> locker(s.mutex);
    s.contacts.erase(std::remove_if(s.contacts.begin(), s.contacts.end(),
                         [id](const FixtureContact &contact) { return contact.id == id; }),
        s.contacts.end());
}

FAKE_EXPORT void fake_lync_refuse_start(bool refuse)
{
    std::lock_guard<std::mutex> locker(state().mutex);
    state().refuseStart = refuse;
}

// False when no wrapper runs.
FAKE_EXPORT bool fake_lync_set_ready(bool ready)
{
    LyncStateListener *listener;
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        listener = state().stateListener;
    }
    if (!listener)
        return false;
    onPluginThread([listener, ready] { listener->onLyncState(ready); });
    return true;
}

FAKE_EXPORT bool fake_lync_fatal_error()
{
    LyncStateListener *listener;
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        listener = state().stateListener;
    }
    if (!listener)
        return false;
    onPluginThread([listener] { listener->onLyncFatalError(); });
    return true;
}

FAKE_EXPORT bool fake_lync_log(int level, const char16_t *source, const char16_t *text)
{
    LyncLogger *logger;
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        logger = state().logger;
    }
    if (!logger)
        return false;
    onPluginThread([logger, level, source, text] { logger->log(level, source, text); });
    return true;
}

// kind: 0 list reset, 1 added, 2 updated, 3 deleted. False without a listener.
FAKE_EXPORT bool fake_lync_notify(int kind, int id)
{
    LyncContactListener *listener;
    {
        std::lock_guard<std::mutex> locker(state().mutex);
        listener = state().contactListener;
    }
    if (!listener)
        return false;
    onPluginThread([listener, kind, id] {
        switch (kind) {
        case 0:
            listener->onContactListReset();
            break;
        case 1:
            listener->onContactAdded(id);
            break;
        case 2:
            listener->onContactUpdated(id);
            break;
        default:
            listener->onContactDeleted(id);
            break;
        }
    });
    return true;
}

// The user calls the fixture contact with that id from the client. False
// without an interceptor or without such a contact.
FAKE_EXPORT bool fake_lync_start_call(int id)
{
    LyncCallInterceptor *interceptor;
    FixtureContact contact;
    {
        State &s = state();
        std::lock_guard<std::mutex> locker(s.mutex);
        interceptor = s.interceptor;
        auto found
            = std::find_if(s.contacts.begin(), s.contacts.end(), [id](const FixtureContact &c) { return c.id == id; });
        if (!interceptor || found == s.contacts.end())
            return false;
        // A copy, so that a contact removed during the callback does not take the record's texts
        // with it.
        contact = *found;
    }
    onPluginThread([interceptor, &contact] {
        // Lives only for the callback and is not in handedOut, so there is nothing to give back.
        // An empty number arrives as an empty text here, where handOut gives null.
        TranslatedContact record {};
        record.id = contact.id;
        record.displayName = contact.displayName.c_str();
        record.phoneNumber = contact.phoneNumber.c_str();
        interceptor->onCallIntercepted(&record);
    });
    return true;
}

// -1 before the first setBusy, else the last value.
FAKE_EXPORT int fake_lync_busy()
{
    std::lock_guard<std::mutex> locker(state().mutex);
    return state().busy;
}

FAKE_EXPORT int fake_lync_busy_calls()
{
    std::lock_guard<std::mutex> locker(state().mutex);
    return state().busyCalls;
}

FAKE_EXPORT int fake_lync_wrappers()
{
    std::lock_guard<std::mutex> locker(state().mutex);
    return state().wrappers;
}

FAKE_EXPORT bool fake_lync_has_interceptor()
{
    std::lock_guard<std::mutex> locker(state().mutex);
    return state().interceptor != nullptr;
}

FAKE_EXPORT bool fake_lync_has_contact_listener()
{
    std::lock_guard<std::mutex> locker(state().mutex);
    return state().contactListener != nullptr;
}

// Lists and records handed to the program and not given back yet.
FAKE_EXPORT int fake_lync_outstanding()
{
    std::lock_guard<std::mutex> locker(state().mutex);
    return static_cast<int>(state().handedOut.size());
}
