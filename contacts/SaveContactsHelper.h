#pragma once

#include "CLContact.h"

#include <QList>
#include <QObject>
#include <QString>

// A batch save with progress: the contacts to save (updated in place with
// their new ids), the id the back-end gives the batch and the last progress
// value it signalled.
//
// Threads: the back-end signals from the thread that runs the save.
class SaveContactsHelper : public QObject
{
    Q_OBJECT
public:
    explicit SaveContactsHelper(QList<CLContact> *contacts, QObject *parent = nullptr)
        : QObject(parent)
        , contacts(contacts)
    { }

    QList<CLContact> *contacts;
    QString bulkId;
    int progress = 0;

signals:
    void importProgressChanged(int value);
};
