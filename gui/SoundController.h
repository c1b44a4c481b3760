#pragma once

#include <QObject>

class Communicator;

// Chooses and tests the sound devices for the sound settings. The device
// operations arrive with the audio-device service.
//
// Threads: GUI thread only.
class SoundController : public QObject
{
    Q_OBJECT

public:
    explicit SoundController(Communicator *communicator, QObject *parent = nullptr);

private:
    Communicator *m_communicator;
};
