/*
 * Chooses scrambled key material and turns it into cipher keys. Each key method gets its material
 * from a lookup that tries the environment, then the install settings, then a fallback text, and
 * unscrambles the result. The call-server key takes the operators material as its fallback, so a
 * change to the operators material changes both keys unless the call server has its own.
 */
#include "KeyMaterial.h"

#include "InstallSettings.h"
#include "StringCipher.h"

#include <cstdlib>

namespace {

// Built-in material: 16 characters each (AES-128 for the operators file; with
// the 16 salt characters AES-256 for the passwords).
const char16_t kOperatorsMaterial[]
    = u"03500007617113312005211126140791411417098141051103315110131011203511055110751112217050054";
const char16_t kCredentialsMaterial[]
    = u"40848610922508023805734180363236119160842240511703810086320112031830541004232430811509727"
      u"004927606407";

CLString material(
    const char *environmentName, const char16_t *settingName, const char16_t *builtIn, const InstallSettings *settings)
{
    const char *fromEnvironment = std::getenv(environmentName);
    // A variable that is set but empty counts as absent, and the search goes on to the install
    // settings.
    if (fromEnvironment && *fromEnvironment)
        return CLString(fromEnvironment, CLString::EncodingUtf8).trim();
    if (!settings)
        settings = InstallSettings::Default();
    CLString fromInstall;
    // A value of nothing but blanks counts as missing, so the fallback text applies.
    if (settings->ReadValue(CLString(InstallSettings::ProductKey), CLString(settingName), fromInstall)
        && !fromInstall.trim().isEmpty())
        return fromInstall;
    return CLString(builtIn);
}

CLString unscrambled(const CLString &scrambled)
{
    CLString key;
    unscrambleString(key, scrambled);
    return key;
}

} // namespace

CLString KeyMaterial::OperatorsKeyMaterial(const InstallSettings *settings)
{
    return material("LUMADESK_OPERATORS_KEY_MATERIAL", u"OperatorsKeyMaterial", kOperatorsMaterial, settings);
}

CLString KeyMaterial::CredentialsKeyMaterial(const InstallSettings *settings)
{
    return material("LUMADESK_CREDENTIALS_KEY_MATERIAL", u"CredentialsKeyMaterial", kCredentialsMaterial, settings);
}

// The operators material is looked up first, even if it turns out not to be needed. The temporary
// string lives until the whole call has returned, so the pointer taken from it stays valid
// meanwhile.
CLString KeyMaterial::OcpKeyMaterial(const InstallSettings *settings)
{
    // Without material of its own it follows the operators key in force.
    return material(
        "LUMADESK_OCP_KEY_MATERIAL", u"OcpKeyMaterial", OperatorsKeyMaterial(settings).toUnicode(), settings);
}

CLString KeyMaterial::OcpKey(const InstallSettings *settings)
{
    return unscrambled(OcpKeyMaterial(settings));
}

CLString KeyMaterial::OperatorsKey(const InstallSettings *settings)
{
    return unscrambled(OperatorsKeyMaterial(settings));
}

CLString KeyMaterial::CredentialsKey(const InstallSettings *settings)
{
    return unscrambled(CredentialsKeyMaterial(settings));
}
