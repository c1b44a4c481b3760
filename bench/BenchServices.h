#pragma once

#include "CommunicatorService.h"
#include "LoginNameSource.h"
#include "LoginOperations.h"
#include "ServiceFactory.h"
#include "ServiceManager.h"
#include "SettingsManager.h"
#include "StorageManager.h"

// The services the contact benchmarks need: storage (0), settings (1) and a
// login (7); every other id sets up and starts at once.
class BenchServices : public ServiceFactory
{
public:
    // First and last names the benchmarks build their people from.
    static constexpr const char *kFirstNames[] = {"Ana", "Bruno", "Carla", "Diogo", "Eva", "Filipe", "Gabriela",
        "Hugo", "Ines", "Joao", "Katia", "Luis", "Marta", "Nuno", "Olga", "Pedro", "Rita", "Sofia", "Tiago", "Vera"};
    // Must keep 20 entries, as BenchDirectory indexes it with (i / 20) % 20 and the first names
    // with i % 20: person 45 is Filipe Ferreira45, and the name pairs repeat after 400 people.
    static constexpr const char *kLastNames[] = {"Silva", "Santos", "Ferreira", "Pereira", "Oliveira", "Costa",
        "Rodrigues", "Martins", "Jesus", "Sousa", "Fernandes", "Goncalves", "Gomes", "Lopes", "Marques", "Alves",
        "Almeida", "Ribeiro", "Pinto", "Carvalho"};

    class Idle : public CommunicatorService
    {
    public:
        Idle(int id, ServiceManager *manager)
            : CommunicatorService(id, manager, -1)
        { }
        CLStatusCode Setup() override { return CLStatusCode(); }
        CLStatusCode Start() override { return CLStatusCode(); }
        CLStatusCode Stop() override { return CLStatusCode(); }
    };
    class Login : public Idle, public LoginOperations, public LoginNameSource
    {
    public:
        explicit Login(ServiceManager *manager)
            : Idle(7, manager)
        { }
        // Accepts any login and ignores the password; a later call replaces the name, which is
        // empty until the first.
        bool SetCredentials(const CLString &login, const CLString &) override
        {
            m_login = login;
            return true;
        }
        CLString GetLoginName() const override { return m_login; }

    private:
        CLString m_login;
    };

    // Each call makes a new object and the factory keeps no pointer to it; result must not be
    // null.
    Service *CreateService(int id, ServiceManager *manager, CLStatusCode *result) override
    {
        *result = CLStatusCode();
        switch (id) {
        case kStorageServiceId:
            return new StorageManager(manager->GetCommunicator());
        case kSettingsServiceId:
            return new SettingsManager(manager->GetCommunicator());
        case kLoginServiceId:
            return new Login(manager);
        default:
            return new Idle(id, manager);
        }
    }
};
