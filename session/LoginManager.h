#pragma once

#include "CLDateTime.h"
#include "CLString.h"
#include "CommunicatorService.h"
#include "DigestResponseCalculator.h"
#include "EventListener.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class ConnectivityManager;
class HTTPHelper;
class HTTPResponseEvent;
class HTTPSession;

// The login service: keeps the credentials of the current sign-in and signs
// the user in the way the operator profile asks: the SOAP "LoginPCClient"
// request (the default), the form login of "KS-ES", or none at all for
// "DI-DI", where login and password are the SIP credentials. The built-in test
// account signs in without any network. After a SOAP sign-in without a SIP
// password it answers the SIP stack's digest challenges through the web service.
//
// Threads: Setup on the main thread; SetCredentials on the GUI thread; Start
// and Stop on the service sequence's thread, never at the same time; the
// answer callbacks on the thread that dispatches HTTP answers;
// CalculateDigestResponse on the SIP stack's thread, which waits for it.
// m_lock guards the credentials, the account pointer, the pending request id,
// the request helpers and the digests' records; it is never held while
// sending, aborting, posting or unsubscribing.
class LoginManager : public EventListener,
                     public LoginOperations,
                     public LoginNameSource,
                     public DigestResponseCalculator,
                     public CommunicatorService
{
public:
    explicit LoginManager(ServiceManager *owner);
    // Cuts the digest requests short and waits until no digest calculation
    // on the SIP stack's thread uses the service or its session.
    ~LoginManager() override;

    CLStatusCode Setup() override;
    // Success (signed in at once), "SC_PENDING" (a ServiceResultEvent follows)
    // or a failure.
    CLStatusCode Start() override;
    // Drops credentials, request and account; no answer of a cancelled
    // request is reported afterwards.
    CLStatusCode Stop() override;
    bool MapStateToError(int serviceState, int *errorCode) override;

    bool SetCredentials(const CLString &login, const CLString &password) override;
    Orbiline::AccountInfo *GetAccountInfo() override;
    CLString GetSignInPassword() const override;
    // The login as the last SetCredentials gave it, unchanged by the sign-in.
    CLString GetLoginName() const override;

    // Answers false, without a request, when there is no signed-in account or
    // the service is being destroyed, and false when the web service gives no
    // usable answer; bounded by kDigestTimeoutMs.
    bool CalculateDigestResponse(CLString &response, const CLString &userName, const CLString &nonce,
        const CLString &nc, const CLString &cnonce, const CLString &qop, const CLString &uri, const CLString &realm,
        const CLString &method) override;

    // The SIP credentials for the session service.
    CLString GetSipIdentity() const;
    CLString GetSipPassword() const;
    CLString GetLogin() const;

    void OnHTTPResponseEvent(const CommunicatorEvent &event);
    void OnHTTPKSESResponseEvent(const CommunicatorEvent &event);
    CLStatusCode requestKSESRemoteConfig(const QString &url);

    // The default namespace of the SOAP requests' elements.
    static const char kServiceNamespace[];
    // The longest the SIP stack's thread waits for a digest from the web service.
    static constexpr int kDigestTimeoutMs = 5000;

private:
    enum State {
        StateSetUp = 1,
        StatePending = 2,
        StateUnusableAnswer = 3,
        StateRequestFailed = 4,
        StateSignedIn = 6,
    };

    CLStatusCode startSoapSignIn();
    void setPendingRequest(int requestId);
    // Unsubscribes and takes the answer when it belongs to the pending request.
    bool takeAnswer(const HTTPResponseEvent &answer);
    // Reads the answer of a SOAP sign-in or a form login and posts the result.
    void handleAnswer(const CommunicatorEvent &event, bool formLogin);
    // Applies the answer and sets the state; under the answer lock.
    void readAnswer(const HTTPResponseEvent &answer, bool formLogin, CLStatusCode &result);
    void applyAccount(class Orbiline::AccountInfo *account, bool formLogin);
    void postResult(const CLStatusCode &result);
    // Keeps the helper of an answered request until the next Start or Stop
    // and returns the one kept before, for the caller to delete outside its
    // locks (either may run inside that helper's own completion).
    HTTPHelper *retireLoginRequest();
    void dropHelpers();
    // The digest's request and answer; the caller counts the call as running.
    bool fetchDigest(CLString &response, const CLString &userName, const CLString &nonce, const CLString &nc,
        const CLString &cnonce, const CLString &qop, const CLString &uri, const CLString &realm,
        const CLString &method);
    // Cancels the digest requests running now, outside m_lock.
    void abortDigests();
    class ConfigurationManager *configuration() const;

    mutable std::mutex m_lock;
    // Held while an answer is applied, and by Stop: an answer and a Stop never interleave.
    std::mutex m_answerLock;
    CLString m_login;
    CLString m_password;
    CLString m_givenLogin;
    CLDateTime m_loginTime;
    CLString m_sipIdentity;
    CLString m_sipPassword;
    HTTPHelper *m_loginRequest = nullptr;
    HTTPHelper *m_answeredRequest = nullptr;
    HTTPSession *m_session;
    int m_pendingRequestId = 0;
    Orbiline::AccountInfo *m_accountInfo = nullptr;
    ConnectivityManager *m_connectivity = nullptr;
    // Digest calculations running on the SIP stack's thread, counted from
    // their first use of the service to their last, so that the destructor can
    // wait for them; their requests, so that Stop and the destructor can cancel
    // them; the aborts using those requests outside the lock, which a digest
    // waits for before it deletes its request.
    std::vector<HTTPHelper *> m_digestRequests;
    int m_digestsRunning = 0;
    int m_digestAborts = 0;
    bool m_closing = false; // the destructor runs: no digest starts
    std::condition_variable m_digestEnded;
};
