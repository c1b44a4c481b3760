/*
 * Checks the XML text that OcpDocumentWriter builds for requests and responses, and how
 * OcpDocumentReader takes a delta of calls apart. The writer test looks for fragments in the
 * serialized bytes, so it pins prefixes, line breaks and optional elements without fixing the
 * whole document. The reader test writes its input by hand and borrows just the namespace from the
 * writer. Bad entries in that input are expected to drop out while the rest of the delta survives.
 */
#include "OcpDocumentWriter.h"
#include "OcpDocumentReader.h"
#include "OcpLogTag.h"
#include "OcpRequestBuilder.h"

#include <gtest/gtest.h>

namespace {

TEST(OcpDocumentWriterTest, CompressionFlagsShapeTheDocument)
{
    const QByteArray indented = ocp::OcpDocumentWriter::request(0, 4, QString(), ocp::OcpRequestBuilder::keepAlive());
    EXPECT_TRUE(indented.contains("\n  <oc:header>")) << indented.constData();
    EXPECT_TRUE(indented.contains("xsi:type=\"oc:KeepAliveRequest\"")) << indented.constData();
    EXPECT_TRUE(indented.contains("<oc:invokeId>4</oc:invokeId>"));
    EXPECT_FALSE(indented.contains("sessionId"));

    const QByteArray compact
        = ocp::OcpDocumentWriter::request(3, 5, QStringLiteral("S-9"), ocp::OcpRequestBuilder::keepAlive());
    // trimmed() first takes off a newline at the very end, so this counts line breaks inside the
    // document.
    EXPECT_EQ(compact.trimmed().count('\n'), 0) << compact.constData();
    EXPECT_TRUE(compact.contains("xsi:type=\"KeepAliveRequest\"")) << compact.constData();
    EXPECT_TRUE(compact.contains("<sessionId>S-9</sessionId>")) << compact.constData();

    // The "oc:" prefix stays with flags 0, 1 and 5 and goes with 3. As 3 is 1 + 2 and 5 is 1 + 4,
    // the bit of value 2 is what drops it.
    const ocp::OcpHeader header {QStringLiteral("1.0"), 57, QString()};
    const QByteArray withMessage = ocp::OcpDocumentWriter::response(1, header, "KeepAliveConfirmation", 200, {});
    EXPECT_TRUE(withMessage.contains("xsi:type=\"oc:KeepAliveConfirmation\"")) << withMessage.constData();
    const QByteArray bare = ocp::OcpDocumentWriter::response(5, header, "KeepAliveConfirmation", 404, "Not found");
    EXPECT_FALSE(bare.contains("message")) << bare.constData();
    EXPECT_FALSE(bare.contains("xsi")) << bare.constData();
    EXPECT_TRUE(bare.contains("<oc:errorDescription>Not found</oc:errorDescription>")) << bare.constData();
}

TEST(OcpDocumentReaderTest, CallsOfADeltaAreCheckedOneByOne)
{
    static const ocp::OcpLogTag tag("Test");
    const ocp::OcpDocumentReader read(tag);
    const QString ns = ocp::OcpDocumentWriter::Namespace;
    auto call = [](const char *reference, const char *fields) {
        return QStringLiteral("<callsinfo><callReference>%1</callReference><callingParty>39061</callingParty>%2"
                              "</callsinfo>")
            .arg(QLatin1String(reference), QLatin1String(fields));
    };
    // "kept" shows that an unknown element such as extra is skipped. Priority 0, status 4 and a
    // missing calledParty each cost a call its place, which leaves "kept" and "agent".
    const QString added = call("kept",
                              "<priority>1</priority><timeInQueue>0</timeInQueue><status>3</status>"
                              "<calledParty>3902</calledParty><extra/>")
        + call("priority0",
            "<priority>0</priority><timeInQueue>0</timeInQueue><status>0</status>"
            "<calledParty>3902</calledParty>")
        + call("status4",
            "<priority>1</priority><timeInQueue>0</timeInQueue><status>4</status>"
            "<calledParty>3902</calledParty>")
        + call("nocalled", "<priority>1</priority><timeInQueue>0</timeInQueue><status>0</status>")
        + call("agent",
            "<priority>2</priority><timeInQueue>9</timeInQueue><status>1</status><agent>a</agent>"
            "<calledParty>3902</calledParty>");
    // The list and its entries share the name callsremoved, so the reader has to tell them apart
    // by depth. Entry "r" has a reason that is no number and drops out; "q" stays with reason 2.
    const QString xml = QStringLiteral("<changes xmlns=\"%1\"><deltaId>3</deltaId><previousDeltaId>2</previousDeltaId>"
                                       "<callsadded>%2</callsadded><callsremoved><callsremoved><callReference>r"
                                       "</callReference><reason>x</reason></callsremoved><callsremoved><callReference>"
                                       "q</callReference><reason>2</reason></callsremoved></callsremoved></changes>")
                            .arg(ns, added);
    QXmlStreamReader reader(xml);
    ASSERT_TRUE(reader.readNextStartElement());
    const std::optional<ocp::OcpCallsDelta> delta = read.readCallsDelta(reader);
    ASSERT_TRUE(delta.has_value()) << reader.errorString().toStdString();
    EXPECT_EQ(delta->deltaId, 3);
    EXPECT_EQ(delta->previousDeltaId, 2);
    QStringList references;
    for (const ocp::OcpCall &c : delta->calls)
        references << c.callReference();
    references.sort();
    EXPECT_EQ(references, (QStringList {"agent", "kept"}));
    EXPECT_EQ(delta->removed, (QHash<QString, int> {{"q", 2}}));
    // The key holds a reference and no parties, yet it finds the full call: calls are equal by
    // reference.
    const ocp::OcpCall kept = *delta->calls.find(ocp::OcpCall("kept"));
    EXPECT_EQ(kept.callingParty(), "+39061");
    EXPECT_EQ(kept.calledParty(), "+3902");
    // The reader must stop on the end tag of the element it was given, so that a caller can go on
    // reading after it.
    EXPECT_TRUE(reader.isEndElement() && reader.name() == QLatin1String("changes"));
}

} // namespace
