// The PAR2 step: Debian's par2 on files the tests make, and scripted
// stand-ins for the markers par2 does not print on demand.
#include "postprocess/TPar2CheckTask.h"

#include "postprocess/ToolTaskTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// Runs TPar2CheckTask on small collections in a scratch folder and checks what a run leaves
// behind. A test writes files, wraps them in headers and a set, points the task at a tool with
// SetToolPath and calls PerformTask. The outcome is then read from the index header's content, the
// completion passed to the collection services, the log, the run count and the files on disk. Two
// tests use the installed par2 and are skipped without it; others use scripts that print chosen
// lines. Completions, commits and log lines pile up in the fixture's one collection, so tests that
// loop clear what they compare.
constexpr const char* kPar2 = "/usr/bin/par2";

// Fills a buffer from a linear congruential generator whose unsigned arithmetic wraps, taking bits
// 16 to 23 of each state. The same size and seed give the same bytes on every run, so a test can
// compute a file's expected content again instead of keeping a copy.
std::string Bytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = char(seed >> 16);
    }
    return bytes;
}

class Par2Task : public ::testing::Test {
protected:
    // Makes a folder under the collection's own. An existing folder is no error and keeps its
    // files, so rows of one table need different names to start clean.
    fs::path Folder(const std::string& name)
    {
        const fs::path folder = c.folder / name;
        fs::create_directories(folder);
        return folder;
    }
    // The recorded runs' arguments (one a line) of a stand-in tool.
    static std::vector<std::string> ArgumentLines(const fs::path& tool)
    {
        // Reads the file beside the tool whose name adds ".args". Runs of the same tool add up in
        // it, so counting a path here tells how many runs received it.
        std::vector<std::string> lines;
        std::istringstream in(ReadText(tool.string() + ".args"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    FakeServices& Services() { return c.collectionServices; }

    // GoogleTest builds a new fixture for each test, so nothing carries over between tests, but
    // the rows of a loop share this collection and its services.
    Collection c;
};

bool HavePar2()
{
    return fs::exists(kPar2);
}

}  // namespace

// One table over Debian's par2: the index header's content, the outcome
// the collection learns, and the log.
TEST_F(Par2Task, OutcomesOfDebiansPar2)
{
    if (!HavePar2())
        GTEST_SKIP() << "par2 is not installed";
    struct Case {
        const char* name;
        // Passed to par2 as the -r percentage. With 4096-byte blocks a.bin (20000 bytes) takes 5
        // blocks and b.bin (30000 bytes) takes 8, so a set made at one percent cannot replace a
        // lost b.bin, while one bad block in a.bin is within reach at ten percent.
        int redundancy;
        // What happens to the files after par2 made the recovery files.
        enum { kNothing, kDamage, kRemove, kGarbageIndex, kNoIndex } change;
        HeaderContentState content;
        bool success;
        bool needsBlocks;
    };
    const Case cases[] = {
        {"intact", 10, Case::kNothing, 8, true, false},
        {"damaged", 10, Case::kDamage, 11, true, false},
        {"missing", 1, Case::kRemove, 9, false, true},
        {"garbage", 10, Case::kGarbageIndex, 10, false, false},
        {"noindex", 10, Case::kNoIndex, 15, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path folder = Folder(test.name);
        WriteText(folder / "a.bin", Bytes(20000, 1));
        WriteText(folder / "b.bin", Bytes(30000, 2));
        ASSERT_EQ(RunQuietly({kPar2, "c", "-q", "-s4096", "-r" + std::to_string(test.redundancy), "-n1",
                              (folder / "set.par2").string(), (folder / "a.bin").string(),
                              (folder / "b.bin").string()}),
                  0);
        // The change comes after par2 has made its files, so the index still describes the
        // original a.bin and b.bin.
        switch (test.change) {
        case Case::kNothing: break;
        case Case::kDamage: {
            std::string bytes = ReadText(folder / "a.bin");
            // The exclusive or flips four bits, so the byte differs whatever it was. The size
            // stays the same and only the first block, which holds offset 100, is damaged.
            bytes[100] ^= 0x55;
            WriteText(folder / "a.bin", bytes);
            // A file of the user's with the name of the copy par2 keeps.
            WriteText(folder / "a.bin.1", "the user's");
            break;
        }
        case Case::kRemove: fs::remove(folder / "b.bin"); break;
        case Case::kGarbageIndex:
            // The recovery volume is overwritten along with the index, because par2 also reads the
            // volumes beside the index and could find the main packet there.
            for (const auto& item : fs::directory_iterator(folder))
                if (item.path().extension() == ".par2")
                    WriteText(item.path(), Bytes(600, 3));
            break;
        case Case::kNoIndex: fs::remove(folder / "set.par2"); break;
        }
        // Commits are not reset here, which is why the check on them below expects the row's index
        // plus one.
        Services().completions.clear();
        Services().logLines.clear();
        CArticleHeader* index = AddFile(c, folder / "set.par2");
        // b.bin gets a header even in the row that removed it from disk. The index is put last, so
        // finding it cannot depend on its being the first header.
        CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.bin"), AddFile(c, folder / "b.bin"), index});
        ASSERT_EQ(set->GetPar2Index(), index);
        TPar2CheckTask task(set, folder / "set.par2", false);
        task.SetToolPath(kPar2);
        // PerformTask returns kNoErr in the failing rows too; whether the check succeeded is told
        // only by the completion and the header's content.
        EXPECT_EQ(task.PerformTask(), kNoErr);

        const std::string log = Services().LogText();
        EXPECT_EQ(index->GetContent(), test.content) << log;
        ASSERT_EQ(Services().completions.size(), 1u) << log;
        EXPECT_EQ(Services().completions[0].success, test.success);
        EXPECT_EQ(Services().completions[0].step, "par2");
        EXPECT_EQ(Services().commits, int(&test - cases) + 1);
        // The task issues par2's "r" command, so a check repairs at once when it can. The first
        // run names the index alone, followed by a space and no data files.
        const std::string command = "Running par2 check, issuing command:\r\n\r\n" + std::string(kPar2) + " r " +
                                    (folder / "set.par2").string() + " \r\n\r\n";
        EXPECT_EQ(log.substr(0, command.size()), command);
        if (test.needsBlocks) {
            // The number is par2's own and is not fixed here; it only has to be positive and agree
            // with the sentence in the log.
            const std::int32_t blocks = Services().completions[0].number;
            EXPECT_GT(blocks, 0);
            EXPECT_NE(log.find("You need " + std::to_string(blocks) + " more recovery blocks"), std::string::npos)
                << log;
        } else {
            EXPECT_EQ(Services().completions[0].number, 0);
        }
        if (test.change == Case::kNothing) {
            // Reading stopped at the marker.
            const std::size_t marker = log.find("All files are correct");
            ASSERT_NE(marker, std::string::npos);
            // The exit line must begin right after the marker's line, the 2 stepping over its
            // "\r\n". Any further tool output in the log would push it back and fail the
            // comparison.
            EXPECT_EQ(log.find("par2 exited"), log.find("\r\n", marker) + 2) << log;
        }
        if (test.change == Case::kDamage) {
            // Repaired in place; the copy par2 kept of the damaged file
            // goes, the user's file stays.
            EXPECT_EQ(ReadText(folder / "a.bin"), Bytes(20000, 1));
            EXPECT_EQ(ReadText(folder / "a.bin.1"), "the user's");
            // With a.bin.1 taken, par2's copy of the damaged file gets the next number, a.bin.2,
            // and that is the one that has to be gone.
            EXPECT_FALSE(fs::exists(folder / "a.bin.2")) << log;
        }
        if (test.change == Case::kGarbageIndex) {
            EXPECT_NE(log.find("Main packet not found."), std::string::npos);
        }
    }
}

// par2 finds a file under a wrong name when it is passed, renames it
// itself during the repair, and the stored article follows; the check then
// runs once more and finds everything correct.
TEST_F(Par2Task, AFileUnderAWrongNameEndsUnderItsWantedName)
{
    if (!HavePar2())
        GTEST_SKIP() << "par2 is not installed";
    const fs::path folder = Folder("renamed");
    WriteText(folder / "a.bin", Bytes(20000, 4));
    WriteText(folder / "b.bin", Bytes(30000, 5));
    ASSERT_EQ(RunQuietly({kPar2, "c", "-q", "-s4096", "-r5", "-n1", (folder / "set.par2").string(),
                          (folder / "a.bin").string(), (folder / "b.bin").string()}),
              0);
    // Renaming after the set is made leaves the index asking for b.bin while its content lies in
    // wrong.dat. The different seeds keep the two files' blocks distinct, so the match is
    // unambiguous.
    fs::rename(folder / "b.bin", folder / "wrong.dat");
    CArticleHeader* index = AddFile(c, folder / "set.par2");
    CArticleHeader* wrong = AddFile(c, folder / "wrong.dat");
    // Lets the article take over the new path once par2 has moved the file; the check on its file
    // below depends on it.
    ArticleOf(wrong).adoptsMovedFiles = true;
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.bin"), wrong, index});
    TPar2CheckTask task(set, folder / "set.par2", false);
    task.SetToolPath(kPar2);
    task.PerformTask();

    const std::string log = Services().LogText();
    // First without data files (b.bin missing), again with every data file
    // (the match, repaired by renaming), once more after the rename.
    EXPECT_EQ(task.GetRunCount(), 3) << log;
    EXPECT_NE(log.find("is a match for \"b.bin\""), std::string::npos) << log;
    EXPECT_NE(log.find("Attempting to rename file...rename successful."), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(folder / "b.bin"));
    EXPECT_FALSE(fs::exists(folder / "wrong.dat"));
    EXPECT_EQ(ArticleOf(wrong).file, folder / "b.bin");
    EXPECT_EQ(index->GetContent(), 8);
    // Three runs give one completion: the runs that lead to another do not report to the
    // collection.
    ASSERT_EQ(Services().completions.size(), 1u);
    EXPECT_TRUE(Services().completions[0].success);
}

// The program renames a matched file itself only when the tool left it and
// the wanted name is free, and only plain names in the index's folder.
TEST_F(Par2Task, MatchedFilesAreRenamedOnlyToPlainFreeNames)
{
    struct Case {
        const char* wanted;
        bool renamed;
    };
    // Only the first name is acceptable. The others climb out of the folder, are absolute, are
    // empty, or belong to a file that already exists.
    for (const Case& test : {Case{"right.bin", true}, Case{"../x", false}, Case{"/abs", false}, Case{"", false},
                             Case{"taken.bin", false}}) {
        SCOPED_TRACE(test.wanted);
        // The wanted names hold slashes or nothing and cannot name a folder, so the commit count
        // does. It rises as checks finish, which gives the next row a folder of its own.
        const fs::path folder = Folder("plain" + std::to_string(Services().commits));
        WriteText(folder / "set.par2", "index");
        WriteText(folder / "found.bin", "data");
        WriteText(folder / "taken.bin", "other");
        // The script reports the match but moves nothing, so a rename can only come from the
        // program. Its last line reports success, so a second run can only be due to that rename.
        const fs::path tool = WriteTool(folder / "par2", {"Target: \"a.bin\" - found.",
                                                          std::string("File: \"found.bin\" - is a match for \"") +
                                                              test.wanted + "\".",
                                                          "All files are correct, repair is not required."});
        CArticleHeader* found = AddFile(c, folder / "found.bin");
        ArticleOf(found).renameOnDisk = true;
        CFileSet* set = MakeSet(c, {found, AddFile(c, folder / "set.par2")});
        TPar2CheckTask task(set, folder / "set.par2", false);
        task.SetToolPath(tool.string());
        task.PerformTask();
        EXPECT_EQ(ArticleOf(found).renamedTo, test.renamed ? test.wanted : "");
        EXPECT_EQ(fs::exists(folder / "found.bin"), !test.renamed);
        // The script prints the same match again on the second run, so a count of 2 also shows
        // that a rename does not lead to endless runs.
        EXPECT_EQ(task.GetRunCount(), test.renamed ? 2 : 1);
        EXPECT_EQ(ReadText(folder / "taken.bin"), "other");
        // From this row's folder "../x" would land directly in the collection's folder, so that is
        // where a stray file is looked for.
        EXPECT_FALSE(fs::exists(c.folder / "x"));
        EXPECT_FALSE(fs::exists("/abs"));
    }
}

// The markers par2 prints, from a stand-in: content, success and the
// recovery blocks still needed.
TEST_F(Par2Task, MarkerTable)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // The script's exit status. It does not decide the outcome alone: "nothing reported" exits
        // with 0 and still fails with content 12.
        int status;
        bool ignoring;
        HeaderContentState content;
        bool success;
        std::int32_t blocks;
    };
    // Shared by two rows that differ only in the switch. The one missing target matches the
    // fragment ".nfo": with ignoring on the check succeeds and asks for 0 blocks, with it off it
    // fails and asks for the 3 printed.
    const std::vector<std::string> ignorable{
        "Verifying source files:", "Target: \"a.bin\" - found.", "Target: \"b.bin\" - found.",
        "Target: \"sample.nfo\" - missing.", "Repair is required.", "1 file(s) are missing.", "2 file(s) are ok.",
        "You need 3 more recovery blocks to be able to repair."};
    // Order matters in the two "recovery file missing" rows. As the first line the message gives
    // content 15; after "Loading." it does not count, and the later "Main packet not found." gives
    // 10.
    const Case cases[] = {
        {"summary", {"Target: \"a.bin\" - missing.", "Repair is required.", "1 file(s) are missing.",
                     "3 file(s) are ok.", "You need 5 more recovery blocks to be able to repair."},
         2, false, 9, false, 5},
        {"ignorable missing", ignorable, 2, true, 14, true, 0},
        {"ignoring off", ignorable, 2, false, 9, false, 3},
        {"main packet only", {"Loading \"x.par2\".", "Main packet not found."}, 4, false, 10, false, 0},
        {"nothing reported", {"some noise"}, 0, false, 12, false, 0},
        {"recovery file missing first", {"The recovery file does not exist: x.par2"}, 3, false, 15, false, 0},
        {"recovery file missing later",
         {"Loading.", "The recovery file does not exist: x.par2", "Main packet not found."}, 4, false, 10, false, 0},
        {"damaged after repair required",
         {"Target: \"a.bin\" - damaged. Found 3 of 4 data blocks.", "Repair is required.", "1 file(s) are ok.",
          "Repair is possible.", "Repairing: ...", "Repair complete."},
         0, false, 11, true, 0},
        {"no data found", {"File: \"c.bin\" - no data found.", "Repair is required.", "0 file(s) are ok."},
         2, false, 9, false, 0},
    };
    c.services.texts[3252] = "zzz,,.nfo";
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        c.services.switches[3117] = test.ignoring;
        Services().completions.clear();
        const fs::path folder = Folder("markers" + std::to_string(&test - cases));
        WriteText(folder / "set.par2", "index");
        const fs::path tool = WriteTool(folder / "par2", test.lines, test.status);
        CArticleHeader* index = AddFile(c, folder / "set.par2");
        // No a.bin is written to disk, so the result follows from the script's lines and not from
        // the file itself.
        CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.bin"), index});
        TPar2CheckTask task(set, folder / "set.par2", false);
        task.SetToolPath(tool.string());
        task.PerformTask();
        EXPECT_EQ(index->GetContent(), test.content);
        ASSERT_EQ(Services().completions.size(), 1u);
        EXPECT_EQ(Services().completions[0].success, test.success);
        EXPECT_EQ(Services().completions[0].number, test.blocks);
    }
}

// A tool that never starts must still end the step: the index gets the same content as a run that
// reported nothing, and the collection gets one failed completion, so it is not left waiting.
TEST_F(Par2Task, AToolThatCannotStartFails)
{
    const fs::path folder = Folder("nostart");
    CArticleHeader* index = AddFile(c, folder / "set.par2");
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.bin"), index});
    TPar2CheckTask task(set, folder / "set.par2", false);
    task.SetToolPath((folder / "no-such-par2").string());
    task.PerformTask();
    EXPECT_NE(Services().LogText().find("errno = "), std::string::npos);
    EXPECT_EQ(index->GetContent(), 12);
    ASSERT_EQ(Services().completions.size(), 1u);
    EXPECT_FALSE(Services().completions[0].success);
}

TEST_F(Par2Task, OKToIgnoreMissingSplitsTheFragmentList)
{
    // The repeated commas leave empty fragments. An empty string is found in every name, so they
    // have to be skipped, or "movie.mkv" below would count as ignorable.
    c.services.texts[3252] = "sample,,,.nfo";
    // A fragment matches anywhere in the name, here in the middle.
    EXPECT_TRUE(TPar2CheckTask::OKToIgnoreMissing("my-sample.mkv"));
    EXPECT_TRUE(TPar2CheckTask::OKToIgnoreMissing("info.nfo"));
    EXPECT_FALSE(TPar2CheckTask::OKToIgnoreMissing("movie.mkv"));
    EXPECT_FALSE(TPar2CheckTask::OKToIgnoreMissing("sample.rar")) << "RAR files are never ignored";
    EXPECT_FALSE(TPar2CheckTask::OKToIgnoreMissing("sample.avi.001")) << "nor split pieces";
    EXPECT_FALSE(TPar2CheckTask::OKToIgnoreMissing(nullptr));
    // The single letter does occur in "sample.mkv", so the refusal comes from the length of the
    // list and not from a failed match.
    c.services.texts[3252] = "s";
    EXPECT_FALSE(TPar2CheckTask::OKToIgnoreMissing("sample.mkv")) << "a list under two characters is off";
}

// Missing targets: a collection of split pieces alone completes as a
// failure; with RAR files as well the check runs again with every data
// file.
TEST_F(Par2Task, RetriesWithEveryDataFileOnlyWhenOtherFilesExist)
{
    for (const bool withRAR : {false, true}) {
        SCOPED_TRACE(withRAR ? "with RAR" : "split only");
        Services().completions.clear();
        const fs::path folder = Folder(withRAR ? "retry-rar" : "retry-split");
        // All four files are on disk in both rows. Only the header added for extra.rar differs, so
        // the retry depends on what the set holds and not on what the folder holds.
        for (const char* name : {"movie.avi.001", "movie.avi.002", "extra.rar", "set.par2"})
            WriteText(folder / name, "x");
        // The script gives the same answer on every run, so the retry fails as well and the row
        // with the RAR file also shows that there is no third run.
        const fs::path tool = WriteTool(
            folder / "par2",
            {"Target: \"movie.avi.003\" - missing.", "Repair is required.", "1 file(s) are missing."}, 2);
        std::vector<CArticleHeader*> headers{AddFile(c, folder / "movie.avi.001"),
                                             AddFile(c, folder / "movie.avi.002"), AddFile(c, folder / "set.par2")};
        if (withRAR)
            headers.push_back(AddFile(c, folder / "extra.rar"));
        CFileSet* set = MakeSet(c, headers);
        TPar2CheckTask task(set, folder / "set.par2", false);
        task.SetToolPath(tool.string());
        task.PerformTask();
        EXPECT_EQ(task.GetRunCount(), withRAR ? 2 : 1);
        const std::vector<std::string> arguments = ArgumentLines(tool);
        // The pieces are passed in the first run already: one run gives a count of 1, and the
        // retry passes them again for 2.
        EXPECT_EQ(std::count(arguments.begin(), arguments.end(), (folder / "movie.avi.001").string()),
                  withRAR ? 2 : 1);
        EXPECT_EQ(Has(arguments, (folder / "extra.rar").string()), withRAR);
        EXPECT_FALSE(Has(arguments, (folder / "set.par2").string() + "x"));
        ASSERT_EQ(Services().completions.size(), 1u);
        EXPECT_FALSE(Services().completions[0].success);
    }
}

// The user's check of one header runs with PAR2 switched off, records its
// result and leaves the collection's chain alone; the collection's own
// check does not run at all then.
TEST_F(Par2Task, SwitchedOffOnlyTheUsersCheckRuns)
{
    c.services.switches[3400] = true;
    const fs::path folder = Folder("off");
    WriteText(folder / "set.par2", "index");
    // Both tasks get this working tool, so a run count of 0 comes from the switch and not from a
    // tool that could not start.
    const fs::path tool = WriteTool(folder / "par2", {"All files are correct, repair is not required."});
    CArticleHeader* index = AddFile(c, folder / "set.par2");
    CFileSet* set = MakeSet(c, {AddFile(c, folder / "a.bin"), index});

    TPar2CheckTask chain(set, folder / "set.par2", false);
    chain.SetToolPath(tool.string());
    chain.PerformTask();
    EXPECT_EQ(chain.GetRunCount(), 0);

    // Built from the header instead of the set, which is what makes it the user's check.
    TPar2CheckTask user(index, folder / "set.par2");
    user.SetToolPath(tool.string());
    user.PerformTask();
    EXPECT_EQ(user.GetRunCount(), 1);
    EXPECT_EQ(index->GetContent(), 8);
    // Nothing was cleared between the two tasks, so this covers both: the skipped check reports no
    // completion either. The single commit below is likewise the total for the two.
    EXPECT_TRUE(Services().completions.empty());
    EXPECT_EQ(Services().commits, 1);
}
