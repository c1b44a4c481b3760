#pragma once

#include "CLStatusCode.h"
#include "CLString.h"
#include "CLStringList.h"
#include "CommunicatorService.h"
#include "EventListener.h"
#include "HTTPSession.h"
#include "UpdateDecision.h"
#include "XMLParser.h"

#include <QMap>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

class ConfigurationManager;
class HTTPHelper;

// The update service (kAutoUpdateServiceId). Each sign-in it fetches the translation files
// and the user guide the remote settings name into the program's data folder,
// then, when the operator profile turns update checks on, asks the update
// server whether a newer version exists: a "CheckUpdate" POST, or a GET of a
// static XML file. An offered update holds the sign-in (Start answers
// "SC_PENDING") and is announced with an AutoUpdateAvailableEvent until the
// GUI calls PostponeUpdate (the sign-in goes on with a warning) or
// RejectUpdate (it ends with "SC_UPDATE_REQUIRED").
//
// Every transfer goes over https with the server's certificate and name
// checked, and the check's answer is bounded in size. The built-in test
// account only ever talks to servers on this machine.
//
// Threads: Setup on the main thread; Start and Stop on the service sequence's
// thread (the file fetches run there, synchronously); OnHTTPResponseEvent on
// the thread that dispatches HTTP answers; RejectUpdate and PostponeUpdate on
// the GUI thread. The waiting flag is atomic, so that only one decision ends a
// held start. m_lock guards the check helpers and the request id; the XML
// state belongs to the one answer being read (Stop has unsubscribed before a
// new Start sends again).
class AutoUpdateManager : public EventListener, public XMLParser, public CommunicatorService, public UpdateDecision
{
public:
    // The largest answer of the update check that is read.
    static constexpr int64_t kMaxCheckAnswerBytes = 64 * 1024;
    // The largest translation or help file that is stored.
    static constexpr int64_t kMaxFileBytes = 64LL * 1024 * 1024;

    // The Communicator's update service; null when it has none.
    static AutoUpdateManager *Of(const Communicator *communicator);

    explicit AutoUpdateManager(ServiceManager *owner);
    ~AutoUpdateManager() override;

    CLStatusCode Setup() override;
    // Success, "SC_PENDING" (a check is under way or an offer waits for the
    // user) or the warning WARN_AUTO_UPDATE_DISABLED.
    CLStatusCode Start() override;
    // Drops the check (an answer that comes later is not read) and any
    // offer still waiting for the user.
    CLStatusCode Stop() override;

    // True when a start was held for the decision; it then ends with
    // "SC_UPDATE_REQUIRED".
    bool RejectUpdate() override;
    // True when a start was held for the decision; it then goes on with the
    // warning WARN_UPDATE_AVAILABLE.
    bool PostponeUpdate();
    bool IsWaitingForDecision() const { return m_waitingForDecision.load(); }
    // A sign-out or a quit has begun: the file fetches' name lookup under way
    // ends within about 50 ms and no further file is fetched, until the next
    // Start. Any thread; never waits.
    void AbortNameLookups() { m_lookupsStopped = true; }

    void OnHTTPResponseEvent(const CommunicatorEvent &event);
    // Reads one answer of the check, the static file's form or the POST
    // answer's, into the update properties; false when it does not parse.
    bool ReadAnswer(const CLBuffer &body, bool staticMode);

    // The XML reader's handlers.
    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override;
    void endElement(const CLFixedString &name) override;
    void characterData(const char16_t *text, int length) override;

private:
    // File name -> URL.
    using FileMap = QMap<QString, QString>;

    void DownloadLanguageFiles();
    void DownloadHelpFiles();
    // Fetches every file into the data folder. False when a transfer broke
    // off (later files are not fetched); *missing counts the files the server
    // refused.
    bool DownloadFiles(const FileMap &files, int *missing);
    // Whether this service may fetch from url: https with a host, and for
    // the test account a host on this machine only. Logs a refusal.
    bool IsUsableUrl(const QString &url, const CLString &operation) const;
    // The check's request document.
    CLString BuildCheckRequest() const;
    // Reads the offer from the properties; posts AutoUpdateAvailableEvent and
    // answers true when there is one.
    bool CheckValidUpdateSettings();
    void EndElementPost();
    void EndElementStatic();
    void PostResult(const CLStatusCode &result);
    int OpCoIndex() const;
    bool IsTestAccount() const;
    ConfigurationManager *Configuration() const;
    HTTPHelper *CreateHelper() const;
    // The joined character data since the last end tag.
    CLString JoinedText();

    HTTPSession m_session;
    std::mutex m_lock;
    HTTPHelper *m_checkHelper = nullptr;
    // The helper whose answer is being (or was) read: its completion may still
    // be on the stack, so it goes with the next Start or the destructor.
    HTTPHelper *m_answeredHelper = nullptr;
    int m_requestId = 0;
    bool m_subscribed = false;
    std::atomic<bool> m_waitingForDecision {false};
    // The stop flag of the file fetches' name lookups.
    std::atomic<bool> m_lookupsStopped {false};

    // The answer being read.
    bool m_staticMode = false;
    CLStringList m_textParts;
    QString m_path;
    CLString m_currentVersion;
    CLString m_requiredVersion;
};
