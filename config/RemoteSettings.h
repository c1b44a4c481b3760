#pragma once

#include "CLString.h"

#include <cstdint>

class CLBuffer;
class Communicator;
class GenericXmlParser;

// The operator's remote settings document: reading (plain or enciphered),
// applying it to the configuration and the current operator, and its cache file.
class ConfigurationManager;

namespace RemoteSettings {

// Deciphers an enciphered document (AES-CBC, zero IV, key bytes the low bytes
// of the key text) and drops the pad; false when the length is not a whole
// number of blocks or the key does not fit. The pad goes only when all its
// bytes hold its length, so a document's own last TAB, LF or CR stays.
bool Decipher(const CLBuffer &body, const CLString &keyText, CLBuffer &plain);

// Reads one complete document with the parser: as it stands when keyText is
// empty, else deciphered first (the plain text then goes to plainOut when given).
bool ParseMaybeEncrypted(GenericXmlParser &parser, const CLString &keyText, const CLBuffer &body, CLBuffer *plainOut);

// Parses the document (deciphered first unless keyText is empty) and applies
// it; the plain text goes to plainOut when given. False for a document that
// cannot be read; the values of the update and help elements met before an
// error stay set.
bool ParseRemoteSettings(Communicator *communicator, const CLBuffer &body, const CLString &keyText, CLBuffer *plainOut);

// Writes the data, enciphered with keyText when encipher is set, as the whole
// file; false when it cannot be written.
bool WriteRemoteSettingsCache(const CLBuffer &data, const CLString &fileName, bool encipher, const CLString &keyText);

// (major << 24) | (minor << 16) | (build & 0xFFF) of "major.minor.build".
uint32_t VersionNumber(const CLString &version);
// 1 up to date, 0 optional update, -1 mandatory update.
int CompareAppVersion(const CLString &app, const CLString &required, const CLString &current);
// Offers the update of a static update file for this run (available, mandatory
// for a comparison below 0, the current version, no further check); nothing
// when the program is up to date (comparison 1).
void WriteUpdateOffer(ConfigurationManager *configuration, int comparison, const CLString &currentVersion);

} // namespace RemoteSettings
