// Our unrar command, run as the RAR task runs it, on stored archives made by
// the test writer and on the real sets of the shared fixtures.
#include "postprocess/ToolRunner.h"
#include "postprocess/unrar/UnrarCommand.h"

#include "support/ScratchFolder.h"
#include "support/StoredRarWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// The result of one run of the command. The status starts at -1, so an Output that no run has
// filled does not pass for a success, whose status is 0.
struct Output {
    std::vector<std::string> lines;
    int status = -1;
    bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // rfind with position 0 looks at the beginning of the line alone, so a line holding the text
    // further in does not match. Has compares whole lines instead, trailing blanks included.
    bool HasStart(const std::string& start) const
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }
    std::string Text() const
    {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }
};

// A line of the form "<start><name><blanks>OK" with nothing but blanks
// between the name and "OK".
bool EndsWithBlanksAndOK(const std::string& line, const std::string& start, const std::string& name)
{
    // The 3 is one blank and the two letters of "OK". For the start "Extracting  " (12 characters)
    // and the name "a.txt" (5) a line needs at least 20 characters; this also keeps the substr
    // calls below within the string.
    if (line.rfind(start + name, 0) != 0 || line.size() < start.size() + name.size() + 3)
        return false;
    const std::string rest = line.substr(start.size() + name.size());
    // The first character after the blanks must be the "O" of the final "OK". A longer name such
    // as "a.txt2" is refused here, because its "2" is found at position 0.
    return rest.substr(rest.size() - 2) == "OK" && rest.find_first_not_of(' ') == rest.size() - 2;
}

class Unrar : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT in SetUp keeps GoogleTest from running the test body, so
        // Extract is reached only with both tools present and gUNRAR_FullPath filled by
        // InitRARPrograms.
        if (!fs::exists("/usr/bin/unar") || !fs::exists("/usr/bin/lsar"))
            GTEST_SKIP() << "Debian's unar is not installed";
        InitRARPrograms();
        ASSERT_FALSE(gUNRAR_FullPath.empty());
    }

    // password is the complete switch, not the bare password: "-p-" by default, "-p" followed by
    // the password, or "-p" alone with the password handed over through input. Failures are not
    // asserted here; the caller judges status and lines.
    Output Extract(const fs::path& archive, const std::string& destination, const std::string& password = "-p-",
                   const std::string& input = "")
    {
        Output output;
        ToolRunOptions options;
        options.input = input;
        options.timeLimit = std::chrono::seconds(120);
        // The program's path is given twice: once as the file to run and once as the first
        // argument, where a program by convention finds its own name.
        const ToolRunResult result = RunTool(
            gUNRAR_FullPath,
            {gUNRAR_FullPath, "x", "-idp", "-o+", password, "-kb", archive.string(), destination},
            [&](std::string_view line) {
                // The line is a string_view, so it is copied into a string that outlives the
                // callback.
                output.lines.emplace_back(line);
                return true;
            },
            options);
        output.status = result.exitStatus;
        return output;
    }

    // Makes repeatable file contents in which lost or swapped blocks show. The factor 7 alone
    // would repeat every 256 bytes; i / 251 shifts the later ones, so byte 0 is 0, while byte 256
    // is (1792 + 1) & 0xFF = 1.
    static std::string Pattern(std::size_t size)
    {
        std::string data(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            data[i] = char((i * 7 + i / 251) & 0xFF);
        return data;
    }

    // Every regular file below folder, relative, sorted.
    static std::vector<std::string> FilesBelow(const fs::path& folder)
    {
        // The iterator throws if folder does not exist, so a caller that is unsure has to test
        // that first. Folders themselves are left out: an extracted "sub" shows only through the
        // files in it.
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            if (!item.is_directory())
                names.push_back(fs::relative(item.path(), folder).string());
        // Directory iteration has no fixed order, so the sort is what makes comparing with a
        // literal list possible. It goes by bytes: capitals come before small letters, "Grüße.txt"
        // before "a.txt".
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder fScratch;
};

fs::path Fixtures()
{
    return fs::path(VARNHOLT_FIXTURES_DIR) / "archives";
}

}  // namespace

TEST_F(Unrar, ExtractsASingleArchiveAndPrintsWhatTheTaskReads)
{
    for (RarFormat format : {RarFormat::kRar4, RarFormat::kRar5}) {
        const std::string tag = format == RarFormat::kRar4 ? "rar4" : "rar5";
        const fs::path folder = fScratch / tag;
        fs::create_directories(folder);
        // Two archives whose names differ in one digit: neither is a volume
        // of the other.
        StoredRarWriter writer(format);
        writer.Write(folder, "show.s01e02", {{"other.txt", "other"}});
        // Write answers the paths of the volumes it made, and [0] is the first, here the whole
        // archive. The third field of an entry marks a folder, which has no contents.
        const fs::path archive = writer.Write(folder, "show.s01e01",
                                              {{"a.txt", "hello\n"},
                                               {"sub", "", true},
                                               {"sub/b.bin", Pattern(5000)},
                                               {"Grüße.txt", "utf-8"}})[0];
        // The destination is passed without and with a trailing slash. The length of the suffix (0
        // or 1) names the folder "out0" or "out1", so the second run also begins with a missing
        // destination.
        for (const std::string suffix : {"", "/"}) {
            const fs::path destination = folder / ("out" + std::to_string(suffix.size())) / "new";  // missing: created
            const Output out = Extract(archive, destination.string() + suffix);
            ASSERT_EQ(out.status, 0) << tag << "\n" << out.Text();
            ASSERT_FALSE(out.lines.empty());
            EXPECT_EQ(out.lines.front(), "Extracting from " + archive.string()) << "no banner first";
            for (const char* name : {"a.txt", "sub/b.bin", "Grüße.txt"}) {
                // The path is built from the destination without the suffix, so the printed path
                // must have a single slash there even when the argument ended in one.
                const std::string path = (destination / name).string();
                EXPECT_TRUE(std::any_of(out.lines.begin(), out.lines.end(),
                                        [&](const std::string& line) {
                                            return EndsWithBlanksAndOK(line, "Extracting  ", path);
                                        }))
                    << tag << " " << name << "\n"
                    << out.Text();
            }
            EXPECT_TRUE(ReadText(destination / "sub/b.bin") == Pattern(5000));
            EXPECT_EQ(FilesBelow(destination), (std::vector<std::string>{"Grüße.txt", "a.txt", "sub/b.bin"}));
            // Extracting again overwrites.
            EXPECT_EQ(Extract(archive, destination.string()).status, 0);
        }
    }
}

TEST_F(Unrar, FollowsAFileAcrossTwoVolumes)
{
    struct Case {
        RarFormat format;
        bool newNaming;
    };
    const std::string big = Pattern(30000);
    // Both formats, each with both ways of naming volumes. The command gets only volumes[0] and
    // has to find the second file by its name.
    for (const Case& c : {Case{RarFormat::kRar4, true}, Case{RarFormat::kRar4, false}, Case{RarFormat::kRar5, true},
                          Case{RarFormat::kRar5, false}}) {
        const std::string tag = std::string(c.format == RarFormat::kRar4 ? "rar4" : "rar5") + (c.newNaming ? "new" : "old");
        const fs::path folder = fScratch / tag;
        fs::create_directories(folder);
        StoredRarWriter writer(c.format, c.newNaming);
        // The contents come to 30010 bytes, more than one piece of 20000 and less than two, so
        // "span.bin" begins in the first volume and ends in the second.
        const std::vector<fs::path> volumes =
            writer.Write(folder, "movie", {{"first.txt", "0123456789"}, {"span.bin", big}}, 20000);
        ASSERT_EQ(volumes.size(), 2u);
        const fs::path destination = folder / "out";
        const Output out = Extract(volumes[0], destination.string());
        ASSERT_EQ(out.status, 0) << tag << "\n" << out.Text();
        EXPECT_TRUE(ReadText(destination / "span.bin") == big) << tag;
        const std::vector<std::string> expectedStart{"Extracting from " + volumes[0].string()};
        // The lines around the change of volume are checked through this iterator. The checks that
        // it has a neighbour on either side are ASSERTs, because the lines after them dereference
        // it.
        const auto second = std::find(out.lines.begin(), out.lines.end(), "Extracting from " + volumes[1].string());
        ASSERT_NE(second, out.lines.end()) << tag << "\n" << out.Text();
        // Before it, the spanning file without "OK"; after it "... " with "OK".
        ASSERT_NE(second, out.lines.begin());
        // Equality with the whole line means that neither blanks nor "OK" follow: at the end of
        // the first volume the file is not finished yet.
        EXPECT_EQ(*(second - 1), "Extracting  " + (destination / "span.bin").string()) << tag;
        ASSERT_NE(second + 1, out.lines.end());
        // After the change of volume the line carries the bare name "span.bin", not the path in
        // the destination as before.
        EXPECT_TRUE(EndsWithBlanksAndOK(*(second + 1), "...         ", "span.bin")) << tag << "\n" << out.Text();
    }
}

TEST_F(Unrar, ReportsEachFailureAsTheTaskExpects)
{
    const std::string big = Pattern(30000);
    // One damaged or refused archive. make builds it in a folder of its own and answers the path
    // to extract. An expected text of exactly "ERROR: " is compared as the start of a line, other
    // texts as a whole line.
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> make;  // answers the archive
        std::string expected;                                   // "{}" stands for the folder
        int status;
    };
    auto volumes = [&](const fs::path& folder) {
        return StoredRarWriter(RarFormat::kRar5).Write(folder, "set", {{"span.bin", big}}, 20000);
    };
    const std::vector<Case> cases = {
        {"missing volume",
         [&](const fs::path& folder) {
             const auto v = volumes(folder);
             fs::remove(v[1]);
             return v[0];
         },
         "Cannot find volume {}/set.part2.rar", 2},
        {"truncated volume",
         [&](const fs::path& folder) {
             const auto v = volumes(folder);
             fs::resize_file(v[1], fs::file_size(v[1]) / 2);
             return v[0];
         },
         "Unexpected end of archive", 2},
        {"corrupted data",
         [&](const fs::path& folder) {
             const fs::path a = StoredRarWriter(RarFormat::kRar4).Write(folder, "bad", {{"data.bin", big}})[0];
             std::string bytes = ReadText(a);
             // XOR with a nonzero value is sure to change the byte. The 30000 data bytes make up
             // nearly the whole archive, so its middle lies in the stored data and not in a
             // header, and the checksum is what fails.
             bytes[bytes.size() / 2] ^= 0x55;
             WriteText(a, bytes);
             return a;
         },
         "{}/out/data.bin - CRC failed", 3},
        {"not a RAR archive",
         [&](const fs::path& folder) {
             WriteText(folder / "fake.rar", "also fake");
             return folder / "fake.rar";
         },
         "{}/fake.rar is not RAR archive", 10},
        {"parent folder entry",
         [&](const fs::path& folder) {
             // "ok.txt" comes before the refused entry on purpose: that it is absent afterwards
             // shows that the entries are checked before the first file is written.
             return StoredRarWriter(RarFormat::kRar4).Write(folder, "up", {{"ok.txt", "x"}, {"../escaped.txt", "bad"}})[0];
         },
         "ERROR: ", 2},
        {"absolute entry",
         [&](const fs::path& folder) {
             return StoredRarWriter(RarFormat::kRar5)
                 .Write(folder, "abs", {{"ok.txt", "x"}, {(folder / "escaped.txt").string(), "bad"}})[0];
         },
         "ERROR: ", 2},
        {"link leading out",
         [&](const fs::path& folder) {
             // For a link the second field is its target and the fourth marks it as a link. Seen
             // from out/sub, "../../escaped.txt" is the file beside "out", the path tested below.
             return StoredRarWriter(RarFormat::kRar5)
                 .Write(folder, "link", {{"ok.txt", "x"}, {"sub/evil", "../../escaped.txt", false, true}})[0];
         },
         "ERROR: ", 2},
        {"name forging an output line",
         [&](const fs::path& folder) {
             // Printed as it stands, this name would break into two lines, the second looking like
             // the message for the start of a volume.
             return StoredRarWriter(RarFormat::kRar5)
                 .Write(folder, "forged", {{"ok.txt", "x"}, {"a\nExtracting from /etc/passwd", "bad"}})[0];
         },
         "ERROR: ", 2},
        {"link without a known target",
         [&](const fs::path& folder) {
             // The target lies inside the destination, yet the link is refused: in this format the
             // entry is not accepted whatever its target.
             return StoredRarWriter(RarFormat::kRar4)
                 .Write(folder, "link4", {{"ok.txt", "x"}, {"inside", "ok.txt", false, true}})[0];
         },
         "ERROR: ", 2},
        {"link chain leading out",
         [&](const fs::path& folder) {
             return StoredRarWriter(RarFormat::kRar5)
                 .Write(folder, "chain", {{"a/b", "../..", false, true}, {"c", "a/b/..", false, true}})[0];
         },
         "ERROR: ", 2},
    };
    for (const Case& c : cases) {
        // Turns "missing volume" into "missing_volume". Only the first blank is replaced, so "not
        // a RAR archive" keeps two. A name without a blank would make replace throw, since find
        // would answer npos.
        const fs::path folder = fScratch / std::string(c.name).replace(std::string(c.name).find(' '), 1, "_");
        fs::create_directories(folder);
        const fs::path archive = c.make(folder);
        const Output out = Extract(archive, (folder / "out").string());
        std::string expected = c.expected;
        if (const std::size_t at = expected.find("{}"); at != std::string::npos)
            expected.replace(at, 2, folder.string());
        EXPECT_EQ(out.status, c.status) << c.name << "\n" << out.Text();
        if (expected == "ERROR: ") {
            EXPECT_TRUE(out.HasStart("ERROR: ")) << c.name << "\n" << out.Text();
            EXPECT_FALSE(fs::exists(folder / "escaped.txt")) << c.name;
            EXPECT_FALSE(fs::exists(folder / "out" / "ok.txt")) << c.name << ": nothing is extracted";
        } else {
            EXPECT_TRUE(out.Has(expected)) << c.name << ": expected " << expected << "\n" << out.Text();
        }
        if (std::string(c.name) == "corrupted data") {
            EXPECT_TRUE(fs::exists(folder / "out" / "data.bin")) << "-kb keeps the broken file";
        }
        // The work folder never stays behind.
        if (fs::exists(folder / "out")) {
            // directory_iterator throws for a missing folder, hence the test around the loop: a
            // refused archive may leave no "out" at all.
            for (const auto& item : fs::directory_iterator(folder / "out"))
                EXPECT_EQ(item.path().filename().string().rfind(".unrar-", 0), std::string::npos) << c.name;
        }
    }
}

TEST_F(Unrar, PasswordsFromTheCommandLineOrStandardInput)
{
    const fs::path archive = Fixtures() / "test_passworded{{secret}}" / "passworded-file.rar";
    if (!fs::exists(archive))
        GTEST_SKIP() << "fixtures absent";
    struct Case {
        std::string argument, input;
        int status;
    };
    // With "-p" alone the password is read from standard input, and empty input counts as a wrong
    // password. A missing and a wrong password give the same status, 11.
    const Case cases[] = {
        {"-p-", "", 11}, {"-pwrongpassword", "", 11}, {"-p", "wrongpassword\n", 11},
        {"-p", "", 11},  {"-psecret", "", 0},          {"-p", "secret\n", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path destination = fScratch / ("out" + std::to_string(++n));
        const Output out = Extract(archive, destination.string(), c.argument, c.input);
        EXPECT_EQ(out.status, c.status) << c.argument << " " << c.input << "\n" << out.Text();
        if (c.status == 11) {
            EXPECT_TRUE(out.Has("The specified password is incorrect.")) << out.Text();
            // The destination may be missing or empty after a refusal. The order of the two tests
            // matters, as FilesBelow throws for a missing folder.
            EXPECT_TRUE(!fs::exists(destination) || FilesBelow(destination).empty()) << "nothing extracted";
        } else {
            EXPECT_EQ(fs::file_size(destination / "testfile.bin"), 102400u);
            EXPECT_EQ(fs::file_size(destination / "My_Test_Download.bin"), 102400u);
        }
    }
}

TEST_F(Unrar, EncryptedNamesAndEncryptedDataOfTheFixtures)
{
    const fs::path sets = Fixtures() / "rarrenamer";
    if (!fs::exists(sets / "testfile5encnam.part01.rar") || !fs::exists(sets / "testfile3encdata.part01.rar"))
        GTEST_SKIP() << "fixtures absent";
    struct Case {
        const char* archive;
        std::string password;
        int status;
    };
    // With the RAR 4 set a wrong password shows only in the data it yields. The command must still
    // answer 11, not the 3 it gives for a failed checksum.
    const Case cases[] = {
        {"testfile5encnam.part01.rar", "-p123", 0},       // names readable only with the password
        {"testfile5encnam.part01.rar", "-p-", 11},
        {"testfile5encnam.part01.rar", "-pwrong", 11},
        {"testfile3encdata.part01.rar", "-pwrong", 11},  // RAR 4: no password check value
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path destination = fScratch / ("enc" + std::to_string(++n));
        const Output out = Extract(sets / c.archive, destination.string(), c.password);
        EXPECT_EQ(out.status, c.status) << c.archive << " " << c.password << "\n" << out.Text();
        if (c.status == 0) {
            EXPECT_EQ(fs::file_size(destination / "testfile5encnam.dat"), 68161u);
            // Each volume opened prints one such line, so 3 means that the set was followed to its
            // last part.
            EXPECT_EQ(std::count_if(out.lines.begin(), out.lines.end(),
                                    [](const std::string& l) { return l.rfind("Extracting from ", 0) == 0; }),
                      3);
        } else {
            EXPECT_TRUE(out.Has("The specified password is incorrect.")) << out.Text();
        }
    }
}

TEST_F(Unrar, NeverWritesThroughALinkInTheDestination)
{
    const fs::path outside = fScratch / "outside";
    const fs::path destination = fScratch / "out";
    fs::create_directories(outside);
    fs::create_directories(destination);
    // The link is on the disk before the run and the archive holds none, so the names in the
    // archive give no hint. Written blindly, "sub/b.txt" would land in "outside".
    fs::create_directory_symlink(outside, destination / "sub");
    const fs::path archive =
        StoredRarWriter(RarFormat::kRar5).Write(fScratch.Path(), "a", {{"sub/b.txt", "through the link"}})[0];
    const Output out = Extract(archive, destination.string());
    EXPECT_NE(out.status, 0) << out.Text();
    EXPECT_TRUE(out.HasStart("ERROR: ")) << out.Text();
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Unrar, ExtractsTheRealSetsOfTheFixtures)
{
    if (!fs::exists(Fixtures()))
        GTEST_SKIP() << "fixtures absent";
    struct Case {
        const char* archive;
        std::vector<std::string> files;
        int volumes;
    };
    // Each folder name has 25 + 100 = 125 characters. Four of them with their slashes put 504
    // characters before the file name.
    const std::string longDir(std::string("very_long_directory_name_") + std::string(100, 'x'));
    const std::string nested = longDir + "/" + longDir + "/" + longDir + "/" + longDir + "/";
    // The files must be listed in the order FilesBelow sorts them, capitals first, because the
    // vectors are compared element by element.
    const Case cases[] = {
        {"basic_rar5/testfile.rar", {"My_Test_Download.bin", "Testfile_1234.bin", "testfile.bin"}, 1},
        {"rarrenamer/testfile3.part01.rar", {"testfile3.dat"}, 3},
        {"rarrenamer/testfile5.part01.rar", {"testfile5.dat"}, 3},
        {"rarrenamer/testfile3oldnam.rar", {"testfile3oldnam.dat"}, 3},
        {"rar_long_path_inside/long_path_in_rar.rar",
         {nested + "My_Test_Download.bin", nested + "Testfile_1234.bin", nested + "testfile.bin"},
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path archive = Fixtures() / c.archive;
        // A single missing set is passed over without a failure or a skip; only a missing archives
        // folder skips the test.
        if (!fs::exists(archive))
            continue;
        const fs::path destination = fScratch / ("fix" + std::to_string(++n));
        const Output out = Extract(archive, destination.string());
        EXPECT_EQ(out.status, 0) << c.archive << "\n" << out.Text();
        EXPECT_EQ(FilesBelow(destination), c.files) << c.archive;
        EXPECT_EQ(std::count_if(out.lines.begin(), out.lines.end(),
                                [](const std::string& l) { return l.rfind("Extracting from ", 0) == 0; }),
                  c.volumes)
            << c.archive << "\n"
            << out.Text();
    }
}

// A name through a link is refused however the link's own name is spelt
// ("./l", "a//l", "a/./l"): otherwise a second link through it ("l/..") would
// point out of the destination once both are on the disk.
TEST(UnrarNames, ANameThroughALinkIsRefusedWhateverTheLinkIsCalled)
{
    using unrar::Entry;
    // Entries are built directly here, so this test needs neither an archive nor the installed
    // tools and does without the fixture.
    auto link = [](const std::string& name, const std::string& target) {
        Entry entry;
        entry.name = name;
        entry.link = true;
        entry.linkTarget = target;
        return entry;
    };
    struct Case {
        std::string linkName;
        std::string through;  // the second entry's name, a link "out" to ".."
    };
    for (const Case& c : {Case{"l", "l/out"}, Case{"./l", "l/out"}, Case{"a//l", "a/l/out"},
                          Case{"a/./l", "a/l/out"}}) {
        SCOPED_TRACE(c.linkName);
        // By its text, "l/out" to ".." leads from "l" back to the destination. On the disk "l" is
        // the destination itself, so "out" would lie there and ".." would be the folder above it.
        const std::vector<Entry> entries = {link(c.linkName, "."), link(c.through, "..")};
        const std::set<std::string> links = unrar::LinkPaths(entries);
        // An empty reason means that the entry is accepted: a link to "." is allowed, and being in
        // the set of links itself does not count against it.
        EXPECT_TRUE(unrar::UnsafeEntryReason(entries[0], links).empty());
        EXPECT_EQ(unrar::UnsafeEntryReason(entries[1], links), "a path through a link");
    }
}
