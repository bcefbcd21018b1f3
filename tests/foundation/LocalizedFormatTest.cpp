/*
 * Checks printf-style texts in three steps: reducing a format to the kinds of its arguments,
 * comparing two formats by those kinds, and filling a format from a list of typed arguments. A
 * malformed format has no signature, so it agrees with nothing, not even with itself, and filling
 * it copies it out unchanged.
 */
#include "foundation/LocalizedFormat.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace varn;

TEST(LocalizedFormat, SignatureListsArgumentKindsOrRejectsMalformedFormats)
{
    struct Case {
        const char* format;
        // One letter per argument, in position order. A '*' takes an integer of its own, so "%*d
        // and %.*s" gives "iiis": width, number, precision, text. An empty string is a valid
        // format without arguments; nullopt is a malformed one.
        std::optional<std::string> signature;
    } cases[] = {
        {"No new news", ""},
        {"Downloading %d of %d", "ii"},
        {"%s (and %d others)", "si"},
        {"Rule %@", "s"},
        {"%.1f MB", "f"},
        {"%ld %llu %zu %hhd %02X", "iiiii"},
        {"100%% done", ""},
        {"%*d and %.*s", "iiis"},
        {"%2$s comes after %1$d", "is"},
        {"%1$s and %1$s again", "s"},
        {"%p", "p"},
        {"50%", std::nullopt},          // '%' at the end
        {"%n", std::nullopt},           // never honoured
        {"%k", std::nullopt},           // unknown conversion
        {"%1$s %s", std::nullopt},      // positional mixed with sequential
        {"%2$s", std::nullopt},         // position 1 left out
        {"%1$s %1$d", std::nullopt},    // one position, two kinds
        {"%1$*d", std::nullopt},        // '*' in a positional format
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSignature(c.format), c.signature) << c.format;
}

TEST(LocalizedFormat, TranslationsAgreeByArgumentPosition)
{
    EXPECT_TRUE(FormatsAgree("%d of %s", "%2$s: %1$d"));
    EXPECT_TRUE(FormatsAgree("Rule %@", "Regel %s"));
    // Both take a number and a text, but in position order they read "is" and "si", so the
    // caller's arguments would land in the wrong places.
    EXPECT_FALSE(FormatsAgree("%d of %s", "%s of %d"));
    EXPECT_FALSE(FormatsAgree("%d of %d", "%d"));
    EXPECT_FALSE(FormatsAgree("Idle", "Idle %s"));
    EXPECT_FALSE(FormatsAgree("50%", "50%"));
}

TEST(LocalizedFormat, FillsFormatsAndNeverReadsMissingOrMismatchedArguments)
{
    struct Case {
        const char* format;
        // The arrays behind these lists live as long as the table, so the loop can still read
        // them.
        std::initializer_list<FormatArg> args;
        std::string expected;
    };
    // What an empty text gives once its huge width is cut to 1024.
    const std::string wide(1024, ' ');
    const Case cases[] = {
        {"Downloading %d of %d", {3, 10}, "Downloading 3 of 10"},
        {"%s (and %d others)", {"alt.test", 3}, "alt.test (and 3 others)"},
        {"%.1f MB", {1.5}, "1.5 MB"},
        {"%2$s %1$s", {"a", "b"}, "b a"},
        {"%@ %@", {"a", "b"}, "a b"},
        {"[%5d|%-5s|%05d]", {42, "ab", -7}, "[   42|ab   |-0007]"},
        {"%*d", {4, 7}, "   7"},
        {"%x %o %c", {255, 8, 65}, "ff 10 A"},
        {"%d", {4000000000u}, "4000000000"},
        {"%.3s", {"abcdef"}, "abc"},
        {"%.1s", {"\xC3\xA9"}, ""},                 // never half a character
        {"100%% done", {}, "100% done"},
        {"%d", {"text"}, "text"},                   // text for a number
        {"%s", {42}, "42"},                         // number for a text
        {"%d items", {2.9}, "2 items"},
        {"%s", {static_cast<const char*>(nullptr)}, ""},
        {"%d of %d", {1}, "1 of "},                 // missing argument
        {"%n and %q", {5}, "%n and %q"},            // malformed: copied
        {"50%", {}, "50%"},
        {"%999999999s", {""}, wide},                // width capped
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
    const std::string name = "alt.binaries";
    EXPECT_EQ(FormatText("Newsgroup: %s", {name}), "Newsgroup: alt.binaries");
}
