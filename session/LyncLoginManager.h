#pragma once

#include "LyncContact.h"
#include "Service.h"

#include <QList>
#include <QString>

class Communicator;
class LyncLoginManagerImpl;

namespace orbluma {
namespace lp {
class LyncContactListener;
}
} // namespace orbluma

// The Lync sign-in service (kLyncPluginServiceId, "Lync Plugin"): couples the program to the
// Lync client through the plug-in library beside the program. Setup loads the
// plug-in when there is one; without it the service stays "not available",
// which is no failure: every start succeeds, the contact operations answer
// empty results and the client never becomes ready. Start creates the
// plug-in's wrapper, which reports readiness, fatal errors, log lines and (when
// CM_PROP_S4B_CALL_INTERCEPTION allows) calls started in the client; Stop ends it, and posts
// the not-ready state when the client was ready.
//
// Threads: Setup on the main thread; Start and Stop on the service sequence's
// thread. The contact operations run on the caller's thread (the GUI, the
// address-book loader, Qt's pool) and keep the wrapper alive while they use
// it; the impl's lock guards the wrapper pointer and the last intercepted
// contact and is never held while the plug-in runs. The plug-in's callbacks
// come on its own threads and only set the ready flag (atomic), post events,
// log and replace the intercepted contact.
class LyncLoginManager : public Service
{
public:
    explicit LyncLoginManager(Communicator *communicator);
    // folder: where the plug-in is looked for; empty for the program's folder.
    LyncLoginManager(Communicator *communicator, const QString &pluginFolder);
    ~LyncLoginManager() override;

    bool Init() override;
    // Loads the plug-in when one is there; success either way.
    CLStatusCode Setup() override;
    CLStatusCode Start() override;
    CLStatusCode Stop() override;

    // Whether Setup found a usable plug-in.
    bool IsLyncAvailable() const;
    bool IsLyncReady() const;
    // Tells the client that the user is (not) in a call; nothing without a wrapper.
    void SetBusy(bool busy);
    // An empty record when the plug-in has none (or runs not).
    LyncContact GetContact(int id);
    QList<LyncContact> LoadContacts();
    // exact: the contacts whose number is the text, followed once by the
    // contact of the last call taken over from the client.
    QList<LyncContact> SearchContacts(const QString &text, bool exact);
    // Hands the listener to the plug-in (null withdraws it); nothing without a wrapper.
    void SetLyncContactListener(orbluma::lp::LyncContactListener *listener);

private:
    LyncLoginManagerImpl *m_impl;
};
