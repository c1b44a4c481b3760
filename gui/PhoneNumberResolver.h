#pragma once

#include "PhoneNumberInfo.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class AddressBookModel;
class Communicator;
class PhoneNumberResolverPrivate;

// Turns a phone number into what the call history shows for it, from the
// operator's called-ids mapping, the three service numbers (voicemail and the
// two pickup codes) or a search of the contacts by number. Answers are kept in
// a cache of 100 numbers, least recently used evicted first, fresh for 15 s.
//
// Threads: GUI thread only.
class PhoneNumberResolver : public QObject
{
    Q_OBJECT

public:
    enum Mode {
        ModeFresh = 0, // always look up, replacing the cached answer
        ModeAnyAge = 3, // a cached answer of any age
        ModeCachedOnly = 4, // a cached answer of any age, else a bare one
    };
    static constexpr int CacheSize = 100;
    static constexpr int TimeToLiveSecs = 15;

    explicit PhoneNumberResolver(Communicator *communicator, QObject *parent = nullptr);
    ~PhoneNumberResolver() override;

    void setAddressBookModel(AddressBookModel *model);
    AddressBookModel *addressBookModel() const;

    QSharedPointer<PhoneNumberInfo> resolve(const QString &number, int mode = -1);
    // For received calls whose signalled caller name is known.
    QSharedPointer<PhoneNumberInfo> resolve(const QString &number, const QString &knownName, int mode = -1);
    bool removeFromCache(const QString &number);
    // The same number in its international, national or local form, by the
    // current operator's dialling codes.
    bool numbersMatch(const QString &a, const QString &b) const;

public slots:
    // For a ContactSearchRequest whose results arrive later.
    void asyncResultsAvailable();

signals:
    void phoneNumberInfoUpdated(QString number);

private:
    PhoneNumberResolverPrivate *d;
};
