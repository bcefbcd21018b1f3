#include "foundation/CharacterEntities.h"

#include <gtest/gtest.h>

#include <string>

using namespace varn;

TEST(CharacterEntities, DecodesReferencesInPlace)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Tom &amp; Jerry &#62;&#62;", "Tom & Jerry >>"},
        {"&lt;b&gt; &quot;q&quot; &apos;s&#39; &#x3e;&#x3E;", "<b> \"q\" 's' >>"},
        {"caf&eacute; &times;&divide;&nbsp;", "caf\xE9 \xD7\xF7\xA0"},
        {"&#65;&#x41;&#x7a;", "AAz"},
        // Left as written: three digits, unknown names, no ';', one digit.
        {"&#160; &bogus; & ; &amp &#6;", "&#160; &bogus; & ; &amp &#6;"},
        // Doubly escaped forms decode to the inner character.
        {"&#38;#60;b&#38;#62;", "<b>"},
        {"&#x26;#x3c;i&#x26;#x3e;", "<i>"},
        {"&#38;#38;", "&"},
        // A first part that is no escaped '&' is decoded alone.
        {"&#60;#62;", "<#62;"},
        // A decoded byte is not read again as the start of a reference.
        {"&amp;amp;", "&amp;"},
        // Control bytes other than tab, line feed and return stay encoded.
        {"a&#00;b&#x00;c&#x1b;d", "a&#00;b&#x00;c&#x1b;d"},
        {"&#38;#00;", "&#38;#00;"},
        {"a&#09;b&#10;c&#x0d;", "a\tb\nc\r"},
    };
    for (auto [in, expected] : cases) {
        std::string text = in;
        Convert_Physical_Entities(text.data());
        EXPECT_STREQ(text.c_str(), expected) << in;
    }
    Convert_Physical_Entities(nullptr);
}

TEST(CharacterEntities, TableLookupTakesTheFirstMatchingRow)
{
    ASSERT_NE(FindByEntityName("&times; more"), nullptr);
    EXPECT_EQ(FindByEntityName("&times; more")->code, 0xD7);
    EXPECT_EQ(FindByEntityName("&yuml;")->code, 0xFF);
    EXPECT_EQ(FindByEntityName("&Eacute;")->code, 0xC9);
    EXPECT_EQ(FindByEntityName("&eacute;")->code, 0xE9);
    EXPECT_EQ(FindByEntityName("&bogus;"), nullptr);
    EXPECT_EQ(FindByEntityName("&amp"), nullptr);

    // Every Latin-1 code from 0xA0 to 0xFF has exactly one row.
    int seen[256] = {};
    for (const EntityType& row : kEntityTypes)
        ++seen[row.code & 0xFF];
    for (int code = 0xA0; code <= 0xFF; ++code)
        EXPECT_EQ(seen[code], 1) << code;
}
