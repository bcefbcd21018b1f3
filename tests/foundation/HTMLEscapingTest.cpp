/*
 * Checks percent-encoding into a separate buffer and the two escapers that rewrite a string in
 * place. Each table row gives an input and the exact text expected. The in-place rows also give a
 * buffer size, since escaping lengthens the text and the result may have to be cut.
 */
#include "foundation/HTMLEscaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varn;

TEST(HTMLEscaping, PercentEncodesAllButUnreservedCharacters)
{
    struct Case {
        const char* text;
        // Characters to leave unescaped besides the usual ones: with "/" the slash stays, without
        // it the slash becomes %2F.
        const char* keep;
        const char* expected;
    };
    const Case cases[] = {
        {"a b/\xC3\xA9", nullptr, "a%20b%2F%C3%A9"},
        {"a b/\xC3\xA9", "/", "a%20b/%C3%A9"},
        {"AZaz09@!'()*-._~", nullptr, "AZaz09@!'()*-._~"},
        {"%&=+?#", "", "%25%26%3D%2B%3F%23"},
        {"", nullptr, ""},
        {nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        // Each byte can grow to three characters, plus one for the NUL; null text counts as empty.
        // The 'x' filling makes a missing NUL show up in the comparison.
        std::vector<char> out(3 * (c.text ? std::string(c.text).size() : 0) + 1, 'x');
        URIEscapeStr(c.text, out.data(), c.keep);
        EXPECT_STREQ(out.data(), c.expected);
    }
}

TEST(HTMLEscaping, EscapesInPlaceAndCutsAtTheBufferSize)
{
    struct Case {
        void (*escape)(char*, std::size_t);
        const char* text;
        // The size includes the NUL. With 6, "a<b" gives the 5 characters "a&lt;" and loses the b.
        // With 4, "a b" gives "a%2", so a cut may fall inside a percent escape.
        std::size_t size;
        const char* expected;
    };
    const Case cases[] = {
        {SanitizeStringForHTML, "a<b>&c", 64, "a&lt;b&gt;&amp;c"},
        {SanitizeStringForHTML, "plain text", 64, "plain text"},
        {SanitizeStringForHTML, "a<b", 6, "a&lt;"},
        {SanitizeStringForHTML, "abcdef", 4, "abc"},
        {EncodePathForHTML, "/my dir/a?b", 64, "/my%20dir/a%3Fb"},
        {EncodePathForHTML, "a b", 4, "a%2"},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        // copy adds no NUL; the zeroed buffer and the byte held back supply it.
        std::string(c.text).copy(buffer, sizeof buffer - 1);
        c.escape(buffer, c.size);
        EXPECT_STREQ(buffer, c.expected) << c.text;
    }
}
