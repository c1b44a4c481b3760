#include "CallsController.h"

#include "CallsModel.h"
#include "RecentCallsModel.h"

CallsController::CallsController(Communicator *communicator, AddressBookModel *addressBook, QObject *parent)
    : QObject(parent)
    , m_callsModel(new CallsModel(communicator, this))
    , m_recentCallsModel(new RecentCallsModel(communicator, this))
{ }

CallsController::~CallsController() = default;
