#pragma once

#include <QObject>

class AddressBookModel;
class CallsModel;
class Communicator;
class RecentCallsModel;

// Owns the calls model and the recent-calls model.
//
// Threads: GUI thread only.
class CallsController : public QObject
{
    Q_OBJECT

public:
    CallsController(Communicator *communicator, AddressBookModel *addressBook, QObject *parent = nullptr);
    ~CallsController() override;

    CallsModel *callsModel() const { return m_callsModel; }
    RecentCallsModel *recentCallsModel() const { return m_recentCallsModel; }

private:
    CallsModel *m_callsModel;
    RecentCallsModel *m_recentCallsModel;
};
