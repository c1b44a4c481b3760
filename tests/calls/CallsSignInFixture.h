#pragma once

#include "CallsManager.h"
#include "ErrorLogManager.h"
#include "HistoryManager.h"
#include "ServiceId.h"
#include "StorageManager.h"

#include "../communicator/QueuedPoster.h"
#include "SignInFixture.h"
#include "TestCertificateAuthority.h"

#include <pjsua-lib/pjsua.h>

#include <gtest/gtest.h>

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

    SignInEnvironment environment;
    TestCertificateAuthority authority;
    TestCertificateAuthority::Issued issued;
    QString caFile;
    std::unique_ptr<CallsSignInFixture> fixture;
};
