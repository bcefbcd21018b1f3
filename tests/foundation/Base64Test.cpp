/*
 * Runs the Base64 encoder, the strict decoder and the lenient decoder over small tables of texts
 * and expected bytes. The strict decoder fills a caller's buffer and reports a length, while the
 * lenient one returns an optional that is empty on bad input.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace varn;

TEST(Base64, EncodesWithPadding)
{
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"\xff\xfe\xfd\xfc", "//79/A=="},
    };
    for (auto [in, expected] : cases) {
        char out[16];
        ASSERT_TRUE(base64enc(out, reinterpret_cast<const unsigned char*>(in), std::strlen(in)));
        EXPECT_STREQ(out, expected);
    }
    // Prefilled so the empty input shows two things: the encoder returns false and leaves the
    // buffer as it was.
    char out[4] = "xyz";
    EXPECT_FALSE(base64enc(out, reinterpret_cast<const unsigned char*>("a"), 0));
    EXPECT_STREQ(out, "xyz");
}

TEST(Base64, StrictDecoderRejectsMalformedGroups)
{
    struct Case {
        const char* in;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"YWJj", true, "abc"},  {"YWI=", true, "ab"},   {"YQ==", true, "a"},      {"", true, ""},
        {"YWJjYQ==", true, "abca"},
        {"YWI", false, ""},     {"YQ=", false, ""},     {"YQ=a", false, ""},      {"YWI=YWJj", false, ""},
        {"YQ==YWJj", false, ""}, {"Y===", false, ""},   {"YW*j", false, ""},      {"YW Jj", false, ""},
    };
    for (const Case& c : cases) {
        unsigned char out[32];
        // Starts at a count no row expects, so a rejected text passes only if the decoder sets the
        // length to 0.
        std::size_t length = 99;
        EXPECT_EQ(base64dec(out, c.in, &length), c.ok) << c.in;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.bytes) << c.in;
        EXPECT_EQ(out[length], '\0') << c.in;
    }
}

TEST(Base64, LenientDecoderSkipsWhitespaceAndPadding)
{
    struct Case {
        const char* in;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"YW Jj", "abc"},
        {"YW\r\nJj\t", "abc"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"YWJjZA", "abcd"},
        {"YW*j", std::nullopt},
        {"YW\xC3\xA9j", std::nullopt},
        {"Y=Jj", std::nullopt},
        {"Y==", std::nullopt},
    };
    for (const Case& c : cases) {
        auto decoded = Base64Strings::decodeBase64WithString(c.in);
        // A mismatch ends the test here, so *c.bytes below is read only when it holds a value.
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.in;
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.in;
        }
    }
}
