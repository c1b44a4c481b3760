#include "ErrorLogController.h"

#include "CLStatusCode.h"
#include "ErrorLogModel.h"

ErrorLogController::ErrorLogController(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , m_model(new ErrorLogModel(communicator, this))
{ }

ErrorLogController::~ErrorLogController() = default;

QString ErrorLogController::statusMessage(const CLStatusCode &status, bool *credentialsProblem)
{
    if (credentialsProblem)
        *credentialsProblem = false;
    if (status.isSuccess())
        return QString();
    return status.message();
}
