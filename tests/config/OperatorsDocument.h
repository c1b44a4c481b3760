#pragma once

#include "AesCipher.h"
#include "CLBuffer.h"
#include "IniInstallSettings.h"
#include "KeyMaterial.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Operators documents for tests: plain XML around profile elements, and the
// enciphered file as the installation ships it.
namespace OperatorsDocument {

inline QByteArray document(const QByteArray &profiles, const QByteArray &version = "1")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<operators version=\"" + version + "\">\n" + profiles
        + "</operators>\n";
}

inline QByteArray profile(const QByteArray &name, const QByteArray &id, const QByteArray &language,
    const QByteArray &content = QByteArray(), const QByteArray &extra = QByteArray())
{
    return "<operator name=\"" + name + "\" id=\"" + id + "\" language=\"" + language + "\" config=\"local\"" + extra
        + ">\n" + content + "</operator>\n";
}

inline CLBuffer buffer(const QByteArray &bytes)
{
    return CLBuffer(bytes.constData(), bytes.size());
}

// The built-in operators key, whatever this machine's install settings say.
inline CLString builtInKey()
{
    IniInstallSettings none({});
    return KeyMaterial::OperatorsKey(&none);
}

// AES-CBC with the key, the last block padded by the cipher as the build does.
inline QByteArray encipher(const QByteArray &plain, const CLString &key)
{
    AesCipher cipher(key);
    CLBuffer out;
    cipher.encrypt(buffer(plain), out);
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(out.length()));
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace OperatorsDocument
