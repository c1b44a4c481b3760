/*
 * Checks how XMLElement cleans its name, escapes and writes its content, finds attributes and
 * copies its subtree. Most tests build an element, write it through encodedText and compare the
 * result with an exact string. Texts and children are passed as pointers from new and belong to
 * the element afterwards, so a pointer kept by a test is valid only while its parent still holds
 * the child. The copy tests change the source after copying and expect the copies to keep the
 * earlier text.
 */
#include "XMLElement.h"
#include "XMLText.h"

#include <gtest/gtest.h>

#include <string>

// Blanks and markup characters go from the whole name, while digits, dots and "xml" in any letter
// case are cut only from the start, again and again until none is left there. "1.xml-data" loses
// "1", ".", then "xml" and becomes "-data"; "<xml>" first becomes "xml", then nothing, and so
// "undefined". "na.me1xml" stays whole because its start is allowed.
TEST(XMLElementTest, NameRuleRemovesMarkupAndCutsForbiddenStarts)
{
    struct Case
    {
        const char16_t *name;
        const char *safe;
    } cases[] = {
        {u"request", "request"},
        {u"1.xml-data", "-data"},
        {u"   ", "undefined"},
        {u"0123", "undefined"},
        {u"", "undefined"},
        {u"xml", "undefined"},
        {u"a b<c>d&e'f\"g", "abcdefg"},
        {u"XmLfoo", "foo"},
        {u"xMlxml7name", "name"},
        {u"?!.name", "name"},
        {u" 1 x", "x"},
        {u"<xml>", "undefined"},
        {u"na.me1xml", "na.me1xml"},
        {u"xm", "xm"},
        {u"s:item", "s:item"},
        {u"ação", "ação"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.safe);
        EXPECT_EQ(utf8(XMLElement(CLString(c.name)).name()), c.safe);
        // The constructor that also takes a text has to apply the same name rule.
        EXPECT_EQ(utf8(XMLElement(CLString(c.name), new CLString(u"t")).name()), c.safe);
    }
}

TEST(XMLElementTest, EscapesTextAndAttributeValues)
{
    // Escaping does not look for entities that are already there, so "&amp;" in the raw text
    // becomes "&amp;amp;". The long row grows from 30 characters to 130 (10 x 4 + 10 x 4 + 10 x
    // 5), which tests that the output has room for much more than the input length.
    struct Case
    {
        const char16_t *raw;
        const char *escaped;
    } cases[] = {
        {u"<&\"", "&lt;&amp;&quot;"},
        {u"'>", "&apos;&gt;"},
        {u"a&amp;b", "a&amp;amp;b"},
        {u"plain ação €", "plain ação €"},
        {u"<<<<<<<<<<>>>>>>>>>>&&&&&&&&&&",
            "&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&lt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;&gt;"
            "&gt;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;&amp;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.escaped);
        XMLElement element(CLString(u"e"), new CLString(c.raw));
        element.setAttribute(CLString(u"a"), CLString(c.raw));
        const std::string escaped(c.escaped);
        // One raw value serves as both attribute and text, so both places must escape the same set
        // of characters, quotes included.
        EXPECT_EQ(encodedText(element, false), "<e a=\"" + escaped + "\">" + escaped + "</e>");
    }
}

TEST(XMLElementTest, WritesTheThreeElementShapes)
{
    XMLElement empty(CLString(u"empty"));
    EXPECT_EQ(encodedText(empty, false), "<empty/>");
    EXPECT_EQ(encodedText(empty, true), "<empty/>\r\n");

    // An empty text is not the same as no text: it gives a start and an end tag, where an element
    // with neither text nor children gives the short form.
    XMLElement emptyText(CLString(u"t"), new CLString());
    EXPECT_EQ(encodedText(emptyText, false), "<t></t>");

    XMLElement parent(CLString(u"p"));
    parent.addChild(new XMLElement(CLString(u"a"), new CLString(u"1")));
    XMLElement *inner = new XMLElement(CLString(u"b"));
    inner->addChild(new XMLElement(CLString(u"c")));
    parent.addChild(inner);
    EXPECT_EQ(encodedText(parent, false), "<p><a>1</a><b><c/></b></p>");
    EXPECT_EQ(encodedText(parent, true), "<p>\r\n<a>1</a>\r\n<b>\r\n<c/>\r\n</b>\r\n</p>\r\n");

    // A text wins over children, which are then not written.
    parent.setText(CLString(u"only"));
    EXPECT_EQ(encodedText(parent, false), "<p>only</p>");
    // Setting a text hides the children but keeps them, so both are still counted until
    // removeChildren drops them.
    EXPECT_EQ(parent.children().count(), 2);
    parent.removeChildren();
    EXPECT_TRUE(parent.children().isEmpty());
}

TEST(XMLElementTest, SettingAnAttributeAgainReplacesItsValue)
{
    XMLElement element(CLString(u"e"));
    element.setAttribute(CLString(u"type"), CLString(u"first"));
    element.setAttribute(CLString(u"type"), CLString(u"second"));
    ASSERT_NE(element.attribute(CLString(u"type"), false), nullptr);
    EXPECT_EQ(utf8(*element.attribute(CLString(u"type"), false)), "second");
    EXPECT_EQ(encodedText(element, false), "<e type=\"second\"/>");
    // Attribute names are taken as they are.
    element.setAttribute(CLString(u"1 x"), CLString(u"v"));
    // As an element name "1 x" would be cut to "x"; the attribute is found only under its full
    // name.
    EXPECT_TRUE(element.hasAttribute(CLString(u"1 x")));
}

// With anyPrefix the wanted name must begin at the start of the stored name or right after a
// colon. "type" finds "xsi:type" but must not take "subtype", where it follows a "b"; "ype" fits
// neither place. "xsi" is found too, since the match need not reach the end of the stored name.
TEST(XMLElementTest, AttributeLookupWithAnyPrefixMatchesAtStartOrAfterColon)
{
    XMLElement element(CLString(u"e"));
    element.setAttribute(CLString(u"xsi:type"), CLString(u"prefixed"));
    element.setAttribute(CLString(u"subtype"), CLString(u"embedded"));
    element.setAttribute(CLString(u"id"), CLString(u"plain"));

    struct Case
    {
        const char16_t *name;
        bool anyPrefix;
        const char *value; // null: not found
    } cases[] = {
        {u"xsi:type", false, "prefixed"},
        {u"type", false, nullptr},
        {u"type", true, "prefixed"},
        {u"id", false, "plain"},
        {u"id", true, "plain"},
        {u"ype", true, nullptr},
        {u"subtype", true, "embedded"},
        {u"xsi", true, "prefixed"},
        {u"missing", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(CLString(c.name)) + (c.anyPrefix ? " any prefix" : " exact"));
        const CLString *value = element.attribute(CLString(c.name), c.anyPrefix);
        if (c.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(utf8(*value), c.value);
        } else {
            EXPECT_EQ(value, nullptr);
        }
    }
    // hasAttribute behaves like the exact lookup: the prefix is part of the name and letter case
    // counts.
    EXPECT_TRUE(element.hasAttribute(CLString(u"xsi:type")));
    EXPECT_FALSE(element.hasAttribute(CLString(u"type")));
    EXPECT_FALSE(element.hasAttribute(CLString(u"ID")));
}

TEST(XMLElementTest, CopiesAreDeepAndIndependent)
{
    XMLElement original(CLString(u"root"));
    original.setAttribute(CLString(u"a"), CLString(u"1"));
    XMLElement *child = new XMLElement(CLString(u"child"), new CLString(u"text"));
    child->setAttribute(CLString(u"b"), CLString(u"2"));
    original.addChild(child);
    const std::string before = encodedText(original, false);

    XMLElement copy(original);
    XMLElement assigned(CLString(u"other"), new CLString(u"gone"));
    assigned.setAttribute(CLString(u"z"), CLString(u"gone"));
    assigned = original;
    // Self-assignment must leave the element whole; clearing the old content before copying would
    // empty it.
    assigned = assigned;

    original.setAttribute(CLString(u"a"), CLString(u"changed"));
    // The child now belongs to the original, and changing it through this pointer shows whether
    // the copies have children of their own.
    child->setText(CLString(u"changed"));
    original.addChild(new XMLElement(CLString(u"extra")));

    EXPECT_EQ(encodedText(copy, false), before);
    EXPECT_EQ(encodedText(assigned, false), before);
    EXPECT_NE(encodedText(original, false), before);

    original.removeChildren();
    EXPECT_EQ(copy.children().count(), 1);
    EXPECT_EQ(encodedText(copy, false), before);
}

TEST(XMLElementTest, AssigningFromItsOwnDescendantCopiesItFirst)
{
    // parent > child(a=1) > grandchild("deep"); each case assigns one of them
    // to an element it lives under, which deletes it while it is copied.
    struct Case
    {
        const char *name;
        int depth; // 1: the child, 2: the grandchild
        std::string expected;
    } cases[] = {
        {"child", 1, "<child a=\"1\"><grandchild>deep</grandchild></child>"},
        {"grandchild", 2, "<grandchild>deep</grandchild>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        XMLElement parent(CLString(u"parent"));
        parent.setAttribute(CLString(u"p"), CLString(u"gone"));
        XMLElement *child = new XMLElement(CLString(u"child"));
        child->setAttribute(CLString(u"a"), CLString(u"1"));
        XMLElement *grandchild = new XMLElement(CLString(u"grandchild"), new CLString(u"deep"));
        child->addChild(grandchild);
        parent.addChild(child);

        // Both branches are lvalues of one type, so the result is a reference to the descendant
        // and not a temporary copy. The assignment therefore has to copy name, text, attributes
        // and children before it deletes the old subtree. The old attribute p must also be gone
        // afterwards.
        parent = c.depth == 1 ? *child : *grandchild;
        EXPECT_EQ(encodedText(parent, false), c.expected);
    }
}
