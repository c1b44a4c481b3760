#pragma once

#include "BenchServices.h"
#include "LDAPContactRepository.h"
#include "SlapdServer.h"

#include <QByteArray>

#include <memory>

// What the directory and search benchmarks share: a company directory on a
// loopback slapd and the repository that reads it.
namespace BenchDirectory {

// The plain surname of person i (a name of the list and the number).
inline QByteArray plainSurname(int i)
{
    return QByteArray(BenchServices::kLastNames[(i / 20) % 20]) + QByteArray::number(i);
}

// People with a given name, a surname, an e-mail address and a fixed and a mobile number.
inline QByteArray ldif(int entries, QByteArray (*surnameOf)(int) = plainSurname)
{
    QByteArray ldif = "dn: ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: people\n\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray given = BenchServices::kFirstNames[i % 20];
        const QByteArray surname = surnameOf(i);
        ldif += "dn: uid=u" + QByteArray::number(i) + ",ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\nuid: u"
            + QByteArray::number(i) + "\ncn: " + given + " " + surname + "\ngivenName: " + given + "\nsn: " + surname
            + "\nmail: u" + QByteArray::number(i) + "@example.com\ntelephoneNumber: 0035121"
            + QByteArray::number(1000000 + i) + "\nmobile: 91" + QByteArray::number(7000000 + i) + "\n\n";
    }
    return ldif;
}

// The directory read as an operator profile would, by its administrator
// (who has no server-side size limit).
inline std::unique_ptr<LDAPContactRepository> repository(const SlapdServer &slapd, Communicator *communicator)
{
    LDAPConfig server;
    server.setServerAddress(CLString(u"127.0.0.1"));
    server.setPort(CLInteger(slapd.port()));
    server.setUser(CLString(SlapdServer::rootDn()));
    server.setPassword(CLString(SlapdServer::rootPassword()));
    std::unique_ptr<LDAPContactRepository> staff(new LDAPContactRepository(server, communicator));
    staff->setName(CLString(u"Staff"));
    staff->setBaseDn(CLString(u"ou=people,dc=example,dc=com"));
    staff->setSearchFilter(CLString(u"(objectClass=inetOrgPerson)"));
    staff->setUpdateAttribute(CLString(u"modifyTimestamp"));
    staff->addAttribute(CLString(u"givenName"), 0);
    staff->addAttribute(CLString(u"sn"), 0);
    staff->addAttribute(CLString(u"mail"), 2);
    staff->addAttribute(CLString(u"~;fixedTelephoneNumber;telephoneNumber"), 1);
    staff->addAttribute(CLString(u"mobile"), 1);
    return staff;
}

} // namespace BenchDirectory
