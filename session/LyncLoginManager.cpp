/*
 * Runs the optional Lync plug-in as a service and passes contacts and intercepted calls from it to
 * the program. Setup loads the library, Start creates a wrapper from it and Stop lets the wrapper
 * go; without a library these still report success, and the contact queries return empty results.
 * Requests go out through a shared copy of the wrapper taken under a lock, while the plug-in's
 * callbacks arrive in the implementation object, which posts them on as events. Records the
 * plug-in hands out are copied into program types and then given back to it to be freed.
 */
#include "LyncLoginManager.h"

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "LogTag.h"
#include "LyncCallEvent.h"
#include "LyncPluginInterface.h"
#include "LyncPluginLibrary.h"
#include "LyncStateEvent.h"
#include "ServiceId.h"
#include "ServiceManager.h"

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace {

const LogTag kTag(CLString(u"LyncManager"));

Service *createLyncLoginManager(int, ServiceManager *manager, CLStatusCode *result)
{
    auto *service = new (std::nothrow) LyncLoginManager(manager->GetCommunicator());
    *result = service ? CLStatusCode() : CLStatusCode(SC_NO_MEMORY);
    return service;
}

// Takes the Lync entry of the service table whenever the service is part of the program.
[[maybe_unused]] const bool kRegistered
    = ServiceManager::RegisterServiceClass(kLyncPluginServiceId, &createLyncLoginManager);

QString textOf(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

CLString logText(const char16_t *text)
{
    return text ? CLString(text) : CLString();
}

// Copies the texts and the photo bytes, so the result stays valid after the plug-in frees its
// record. Null texts become empty strings, and a photo needs both a pointer and a size above 0.
LyncContact convert(const orbluma::lp::TranslatedContact &record)
{
    LyncContact contact;
    contact.setId(record.id);
    contact.setExtraText1(textOf(record.text1));
    contact.setExtraText2(textOf(record.text2));
    contact.setDisplayName(textOf(record.displayName));
    contact.setPhoneNumber(textOf(record.phoneNumber));
    if (record.photo && record.photoSize > 0)
        contact.setPhoto(QByteArray(reinterpret_cast<const char *>(record.photo), record.photoSize));
    return contact;
}

} // namespace

// Receives the plug-in's callbacks and holds the state they share with the service. The plug-in
// gets raw pointers to this object, so it has to outlive the wrapper.
class LyncLoginManagerImpl final : public orbluma::lp::LyncStateListener,
                                   public orbluma::lp::LyncLogger,
                                   public orbluma::lp::LyncCallInterceptor
{
public:
    typedef std::shared_ptr<orbluma::lp::LyncWrapper> Wrapper;

    LyncLoginManagerImpl(Communicator *communicator, const QString &pluginFolder)
        : communicator(communicator)
        , pluginFolder(pluginFolder)
    { }

    void onLyncState(bool isReady) override
    {
        kTag.debug(CLString(u"LyncLoginManagerImpl::onLyncState"), CLString::format(u"Lync update: %d", int(isReady)));
        // Set before the event goes out, so a handler that asks IsLyncReady already gets the new
        // value.
        ready = isReady;
        post(LyncStateEvent(isReady));
    }

    void onLyncFatalError() override
    {
        kTag.debug(CLString(u"LyncLoginManagerImpl::onLyncFatalError"), CLString(u"Lync integration failed"));
        post(LyncStateEvent(false, true));
    }

    void log(int level, const char16_t *source, const char16_t *text) override
    {
        const CLString operation = logText(source);
        const CLString message = logText(text);
        switch (level) {
        case 1:
            kTag.error(operation, message);
            break;
        case 2:
            kTag.warning(operation, message);
            break;
        case 3:
            kTag.info(operation, message);
            break;
        case 4:
            kTag.debug(operation, message);
            break;
        default:
            kTag.trace(operation, message);
            break;
        }
    }

    void onCallIntercepted(const orbluma::lp::TranslatedContact *contact) override
    {
        if (!contact)
            return;
        // The contact is stored before the event is posted, so an exact search made in answer to
        // the event can find it. The lock ends before post because std::mutex is not recursive: a
        // handler that called SearchContacts on the same thread would block.
        const LyncContact taken = convert(*contact);
        {
            std::lock_guard<std::mutex> locker(lock);
            lastIntercepted = taken;
        }
        post(LyncCallEvent(CLString(taken.getPhoneNumber())));
    }

    void post(const CommunicatorEvent &event)
    {
        if (EventDispatcher *dispatcher = communicator ? communicator->GetEventDispatcher() : nullptr)
            dispatcher->Post(event);
    }

    // The running wrapper, kept alive by the caller's copy; null when none runs.
    Wrapper currentWrapper()
    {
        // Only the pointer is copied under the lock; the plug-in is called without it. A Stop in
        // the meantime cannot destroy the wrapper, because the caller's copy keeps it alive until
        // the call is done.
        std::lock_guard<std::mutex> locker(lock);
        return wrapper;
    }

    // Converts and frees a list the plug-in handed out.
    static QList<LyncContact> takeList(
        orbluma::lp::LyncWrapper &plugin, orbluma::lp::TranslatedContact *records, int count)
    {
        QList<LyncContact> contacts;
        if (records && count > 0) {
            contacts.reserve(count);
            for (int i = 0; i < count; ++i)
                contacts.append(convert(records[i]));
        }
        // The memory is the plug-in's own, so it goes back there, after the last record is
        // converted and also when the count is 0.
        plugin.freeTranslatedContactsList(records);
        return contacts;
    }

    Communicator *const communicator;
    const QString pluginFolder;
    LyncPluginLibrary library;
    std::mutex lock; // guards wrapper, interceptCalls and lastIntercepted
    // Declared after library, so it is destroyed first, while the library object that created it
    // still exists.
    Wrapper wrapper;
    std::atomic<bool> ready {false};
    bool interceptCalls = true;
    LyncContact lastIntercepted;
};

LyncLoginManager::LyncLoginManager(Communicator *communicator)
    : LyncLoginManager(communicator, QString())
{ }

LyncLoginManager::LyncLoginManager(Communicator *communicator, const QString &pluginFolder)
    : Service(kLyncPluginServiceId, CLString())
    , m_impl(new LyncLoginManagerImpl(communicator, pluginFolder))
{ }

LyncLoginManager::~LyncLoginManager()
{
    // The wrapper has to be let go before m_impl is deleted, since it calls back into that object
    // through raw pointers.
    Stop();
    delete m_impl;
}

bool LyncLoginManager::Init()
{
    return true;
}

CLStatusCode LyncLoginManager::Setup()
{
    static const CLString operation(u"LyncLoginManager::Setup");
    QString reason;
    if (m_impl->library.load(m_impl->pluginFolder, &reason))
        kTag.info(
            operation, CLString::format(u"Lync plug-in loaded: %s", CLString(m_impl->library.path()).toUnicode()));
    else
        kTag.info(operation, CLString::format(u"Lync integration not available: %s", CLString(reason).toUnicode()));
    // A missing plug-in ends no sign-in: the integration is simply not there.
    return CLStatusCode();
}

CLStatusCode LyncLoginManager::Start()
{
    static const CLString operation(u"LyncLoginManagerImpl::Start");
    if (!m_impl->library.isLoaded())
        return CLStatusCode();
    auto *configuration = m_impl->communicator ? m_impl->communicator->GetConfigurationManager() : nullptr;
    const bool intercept = configuration && configuration->GetBool(CM_PROP_S4B_CALL_INTERCEPTION, false, nullptr);
    orbluma::lp::LyncWrapper *created = m_impl->library.createWrapper(m_impl, m_impl);
    if (!created) {
        kTag.warning(operation, CLString(u"The Lync plug-in did not start"));
        return CLStatusCode();
    }
    LyncLoginManagerImpl::Wrapper wrapper(created);
    if (intercept)
        wrapper->setLyncCallInterceptor(m_impl);
    else
        kTag.debug(operation, CLString(u"Lync.Conversation handling disabled"));
    // Declared outside the locked block, so a wrapper left from an earlier Start is released only
    // after the lock is free. A callback during its teardown could otherwise wait for that lock
    // for ever.
    LyncLoginManagerImpl::Wrapper earlier;
    {
        std::lock_guard<std::mutex> locker(m_impl->lock);
        earlier.swap(m_impl->wrapper);
        m_impl->wrapper = wrapper;
        m_impl->interceptCalls = intercept;
    }
    return CLStatusCode();
}

CLStatusCode LyncLoginManager::Stop()
{
    // The swap leaves a second Stop no wrapper to release. The calls into the plug-in come after
    // the lock is given up, as onCallIntercepted takes the same lock.
    LyncLoginManagerImpl::Wrapper wrapper;
    bool intercepting;
    {
        std::lock_guard<std::mutex> locker(m_impl->lock);
        wrapper.swap(m_impl->wrapper);
        intercepting = m_impl->interceptCalls;
        m_impl->lastIntercepted = LyncContact();
    }
    if (wrapper) {
        if (intercepting)
            wrapper->setLyncCallInterceptor(nullptr);
        wrapper->setLyncContactListener(nullptr);
        // The integration ends here, or once the last contact operation under
        // way lets go of it.
        wrapper.reset();
        kTag.debug(CLString(u"Stop"), CLString(u"empty"));
    }
    // The next start begins as not ready, whatever the plug-in said last; the
    // windows that showed "ready" hear of it.
    if (m_impl->ready.exchange(false))
        m_impl->post(LyncStateEvent(false));
    return CLStatusCode();
}

bool LyncLoginManager::IsLyncAvailable() const
{
    // Tells that the library is loaded, not that a wrapper runs: Stop does not unload it, so the
    // answer does not change with Stop.
    return m_impl->library.isLoaded();
}

bool LyncLoginManager::IsLyncReady() const
{
    const bool ready = m_impl->ready;
    kTag.trace(CLString(u"LyncLoginManagerImpl::IsLyncReady"), CLString::format(u"%d", int(ready)));
    return ready;
}

void LyncLoginManager::SetBusy(bool busy)
{
    if (LyncLoginManagerImpl::Wrapper wrapper = m_impl->currentWrapper()) {
        qDebug("LyncManager - set busy %s", busy ? "true" : "false");
        wrapper->setBusy(busy);
    }
}

LyncContact LyncLoginManager::GetContact(int id)
{
    LyncLoginManagerImpl::Wrapper wrapper = m_impl->currentWrapper();
    if (!wrapper)
        return LyncContact();
    orbluma::lp::TranslatedContact *record = wrapper->getContact(id);
    if (!record)
        return LyncContact();
    const LyncContact contact = convert(*record);
    wrapper->freeTranslatedContact(record);
    return contact;
}

QList<LyncContact> LyncLoginManager::LoadContacts()
{
    LyncLoginManagerImpl::Wrapper wrapper = m_impl->currentWrapper();
    if (!wrapper)
        return {};
    // Preset so that a call that fills in nothing yields an empty list.
    orbluma::lp::TranslatedContact *records = nullptr;
    int count = 0;
    wrapper->loadContacts(&records, count);
    return LyncLoginManagerImpl::takeList(*wrapper, records, count);
}

QList<LyncContact> LyncLoginManager::SearchContacts(const QString &text, bool exact)
{
    LyncLoginManagerImpl::Wrapper wrapper = m_impl->currentWrapper();
    if (!wrapper)
        return {};
    // A NUL-terminated copy that lives through the call.
    const std::u16string query(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<size_t>(text.size()));
    orbluma::lp::TranslatedContact *records = nullptr;
    int count = 0;
    if (exact)
        wrapper->matchContact(query.c_str(), &records, count);
    else
        wrapper->searchContacts(query.c_str(), &records, count);
    QList<LyncContact> contacts = LyncLoginManagerImpl::takeList(*wrapper, records, count);
    // The contact intercepted last is added to the next exact search, whatever its text. Clearing
    // the number in the stored record marks it as taken, and the lock covers both the test and the
    // clearing, so two searches at once cannot both get it.
    if (exact) {
        std::lock_guard<std::mutex> locker(m_impl->lock);
        if (!m_impl->lastIntercepted.getPhoneNumber().isEmpty()) {
            contacts.append(m_impl->lastIntercepted);
            // One exact search takes it.
            m_impl->lastIntercepted.setPhoneNumber(QString());
        }
    }
    return contacts;
}

void LyncLoginManager::SetLyncContactListener(orbluma::lp::LyncContactListener *listener)
{
    // The listener goes to the running wrapper and is not remembered here: set before Start it is
    // dropped, and after a Stop and a new Start it has to be set again.
    if (LyncLoginManagerImpl::Wrapper wrapper = m_impl->currentWrapper())
        wrapper->setLyncContactListener(listener);
}

LyncLoginManager *Communicator::GetLyncLoginManager() const
{
    return GetService<LyncLoginManager>(kLyncPluginServiceId);
}
