/*
 * Turns the elements of one XML document into properties of an operator profile. The parser's
 * callbacks keep the current path: a start adds a step and hands over the attributes, text gathers
 * in m_characterData, and an end hands over the text and drops the step. PropertyIdFromKey turns a
 * path into a property, and values whose path has none are ignored.
 */
#include "XmlParserHelper.h"

#include "CLBuffer.h"
#include "ConfigurationProperties.h"
#include "Operator.h"

namespace {
bool isOperatorElement(const CLFixedString &name)
{
    return CLString(name).equals(u"operator", true);
}
} // namespace

XmlParserHelper::XmlParserHelper(Operator *profile, const CLString &basePath)
    : m_operator(profile)
    , m_currentPath(basePath)
{ }

bool XmlParserHelper::ParseDocument(const CLBuffer &document)
{
    if (!createParser())
        return false;
    // The result is kept in a variable because the parser is freed before returning, whether or
    // not the parse succeeded.
    const bool parsed = parse(document, true);
    freeParser();
    return parsed;
}

void XmlParserHelper::AppendStep(CLString &path, const CLFixedString &name)
{
    CLString step(name);
    step.toLowerCase();
    path.append(u'/').append(step);
}

void XmlParserHelper::RemoveStep(CLString &path, const CLFixedString &name)
{
    // For "/config/phone" and "phone" cut is 6, the character at 13 - 6 = 7 is the slash, and
    // "/config" remains. The slash test keeps "/headphone" whole.
    const int cut = name.length() + 1;
    if (path.length() >= cut && path.endsWith(name, true) && path.charAt(path.length() - cut) == u'/')
        path.substring(0, path.length() - cut);
}

void XmlParserHelper::HandOverAttributes(
    Operator *profile, const CLString &elementPath, const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    if (!profile)
        return;
    for (CLString *name : attributes.keys()) {
        CLString attributeName(*name);
        attributeName.toLowerCase();
        CLString path(elementPath);
        path.append(u"/@").append(attributeName);
        const int id = PropertyIdFromKey(path);
        if (id != CM_PROP_NONE)
            profile->SetProperty(id, CLString(*attributes.get(*name)));
    }
}

void XmlParserHelper::HandOverText(Operator *profile, const CLString &path, CLStringList &characterData)
{
    if (!profile || characterData.totalLength() == 0)
        return;
    const CLString *text = characterData.join();
    const int id = PropertyIdFromKey(path);
    if (text && id != CM_PROP_NONE)
        profile->SetProperty(id, *text);
}

void XmlParserHelper::startElement(
    const CLFixedString &name, const CLGenericHashMap<CLString, CLFixedString> &attributes)
{
    // Text before a child element is dropped here, so a parent hands over only what follows its
    // last child.
    m_characterData.clear();
    AppendStep(m_currentPath, name);
    if (!isOperatorElement(name))
        HandOverAttributes(m_operator, m_currentPath, attributes);
}

void XmlParserHelper::endElement(const CLFixedString &name)
{
    // Must come before RemoveStep, while the path still names this element.
    if (!isOperatorElement(name))
        HandOverText(m_operator, m_currentPath, m_characterData);
    RemoveStep(m_currentPath, name);
    m_characterData.clear();
}

void XmlParserHelper::characterData(const char16_t *text, int length)
{
    m_characterData.append(CLString(text, length));
}
