/*
 * Tests the parser of a gateway's SOAP answer with whole documents built from strings. envelope()
 * wraps the given content in a SOAP 1.1 answer, so a case can vary content, namespace or prefix
 * and leave the rest valid. One test takes answers that must all yield the same record; the other
 * takes answers that must be refused and checks only the return value, not what the record holds
 * then.
 */
#include "SubmitRequestResponseParser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CLBuffer bufferOf(const std::string &text)
{
    return CLBuffer(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int>(text.size()));
}

// A SubmitResponse envelope around the return's content, with the prefixes
// and gateway namespace given.
std::string envelope(const std::string &content, const std::string &gatewayNamespace = "urn:SoapSmppGW",
    const std::string &soap = "SOAP-ENV")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + soap + ":Envelope xmlns:" + soap
        + "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + soap + ":Body><g:SubmitResponse xmlns:g=\""
        + gatewayNamespace + "\"><SubmitReturn>" + content + "</SubmitReturn></g:SubmitResponse></" + soap + ":Body></"
        + soap + ":Envelope>";
}

// The spaces around the command status are there on purpose: the test expects "0", so field text
// must be trimmed.
const std::string kFields = "<message_id>abc-1</message_id><error_code>0</error_code>"
                            "<command_status> 0 </command_status><sequence_number>17</sequence_number>";

} // namespace

TEST(SubmitRequestResponseParserTest, ReadsTheReturnFieldsAndSkipsUnknownElements)
{
    // message_id_2 begins like a real field and comes after it, so a match on the start of the
    // name alone could overwrite abc-1.
    const struct
    {
        const char *name;
        std::string answer;
    } cases[] = {
        {"plain", envelope(kFields)},
        {"other prefixes, namespace in capitals", envelope(kFields, "URN:SOAPSMPPGW", "soap")},
        {"unknown elements, nested",
            envelope("<extra a=\"1\"><deep><deeper/></deep>text</extra>" + kFields + "<message_id_2>x</message_id_2>")},
        {"comments and whitespace", envelope("\n  <!-- gw 2.1 -->\n  " + kFields + "\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so no field can carry over from the one before.
        SubmitResponse record;
        ASSERT_TRUE(SubmitRequestResponseParser::parse(bufferOf(c.answer), record));
        EXPECT_EQ(record.messageId, CLString(u"abc-1"));
        EXPECT_EQ(record.errorCode, CLString(u"0"));
        EXPECT_EQ(record.commandStatus, CLString(u"0"));
        EXPECT_EQ(record.sequenceNumber, CLString(u"17"));
    }
}

TEST(SubmitRequestResponseParserTest, RefusesWhatIsNotASubmitResponse)
{
    // Cutting 20 characters removes exactly "</SOAP-ENV:Envelope>". There, as with the second
    // root, all fields are complete before the error, so the parser has to read to the end before
    // it accepts.
    const std::string valid = envelope(kFields);
    const struct
    {
        const char *name;
        // The padding of the last case sits in an unknown element, which is skipped in the other
        // test, so only the size can refuse it.
        std::string answer;
    } cases[] = {
        {"empty", ""},
        {"not XML", "command_status=0"},
        {"HTML page", "<html><body>Service unavailable</body></html>"},
        {"SOAP 1.2 envelope",
            "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
            "<g:SubmitResponse xmlns:g=\"urn:SoapSmppGW\"><SubmitReturn>"
                + kFields + "</SubmitReturn></g:SubmitResponse></e:Body></e:Envelope>"},
        {"other gateway namespace", envelope(kFields, "urn:Other")},
        {"fault instead of the response",
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
            "<faultstring>x</faultstring></s:Fault></s:Body></s:Envelope>"},
        {"element inside a field", envelope("<command_status><b>0</b></command_status>")},
        {"cut short", valid.substr(0, valid.size() - 20)},
        {"second root after the envelope", valid + "<more/>"},
        {"mismatched tags", envelope("<message_id>1</error_code>")},
        {"larger than the bound", envelope(kFields + "<pad>" + std::string(70000, 'x') + "</pad>")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SubmitResponse record;
        EXPECT_FALSE(SubmitRequestResponseParser::parse(bufferOf(c.answer), record));
    }
}
