#pragma once

#include "CLString.h"
#include "CLStringList.h"
#include "XMLParser.h"

class Operator;

// Reads one file included into an operator profile: every element's
// attributes and text go to the profile under paths that start at the base
// path, as if the file's content stood there. An "include" inside it is an
// ordinary element: includes do not nest.
// One thread at a time (the thread that reads the operators configuration).
class XmlParserHelper : public XMLParser
{
public:
    // profile may be null: the file is read and its values dropped.
    XmlParserHelper(Operator *profile, const CLString &basePath);

    // Parses a whole plain XML document; false on an XML error (the values
    // handed over before it stay with the profile).
    bool ParseDocument(const CLBuffer &document);

    void startElement(const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes) override;
    void endElement(const CLFixedString &name) override;
    void characterData(const char16_t *text, int length) override;

    // The steps shared with the operators document reader.
    // path + "/" + the name in lower case.
    static void AppendStep(CLString &path, const CLFixedString &name);
    // Drops "/" + name from the end when the path ends with the name (letter case ignored).
    static void RemoveStep(CLString &path, const CLFixedString &name);
    // Each attribute whose path (elementPath + "/@" + name in lower case) is a
    // property key goes to the profile, its value as written.
    static void HandOverAttributes(
        Operator *profile, const CLString &elementPath, const CLGenericHashMap<CLString, CLFixedString> &attributes);
    // The joined text, when there is any, goes to the profile under the path's property.
    static void HandOverText(Operator *profile, const CLString &path, CLStringList &characterData);

private:
    Operator *m_operator;
    CLString m_currentPath;
    CLStringList m_characterData;
};
