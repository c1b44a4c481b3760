/*
 * Turns URLs of one scheme into outgoing calls: for the object's lifetime QDesktopServices hands
 * such URLs to call(), which dials the path.
 */
#include "CallsController.h"

#include "CallsModel.h"
#include "CallsOperations.h"
#include "Communicator.h"
#include "RecentCallsModel.h"

#include <QDesktopServices>

namespace {

const QString kCallScheme = QStringLiteral("qb-callto");

} // namespace

CallsController::CallsController(Communicator *communicator, AddressBookModel *addressBook, QObject *parent)
    : QObject(parent)
    , m_communicator(communicator)
    , m_callsModel(new CallsModel(communicator, addressBook, this))
    , m_recentCallsModel(new RecentCallsModel(communicator, this))
{
    // The slot is found by name at run time, so renaming call() breaks this without a compile
    // error.
    QDesktopServices::setUrlHandler(kCallScheme, this, "call");
}

CallsController::~CallsController()
{
    QDesktopServices::unsetUrlHandler(kCallScheme);
}

bool CallsController::call(QUrl url)
{
    if (url.scheme() != kCallScheme)
        return false;
    // Decoding turns "%23" back into "#".
    const QString number = url.path(QUrl::FullyDecoded);
    if (number.isEmpty())
        return false;
    const auto calls = m_communicator->LeaseCallsOperations();
    return calls && calls->MakeCall(CLString(number), 0);
}
