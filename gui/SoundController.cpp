#include "SoundController.h"

SoundController::SoundController(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , m_communicator(communicator)
{ }
