#pragma once

#include <QObject>

class AddressBookModel;
class Communicator;
class PhoneNumberResolver;

// Owns the address-book model and the phone-number resolver built on it.
//
// Threads: GUI thread only.
class AddressBookController : public QObject
{
    Q_OBJECT

public:
    explicit AddressBookController(Communicator *communicator, QObject *parent = nullptr);
    ~AddressBookController() override;

    AddressBookModel *addressBookModel() const { return m_model; }
    PhoneNumberResolver *phoneNumberResolver() const { return m_resolver; }

private:
    Communicator *m_communicator;
    AddressBookModel *m_model;
    PhoneNumberResolver *m_resolver;
};
