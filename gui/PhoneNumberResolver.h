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

    // Whether text holds a number that can be dialled: up to 14 digits, with an
    // optional "+", a non-zero digit and four more digits in front; a "+"
    // directly before a short run does not count. Any thread.
    static bool containsCallableNumber(const QString &text);
    // Text trimmed, with every character but digits, "*", "#" and "+" removed.
    static QString dialableCharacters(const QString &text);

public slots:
    // For a ContactSearchRequest whose results arrive later.
    void asyncResultsAvailable();

signals:
    void phoneNumberInfoUpdated(QString number);

private:
    PhoneNumberResolverPrivate *d;
};
