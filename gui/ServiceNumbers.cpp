/*
 * Compares a number with three configured values in turn and gives the translated name of the
 * first that matches, or an empty string.
 */
#include "ServiceNumbers.h"

#include "Communicator.h"
#include "ConfigurationManager.h"
#include "ConfigurationProperties.h"

#include <QCoreApplication>

namespace ServiceNumbers {

QString nameOf(Communicator *communicator, const QString &number)
{
    // Only marked for translation here; each lookup translates into the language then in use.
    static const struct
    {
        int property;
        const char *name;
    } services[] = {
        {CM_PROP_MISC_VOICEMAIL_NUMBER, QT_TRANSLATE_NOOP("PhoneNumberResolver", "Voicemail")},
        {CM_PROP_FAC_PICKUP_MY_CALL, QT_TRANSLATE_NOOP("PhoneNumberResolver", "My Call Pickup")},
        {CM_PROP_FAC_PICKUP_GROUP_CALL, QT_TRANSLATE_NOOP("PhoneNumberResolver", "Group Call Pickup")},
    };
    ConfigurationManager *configuration = communicator->GetConfigurationManager();
    // An unset property reads as an empty string, so an empty number must stop here or it would
    // match one.
    if (!configuration || number.isEmpty())
        return QString();
    for (const auto &service : services) {
        if (configuration->GetQString(service.property, QString(), nullptr) == number)
            return QCoreApplication::translate("PhoneNumberResolver", service.name);
    }
    return QString();
}

} // namespace ServiceNumbers
