// The join step: numbered pieces joined in-process into one file beside
// piece 1.
#include "postprocess/TJoinSplitFileTask.h"

#include "postprocess/ToolTaskTestSupport.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// The tests work at three levels: a whole task over a collection, the naming rule alone, and the
// raw file copy. Each row of the task table writes piece files, registers them as headers and runs
// the task, then compares piece 1's state, the single reported completion and the folder's exact
// contents. The fixture is built anew for each test but shared by the rows of a table, so each row
// takes its own folder and clears the recorded completions.
class JoinTask : public ::testing::Test {
protected:
    FakeServices& Services() { return c.collectionServices; }
    // Names of the folder's entries.
    static std::vector<std::string> Entries(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Collection c;
};

// The letters start at a point set by the number, 'a' for 0, 'h' for 1 and 'o' for 2, so swapped
// or dropped pieces show up in the joined bytes.
std::string Piece(int number, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char('a' + (number * 7 + i) % 26);
    return bytes;
}

}  // namespace

TEST_F(JoinTask, JoinTable)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // written and added in order
        const char* output;
        std::vector<int> joined;  // indexes into pieces, in output order
        // kExistsRepaired puts the output in place and adds a PAR2 index header, kExists puts only
        // the output there, and kPieceMissing leaves the second piece's header without decoded
        // content.
        enum { kNone, kExistsRepaired, kExists, kPieceMissing } situation;
        bool forced;
        // State expected on piece 1's header afterwards: 8 where the task wrote the output, 11
        // where it accepted the existing one, 9 where it failed.
        HeaderContentState content;
        bool success;
    };
    const Case cases[] = {
        {"avi", {"movie.avi.001", "movie.avi.002", "movie.avi.003"}, "movie.avi", {0, 1, 2}, Case::kNone, false, 8,
         true},
        {"ts", {"clip.001.ts", "clip.002.ts"}, "clip.ts", {0, 1}, Case::kNone, false, 8, true},
        {"part zero", {"x.avi.000", "x.avi.001", "x.avi.002", "x.avi.003"}, "x.avi", {1, 2, 3}, Case::kNone, false, 8,
         true},
        {"joined by par2", {"r.avi.001", "r.avi.002"}, "r.avi", {}, Case::kExistsRepaired, false, 11, true},
        {"output exists", {"e.avi.001", "e.avi.002"}, "e.avi", {}, Case::kExists, false, 9, false},
        {"incomplete", {"i.avi.001", "i.avi.002", "i.avi.003"}, "i.avi", {}, Case::kPieceMissing, false, 9, false},
        {"incomplete, forced", {"f.avi.001", "f.avi.002", "f.avi.003"}, "f.avi", {0, 2}, Case::kPieceMissing, true, 8,
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path folder = c.folder / ("join" + std::to_string(&test - cases));
        fs::create_directories(folder);
        std::vector<CArticleHeader*> headers;
        std::vector<std::string> contents;
        for (std::size_t i = 0; i < test.pieces.size(); ++i) {
            // The first piece is larger than the copy buffer.
            contents.push_back(Piece(int(i), i == 1 ? 5 : 700000 + i));
            WriteText(folder / test.pieces[i], contents.back());
            // A missing piece is still written to disk; only its header differs. The forced row
            // expects {0, 2}, so the task must go by the header and not by the file being there.
            const bool missing = test.situation == Case::kPieceMissing && i == 1;
            headers.push_back(AddFile(c, folder / test.pieces[i], missing ? 0 : kContentDecodedFile));
        }
        if (test.situation == Case::kExistsRepaired || test.situation == Case::kExists)
            WriteText(folder / test.output, "already there");
        if (test.situation == Case::kExistsRepaired) {
            // The index is a header without a file: the folder listing at the end expects no
            // r.par2.
            CArticleHeader* index = AddFile(c, folder / "r.par2", 11);
            headers.push_back(index);
        }
        CFileSet* set = MakeSet(c, headers);
        // In the "part zero" row .000 comes first in the list, so piece 1, whose header carries
        // the result, sits at index 1.
        const std::size_t firstPiece = test.pieces[0].find(".000") != std::string::npos ? 1 : 0;
        CArticleHeader* partOne = headers[firstPiece];
        Services().completions.clear();

        TJoinSplitFileTask task(set, test.forced);
        task.PerformTask();

        EXPECT_EQ(partOne->GetContent(), test.content);
        ASSERT_EQ(Services().completions.size(), 1u);
        EXPECT_EQ(Services().completions[0].step, "join");
        EXPECT_EQ(Services().completions[0].success, test.success);
        EXPECT_EQ(Services().completions[0].files[0], test.success ? (folder / test.output).string() : "");
        if (test.situation == Case::kExistsRepaired || test.situation == Case::kExists) {
            EXPECT_EQ(ReadText(folder / test.output), "already there");
        } else if (test.success) {
            std::string expected;
            for (int index : test.joined)
                expected += contents[std::size_t(index)];
            // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, 1400007
            // bytes each in the "avi" row.
            EXPECT_TRUE(ReadText(folder / test.output) == expected);
        } else {
            EXPECT_FALSE(fs::exists(folder / test.output));
        }
        // Nothing but the pieces and the output.
        std::vector<std::string> expected = test.pieces;
        // An incomplete, unforced join adds nothing, so a partial output or leftover temporary
        // file fails the comparison.
        if (test.success || test.situation == Case::kExists)
            expected.push_back(test.output);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Entries(folder), expected);
    }
}

TEST_F(JoinTask, JoinedFileNames)
{
    struct Case {
        const char* piece;
        bool transportStream;
        const char* joined;
    };
    // Only piece 001 yields a name, and a number before .ts counts only with the transport stream
    // flag. The last three would leave an empty name, "." and "..", none of which can name a file,
    // so the answer is empty.
    for (const Case& test : {Case{"movie.avi.001", false, "movie.avi"}, Case{"movie.001", false, "movie"},
                             Case{"movie.avi.002", false, ""}, Case{"clip.001.ts", true, "clip.ts"},
                             Case{"clip.001.TS", true, "clip.TS"}, Case{"clip.001.ts", false, ""},
                             Case{"clip.002.ts", true, ""}, Case{"nodot", false, ""}, Case{".001", false, ""},
                             Case{"..001", false, ""}, Case{"...001", false, ""}}) {
        EXPECT_EQ(TJoinSplitFileTask::JoinedFileName(test.piece, test.transportStream), test.joined) << test.piece;
    }
}

// A join that fails part-way leaves neither the output nor its temporary
// file; an output that appears meanwhile is never replaced.
TEST_F(JoinTask, AFailedJoinLeavesNothingBehind)
{
    const fs::path folder = c.folder / "failed";
    fs::create_directories(folder / "a directory");
    WriteText(folder / "one", Piece(1, 1000));
    // The first input is readable, so the second one causes each failure: a directory, then a path
    // that does not exist.
    EXPECT_NE(JoinFilesInto({folder / "one", folder / "a directory"}, folder / "out", 64), 0);
    EXPECT_NE(JoinFilesInto({folder / "one", folder / "missing"}, folder / "out", 64), 0);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"a directory", "one"}));

    WriteText(folder / "out", "keep");
    EXPECT_EQ(JoinFilesInto({folder / "one"}, folder / "out", 64), EEXIST);
    EXPECT_EQ(ReadText(folder / "out"), "keep");
    EXPECT_EQ(JoinFilesInto({folder / "one", folder / "one"}, folder / "two", 64), 0);
    EXPECT_EQ(ReadText(folder / "two"), Piece(1, 1000) + Piece(1, 1000));
}
