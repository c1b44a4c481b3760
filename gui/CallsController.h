#pragma once

#include <QObject>
#include <QUrl>

class AddressBookModel;
class CallsModel;
class Communicator;
class RecentCallsModel;

// Owns the calls model and the recent-calls model, and handles the URL
// scheme "qb-callto" through which the GUI and other programs place calls.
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

public slots:
    // Places a call to the URL's decoded path, with no row beforehand; the call
    // shows up as a spontaneous row when the service reports it.
    bool call(QUrl url);

private:
    Communicator *m_communicator;
    CallsModel *m_callsModel;
    RecentCallsModel *m_recentCallsModel;
};
