#pragma once

#include "BenchServices.h"
#include "Communicator.h"

#include <QTemporaryDir>

#include <memory>

// A Communicator over the stand-in services, its data in a temporary folder,
// signed in as "bench" with the per-user database open.
class BenchUser
{
public:
    BenchUser()
    {
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        m_argv[0] = m_program;
        m_communicator.reset(
            new Communicator(&m_argc, m_argv, CLString(u"Lumadesk Bench"), CLString(u"1"), &m_services));
        m_communicator->Initialize();
        m_communicator->GetService<BenchServices::Login>(kLoginServiceId)
            ->SetCredentials(CLString(u"bench"), CLString(u"x"));
        m_communicator->GetService<StorageManager>(kStorageServiceId)->Start();
    }

    Communicator &communicator() { return *m_communicator; }
    QString folder() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    char m_program[6] = "bench";
    char *m_argv[2] = {nullptr, nullptr};
    int m_argc = 1;
    BenchServices m_services;
    std::unique_ptr<Communicator> m_communicator;
};
