// Reply codes of news and mail servers: an ordinary status line keeps the
// code atoi reads from it; a number outside 100 to 599 (more digits, a sign,
// a short number) is a protocol error, never a success.
#include "network/NetworkErrors.h"
#include "network/TNNTPResponse.h"
#include "network/TSMTPConnection.h"

#include <gtest/gtest.h>

namespace varn {
namespace {

TEST(ReplyCodes, NewsStatusLines)
{
    const struct {
        const char* line;
        std::int16_t code;
        OSErr error;
    } cases[] = {
        {"200 ready", 200, kNoErr},
        {"222, 0 <id@host> body follows", 222, kNoErr},   // NServ's form
        {" 211 5 1 5 alt.test", 211, kNoErr},
        {"430 no such article", 430, kNNTPReplyBase + 430},
        {"599\r\n", 599, kNNTPReplyBase + 599},
        {"hello", 0, kNNTPReplyBase},
        {"", 0, kNNTPReplyBase},
        {"65736 ok", 0, kProtocolErr},                 // 16 bits would make it 200
        {"99999999999 x", 0, kProtocolErr},            // int overflow
        {"4294967496 ok", 0, kProtocolErr},
        {"0200 ok", 0, kProtocolErr},
        {"+200 ok", 0, kProtocolErr},
        {"-200 ok", 0, kProtocolErr},
        {"20 ok", 0, kProtocolErr},
        {"600 odd", 0, kProtocolErr},
        {"099 odd", 0, kProtocolErr},
    };
    for (const auto& c : cases) {
        TNNTPResponse reply;
        reply.SetResponse(c.line);
        EXPECT_EQ(reply.GetCode(), c.code) << c.line;
        EXPECT_EQ(reply.GetError(), c.error) << c.line;
        reply.Reset();
        EXPECT_EQ(reply.GetError(), kNNTPReplyBase) << c.line;
    }
}

TEST(ReplyCodes, MailStatusLines)
{
    const struct {
        const char* line;
        std::int32_t code;
        bool malformed;
        const char* text;
    } cases[] = {
        {"250 ok", 250, false, "ok"},
        {"250-PIPELINING", 250, false, "PIPELINING"},
        {"554", 554, false, ""},
        {"hello", 0, false, "hello"},
        {"4294967546 ok", 0, true, "ok"},   // 32 bits would make it 250
        {"99999999999 x", 0, true, "x"},
        {"2500 ok", 0, true, "ok"},
        {"25 ok", 0, true, "ok"},
        {"700 odd", 0, true, "odd"},
    };
    for (const auto& c : cases) {
        TSMTPResponse reply;
        reply.SetResponse(c.line);
        EXPECT_EQ(reply.GetCode(), c.code) << c.line;
        EXPECT_EQ(reply.MalformedCode(), c.malformed) << c.line;
        EXPECT_EQ(reply.GetText(), c.text) << c.line;
        const TSMTPResponse copy(reply);
        EXPECT_EQ(copy.MalformedCode(), c.malformed) << c.line;
    }
}

}  // namespace
}  // namespace varn
