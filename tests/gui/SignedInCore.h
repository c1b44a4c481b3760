#pragma once

#include "../communicator/QueuedPoster.h"

#include "CLContact.h"
#include "CLContactEmail.h"
#include "CLContactName.h"
#include "CLContactPhoneNumber.h"
#include "Communicator.h"
#include "CommunicatorEventTypes.h"
#include "CommunicatorStateChangedEvent.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"
#include "ContactOperations.h"
#include "ScopedEnvironment.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

// The one GUI application object of a test program (offscreen platform).
inline QApplication *GuiApplication()
{
    static int argc = 1;
    static char name[] = "gui-test";
    static char *argv[] = {name, nullptr};
    static QApplication *application = [] {
        // Sorting compares by the locale; pin one that orders accented letters with their base letter.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // A screenshot test has made its own, on a virtual X server.
        if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
            return existing;
        return new QApplication(argc, argv);
    }();
    return application;
}

// The program's own services in a temporary home, signed in with the built-in
// test account under one operator profile of the shipped operators file, with
// the local address book switched on. Core events reach the test's (main)
// thread through a queued poster, as they reach the GUI thread.
class SignedInCore
{
public:
    explicit SignedInCore(const char *opCo)
    {
        GuiApplication();
        m_data.reset(new ScopedEnvironment("XDG_DATA_HOME", (m_home.path() + "/data").toUtf8()));
        m_config.reset(new ScopedEnvironment("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8()));
        m_user.reset(new ScopedEnvironment("HOME", m_home.path().toUtf8()));
        qstrncpy(m_opCo, opCo, sizeof(m_opCo));
        m_communicator.reset(new Communicator(&m_argc, m_argv, CLString(u"Kestrane Lumadesk"), CLString(u"2.0.1")));
        m_poster.reset(new QueuedPoster(m_communicator->GetEventDispatcher()));
        m_communicator->GetEventDispatcher()->Subscribe(&m_reports, CommunicatorStateChangedEvent::Type);
        m_initialized = m_communicator->Initialize().isSuccess();
        if (m_initialized)
            configuration().SetBoolValue(CM_PROP_CONTACTLIST_LOCAL, true, false);
    }

    ~SignedInCore()
    {
        if (m_communicator && m_communicator->GetState().state == Communicator::COMMUNICATOR_STARTED) {
            m_communicator->StopRegistration();
            waitForState(Communicator::COMMUNICATOR_STOPPED);
        }
        m_communicator->GetEventDispatcher()->Unsubscribe(&m_reports, CommunicatorStateChangedEvent::Type);
        m_communicator.reset();
        m_poster.reset();
    }

    bool signIn()
    {
        return m_initialized && m_communicator->StartRegistration(CLString(u"plink"), CLString(u"secret"))
            && waitForState(Communicator::COMMUNICATOR_STARTED);
    }

    bool signOut() { return m_communicator->StopRegistration() && waitForState(Communicator::COMMUNICATOR_STOPPED); }

    // Until the state is reached and its event has reached this thread's listeners: the
    // state changes a moment before its event is posted.
    bool waitForState(Communicator::State state)
    {
        return RunEventsUntil(
            [&] { return m_communicator->GetState().state == state && m_reports.last == state; }, 20000);
    }

    Communicator *communicator() { return m_communicator.get(); }
    ConfigurationManager &configuration() { return *m_communicator->GetConfigurationManager(); }
    ContactOperations &contacts() { return *m_communicator->GetContactOperations(); }

    static CLContact makeContact(
        const QString &first, const QString &last, std::initializer_list<const char *> numbers = {})
    {
        CLContact contact;
        CLContactName name;
        name.setValue(NAME_FIRST, first);
        name.setValue(NAME_LAST, last);
        contact.saveDetail(&name);
        for (const char *number : numbers) {
            CLContactPhoneNumber phone;
            phone.setNumber(QString::fromUtf8(number));
            phone.setType(1, QString());
            contact.saveDetail(&phone);
        }
        return contact;
    }

    // Saves a new local contact; its id on success, else an invalid id.
    CLContactId saveContact(const QString &first, const QString &last, std::initializer_list<const char *> numbers = {})
    {
        CLContact contact = makeContact(first, last, numbers);
        return contacts().saveContact(contact).isSuccess() ? contact.id() : CLContactId();
    }

private:
    // The last state whose event was dispatched here.
    struct StateReports : public EventListener
    {
        void OnEvent(const CommunicatorEvent &event) override { last = CommunicatorStateChangedEvent(event).GetState(); }
        int last = -1;
    };

    QTemporaryDir m_home;
    std::unique_ptr<ScopedEnvironment> m_data, m_config, m_user;
    char m_program[9] = "lumadesk";
    char m_configOption[8] = "-config";
    char m_path[sizeof(LUMADESK_OPERATORS_FILE)] = LUMADESK_OPERATORS_FILE;
    char m_opCoOption[6] = "-opCo";
    char m_opCo[6] = "DI-DI";
    char *m_argv[6] = {m_program, m_configOption, m_path, m_opCoOption, m_opCo, nullptr};
    int m_argc = 5;
    std::unique_ptr<QueuedPoster> m_poster; // outlives the Communicator
    std::unique_ptr<Communicator> m_communicator;
    StateReports m_reports;
    bool m_initialized = false;
};
