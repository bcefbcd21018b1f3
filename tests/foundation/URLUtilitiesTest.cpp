/*
 * Runs tables of literal strings through URL parsing, equivalence and the subpath test, then
 * checks the NZB file test against real files in a scratch folder. The tests share no data except
 * one piece of global state, the name test installed with SetNZBFileNameTest, which the last one
 * sets and clears again. The table loops stream the inputs into their checks, so a failure names
 * its row.
 */
#include "foundation/URLUtilities.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace varn;

TEST(URL, PartsOfUrls)
{
    // Expected paths are decoded and lose a trailing slash, query and fragment: /a%20b/?q=1#f
    // gives "/a b", while a lone "/" stays. The host keeps its capitals but drops user and port.
    struct Case {
        const char* text;
        bool valid;
        const char* scheme;
        const char* host;
        const char* path;
    } cases[] = {
        {"http://user@Example.com:8080/a%20b/?q=1#f", true, "http", "Example.com", "/a b"},
        {"file:///tmp/x.nzb", true, "file", "", "/tmp/x.nzb"},
        {"news:comp.lang.c", true, "news", "", "comp.lang.c"},
        {"http://[::1]:119/", true, "http", "[::1]", "/"},
        {"no scheme here", false, "", "", ""},
        {"://x", false, "", "", ""},
        {"http://a b", false, "", "", ""},
        {"1http://x", false, "", "", ""},
    };
    for (const Case& c : cases) {
        auto url = URL::FromString(c.text);
        // A mismatch leaves the test here, so a valid row that failed to parse is not dereferenced
        // below.
        ASSERT_EQ(url.has_value(), c.valid) << c.text;
        if (!url)
            continue;
        EXPECT_EQ(url->Scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->Host(), c.host) << c.text;
        EXPECT_EQ(url->Path(), c.path) << c.text;
    }
    // A literal percent sign has to be escaped as well, 100% becoming 100%25, or FilePath could
    // not give back the same text.
    URL file = URL::FileURLWithPath("/tmp/with space/100%.txt");
    EXPECT_EQ(file.String(), "file:///tmp/with%20space/100%25.txt");
    EXPECT_TRUE(file.IsFileURL());
    EXPECT_EQ(file.FilePath(), "/tmp/with space/100%.txt");
    EXPECT_EQ(URL::FromString("http://x/y")->FilePath(), "");
}

TEST(URL, Equivalence)
{
    // Scheme and host ignore case and a trailing slash does not count, but the path is compared
    // with case. An empty host and localhost differ.
    struct Case {
        const char* a;
        const char* b;
        bool equivalent;
    } cases[] = {
        {"file:///Users/a/x", "file:///Users/a/x", true},
        {"file:///Users/a/x", "FILE:///Users/a/x/", true},
        {"http://HOST/p", "http://host/p", true},
        {"file:///Users/a/x", "file:///users/a/x", false},
        {"http://host/p", "https://host/p", false},
        {"file:///a", "file://localhost/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isEquivalent(*URL::FromString(c.a), *URL::FromString(c.b)), c.equivalent) << c.a << " " << c.b;
}

TEST(URL, SubpathsIgnoreCase)
{
    // A match has to end at a path component, so DownloadsOld is not inside Downloads. A folder is
    // inside itself, with or without the slash, and an empty folder holds nothing.
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/Users/a/Downloads/x", "/users/a/downloads/", true},
        {"/Users/a/Downloads", "/Users/a/Downloads", true},
        {"/Users/a/Downloads", "/Users/a/Downloads/", true},
        {"/Users/a/Downloads/", "/Users/a/Downloads/", true},
        {"/Users/a/DownloadsOld", "/Users/a/Downloads", false},
        {"/Users/a/DownloadsOld", "/Users/a/Downloads/", false},
        {"/Users/a", "/Users/a/Downloads", false},
        {"/anything", "/", true},
        {"/anything", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vh_isSubpathOfPath(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    EXPECT_THROW(vh_isSubpathOfPath("/x", nullptr), std::invalid_argument);
}

namespace {

// Stands in for the message-body code's test of NZB file names.
bool NameEndsInNZB(std::string_view name)
{
    // The size check comes first because size() - 4 would wrap around on a shorter name and make
    // substr throw. Asking for five characters also refuses a bare ".nzb".
    return name.size() >= 5 && (name.substr(name.size() - 4) == ".nzb" || name.substr(name.size() - 4) == ".NZB");
}

}  // namespace

TEST(URL, NZBFileUrlsNeedAnExistingFileWithAnNZBName)
{
    varn::test::ScratchFolder folder;
    varn::test::WriteText(folder / "a.nzb", "<nzb/>");
    varn::test::WriteText(folder / "a.txt", "");
    URL nzb = URL::FileURLWithPath(folder / "a.nzb");

    // Has to come before the installation below: without a name test even an existing .nzb file is
    // refused.
    EXPECT_FALSE(isNZBFileURL(nzb)) << "no name test installed";
    SetNZBFileNameTest(NameEndsInNZB);
    EXPECT_TRUE(isNZBFileURL(nzb));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / "missing.nzb")));
    EXPECT_FALSE(isNZBFileURL(URL::FileURLWithPath(folder / "a.txt")));
    try {
        isNZBFileURL(*URL::FromString("http://host/a.nzb"));
        ADD_FAILURE() << "accepted a web URL";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: [self isFileURL]");
    }
    // The installed test outlives this function, so leaving it in place would break the first
    // expectation on a repeated run in the same process.
    SetNZBFileNameTest(nullptr);
}
