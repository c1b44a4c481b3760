#include "AddressBookController.h"

#include "AddressBookModel.h"
#include "PhoneNumberResolver.h"

AddressBookController::AddressBookController(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , m_model(new AddressBookModel(communicator, this))
    , m_resolver(new PhoneNumberResolver(this))
{ }

AddressBookController::~AddressBookController() = default;
