#pragma once

#include "InstallSettings.h"

#include <QStringList>

// Install settings kept in INI files, top-level "name=value" lines, in place of
// the registry values of the product's key. The files are asked in order and
// the first one that holds a value gives it; a missing file holds nothing.
//
//   InstallOperator=0
//   InstallLanguage=pt_PT
//   InstallLocale=2070
//
// Files are read afresh on every call, so the object holds no state to guard.
class IniInstallSettings : public InstallSettings
{
public:
    // The file name used beside the program and under /etc/xdg.
    static const char16_t FileName[];

    explicit IniInstallSettings(const QStringList &files);

    // "install.ini" beside the program, then "/etc/xdg/Kestrane Lumadesk/install.ini",
    // then the user's own (UserFile).
    static QStringList DefaultFiles();
    // Where a first start without an installer's choice keeps the user's:
    // "install.ini" in the user's configuration folder for the product.
    static QString UserFile();

    bool ReadValue(const CLString &keyPath, const CLString &name, CLString &out) const override;

private:
    QStringList m_files;
};
