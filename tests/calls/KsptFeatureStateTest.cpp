// The KS back-end's parts without a SIP line: feature-event bodies into the
// feature state, and the A-number formats of the calling-line identities.

#include "KsptCallsService_p.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Checks two parts of KsptCallsServicePrivate directly, with no service started and no network.
// Notification bodies go into processNotifyBody and the outcome is read from the state member;
// numbers go through the static FormatANumber, which rewrites them in place. The small builders
// make the XML and the identity records, and tables of cases run over them. The do-not-disturb
// table uses a new object for each row, whereas the forwarding table keeps one object, so its rows
// build on each other.
QString DndXml(const char *on)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DoNotDisturbEvent>"
                          "<device>x</device><doNotDisturbOn>%1</doNotDisturbOn></DoNotDisturbEvent>")
        .arg(QLatin1String(on));
}

// Takes text instead of bool and int, so that rows can pass values such as "x" or "101". A null
// target or ring count leaves the element out altogether. There is no XML declaration here, unlike
// in DndXml, so bodies without one are covered too.
QString ForwardingXml(const char *type, const char *status, const char *to, const char *ringCount = nullptr)
{
    QString xml
        = QStringLiteral("<ForwardingEvent><forwardingType>%1</forwardingType><forwardStatus>%2</forwardStatus>")
              .arg(QLatin1String(type), QLatin1String(status));
    if (to)
        xml += QStringLiteral("<forwardTo>%1</forwardTo>").arg(QLatin1String(to));
    if (ringCount)
        xml += QStringLiteral("<ringCount>%1</ringCount>").arg(QLatin1String(ringCount));
    return xml + QStringLiteral("</ForwardingEvent>");
}

// Wraps the XML as a body part: one header, the empty line that ends the headers, then the
// content. Bodies without this wrapping are accepted as well.
QString Part(const QString &xml)
{
    return QStringLiteral("Content-Type: application/x-as-feature-event+xml\r\n\r\n") + xml;
}

// Do-not-disturb is off in a new object, so a row expecting false shows that the body was not
// taken over, and the log text tells why.
TEST(KsptFeatureStateTest, DoNotDisturbBodiesWithAndWithoutHeaders)
{
    // A null log text means that the log is not checked. The last row breaks off with a mismatched
    // tag after the value, and the value still counts: it is applied without the whole document
    // having to be well formed.
    struct Case
    {
        const char *name;
        QString body;
        bool expected;
        const char *logged;
    } cases[] = {
        {"bare xml on", DndXml("true"), true, "DoNotDisturbEvent:{doNotDisturbOn='true'}"},
        {"part on", Part(DndXml("true")), true, nullptr},
        {"part with more headers",
            QStringLiteral("Content-Type: application/x-as-feature-event+xml\r\nContent-ID: <a>\r\n\r\n")
                + DndXml("true"),
            true, nullptr},
        {"case-sensitive true", DndXml("TRUE"), false, nullptr},
        {"foreign part type", QStringLiteral("Content-Type: text/plain\r\n\r\n") + DndXml("true"), false,
            "Invalid content-type"},
        {"no empty line", QStringLiteral("Content-Type: application/x-as-feature-event+xml\r\n") + DndXml("true"),
            false, "Invalid content body"},
        {"missing child", QStringLiteral("<DoNotDisturbEvent><x/></DoNotDisturbEvent>"), false,
            "'DoNotDisturbEvent' is missing 'doNotDisturbOn'"},
        {"not xml", QStringLiteral("dnd on"), false, "XML body parse error"},
        {"other event", QStringLiteral("<CallForwardingAlwaysEvent/>"), false,
            "Unrecognized event type: 'CallForwardingAlwaysEvent'"},
        {"broken after the value", QStringLiteral("<DoNotDisturbEvent><doNotDisturbOn>true</doNotDisturbOn><a></b>"),
            true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(LoggerInterface::LEVEL_TRACE);
        // A new object for each row, so that an "on" from one row cannot hide a failure in the
        // next.
        KsptCallsServicePrivate d;
        d.processNotifyBody(c.body);
        EXPECT_EQ(d.state.doNotDisturb, c.expected);
        if (c.logged) {
            EXPECT_TRUE(log.mentions(c.logged)) << log.lines().join('\n').toStdString();
        }
        // Do-not-disturb bodies, whether valid or broken, must not stamp a forwarding change.
        EXPECT_FALSE(d.state.forwardingChanged.isValid());
    }
}

// A valid forwardingChanged is the sign that something really changed; a repeated report has to
// leave it unset.
TEST(KsptFeatureStateTest, ForwardingBodiesChangeOnlyTheirTypeAndStampRealChanges)
{
    KsptCallsServicePrivate d;
    d.processNotifyBody(Part(ForwardingXml("forwardNoAns", "true", "300", "100")));
    EXPECT_TRUE(d.state.forwardingChanged.isValid());
    EXPECT_TRUE(d.state.noAnswer.enabled);
    EXPECT_EQ(d.state.noAnswer.number, "300");
    EXPECT_EQ(d.state.noAnswer.ringCount, 100); // the server may report 100
    EXPECT_FALSE(d.state.unconditional.enabled);
    EXPECT_FALSE(d.state.busy.enabled);

    // The same settings again: no change to announce.
    d.state.forwardingChanged = QDateTime();
    // Sent without the part header this time: the outer form makes no difference to the
    // comparison.
    d.processNotifyBody(ForwardingXml("forwardNoAns", "true", "300", "100"));
    EXPECT_FALSE(d.state.forwardingChanged.isValid());

    // Rows run in order on the state left above, with no answer on, to 300, after 100 rings. A
    // ring count of 101 is stored as 0, which is a change from 100; "x" also gives 0, so nothing
    // changes; 7 then changes it again. The busy rows likewise go from 400 to "Bob", which the
    // last two rows must leave alone. The type column says which settings are examined, so the
    // unsupported type is checked against busy.
    struct Case
    {
        const char *name;
        QString body;
        int type;
        bool enabled;
        const char *number;
        int ringCount;
        bool changed;
    } cases[] = {
        {"immediate on", ForwardingXml("forwardImmediate", "true", "+351210000000"), 1, true, "+351210000000", 0, true},
        {"busy on", ForwardingXml("forwardBusy", "true", "400"), 2, true, "400", 0, true},
        {"ring count only for no answer", ForwardingXml("forwardBusy", "true", "400", "5"), 2, true, "400", 0, false},
        {"ring count out of range", ForwardingXml("forwardNoAns", "true", "300", "101"), 3, true, "300", 0, true},
        {"ring count not a number", ForwardingXml("forwardNoAns", "true", "300", "x"), 3, true, "300", 0, false},
        {"no answer with ring count", ForwardingXml("forwardNoAns", "true", "300", "7"), 3, true, "300", 7, true},
        {"immediate off drops the number", ForwardingXml("forwardImmediate", "false", "999"), 1, false, "", 0, true},
        {"number compared case-sensitively", ForwardingXml("forwardBusy", "true", "Bob"), 2, true, "Bob", 0, true},
        {"missing target keeps the stored", ForwardingXml("forwardBusy", "true", nullptr), 2, true, "Bob", 0, false},
        {"unsupported type", ForwardingXml("forwardSelective", "true", "1"), 2, true, "Bob", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, since a stamp left by the previous row would pass for a new
        // change.
        d.state.forwardingChanged = QDateTime();
        d.processNotifyBody(c.body);
        const CallsForwardingSettings &settings = d.Settings(c.type);
        EXPECT_EQ(settings.enabled, c.enabled);
        EXPECT_EQ(settings.number, QString::fromUtf8(c.number));
        // Stays 0 for immediate and busy, even when the report carries a ring count.
        EXPECT_EQ(settings.ringCount, c.ringCount);
        EXPECT_EQ(d.state.forwardingChanged.isValid(), c.changed);
    }
}

// The list takes pointers, so each record is copied to the heap; the elements of the initializer
// list do not outlive the call that passes them.
CLList<ClipInfo> Clips(std::initializer_list<ClipInfo> records)
{
    CLList<ClipInfo> list;
    for (const ClipInfo &record : records)
        list.add(new ClipInfo(record));
    return list;
}

// All records share one number that appears in no expected result, so a mix-up between the
// record's number and the dialled one would show.
ClipInfo Clip(const char16_t *id, int type, const char16_t *format)
{
    ClipInfo clip;
    clip.id = CLString(id);
    clip.number = CLString(u"210000000");
    clip.type = type;
    clip.dialTemplate = CLString(format);
    return clip;
}

// The mode decides how a record is found: OFF applies none, USER looks for the given id, and other
// text is read as a comma-separated list of types.
TEST(KsptFeatureStateTest, ANumberFormatsSelectedByModeAndOnlySafeFormatsFilled)
{
    // The order of the records matters. For "MB,FX" the mobile record is used because it stands
    // before the fixed one here, giving "#31#912". The records BAD, TWO, PCT and the last one hold
    // formats with something other than exactly one %s and must be refused.
    const CLList<ClipInfo> clips
        = Clips({Clip(u"PC", ClipInfo::TypePC, u"*31#%s"), Clip(u"MOB", ClipInfo::TypeMobile, u"#31#%s"),
            Clip(u"FIX", ClipInfo::TypeFixed, u"*32*%s#"), Clip(u"BAD", ClipInfo::TypeCompany, u"%s%n"),
            Clip(u"TWO", ClipInfo::TypeHuntGroup, u"%s*%s"), Clip(u"PCT", ClipInfo::TypeAnonymous, u"%d%s"),
            // As the sign-in answer's reader builds it from a FAC of "*31%n".
            Clip(u"*31%n", ClipInfo::TypeAnonymous, u"#31%n%s*")});
    const CLList<ClipInfo> mobileOnly = Clips({Clip(u"MOB", ClipInfo::TypeMobile, u"#31#%s")});
    // Where no format applies, the expected number equals the one passed in. With "*31#%s",
    // 912345678 becomes "*31#912345678", and a leading plus is kept; "*98", "0" and "-5" are left
    // as they are, since only a positive number gets a format. Null clips stand for a missing
    // account.
    struct Case
    {
        const char *name;
        const char16_t *number;
        const char *mode;
        const char16_t *clipId;
        const CLList<ClipInfo> *clips;
        const char16_t *expected;
        const char *logged;
    } cases[] = {
        {"off", u"912345678", "OFF", u"PC", &clips, u"912345678", nullptr},
        {"off any case", u"912345678", "off", u"PC", &clips, u"912345678", nullptr},
        {"user PC", u"912345678", "USER", u"PC", &clips, u"*31#912345678", nullptr},
        {"user any case", u"912345678", "user", u"MOB", &clips, u"#31#912345678", nullptr},
        {"user id case-sensitive", u"912345678", "USER", u"pc", &clips, u"912345678",
            "Failed to apply A# format with id 'pc'"},
        {"user without account", u"912345678", "USER", u"PC", nullptr, u"912345678",
            "Failed to apply A# format with id 'PC'"},
        {"leading plus reads as a number", u"+351912345678", "USER", u"PC", &clips, u"*31#+351912345678", nullptr},
        {"star is not a number", u"*98", "USER", u"PC", &clips, u"*98", nullptr},
        {"zero", u"0", "USER", u"PC", &clips, u"0", nullptr},
        {"negative", u"-5", "USER", u"PC", &clips, u"-5", nullptr},
        {"fixed first in account order", u"912", "MB,FX", u"", &clips, u"#31#912", nullptr},
        {"fixed only", u"912", "FX", u"", &clips, u"*32*912#", nullptr},
        {"mobile record for FX,MB", u"912", "FX,MB", u"", &mobileOnly, u"#31#912", nullptr},
        {"unknown word logged, FX applied", u"912", "FX,XY,,", u"", &clips, u"*32*912#",
            "Failed to normalize A# for id 'XY'"},
        {"types are case-sensitive", u"912", "fx", u"", &clips, u"912", "Failed to normalize A# for id 'fx'"},
        {"no record of the type", u"912", "FX", u"", &mobileOnly, u"912", "Failed to apply A# format with ids 'FX'"},
        {"hostile percent n", u"912", "USER", u"BAD", &clips, u"912", "Refused format '%s%n'"},
        {"two markers", u"912", "USER", u"TWO", &clips, u"912", "Refused format '%s*%s'"},
        {"number directive", u"912", "USER", u"PCT", &clips, u"912", "Refused format '%d%s'"},
        {"server FAC with a directive", u"912", "USER", u"*31%n", &clips, u"912", "Refused format '#31%n%s*'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CLString number(c.number);
        // The number is both input and result, so a refused format must leave it exactly as it
        // was.
        KsptCallsServicePrivate::FormatANumber(number, QString::fromUtf8(c.mode), CLString(c.clipId), c.clips);
        EXPECT_EQ(number.toQString(), QString::fromUtf16(c.expected));
        // Rows without a log text do not claim that the log is empty.
        if (c.logged) {
            EXPECT_TRUE(log.mentions(c.logged)) << log.lines().join('\n').toStdString();
        }
    }
}

} // namespace
