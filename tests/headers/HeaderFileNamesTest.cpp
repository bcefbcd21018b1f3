/*
 * Checks, from tables of inputs and expected results, how text becomes a single file name
 * component and how a path is judged to lie within a folder.
 */
#include "headers/HeaderFileNames.h"

#include <gtest/gtest.h>

#include <string>

using namespace varn;

TEST(HeaderFileNames, NamesBecomeOneSafeComponent)
{
    struct Case {
        // Held as std::string so the case with an embedded NUL keeps all 8 bytes; a C string would
        // end after "nul".
        std::string text;
        std::string component;
    };
    const Case cases[] = {
        {"plain name.rar", "plain name.rar"},
        {"a/b/../c", "a-b-..-c"},
        {".", "_"},
        {"..", "_"},
        {"x\x01y\x7Fz", "x_y_z"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"caf\xE9.bin", "caf_.bin"},
        {"caf\xC3\xA9.bin", "caf\xC3\xA9.bin"},
        // Overlong forms and surrogates are not UTF-8.
        {"\xC0\xAF", "__"},
        {"\xED\xA0\x80", "___"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string component = MakeSafeFileComponent(c.text);
        EXPECT_EQ(component, c.component) << c.text;
        EXPECT_TRUE(IsValidUtf8(component));
    }
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "\xC3\xA9";
    // Of the 600 bytes, a cut at 255 would split the 128th two-byte character, so 127 whole ones
    // remain.
    const std::string cut = MakeSafeFileComponent(accents);
    EXPECT_EQ(cut.size(), 254u) << "cut at a character boundary within 255 bytes";
    EXPECT_TRUE(IsValidUtf8(cut));
}

TEST(HeaderFileNames, PathsStayUnderTheirFolder)
{
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // /a/bc shares leading characters with /a/b but not the whole component, and /a/b/../c
    // resolves to /a/c. An empty folder holds no path.
    const Case cases[] = {
        {"/a/b/c", "/a/b", true},
        {"/a/b", "/a/b", true},
        {"/a/b/./c", "/a/b/", true},
        {"/a/bc", "/a/b", false},
        {"/a/b/../c", "/a/b", false},
        {"/a/b/c/../../../d", "/a/b", false},
        {"/x", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathStaysUnder(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
}
