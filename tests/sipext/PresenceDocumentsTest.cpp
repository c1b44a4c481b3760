// PIDF tuples with their class, and watcher-information documents.

#include "PresenceDocuments.h"
#include "PjPoolTest.h"

#include <gtest/gtest.h>
#include <pjlib.h>

#include <cstring>

namespace {

using PresenceDocumentsTest = PjPoolTest;

// The writer and the reader share one numbering, so every class survives the trip.
TEST_F(PresenceDocumentsTest, TupleClassesSurviveWritingAndReading)
{
    // Six tuples cover the numbers 0 to 5. Odd numbers are open and even ones closed, so a reader
    // that ignored the basic status would fail on half of them.
    std::vector<sipext::PidfTuple> written;
    for (int tupleClass = 0; tupleClass <= 5; ++tupleClass)
        written.push_back({"t" + std::to_string(tupleClass), "sip:200@example.com", tupleClass % 2 == 1, tupleClass});
    std::string document = sipext::writePidf(pool, "sip:alice@example.com", written);
    std::vector<sipext::PidfTuple> read;
    // The assertions stop the test on a failed read or a different count, because the loop below
    // uses one index for both lists.
    ASSERT_TRUE(sipext::readPidf(pool, document.data(), document.size(), read)) << document;
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].id, written[i].id);
        EXPECT_EQ(read[i].contact, written[i].contact);
        EXPECT_EQ(read[i].basicOpen, written[i].basicOpen);
        EXPECT_EQ(read[i].tupleClass, written[i].tupleClass);
    }
    // Class names are looked up without regard to case: "Presence" here and "presence" in the
    // resource list test give the same number.
    EXPECT_EQ(sipext::pidfTupleClassValue("Presence"), sipext::kPidfClassPresence);
    EXPECT_EQ(sipext::pidfTupleClassValue("business"), 4);
    EXPECT_EQ(sipext::pidfTupleClassValue("family"), sipext::kPidfClassUnknown);
    // A name that is not known maps to kPidfClassUnknown, but there is no way back: neither that
    // value nor 0 has a name to write.
    EXPECT_EQ(sipext::pidfTupleClassName(sipext::kPidfClassUnknown), nullptr);
    EXPECT_EQ(sipext::pidfTupleClassName(0), nullptr);
}

TEST_F(PresenceDocumentsTest, PidfReaderRefusesOtherDocuments)
{
    // One body is well formed with the wrong root, the others are empty, cut off inside the root
    // tag, or no XML at all.
    const char *refused[] = {"<watcherinfo/>", "", "<presence", "not xml"};
    std::vector<sipext::PidfTuple> tuples;
    for (const char *body : refused) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(sipext::readPidf(pool, body, std::strlen(body), tuples));
    }
    // The root is accepted with a prefix, so the read succeeds, but the prefixed tuple is passed
    // over without an error. A caller gets true and an empty list.
    std::string prefixed = "<p:presence xmlns:p=\"urn:ietf:params:xml:ns:pidf\" entity=\"sip:a@b\"><p:tuple id=\"x\">"
                           "<p:status><p:basic>open</p:basic></p:status></p:tuple></p:presence>";
    ASSERT_TRUE(sipext::readPidf(pool, prefixed.data(), prefixed.size(), tuples));
    EXPECT_EQ(tuples.size(), 0u); // tuples are matched by their whole name
}

// Status and event arrive as words and are stored as numbers. Here pending is 1 and active is 2;
// subscribe is 1, approved 2 and timeout 6.
TEST_F(PresenceDocumentsTest, WatchersAreReadWithExactStatusNames)
{
    std::string document = "<?xml version=\"1.0\"?><watcherinfo xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" "
                           "version=\"0\" state=\"full\"><watcher-list resource=\"sip:alice@example.com\" "
                           "package=\"presence\">"
                           "<watcher id=\"1\" status=\"active\" event=\"approved\" display-name=\"Bob\">sip:bob@"
                           "example.com</watcher>"
                           "<watcher id=\"2\" status=\"Active\" event=\"timeout\">sip:carol@example.com</watcher>"
                           "<watcher id=\"3\" status=\"pending\" event=\"subscribe\">sip:dave@example.com</watcher>"
                           "</watcher-list></watcherinfo>";
    sipext::WatcherInfo info;
    ASSERT_TRUE(sipext::readWatcherInfo(pool, document.data(), document.size(), info));
    EXPECT_EQ(info.resource, "sip:alice@example.com");
    ASSERT_EQ(info.watchers.size(), 3u);
    EXPECT_EQ(info.watchers[0].uri, "sip:bob@example.com");
    EXPECT_EQ(info.watchers[0].displayName, "Bob");
    EXPECT_EQ(info.watchers[0].status, 2);
    EXPECT_EQ(info.watchers[0].event, 2);
    // "Active" with a capital does not match, so the status becomes 0. The watcher itself is kept,
    // and its event is still read.
    EXPECT_EQ(info.watchers[1].status, 0);
    EXPECT_EQ(info.watchers[1].event, 6);
    EXPECT_EQ(info.watchers[2].status, 1);
    EXPECT_EQ(info.watchers[2].event, 1);

    // Neither the list nor its watcher carries any attributes. Such a document is refused as a
    // whole and not returned with an empty resource.
    std::string noResource = "<watcherinfo><watcher-list><watcher>sip:x@y</watcher></watcher-list></watcherinfo>";
    EXPECT_FALSE(sipext::readWatcherInfo(pool, noResource.data(), noResource.size(), info));
    // Well-formed XML with another root is refused too.
    std::string other = "<presence/>";
    EXPECT_FALSE(sipext::readWatcherInfo(pool, other.data(), other.size(), info));
}

} // namespace
