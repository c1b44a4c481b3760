/*
 * Joins the Qt application to the core: the private object holds the Communicator, the controllers
 * and the event subscriptions, and the public object offers the operations on them. Core events
 * arrive in OnEvent, which updates a little state and emits the matching signals. A quit runs from
 * exitApplication through the core's stopped event, or a timer, to quitEventLoop; the destructor
 * then runs shutdownCore before it deletes the private object. The pointer behind setOwedReset is
 * shared by the normal shutdown and the abrupt ends, so that either can apply the pending
 * credential reset.
 */
#include "OrbilineApplication.h"

#include "AutoUpdateAvailableEvent.h"
#include "CLInteger.h"
#include "CallsModel.h"
#include "CommunicatorEventTypes.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "EventDispatcher.h"
#include "InstallSettings.h"
#include "LogTag.h"
#include "LoginNameSource.h"
#include "LyncCallEvent.h"
#include "LyncLoginManager.h"
#include "LyncStateEvent.h"
#include "Operator.h"
#include "OperatorEvent.h"
#include "OperatorManager.h"
#include "OrbilineApplication_p.h"
#include "QtCommunicatorEventListener.h"
#include "QuitBudget.h"
#include "RecentCallsModel.h"
#include "ServiceId.h"
#include "SessionManager.h"
#include "StoredCredential.h"
#include "StyleSheetLoader.h"
#include "TestAccount.h"
#include "VoicemailEvent.h"
#include "WindowFitting.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QVersionNumber>

#include <mutex>

namespace {

const LogTag kTag(u"QB_GUI");

// Bounds the query in lastLoginCredentials, which then uses just the first entry.
constexpr int kStoredCredentialsLimit = 10;
// Longest pass of event serving in shutdownCore. The deadline and the core's state are checked
// between passes, so a wait can overrun by about this much, or by more if one handler runs long.
constexpr int kServeEventsSliceMs = 20;
// The keyring's wait in the last words of an end without the quit or past its budget: a later
// start waits for that end, and a working keyring answers well within it.
constexpr int kLastWordsKeyringWaitMs = 500;

// The core event types the application turns into signals, in subscription order.
const CommunicatorEventType *const kSubscribedTypes[] = {
    &CommunicatorEventTypes::OperatorEvent,
    &CommunicatorEventTypes::CommunicatorStateChangedEvent,
    &CommunicatorEventTypes::AutoUpdateAvailableEvent,
    &CommunicatorEventTypes::LyncStateEvent,
    &CommunicatorEventTypes::LyncCallEvent,
    &CommunicatorEventTypes::VoicemailEvent,
};

CLString localText(const QLatin1String &text)
{
    return CLString(text.data(), 2);
}

// Keeps the leading numeric segments only: "1.02.3-beta" becomes "1.2.3", and a text that does not
// begin with a number becomes empty. The core gets this form, while QCoreApplication gets the
// version as it was passed in.
CLString normalisedVersion(const QLatin1String &version)
{
    return CLString(QVersionNumber::fromString(QString(version)).toString().toLocal8Bit().constData(), 2);
}

// Ends the event loop, also when it has not begun yet (a quit asked for during
// the start, while events were served before the loop) or runs nested.
void quitEventLoop()
{
    // A direct quit() has no effect while no loop runs. The queued call waits in the application
    // object's event queue until events are next served.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

// A core that was never initialised counts as resting, since it has nothing to sign out. A core
// that is still stopping does not.
bool isResting(Communicator::State state)
{
    return state == Communicator::COMMUNICATOR_STOPPED || state == Communicator::COMMUNICATOR_NOT_INITIALIZED;
}

// The core whose reset at shutdown an end without the quit still owes: from
// its start until the shutdown has applied the reset. Never destroyed: that end
// may come while the statics go.
struct OwedReset
{
    std::mutex lock;
    // Not owned. Null until initialize() succeeds, and again once the shutdown has applied the
    // reset.
    Communicator *core = nullptr; // lock
};

// The language makes the first call's initialisation thread-safe, so whichever thread ends the
// process may be the first to come here.
OwedReset &owedReset()
{
    static auto *owed = new OwedReset;
    return *owed;
}

// Blocks for good once endAfterOverrun holds the lock. A destructor arriving here then cannot go
// on to delete the core that the other thread is still using.
void setOwedReset(Communicator *core)
{
    OwedReset &owed = owedReset();
    std::lock_guard<std::mutex> locker(owed.lock);
    owed.core = core;
}

} // namespace

// The initialisers run in the header's declaration order: the Communicator comes first because the
// controllers and the bridge take pointers from it, and the address book comes before the calls
// controller, which needs its model.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
OrbilineApplicationPrivate::OrbilineApplicationPrivate(
    int &argc, char **argv, const QLatin1String &name, const QLatin1String &version)
    : communicator(&argc, argv, localText(name), normalisedVersion(version))
    , errorLogController(&communicator)
    , addressBookController(&communicator)
    , callsController(&communicator, addressBookController.addressBookModel())
    , soundController(&communicator)
    , bridge(new QtCommunicatorEventListener(communicator.GetEventDispatcher()))
{
    EventDispatcher *dispatcher = communicator.GetEventDispatcher();
    for (const CommunicatorEventType *type : kSubscribedTypes)
        dispatcher->Subscribe(this, *type);
    // The resolver comes from the address book controller, which is declared before the calls
    // controller and so outlives it.
    callsController.recentCallsModel()->setPhoneNumberResolver(addressBookController.phoneNumberResolver());
    Communicator *core = &communicator;
    // The session is leased anew at each query, because there may be none at that moment; the
    // answer is then 0. Capturing the core is enough, as it is destroyed after the controllers.
    callsController.callsModel()->setRegistrationStateSource([core] {
        const auto session = core->LeaseService<SessionManager>(kSessionServiceId);
        return session ? session->GetRegistrationState() : 0;
    });
}
QT_WARNING_POP

OrbilineApplicationPrivate::~OrbilineApplicationPrivate()
{
    // When the core had started, shutdownCore has already unsubscribed these types. This pass
    // serves a core whose initialisation did not succeed, for which shutdownCore returns early.
    // The members are still alive here, because they are destroyed after this body.
    EventDispatcher *dispatcher = communicator.GetEventDispatcher();
    for (const CommunicatorEventType *type : kSubscribedTypes)
        dispatcher->Unsubscribe(this, *type);
    // The handler has to go before the bridge is deleted, or the dispatcher would keep a dangling
    // pointer.
    if (bridgeInstalled)
        dispatcher->SetPostHandler(nullptr);
    // Events still queued for the bridge are freed with it.
    delete bridge;
}

// Each branch builds the typed event from the general one to read its values. Types without a
// branch are ignored. The application pointer must be set before the first event comes in.
void OrbilineApplicationPrivate::OnEvent(const CommunicatorEvent &event)
{
    const CommunicatorEventType &type = event.GetType();
    if (type == OperatorEvent::Type) {
        // The operator's catalogues are loaded before the signal goes out, so its receivers
        // already see the new language.
        onOperatorEvent(OperatorEvent(event).GetType());
        emit application->operatorUpdated();
    } else if (type == CommunicatorStateChangedEvent::Type) {
        const auto state = static_cast<Communicator::State>(CommunicatorStateChangedEvent(event).GetState());
        if (state == Communicator::COMMUNICATOR_STARTED)
            emit application->communicatorStarted();
        // The messages were the signed-out user's: the next session shows none until its line reports.
        if (state == Communicator::COMMUNICATOR_STOPPED && messagesWaiting) {
            // Cleared before the signal, and only when messages were waiting, so a repeated
            // stopped event does not emit the indication again.
            messagesWaiting = false;
            emit application->messageWaitingIndication(false);
        }
        // Emitted ahead of the quit below, so that receivers learn of the stop before the event
        // loop is asked to end.
        emit application->communicatorStateChanged(state);
        if (forcingLogout && state == Communicator::COMMUNICATOR_STOPPED)
            quitEventLoop();
    } else if (type == AutoUpdateAvailableEvent::Type) {
        const AutoUpdateAvailableEvent offer(event);
        emit application->updateAvailable(offer.GetVersion().toQString(), offer.IsMandatory());
    } else if (type == LyncStateEvent::Type) {
        // A failed state emits both signals: the readiness first, then the failure.
        const LyncStateEvent state(event);
        emit application->lyncStateChanged(state.IsReady());
        if (state.HasFailed())
            emit application->lyncIntegrationFailed();
    } else if (type == LyncCallEvent::Type) {
        emit application->lyncCallStarted(LyncCallEvent(event).GetNumber().toQString());
    } else if (type == CommunicatorEventTypes::VoicemailEvent) {
        // Any count other than zero means waiting. The signal follows every report, even when the
        // value has not changed.
        messagesWaiting = VoicemailEvent(event).GetMessagesWaiting() != 0;
        emit application->messageWaitingIndication(messagesWaiting);
    }
}

// The base class is built first, because isSecondary() decides whether there is a private object
// at all. In a secondary instance d stays null, and the accessors dereference it without a check.
OrbilineApplication::OrbilineApplication(
    int &argc, char **argv, const QLatin1String &name, const QLatin1String &version)
    : SingleInstanceApp(argc, argv)
    // A later instance has handed over and ends at once: it builds no core,
    // loads no fonts and finds no translations.
    , d(isSecondary() ? nullptr : new OrbilineApplicationPrivate(argc, argv, name, version))
{
    if (!d)
        return;
    // OnEvent and onOperatorEvent reach the signals and the current language through this pointer.
    d->application = this;
    QCoreApplication::setApplicationName(QString(name));
    QCoreApplication::setApplicationVersion(QString(version));
    // Resources linked in from a static library do not register themselves, so this comes before
    // the fonts and translations are looked up.
    Q_INIT_RESOURCE(lumadesk);
    TranslationCatalogues::loadFonts();
    d->translations.findTranslations();
    // Whatever the font size and the texts, every window stays on its screen, whole.
    installEventFilter(new WindowFitting(this));
    connect(d->callsController.callsModel(), &CallsModel::lyncBusyChanged, this, &OrbilineApplication::setLyncBusy);
    // The zero timer defers this until events are first served. With this object as its context,
    // the call is dropped if the object goes first.
    QTimer::singleShot(0, this, [this] {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        d->networkConfiguration = std::make_unique<QNetworkConfigurationManager>();
        connect(d->networkConfiguration.get(), &QNetworkConfigurationManager::onlineStateChanged, this,
            &OrbilineApplication::networkOnlineStateChanged);
        QT_WARNING_POP
    });
}

OrbilineApplication::~OrbilineApplication()
{
    if (d) {
        // After a quit the core gets what the quit left, less the teardown's share.
        const int left
            = QuitBudget::IsRunning() ? qMax(0, QuitBudget::RemainingMs() - QuitTeardownMs) : ShutdownTimeoutMs;
        // With 1200 of the quit's 3000 ms used, 1800 remain, and 1300 go to the core after the
        // teardown's 500. With less than 500 remaining the wait is 0, yet shutdownCore still
        // carries out its other steps.
        shutdownCore(left);
        // Withdraws the pointer before the core is deleted, whichever way shutdownCore returned.
        setOwedReset(nullptr);
    }
    delete d;
}

// Null when there is no application object or when it is of another class.
OrbilineApplication *OrbilineApplication::instance()
{
    return qobject_cast<OrbilineApplication *>(QCoreApplication::instance());
}

// This and the controllers' accessors return pointers to members of the private object: callers
// must not delete them or use them after the application's destructor.
Communicator *OrbilineApplication::communicator() const
{
    return &d->communicator;
}

ErrorLogController *OrbilineApplication::errorLogController() const
{
    return &d->errorLogController;
}

AddressBookController *OrbilineApplication::addressBookController() const
{
    return &d->addressBookController;
}

CallsController *OrbilineApplication::callsController() const
{
    return &d->callsController;
}

SoundController *OrbilineApplication::soundController() const
{
    return &d->soundController;
}

// The post handler is installed only on success, and bridgeInstalled then also tells shutdownCore
// that there is a started core to end. The style sheets are applied after a failure too, with the
// default size if there is no configuration to read.
CLStatusCode OrbilineApplication::initialize()
{
    const CLStatusCode result = d->communicator.Initialize();
    if (result.isSuccess()) {
        d->communicator.GetEventDispatcher()->SetPostHandler(d->bridge);
        d->bridgeInstalled = true;
        setOwedReset(&d->communicator);
    }
    d->applyStylesheets(fontSize());
    return result;
}

// False also when there is no login service to lease.
bool OrbilineApplication::isTestAccount() const
{
    const auto login = d->communicator.LeaseService<LoginNameSource>(kLoginServiceId);
    return login && TestAccount::IsTestAccountName(login->GetLoginName());
}

bool OrbilineApplication::isLyncAvailable() const
{
    const auto lync = d->communicator.LeaseService<LyncLoginManager>(kLyncPluginServiceId);
    return lync && lync->IsLyncAvailable();
}

bool OrbilineApplication::isLyncReady() const
{
    const auto lync = d->communicator.LeaseService<LyncLoginManager>(kLyncPluginServiceId);
    return lync && lync->IsLyncReady();
}

// Without the plug-in's service the state is dropped; it is not kept for a service that appears
// later.
void OrbilineApplication::setLyncBusy(bool busy)
{
    if (const auto lync = d->communicator.LeaseService<LyncLoginManager>(kLyncPluginServiceId))
        lync->SetBusy(busy);
}

bool OrbilineApplication::autoLogin() const
{
    auto *configuration = d->communicator.GetConfigurationManager();
    return configuration && configuration->GetBool(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false, nullptr);
}

// On an early false the arguments are untouched, but if only one stored text is empty both have
// been overwritten. Callers must go by the result, not by the strings.
bool OrbilineApplication::lastLoginCredentials(QString &username, QString &password) const
{
    auto *configuration = d->communicator.GetConfigurationManager();
    if (!configuration)
        return false;
    CLList<StoredCredential> credentials;
    if (configuration->GetStoredLoginCredentials(credentials, kStoredCredentialsLimit) != 0 || credentials.count() == 0)
        return false;
    const StoredCredential *newest = credentials.get(0);
    if (!newest)
        return false;
    username = newest->login.toQString();
    password = newest->password.toQString();
    return !username.isEmpty() && !password.isEmpty();
}

bool OrbilineApplication::chooseInstallOperator(const InstallSettings &install)
{
    auto *operators = d->communicator.GetOperatorManager();
    if (!operators)
        return false;
    // An operator already chosen wins over the installer's values, which are then not even read.
    if (operators->HasCurrentOperator())
        return true;
    const CLString productKey(InstallSettings::ProductKey);
    CLString operatorText;
    if (!install.ReadValue(productKey, CLString(u"InstallOperator"), operatorText))
        return false;
    bool isNumber = false;
    // Surrounding blanks are accepted, so " 2 " gives 2, while an empty text or "2a" fails and
    // leaves the operator unchosen.
    const int opCoIndex = operatorText.toQString().trimmed().toInt(&isNumber);
    if (!isNumber || opCoIndex < OperatorManager::OPCO_KS_PT || opCoIndex > OperatorManager::OPCO_DI_DI)
        return false;
    CLString language;
    // The language is optional, so the result of the read is not checked.
    install.ReadValue(productKey, CLString(u"InstallLanguage"), language);
    // No operator is current yet, so there is no operator table to load from and the result is
    // ignored. What counts is the stored name, which currentLanguage() returns when an operator
    // event reloads the catalogues.
    if (!language.isEmpty())
        setLanguage(language.toQString());
    return operators->SetCurrentOperator(opCoIndex);
}

// The first call asks the core to sign out and returns; OnEvent ends the loop when the core
// reports stopped. A further call during that wait ends the loop at once, since forcingLogout is
// not reset anywhere.
void OrbilineApplication::exitApplication()
{
    static const CLString operation(u"OrbilineApplication::exitApplication");
    // From the first quit on, every wait until the process ends shares one budget.
    QuitBudget::Start(QuitTimeoutMs);
    // A start from now on opens its own window once this process has ended.
    refuseHandOversUntilGone();
    if (d->forcingLogout) {
        kTag.info(operation, u"Forcing logout!!!");
        quitEventLoop();
        return;
    }
    if (isResting(d->communicator.GetState().state)) {
        quitEventLoop();
        return;
    }
    // Set before the stop is requested, because OnEvent ends the loop on a stopped event only when
    // it finds this flag.
    d->forcingLogout = true;
    kTag.debug(operation, u"Performing graceful logout...");
    // If 100 ms of the 3000 ms budget are gone, the timer is set to 2900 - 1000 = 1900 ms.
    if (d->communicator.StopRegistration()) {
        // A core that never reports stopped must not keep the program alive.
        QTimer::singleShot(qMax(0, QuitBudget::RemainingMs() - QuitAfterLoopMs), this, [] {
            kTag.warning(CLString(u"OrbilineApplication::exitApplication"), u"Graceful logout timed out... Forcing!");
            quitEventLoop();
        });
        return;
    }
    kTag.warning(operation, u"Graceful logout failed... Forcing!");
    quitEventLoop();
}

// Returns what StartRegistration returns; the further course of the sign-in shows in
// communicatorStateChanged.
bool OrbilineApplication::login(QString username, QString password)
{
    if (username.isEmpty() || password.isEmpty())
        return false;
    return d->communicator.StartRegistration(CLString(username), CLString(password));
}

// Leaves forcingLogout alone, so the program keeps running after the core has stopped.
bool OrbilineApplication::logout()
{
    return d->communicator.StopRegistration();
}

bool OrbilineApplication::storeLoginCredentials(QString username, QString password, bool signInAutomatically)
{
    if (username.isEmpty() || password.isEmpty())
        return false;
    auto *configuration = d->communicator.GetConfigurationManager();
    if (!configuration)
        return false;
    // Written before the credentials, so the choice stays stored even when storing them fails. The
    // signal below is emitted only when both steps are done.
    configuration->SetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, signInAutomatically, true);
    if (configuration->StoreLoginCredentials(CLString(username), CLString(password)) != 0)
        return false;
    emit loginCredentialsSaved();
    return true;
}

bool OrbilineApplication::resetLoginCredentialsFor(QString username)
{
    auto *configuration = d->communicator.GetConfigurationManager();
    if (!configuration)
        return false;
    // Automatic sign-in is switched off whatever user name is given, and stays off if the deletion
    // fails.
    configuration->SetBoolValue(CM_PROP_LOGIN_LOGIN_AUTOMATCALLY, false, true);
    return configuration->DeleteLoginCredentials(CLString(username)) == 0;
}

bool OrbilineApplication::shutdownCore(int timeoutMs)
{
    static const CLString operation(u"OrbilineApplication::shutdownCore");
    // Also makes a repeated call harmless to the steps below: once the bridge is unhooked, later
    // calls return true at once, even if the first one timed out.
    if (!d->bridgeInstalled)
        return true;
    Communicator &communicator = d->communicator;
    // A quit that did not wait (forced, or a second quit) leaves the core
    // running: stop it now, while the event loop can still carry its events.
    const Communicator::State state = communicator.GetState().state;
    // A core that is already stopping is not asked again, only waited for.
    if (state == Communicator::COMMUNICATOR_STARTED || state == Communicator::COMMUNICATOR_STARTING
        || state == Communicator::COMMUNICATOR_START_REQUESTED)
        communicator.StopRegistration();

    // The core's events need the event loop, so the wait serves them instead of sleeping. User
    // input is served as well, so slots can run during this loop. A timeout of 0 skips it.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!isResting(communicator.GetState().state) && elapsed.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, kServeEventsSliceMs);
    // Read afresh, so a core that came to rest in the very last pass still counts as stopped.
    const bool stopped = isResting(communicator.GetState().state);
    if (!stopped)
        kTag.warning(operation, u"The core did not stop in time");
    // The choice to forget the credentials holds however the program ends: also
    // when the sign-out that applies it did not end in time, and before the
    // teardown of the services, which may use up what is left of the quit's budget.
    if (ConfigurationManager *configuration = communicator.GetConfigurationManager())
        configuration->ApplyResetOnShutdown(QuitBudget::Bound(ConfigurationManager::KeyringWaitMs));
    // Withdrawn only after the reset has been applied; the other way round, an abrupt end between
    // the two steps would lose the user's choice.
    setOwedReset(nullptr);

    // The SIP stack's teardown after the un-REGISTER runs on a thread of its
    // own; the connectivity service waits for it (bounded) when the
    // Communicator deletes its services, before the process may end.

    EventDispatcher *dispatcher = communicator.GetEventDispatcher();
    // The application stops listening before the post handler goes, because without the handler
    // events would no longer come through the bridge to the GUI thread.
    for (const CommunicatorEventType *type : kSubscribedTypes)
        dispatcher->Unsubscribe(d, *type);
    dispatcher->SetPostHandler(nullptr);
    d->bridgeInstalled = false;
    return stopped;
}

// Hand-overs are refused first, because the reset may wait for the keyring, and a start during
// that wait would otherwise be handed to a process that is ending.
void OrbilineApplication::endWithoutQuit()
{
    SingleInstanceApp::refuseHandOvers();
    endAfterOverrun();
}

// Has to be the last act of the process: the lock is not released, so a second call would not get
// past it.
void OrbilineApplication::endAfterOverrun()
{
    OwedReset &owed = owedReset();
    // Held to the process's end: the core stays while the teardown waits here.
    owed.lock.lock();
    // Null when the core never started or the shutdown has already applied the reset; nothing is
    // left to do then.
    if (owed.core) {
        if (ConfigurationManager *configuration = owed.core->GetConfigurationManager())
            configuration->ApplyResetOnShutdown(kLastWordsKeyringWaitMs);
    }
}

// Languages, fonts and style sheets.

bool OrbilineApplicationPrivate::loadLanguage(const QString &locale)
{
    return translations.loadLanguage(locale, currentOperatorTranslations());
}

// Any missing link, be it the manager, the current operator or its id, gives an empty table
// instead of an error.
TranslationCatalogues::LocaleTable OrbilineApplicationPrivate::currentOperatorTranslations() const
{
    const OperatorManager *operators = communicator.GetOperatorManager();
    const Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    const CLString *id = current ? current->GetId() : nullptr;
    return id ? translations.operatorTranslations(id->toQString()) : TranslationCatalogues::LocaleTable();
}

// Tries the current language first, then the operator's own. The fallback is only installed, not
// stored, so the user's choice is tried again at the next operator event.
void OrbilineApplicationPrivate::onOperatorEvent(int type)
{
    static const CLString operation(u"OrbilineApplication::onOperatorEvent");
    kTag.debug(operation, CLString(QStringLiteral("onOperatorEvent(%1)").arg(type)));
    const QString language = application->currentLanguage();
    if (loadLanguage(language))
        return;
    kTag.warning(operation, CLString(QStringLiteral("Failed to load language: %1").arg(language)));
    const OperatorManager *operators = communicator.GetOperatorManager();
    const Operator *current = operators ? operators->GetCurrentOperator() : nullptr;
    if (!current)
        return;
    const CLString *operatorLanguage = current->GetLanguage();
    // The fallback uses the bare language code: "en_GB" becomes "en". An operator without a
    // language gives an empty code, which is still tried, and a failure is logged.
    const QString shortCode = operatorLanguage ? operatorLanguage->toQString().left(2).toLower() : QString();
    if (!loadLanguage(shortCode))
        kTag.error(operation, CLString(QStringLiteral("Failed to load language: %1").arg(shortCode)));
}

bool OrbilineApplicationPrivate::applyStylesheets(int size)
{
    return styleSheets.apply(size);
}

// The name is stored before the catalogues are loaded, so false can also mean that the new
// language is stored but not installed.
bool OrbilineApplication::setLanguage(const QString &language)
{
    auto *configuration = d->communicator.GetConfigurationManager();
    if (!configuration || language.isEmpty())
        return false;
    configuration->SetStringValue(CM_PROP_CURRENT_LANGUAGE, CLString(language), true);
    return d->loadLanguage(language);
}

bool OrbilineApplication::previewLanguage(const QString &language)
{
    return !language.isEmpty() && d->loadLanguage(language);
}

// The stored choice comes first, then the operator's default, then "en_GB", so the result is never
// empty. A fallback is not written back, which lets a later change of operator bring its own
// default.
QString OrbilineApplication::currentLanguage() const
{
    static const CLString operation(u"OrbilineApplication::currentLanguage");
    auto *configuration = d->communicator.GetConfigurationManager();
    const QString stored = configuration ? configuration->GetQString(CM_PROP_CURRENT_LANGUAGE, nullptr) : QString();
    if (!stored.isEmpty())
        return stored;
    const OperatorManager *operators = d->communicator.GetOperatorManager();
    if (const Operator *current = operators ? operators->GetCurrentOperator() : nullptr) {
        kTag.warning(operation, u"Current language is empty. Trying OpCo's default language");
        const CLString *language = current->GetLanguage();
        const QString operatorLanguage = language ? language->toQString() : QString();
        if (!operatorLanguage.isEmpty())
            return operatorLanguage;
    }
    kTag.warning(operation, u"Could not load current language");
    return QStringLiteral("en_GB");
}

// Empty while no operator is chosen.
QStringList OrbilineApplication::availableLanguages() const
{
    return d->currentOperatorTranslations().keys();
}

QString OrbilineApplication::languageName(const QString &code)
{
    return TranslationCatalogues::languageName(code);
}

QStringList OrbilineApplication::allLanguages(const QString &operatorId) const
{
    return d->translations.allLanguages(operatorId);
}

bool OrbilineApplication::hasLanguage(const QString &locale, const QString &operatorId) const
{
    return d->translations.hasLanguage(locale, operatorId);
}

// Falls back to the default both when no size is stored and when there is no configuration
// manager.
int OrbilineApplication::fontSize() const
{
    auto *configuration = d->communicator.GetConfigurationManager();
    return configuration ? configuration->GetInt(CM_PROP_CURRENT_FONTSIZE, FONT_SIZE_DEFAULT, nullptr)
                         : FONT_SIZE_DEFAULT;
}

// A size whose sheets cannot be applied is not stored, so the next start keeps the previous one.
// Without a configuration manager the size still takes effect and the result is true, but it lasts
// only for this run.
bool OrbilineApplication::setFontSize(FontSize size)
{
    if (!d->applyStylesheets(size))
        return false;
    if (auto *configuration = d->communicator.GetConfigurationManager())
        configuration->SetIntValue(CM_PROP_CURRENT_FONTSIZE, size, true);
    return true;
}

void OrbilineApplication::setStylesheetsDir(const QString &path)
{
    d->styleSheets.setFolder(path);
}

bool OrbilineApplication::hasStylesheetOverride() const
{
    return d->styleSheets.hasOverride();
}

// Does nothing while the sheets come from the resources, which cannot change during a run.
void OrbilineApplication::reloadStylesheets()
{
    if (hasStylesheetOverride())
        d->applyStylesheets(fontSize());
}
