/*
 * Checks the functions that turn arbitrary text into usable file names and those that find a free
 * name in a folder. The first test runs each sample through the Pascal-string and the std::string
 * form of a function, so the two forms are held to the same answer. The folder tests fill a
 * scratch folder with taken names and then ask for a free one. The last test runs the same search
 * from several threads at once and counts the distinct answers.
 */
#include "foundation/FileNames.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace varn;
using varn::test::ScratchFolder;

namespace {

// Runs a Pascal-string function on ordinary text. Byte 0 of a Str255 holds the length and the
// characters follow without a NUL, so text may have at most 255 bytes. The result is cut by the
// length byte read after the call, which is how a function that shortens or lengthens the name is
// seen correctly.
std::string ViaStr255(const std::string& text, void (*change)(StringPtr))
{
    Str255 name;
    name[0] = static_cast<unsigned char>(text.size());
    std::memcpy(name + 1, text.data(), text.size());
    change(name);
    return std::string(reinterpret_cast<char*>(name + 1), name[0]);
}

}  // namespace

TEST(FileNames, SafeNames)
{
    struct Case {
        // The C-string form has a column of its own because it keeps the semicolon that the other
        // two forms turn into a dash.
        std::string name, macName, macNameC;
    } cases[] = {
        {".a/b:c;d\\e", "_a-b-c-d-e", "_a-b-c;d-e"},
        {"plain name.txt", "plain name.txt", "plain name.txt"},
        {"a.b", "a.b", "a.b"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViaStr255(c.name, MakeMacFileName), c.macName);
        std::string text = c.name;
        MakeMacFileName(text);
        EXPECT_EQ(text, c.macName);
        // MakeMacFileNameC edits in place, so it gets a writable, NUL-terminated copy of the name.
        std::vector<char> cText(c.name.begin(), c.name.end());
        cText.push_back('\0');
        MakeMacFileNameC(cText.data());
        EXPECT_STREQ(cText.data(), c.macNameC.c_str());
    }

    // A set name longer than 26 characters becomes "~" plus its last 25. The first sample has 34
    // characters, so "comp.sys." goes and "mac.apps.discussion.today", 25 characters, stays.
    struct SetCase {
        std::string name, expected;
    } sets[] = {
        {"comp.sys.mac.apps.discussion.today", "~mac.apps.discussion.today"},
        {"alt.binaries.pictures.abcd", "alt.binaries.pictures.abcd"},  // 26: kept
        {".hidden:group/x", "_hidden-group-x"},
        // Characters, not bytes: 27 characters, the first three of two bytes.
        {"ééé.abcdefghijklmnopqrstuvw", "~é.abcdefghijklmnopqrstuvw"},
    };
    for (const SetCase& c : sets) {
        EXPECT_EQ(ViaStr255(c.name, MakeSetFileName), c.expected);
        std::string text = c.name;
        MakeSetFileName(text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(FileNames, FreeNamesInAFolder)
{
    // With ".txt" this makes 254 bytes, which still fits the usual 255-byte limit for one file
    // name. Adding "_1" would make 256, so the search has to fall back to "untitled".
    std::string longBase(250, 'n');
    std::string noExtension(254, 'm');
    struct Case {
        std::string name;
        bool withFiletype;
        std::string expected;
    } cases[] = {
        {"file.txt", false, "file_2.txt"},
        {"file.txt", true, "file_2.txt"},
        {"readme", false, "readme.1"},
        {"readme", true, "readme.1"},
        {"a.c", true, "a_1.c"},
        {".profile", false, ".profile.1"},
        {longBase + ".txt", true, "untitled_1.txt"},
        {noExtension, false, "untitled.1"},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the outcome independent of the cases before it.
        ScratchFolder folder;
        for (const std::string& taken : {std::string("file.txt"), std::string("file_1.txt"), std::string("readme"),
                                         std::string("a.c"), std::string(".profile"), longBase + ".txt", noExtension})
            varn::test::WriteText(folder / taken, "");
        std::string name = c.name;
        OSErr err = c.withFiletype ? AppendUnicodeNameWithFiletype(folder.Path(), name)
                                   : AppendUnicodeName(folder.Path(), name);
        // Not found is the good outcome here: the name in the answer belongs to no existing file.
        EXPECT_EQ(err, kFileNotFoundErr);
        // The number goes before the extension as "_n", or to the end as ".n" when there is none.
        // The leading dot of ".profile" does not start an extension.
        EXPECT_EQ(name, c.expected) << c.name.substr(0, 20);
    }
}

TEST(FileNames, ConcurrentSearchesNeverAnswerTheSameName)
{
    ScratchFolder folder;
    varn::test::WriteText(folder / "part.bin", "");
    constexpr int kThreads = 8, kEach = 25;
    // Sized before the threads start, and each thread appends to its own element, so no lock is
    // needed.
    std::vector<std::vector<std::string>> found(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The call overwrites its argument, so every search starts again from the taken
                // name.
                std::string name = "part.bin";
                AppendUnicodeName(folder.Path(), name);
                found[t].push_back(name);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::string> distinct;
    for (const auto& names : found)
        distinct.insert(names.begin(), names.end());
    // 8 threads times 25 searches must give 200 different names, although the test itself creates
    // no file for the names it receives.
    EXPECT_EQ(distinct.size(), std::size_t(kThreads * kEach));
    EXPECT_FALSE(distinct.count("part.bin"));
}
