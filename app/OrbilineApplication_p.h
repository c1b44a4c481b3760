#pragma once

#include "AddressBookController.h"
#include "CallsController.h"
#include "Communicator.h"
#include "ErrorLogController.h"
#include "EventListener.h"
#include "SoundController.h"
#include "StyleSheetLoader.h"
#include "TranslationCatalogues.h"

#include <QNetworkConfigurationManager>

#include <memory>

class OrbilineApplication;
class QtCommunicatorEventListener;

// The members of the application object, and its receiver of core events.
// Members are built in declaration order and destroyed in reverse: the
// Communicator last.
class OrbilineApplicationPrivate : public EventListener
{
public:
    OrbilineApplicationPrivate(int &argc, char **argv, const QLatin1String &name, const QLatin1String &version);
    ~OrbilineApplicationPrivate() override;

    // GUI thread, through the bridge once it is installed.
    void OnEvent(const CommunicatorEvent &event) override;

    Communicator communicator;
    ErrorLogController errorLogController;
    AddressBookController addressBookController;
    CallsController callsController;
    SoundController soundController;
    // Made once the event loop runs: its bearer plugins (D-Bus) would slow the start.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    std::unique_ptr<QNetworkConfigurationManager> networkConfiguration;
    QT_WARNING_POP
    QtCommunicatorEventListener *bridge;
    OrbilineApplication *application = nullptr;
    bool forcingLogout = false;
    bool bridgeInstalled = false;
    // The session's line has reported messages waiting: none once it ends.
    bool messagesWaiting = false;
    // Languages, fonts and style sheets.
    TranslationCatalogues translations;
    StyleSheetLoader styleSheets;
    bool loadLanguage(const QString &locale);
    TranslationCatalogues::LocaleTable currentOperatorTranslations() const;
    void onOperatorEvent(int type);
    bool applyStylesheets(int size);
};
