/*
 * Builds the address-book model and the resolver that looks into it, and links the two.
 */
#include "AddressBookController.h"

#include "AddressBookModel.h"
#include "PhoneNumberResolver.h"

AddressBookController::AddressBookController(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , m_communicator(communicator)
    , m_model(new AddressBookModel(communicator))
    , m_resolver(new PhoneNumberResolver(communicator))
{
    m_resolver->setAddressBookModel(m_model);
}

AddressBookController::~AddressBookController()
{
    // The resolver goes first because it was given the model.
    delete m_resolver;
    delete m_model;
}
