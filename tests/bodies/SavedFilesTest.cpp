/*
 * Checks with real files in a scratch folder how saved files are moved to a destination and how
 * cached ones are deleted. A move updates the caller's paths, so later steps find the files where
 * they now are. Deletion is tried on paths that seem to lie in the cache but lead elsewhere.
 */
#include "bodies/SavedFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace varn::test {
namespace {

namespace fs = std::filesystem;

TEST(SavedFiles, MovesNeverReplaceAFileAndNumberTheName)
{
    ScratchFolder folder;
    const fs::path from = folder / "from";
    const fs::path to = folder / "to";
    fs::create_directories(from);
    fs::create_directories(to);
    WriteText(to / "movie.avi", "old");
    WriteText(to / "README", "old readme");
    std::vector<fs::path> files;
    for (const char* name : {"movie.avi", "README"}) {
        WriteText(from / name, std::string("new ") + name);
        files.push_back(from / name);
    }
    // The result is a status, not a count: two moved files give 1, an empty list 0 and a missing
    // folder 2.
    EXPECT_EQ(SavedFiles::MoveAllInto(files, to), 1);
    EXPECT_EQ(files, (std::vector<fs::path>{to / "movie-1.avi", to / "README-1"}));
    EXPECT_EQ(ReadText(to / "movie.avi"), "old");
    EXPECT_EQ(ReadText(to / "movie-1.avi"), "new movie.avi");

    WriteText(from / "movie.avi", "third");
    fs::path moved;
    ASSERT_EQ(SavedFiles::MoveFileNumbered(from / "movie.avi", to, moved), 0);
    EXPECT_EQ(moved, to / "movie-2.avi");
    // The same variable is source and result. The file must not be taken for its own name clash
    // and become movie-3.avi.
    ASSERT_EQ(SavedFiles::MoveFileNumbered(moved, to, moved), 0) << "a file already there stays";
    EXPECT_EQ(moved, to / "movie-2.avi");
}

TEST(SavedFiles, AMissingFolderFailsAndMissingFilesAreSkipped)
{
    ScratchFolder folder;
    std::vector<fs::path> none;
    EXPECT_EQ(SavedFiles::MoveAllInto(none, folder.Path()), 0);
    WriteText(folder / "a.bin", "a");
    std::vector<fs::path> files{folder / "gone.bin", folder / "a.bin"};
    EXPECT_EQ(SavedFiles::MoveAllInto(files, folder / "nowhere"), 2);
    fs::create_directories(folder / "dest");
    // The failed call left the list usable, so it can be passed again. A missing file keeps its
    // old path and does not stop the others.
    EXPECT_EQ(SavedFiles::MoveAllInto(files, folder / "dest"), 1);
    EXPECT_EQ(files[0], folder / "gone.bin");
    EXPECT_EQ(files[1], folder / "dest" / "a.bin");
}

TEST(SavedFiles, OnlyFilesReallyInsideTheCacheAreDeleted)
{
    ScratchFolder folder;
    const fs::path cache = folder / "cache";
    fs::create_directories(cache / "set");
    fs::create_directories(folder / "cache-other");
    fs::create_directories(folder / "saved");
    WriteText(cache / "set" / "a.jpg", "a");
    WriteText(folder / "cache-other" / "b.jpg", "b");  // a string prefix, not inside
    WriteText(folder / "saved" / "c.jpg", "c");         // moved out of the cache
    fs::create_symlink(folder / "saved", cache / "link");
    // Only the first path stays inside once links and ".." are resolved; the last two both lead to
    // saved/c.jpg.
    const std::vector<fs::path> files{cache / "set" / "a.jpg", folder / "cache-other" / "b.jpg",
                                      cache / "link" / "c.jpg", cache / "set" / ".." / ".." / "saved" / "c.jpg"};
    EXPECT_EQ(SavedFiles::DeleteFilesInside(files, cache), 1u);
    EXPECT_FALSE(fs::exists(cache / "set" / "a.jpg"));
    EXPECT_TRUE(fs::exists(folder / "cache-other" / "b.jpg"));
    EXPECT_TRUE(fs::exists(folder / "saved" / "c.jpg"));
}

}  // namespace
}  // namespace varn::test
