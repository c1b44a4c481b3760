#pragma once

#include "CallsManager.h"
#include "ErrorLogManager.h"
#include "HistoryEntry.h"
#include "HistoryManager.h"
#include "IncomingCallInfo.h"
#include "ServiceId.h"
#include "StorageManager.h"

#include <QString>

#include "../communicator/QueuedPoster.h"
#include "CallScenario.h"
#include "LogCapture.h"
#include "SessionEnding.h"
#include "SignInFixture.h"
#include "SippPeer.h"
#include "TestCertificateAuthority.h"
#include "zorv_p.h"

#include <pjsua-lib/pjsua.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The sign-in services with the Calls service, the per-user storage, the
// history and the error log of the program.
class CallsSignInFixture : public SignInFixture
{
public:
    using SignInFixture::SignInFixture;

    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kStorageServiceId:
            return new StorageManager(communicator.get());
        case kHistoryServiceId:
            return new HistoryManager(manager);
        case kCallsServiceId:
            return new CallsManager(manager);
        case kErrorLogServiceId:
            return new ErrorLogManager(manager);
        default:
            return SignInFixture::CreateService(id, manager, result);
        }
    }
};

// A test that signs an account in through the Communicator: a temporary home,
// a test CA (its file for the program, a "localhost" certificate for the
// loopback servers) and the fixture that make() builds.
class CallsSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(environment.isValid());
        ASSERT_TRUE(authority.isValid());
        caFile = environment.dir.filePath("ca.pem");
        ASSERT_TRUE(authority.writeCertificate(caFile.toStdString()));
        issued = authority.issue("localhost", {"localhost"});
    }
    void TearDown() override { fixture.reset(); }

    bool signIn(const CLString &login, const CLString &password)
    {
        if (!fixture->communicator->StartRegistration(login, password))
            return false;
        if (!RunEventsUntil(
                [&] { return fixture->communicator->GetState().state == Communicator::COMMUNICATOR_STARTED; }, 30000))
            return false;
        pjsua_set_null_snd_dev();
        return true;
    }
    bool signOut()
    {
        return fixture->communicator->StopRegistration()
            && RunEventsUntil(
                [&] { return fixture->communicator->GetState().state == Communicator::COMMUNICATOR_STOPPED; }, 30000);
    }

    // The port of the line's SIP transport: where a caller sends its INVITE.
    static int zorvPort()
    {
        pjsua_transport_info info;
        if (pjsua_transport_get_info(zorv_internal::state().transportId, &info) != PJ_SUCCESS)
            return 0;
        return info.local_name.port;
    }
    // The signed-in user's call history, by number.
    std::map<QString, HistoryEntry> historyByNumber() const
    {
        std::map<QString, HistoryEntry> entries;
        HistoryManager *history = fixture->communicator->GetService<HistoryManager>(kHistoryServiceId);
        CLList<CLInteger> ids;
        history->FindEntries(ids);
        for (const CLInteger *id : ids) {
            HistoryEntry entry(CLString(), CLString(), 0, false);
            if (history->CopyEntry(*id, entry))
                entries.emplace(entry.GetFromNumber().toQString(), entry);
        }
        return entries;
    }

    // A caller ringing on the line (number 5551234) until the session's
    // un-REGISTER turns it away, once the back-end offers its call.
    std::unique_ptr<SippPeer> ringUntilTurnedAway(const callscenario::Media &media = {})
    {
        auto ringing = std::make_unique<SippPeer>(
            callscenario::caller(zorvPort(), "\"Rita Reis\" <sip:5551234@127.0.0.1>", "", 603, media));
        const bool offered = ringing->startClient(zorvPort()) && RunEventsUntil([&] {
            QList<IncomingCallInfo> calls;
            return fixture->communicator->GetCallsOperations()->GetIncomingCalls(calls) == 1;
        });
        EXPECT_TRUE(offered) << ringing->diagnostics();
        return offered ? std::move(ringing) : nullptr;
    }
    // Ends the signed-in session with its calls: a sign-out, or a quit, after
    // which remake builds the next program's core. The calls' ends, reported
    // after the calls service has gone, are no errors.
    void endSession(SessionEnding ending, SippPeer &ringing, const std::function<void()> &remake)
    {
        LogCapture log;
        if (ending == SessionEnding::SignOut) {
            ASSERT_TRUE(signOut());
        } else {
            fixture.reset();
            remake();
        }
        EXPECT_EQ(ringing.wait(10000), 0) << ringing.diagnostics();
        RunEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(log.mentions(QStringLiteral("on_call_state | No callback defined")));
    }
    // The history of the session signed in now holds the ringing caller's call,
    // missed, and the placed call, and nothing else.
    void expectMissedAndPlaced(const QString &placedNumber)
    {
        const std::map<QString, HistoryEntry> history = historyByNumber();
        ASSERT_EQ(history.size(), 2u);
        const auto missed = history.find(QStringLiteral("5551234"));
        ASSERT_NE(missed, history.end());
        EXPECT_TRUE(missed->second.IsIncoming());
        EXPECT_EQ(missed->second.GetDuration(), 0) << "missed";
        EXPECT_FALSE(missed->second.IsRead());
        const auto placed = history.find(placedNumber);
        ASSERT_NE(placed, history.end());
        EXPECT_FALSE(placed->second.IsIncoming());
    }

    SignInEnvironment environment;
    TestCertificateAuthority authority;
    TestCertificateAuthority::Issued issued;
    QString caFile;
    std::unique_ptr<CallsSignInFixture> fixture;
};
