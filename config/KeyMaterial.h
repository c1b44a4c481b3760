#pragma once

#include "CLString.h"

class InstallSettings;

// The cipher keys of the program, built on every use from scrambled key
// material (see unscrambleString) and kept nowhere. An installation gives its
// own material in the environment or its install settings; without either the
// program's built-in material applies, so files made for a default
// installation stay readable.
//
//   operators key: the operators configuration file, the remote-settings
//     cache and the default key of the remote settings. Environment
//     "LUMADESK_OPERATORS_KEY_MATERIAL", install setting "OperatorsKeyMaterial".
//   credentials key: the stored login passwords (with a 16-character salt).
//     Environment "LUMADESK_CREDENTIALS_KEY_MATERIAL", install setting
//     "CredentialsKeyMaterial".
//   call-server key: the installation's enciphered call-server (OCP)
//     configuration file; it defaults to the operators key. Environment
//     "LUMADESK_OCP_KEY_MATERIAL", install setting "OcpKeyMaterial".
//
// Callable from any thread.
class KeyMaterial
{
public:
    // Null settings means InstallSettings::Default().
    static CLString OperatorsKey(const InstallSettings *settings = nullptr);
    static CLString CredentialsKey(const InstallSettings *settings = nullptr);
    static CLString OcpKey(const InstallSettings *settings = nullptr);

    // The scrambled material in force (environment, install setting or built-in).
    static CLString OperatorsKeyMaterial(const InstallSettings *settings = nullptr);
    static CLString CredentialsKeyMaterial(const InstallSettings *settings = nullptr);
    static CLString OcpKeyMaterial(const InstallSettings *settings = nullptr);
};
