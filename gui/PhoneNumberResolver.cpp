/*
 * Answers both resolve calls from one cache keyed by the number asked for, and fills it on a miss.
 * Without a known name, the operator's mapping is tried first, then the service numbers, then the
 * contacts; with one, only the contacts are searched and the name fills in when they give none.
 * The infos are shared objects: results that arrive later are written into the cached one, so its
 * holders see them, and a signal follows. numbersMatch serves these paths by dropping a second
 * line that would only repeat the name in another number format.
 */
#include "PhoneNumberResolver.h"

#include "AddressBookModel.h"
#include "CLContactDisplayInfo.h"
#include "Communicator.h"
#include "ContactOperations.h"
#include "ContactSearchRequest.h"
#include "Operator.h"
#include "OperatorManager.h"
#include "ServiceNumbers.h"

#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>

namespace {

// While IsCurrentOpCo holds for this index, a signalled name does not replace the bare number.
constexpr int kDirectoryFreeOpCo = 3;

// One cached answer. The expiry matters only in the default mode; the info can outlive the entry,
// because holders of the shared pointer keep it alive.
struct CacheEntry
{
    QDateTime expiry;
    QSharedPointer<PhoneNumberInfo> info;
};

// Unless verbatim, the configured text serves as a translation key in the "QObject" context;
// without a translation it comes back unchanged.
QString fromMapping(const CLString &text, bool verbatim)
{
    const QString value = text.toQString();
    return verbatim ? value : QCoreApplication::translate("QObject", value.toUtf8().constData());
}

} // namespace

class PhoneNumberResolverPrivate
{
public:
    // A cached answer the mode allows, else null.
    QSharedPointer<PhoneNumberInfo> cached(const QString &number, int mode)
    {
        if (mode == PhoneNumberResolver::ModeFresh)
            return {};
        // Looking an entry up also marks it as recently used, so numbers that are asked for often
        // stay in the cache.
        CacheEntry *entry = cache.object(number);
        if (!entry)
            return {};
        if (mode == PhoneNumberResolver::ModeAnyAge || mode == PhoneNumberResolver::ModeCachedOnly)
            return entry->info;
        // Reached in the default mode, -1: an answer stored at 12:00:00 is returned until just
        // before 12:00:15. An expired entry stays in place for the modes that accept any age.
        if (QDateTime::currentDateTime() < entry->expiry)
            return entry->info;
        return {};
    }

    void store(const QString &number, const QSharedPointer<PhoneNumberInfo> &info)
    {
        // QCache owns the entry and deletes the one it replaces. At a cost of 1 per entry, the
        // cache's maximum cost is a count of numbers. Holders of a replaced info keep it, but
        // later updates go to the new one.
        cache.insert(number,
            new CacheEntry {QDateTime::currentDateTime().addSecs(PhoneNumberResolver::TimeToLiveSecs), info}, 1);
    }

    Operator *currentOperator() const
    {
        OperatorManager *operators = communicator->GetOperatorManager();
        return operators ? operators->GetCurrentOperator() : nullptr;
    }

    bool isCurrentOpCo(int index) const
    {
        OperatorManager *operators = communicator->GetOperatorManager();
        return operators && operators->IsCurrentOpCo(index);
    }

    // Fills info from the contacts that have the number. The first result supplies the name and
    // the contact; without a name the number itself becomes the name and the second line stays as
    // it was, empty for a new info.
    void lookUp(PhoneNumberInfo &info, const QString &searchNumber)
    {
        info.m_number = searchNumber;
        QString name;
        const auto contacts = communicator->LeaseContactOperations();
        QList<CLContact> results;
        QList<ContactSearchRequest *> pending;
        if (contacts)
            contacts->findContactsByNumber(searchNumber, &results, &pending, nullptr);
        if (!results.isEmpty()) {
            CLContact found = results.first();
            if (addressBookModel && addressBookModel->refreshContact(found).isSuccess()) {
                // the address book's copy carries the display fields
            } else if (addressBookModel) {
                addressBookModel->prepareContact(&found);
            }
            name = found.displayName();
            // One link per further contact: a switchboard number may be on thousands.
            QList<CLContactDetail> urls;
            urls.reserve(results.size());
            for (int i = 1; i < results.size(); ++i) {
                // A contact without a Url detail still contributes an empty one, so the list has
                // one link per further contact: 4 results give 3 links.
                CLContactDetail url = results.at(i).detail(QStringLiteral("Url"));
                if (url.typeName().isEmpty())
                    url = CLContactDetail(QStringLiteral("Url"));
                url.resetKey();
                urls.append(url);
            }
            found.saveDetails(urls);
            info.m_contact = found;
        }
        // Slow back-ends would answer later; their requests are not started.
        qDeleteAll(pending);
        if (!name.isEmpty()) {
            info.m_detail = searchNumber;
            // The name may be the number itself, perhaps in another format; a second line would
            // then show the same thing twice.
            if (name.compare(searchNumber, Qt::CaseInsensitive) == 0 || q->numbersMatch(searchNumber, name))
                info.m_detail.clear();
            info.m_name = name;
        } else {
            info.m_name = searchNumber;
        }
    }

    QSharedPointer<PhoneNumberInfo> fromCalledIdsMapping(const QString &number)
    {
        const Operator *current = currentOperator();
        if (!current)
            return {};
        // The first entry with a valid pattern that matches wins, so the order of the mapping
        // matters; invalid patterns are skipped.
        for (const CalledIdsMappingEntry *entry : current->GetCalledIdsMapping()) {
            const QRegularExpression match(entry->match.toQString());
            if (!match.isValid() || !number.contains(match))
                continue;
            QSharedPointer<PhoneNumberInfo> info(new PhoneNumberInfo);
            if (entry->displayText.isEmpty()) {
                // Searches for the rewritten number, while the answer is cached below under the
                // number asked for. The temporary copy is needed because replace() changes its
                // string in place.
                lookUp(*info, QString(number).replace(match, entry->searchNumber.toQString()));
            } else {
                info->m_name
                    = fromMapping(entry->displayText, entry->options & CalledIdsMappingEntry::OptionDisplayVerbatim);
                if (!entry->displayArg.isEmpty())
                    info->m_name = info->m_name.arg(QString(number).replace(match, entry->displayArg.toQString()));
                info->m_detail = number;
            }
            if (!entry->descriptionText.isEmpty()) {
                info->m_detail = fromMapping(
                    entry->descriptionText, entry->options & CalledIdsMappingEntry::OptionDescriptionVerbatim);
                if (!entry->descriptionArg.isEmpty())
                    info->m_detail
                        = info->m_detail.arg(QString(number).replace(match, entry->descriptionArg.toQString()));
            }
            if (!info->m_detail.isEmpty() && q->numbersMatch(info->m_detail, info->m_name))
                info->m_detail.clear();
            store(number, info);
            return info;
        }
        return {};
    }

    // Gives a null pointer for other numbers. The answer is not stored, so the name is asked for
    // again on the next call.
    QSharedPointer<PhoneNumberInfo> serviceNumber(const QString &number) const
    {
        const QString name = ServiceNumbers::nameOf(communicator, number);
        if (name.isEmpty())
            return {};
        QSharedPointer<PhoneNumberInfo> info(new PhoneNumberInfo);
        info->m_name = name;
        info->m_detail = number;
        return info;
    }

    // Compares a number already stripped of "+" or the international prefix with one in any form.
    // With country code 49 and trunk prefix 0, "4989123" matches "089123", since both leave
    // "89123".
    bool internationalMatch(const QString &international, const QString &other, const DiallingCodes &codes) const
    {
        const QString internationalPrefix = codes.internationalPrefix.toQString();
        if (other.startsWith(QLatin1Char('+')))
            return other.mid(1) == international;
        // Must come before the trunk prefix test: with prefixes "00" and "0", "004989123" starts
        // with both, and cutting only the "0" would make the comparison fail.
        if (!internationalPrefix.isEmpty() && other.startsWith(internationalPrefix))
            return other.mid(internationalPrefix.size()) == international;
        const QString countryCode = codes.countryCode.toQString();
        const QString trunkPrefix = codes.trunkPrefix.toQString();
        if (!international.startsWith(countryCode))
            return false;
        if (!trunkPrefix.isEmpty() && !other.startsWith(trunkPrefix))
            return false;
        return international.mid(countryCode.size()) == other.mid(trunkPrefix.size());
    }

    QCache<QString, CacheEntry> cache {PhoneNumberResolver::CacheSize};
    // Turns null by itself when the model is destroyed, so lookUp can test it before use.
    QPointer<AddressBookModel> addressBookModel;
    // Not owned and used without a null check, so it must outlive the resolver's use.
    Communicator *communicator = nullptr;
    PhoneNumberResolver *q = nullptr;
};

PhoneNumberResolver::PhoneNumberResolver(Communicator *communicator, QObject *parent)
    : QObject(parent)
    , d(new PhoneNumberResolverPrivate)
{
    d->communicator = communicator;
    d->q = this;
}

PhoneNumberResolver::~PhoneNumberResolver()
{
    delete d;
}

void PhoneNumberResolver::setAddressBookModel(AddressBookModel *model)
{
    d->addressBookModel = model;
}

AddressBookModel *PhoneNumberResolver::addressBookModel() const
{
    return d->addressBookModel;
}

QSharedPointer<PhoneNumberInfo> PhoneNumberResolver::resolve(const QString &number, int mode)
{
    if (number.isEmpty()) {
        QSharedPointer<PhoneNumberInfo> info(new PhoneNumberInfo);
        info->m_name = tr("Private number");
        return info;
    }
    // A hit ends the call here, so the mapping is consulted only on a miss or in ModeFresh.
    if (QSharedPointer<PhoneNumberInfo> info = d->cached(number, mode))
        return info;
    if (mode == ModeCachedOnly) {
        // Not stored: a bare answer in the cache would keep later calls from looking the number
        // up.
        QSharedPointer<PhoneNumberInfo> info(new PhoneNumberInfo);
        info->m_name = number;
        return info;
    }
    if (QSharedPointer<PhoneNumberInfo> info = d->fromCalledIdsMapping(number))
        return info;
    if (QSharedPointer<PhoneNumberInfo> info = d->serviceNumber(number))
        return info;
    QSharedPointer<PhoneNumberInfo> info(new PhoneNumberInfo);
    d->lookUp(*info, number);
    d->store(number, info);
    return info;
}

QSharedPointer<PhoneNumberInfo> PhoneNumberResolver::resolve(const QString &number, const QString &knownName, int mode)
{
    if (number.isEmpty())
        return QSharedPointer<PhoneNumberInfo>(new PhoneNumberInfo);
    // Both overloads share the cache, so on a hit the stored answer is returned and knownName is
    // not looked at.
    if (QSharedPointer<PhoneNumberInfo> info = d->cached(number, mode))
        return info;
    QSharedPointer<PhoneNumberInfo> info(new PhoneNumberInfo);
    if (mode == ModeCachedOnly) {
        info->m_name = knownName;
        info->m_detail = number;
        return info;
    }
    d->lookUp(*info, number);
    // A signalled name counts only when no contact names the number.
    if (info->m_contact.isEmpty() && !knownName.isEmpty() && !d->isCurrentOpCo(kDirectoryFreeOpCo)
        && !numbersMatch(knownName, number)) {
        info->m_name = knownName;
        info->m_detail = number;
    }
    d->store(number, info);
    return info;
}

bool PhoneNumberResolver::removeFromCache(const QString &number)
{
    return d->cache.remove(number);
}

// Strings of equal length match only if identical. Otherwise one of them must be in international
// form, which is stripped of its "+" or prefix and compared with the other; two differing national
// numbers give false.
bool PhoneNumberResolver::numbersMatch(const QString &a, const QString &b) const
{
    if (a.size() == b.size())
        return a == b;
    const Operator *current = d->currentOperator();
    const DiallingCodes codes = current ? current->GetDiallingCodes() : DiallingCodes();
    const QString internationalPrefix = codes.internationalPrefix.toQString();
    const bool hasPrefix = !internationalPrefix.isEmpty();
    if (a.startsWith(QLatin1Char('+')))
        return d->internationalMatch(a.mid(1), b, codes);
    if (hasPrefix && a.startsWith(internationalPrefix))
        return d->internationalMatch(a.mid(internationalPrefix.size()), b, codes);
    if (b.startsWith(QLatin1Char('+')))
        return d->internationalMatch(b.mid(1), a, codes);
    if (hasPrefix && b.startsWith(internationalPrefix))
        return d->internationalMatch(b.mid(internationalPrefix.size()), a, codes);
    return false;
}

bool PhoneNumberResolver::containsCallableNumber(const QString &text)
{
    // QRegExp knows no look-behind; this rule needs one.
    static const QRegularExpression callable(QStringLiteral("(?:\\+[1-9]\\d{4})?(?<!\\+)\\d{1,14}"));
    return text.contains(callable);
}

QString PhoneNumberResolver::dialableCharacters(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^0-9*#+]"));
    // Only filters, without checking that a number is left: "+49 (89) 12-3" gives "+4989123", and
    // "*#" stays "*#".
    return text.trimmed().remove(other);
}

void PhoneNumberResolver::asyncResultsAvailable()
{
    auto *request = qobject_cast<ContactSearchRequest *>(sender());
    if (!request)
        return;
    // Deferred, because the request is still emitting the signal that called this slot and is read
    // below.
    request->deleteLater();
    const QList<CLContact> results = request->results();
    qDebug("Found %d result(s)", results.size());
    if (results.isEmpty())
        return;
    CLContact found = results.first();
    // The filter text has to equal a cache key. If the entry has been evicted or removed
    // meanwhile, the results are dropped.
    const QString number = request->filter().text;
    CacheEntry *entry = d->cache.object(number);
    if (!entry)
        return;
    PhoneNumberInfo &info = *entry->info;
    if (info.m_contact.isEmpty()) {
        // A bare number shown as the name moves to the second line before the contact's name takes
        // its place.
        if (info.m_detail.isEmpty() && info.m_name == number)
            info.m_detail = number;
        info.m_name = found.displayName();
    } else {
        QList<CLContactDetail> urls = info.m_contact.details(QStringLiteral("Url"));
        std::reverse(urls.begin(), urls.end());
        for (CLContactDetail &url : urls)
            url.resetKey();
        found.saveDetails(urls);
        // The new contact takes over the links and the id of the one it replaces; the name already
        // shown stays.
        found.setId(info.m_contact.id());
    }
    info.m_contact = found;
    // Emitted last, so that receivers reading the shared info find the new contact in it.
    emit phoneNumberInfoUpdated(number);
}
