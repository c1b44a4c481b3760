/*
 * Checks where each key comes from: the environment first, then the install settings, then the key
 * built into the program. The environment is shared by the whole process, so every test clears the
 * variables it depends on before it asks for a key.
 */
#include "KeyMaterial.h"

#include "FakeInstallSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

// AES takes keys of 16, 24 or 32 bytes. The operators key is used at 16, and the credentials key
// with its salt comes to 16 + 16 = 32.
TEST(KeyMaterialTest, BuiltInKeysHaveLengthsThatAesAccepts)
{
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    unsetenv("LUMADESK_CREDENTIALS_KEY_MATERIAL");
    FakeInstallSettings none;
    EXPECT_EQ(KeyMaterial::OperatorsKey(&none).length(), 16);
    // The stored passwords add a 16-character salt to this key.
    EXPECT_EQ(KeyMaterial::CredentialsKey(&none).length(), 16);
    // Two separate keys, so material for one does not open what the other protects.
    EXPECT_NE(KeyMaterial::OperatorsKey(&none), KeyMaterial::CredentialsKey(&none));
}

TEST(KeyMaterialTest, InstallationMaterialReplacesTheBuiltInAndTheEnvironmentWins)
{
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    unsetenv("LUMADESK_CREDENTIALS_KEY_MATERIAL");
    FakeInstallSettings install;
    // "AB" and "CD" scrambled: lead-in, 065 1 filler, 066 0, tail.
    install.values["OperatorsKeyMaterial"] = " 1234560651706607 ";
    install.values["CredentialsKeyMaterial"] = "";
    CLString builtInCredentials = KeyMaterial::CredentialsKey(&install);

    EXPECT_EQ(KeyMaterial::OperatorsKey(&install), CLString(u"AB"));
    EXPECT_EQ(builtInCredentials.length(), 16); // an empty setting counts as none

    // The install settings still hold the material for AB, so getting CD shows that the
    // environment is asked first.
    setenv("LUMADESK_OPERATORS_KEY_MATERIAL", "1234560671706807", 1);
    EXPECT_EQ(KeyMaterial::OperatorsKey(&install), CLString(u"CD"));
    setenv("LUMADESK_OPERATORS_KEY_MATERIAL", "", 1);
    EXPECT_EQ(KeyMaterial::OperatorsKey(&install), CLString(u"AB"));
    // Removed again so that later tests in this process do not pick it up.
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
}

// Walks up the order of sources one step at a time: the built-in operators key, the operators
// material (AB), the call server's own install setting (CD) and last its environment variable
// (AB), which wins although the install setting is still there.
TEST(KeyMaterialTest, CallServerKeyFollowsTheOperatorsKeyUnlessGivenItsOwn)
{
    unsetenv("LUMADESK_OPERATORS_KEY_MATERIAL");
    unsetenv("LUMADESK_OCP_KEY_MATERIAL");
    FakeInstallSettings install;
    EXPECT_EQ(KeyMaterial::OcpKey(&install), KeyMaterial::OperatorsKey(&install));
    install.values["OperatorsKeyMaterial"] = "1234560651706607";
    EXPECT_EQ(KeyMaterial::OcpKey(&install), CLString(u"AB"));
    install.values["OcpKeyMaterial"] = "1234560671706807";
    EXPECT_EQ(KeyMaterial::OcpKey(&install), CLString(u"CD"));
    setenv("LUMADESK_OCP_KEY_MATERIAL", "1234560651706607", 1);
    EXPECT_EQ(KeyMaterial::OcpKey(&install), CLString(u"AB"));
    unsetenv("LUMADESK_OCP_KEY_MATERIAL");
}
