#pragma once

#include "CLContact.h"
#include "CLContactId.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class Communicator;
class QSocketNotifier;

// The address book's loading thread: takes load requests (a whole back-end,
// every back-end, or single contacts), lists the contacts through the contact
// operations, prepares them for display with the model's name patterns and
// sorts each delivery by its sort key, and hands them over with
// contactsReady, so that the GUI thread neither waits for a back-end nor
// spends its time on preparing and sorting thousands of contacts.
//
// Threads: requestContacts, cancelLoads and takeResults from any thread (the
// GUI thread in practice); run on the updater's own thread. requestMutex
// guards requests, stop and the cancel count; resultMutex guards the results, the name
// patterns and their generation. Neither is held while the other is taken,
// nor while a back-end runs or a signal goes.
class AddressBookModelUpdater : public QObject
{
    Q_OBJECT

public:
    // Starts the thread at once. A standard thread rather than a QThread, so
    // that the race checker sees the join.
    explicit AddressBookModelUpdater(Communicator *communicator, QObject *parent = nullptr);
    // Stops and joins the thread.
    ~AddressBookModelUpdater() override;

    // A whole back-end (every back-end for an empty URI); replaces queued loads of it.
    void requestContacts(const QString &backendUri);
    // Single contacts, loaded by back-end in batches.
    void requestContacts(const QList<CLContactId> &ids);
    // Drops the queue and the results not yet taken, and stops a running load
    // between back-ends and between batches; requests made afterwards run.
    void cancelLoads();
    // Contacts deleted meanwhile: dropped from the results not yet taken and
    // from what a running load still delivers.
    void forgetContacts(const QList<CLContactId> &ids);
    // A load is queued or running, or its results wait to be taken.
    bool isBusy();
    // Moves up to max results (all for max < 0) to out; true when more remain.
    bool takeResults(QList<CLContact> &out, int max = -1);

    // The patterns later deliveries are prepared with; returns their generation.
    int setNamePatterns(const QString &nameFormat, const QString &sortFormat);
    // Moves every result to out. sortedAndCurrent tells whether out is one
    // delivery, sorted, prepared with the patterns of generation.
    void takePrepared(QList<CLContact> &out, int generation, bool *sortedAndCurrent);

signals:
    void contactsReady();

private:
    void run();

    struct Request
    {
        int kind; // 1: a whole back-end; 0: one contact
        CLContactId id;
    };

    void process(const QList<Request> &taken);
    void setLoading(bool loading);
    // The requests being processed were canceled after they were taken.
    bool isCanceled() const;
    void deliver(QList<CLContact> &loaded);
    // Wakes the GUI thread, which then emits contactsReady.
    void announceDelivery();
    void onWake();

    Communicator *m_communicator;
    std::mutex m_requestMutex;
    std::condition_variable m_requestCondition;
    QList<Request> m_requests;
    bool m_stop = false;
    // Counts the cancels (written under requestMutex); the loading thread
    // notes the count when it takes requests, so that a cancel stops only
    // the loads asked for before it.
    std::atomic<unsigned> m_cancels {0};
    unsigned m_takenAtCancel = 0; // the loading thread's own
    std::mutex m_resultMutex;
    QList<CLContact> m_results;
    std::thread m_thread; // started in the constructor body, joined in the destructor
    int m_deliveries = 0; // since the results were last taken
    bool m_resultsCurrent = true; // every delivery made with the newest patterns
    QString m_nameFormat;
    QString m_sortFormat;
    int m_generation = 0;
    bool m_loading = false; // a request is being processed
    std::atomic<bool> m_processing {false}; // requests taken from the queue and not yet done
    QSet<CLContactId> m_deletedDuringLoad;
    // The updater's thread wakes the GUI thread through an event counter rather
    // than a posted Qt event: the hand-over is then a plain write and read that
    // the race checker sees, and no Qt object crosses the threads.
    int m_wakeFd = -1;
    QSocketNotifier *m_wakeNotifier = nullptr;
};
