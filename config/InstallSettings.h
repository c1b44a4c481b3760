#pragma once

#include "CLString.h"

// What the installation wrote for the program to read at start: the
// installer's OpCo, language and locale, and the deployment's key material,
// under the product's key ("Software\Kestrane Lumadesk"). Keys of other
// products (the .NET and Lync checks) are not part of an installation of this
// program and read as absent.
//
// Read only. Implementations may be called from any thread.
class InstallSettings
{
public:
    // The key under which the installer writes the product's values.
    static const char16_t ProductKey[];

    virtual ~InstallSettings();

    // The text of a value under a key (key paths compare ignoring case); false,
    // with out untouched, when the key or the value is absent.
    virtual bool ReadValue(const CLString &keyPath, const CLString &name, CLString &out) const = 0;

    // The installation's own settings: the INI files beside the program and
    // under /etc/xdg. Lives for the whole run.
    static const InstallSettings *Default();
    // The directory that holds the program's executable, without a final "/".
    static CLString ProgramDirectory();
};
