#pragma once

#include "InstallSettings.h"

#include <QMap>
#include <QString>

// Install settings held in memory: values of the product key only, as the INI reader gives them.
class FakeInstallSettings : public InstallSettings
{
public:
    bool ReadValue(const CLString &keyPath, const CLString &name, CLString &out) const override
    {
        ++reads;
        if (!keyPath.equals(CLString(ProductKey), true))
            return false;
        auto it = values.find(name.toQString());
        if (it == values.end())
            return false;
        out.set(*it);
        return true;
    }

    QMap<QString, QString> values;
    mutable int reads = 0;
};
