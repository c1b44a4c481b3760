// Build step: enciphers the readable operator profiles into the operators
// configuration file that the program reads at start.
//
//   encipher-operators SOURCE.xml OUTPUT.cfg [KEY-MATERIAL]
//
// The key material (scrambled digits) is the installation's: the argument,
// else the environment's LUMADESK_OPERATORS_KEY_MATERIAL, else the program's
// built-in material. The machine's own install settings are not consulted.
// The source must load at least one profile, so a broken source fails the build.

#include "AesCipher.h"
#include "CLBuffer.h"
#include "CLFile.h"
#include "IniInstallSettings.h"
#include "KeyMaterial.h"
#include "OperatorManager.h"
#include "StringCipher.h"

#include <cstdio>

namespace {

int fail(const char *message, const char *detail)
{
    std::fprintf(stderr, "encipher-operators: %s%s\n", message, detail);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4)
        return fail("usage: encipher-operators SOURCE.xml OUTPUT.cfg [KEY-MATERIAL]", "");

    CLBuffer plain;
    CLFile source(CLString(argv[1], CLString::EncodingUtf8));
    if (!source.open(CLFile::ModeRead) || !source.readAll(plain) || plain.length() == 0)
        return fail("cannot read ", argv[1]);
    source.close();

    OperatorManager check(nullptr, CLString(), CLString());
    if (!check.ParseChunk(plain, true))
        return fail("no operator profile loads from ", argv[1]);

    CLString key;
    if (argc == 4) {
        unscrambleString(key, CLString(argv[3], CLString::EncodingUtf8));
    } else {
        IniInstallSettings none({});
        key = KeyMaterial::OperatorsKey(&none);
    }
    AesCipher cipher(key);
    CLBuffer enciphered;
    if (!cipher.hasKey() || !cipher.encrypt(plain, enciphered))
        return fail("the key material gives no AES key (16, 24 or 32 characters)", "");

    CLFile output(CLString(argv[2], CLString::EncodingUtf8));
    if (!output.open(CLFile::ModeWrite) || !output.write(enciphered) || !output.close())
        return fail("cannot write ", argv[2]);
    std::printf("encipher-operators: %d profiles in %s\n", check.GetOperatorCount(), argv[2]);
    return 0;
}
