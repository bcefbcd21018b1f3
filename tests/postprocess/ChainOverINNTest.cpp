// A post of RAR volumes with PAR2 files on INN, opened from an NZB file and
// fetched by the program's own download engine: when the last file arrives
// the collection verifies with par2, extracts into the extraction folder of
// the location rules and cleans up the volumes and PAR2 files on its own.
#include "postprocess/ChainOverINNSupport.h"

#include "foundation/LocalizedStrings.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

using ChainOverINN = ChainOverINNBase;

// The text of a collection row's step line.
std::string StepText(std::int16_t index)
{
    const char* key = GetPostProcessingString(6217, index);
    return key ? LocalizedString(key) : std::string();
}

TEST_F(ChainOverINN, RARVolumesAndPAR2FilesAreVerifiedExtractedAndCleanedUpOnTheirOwn)
{
    // The post: a file in three RAR volumes, an index and recovery files.
    const fs::path source = home.Path() / "source";
    fs::create_directories(source);
    const std::string movie = BinaryData(50000, 7);
    std::vector<fs::path> files =
        StoredRarWriter(RarFormat::kRar5).Write(source, "show", {{"show.mkv", movie}}, 20000);
    ASSERT_EQ(files.size(), 3u);
    // A block size of its own: par2's default of 2000 blocks takes minutes.
    std::vector<std::string> par2 = {"/usr/bin/par2", "create", "-q", "-s2048", "-r10", "-n2",
                                     (source / "show.par2").string()};
    for (const fs::path& volume : files)
        par2.push_back(volume.string());
    ASSERT_EQ(RunProgram(par2), 0);
    std::vector<fs::path> par2Files;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.path().extension() == ".par2")
            par2Files.push_back(entry.path());
    ASSERT_GE(par2Files.size(), 2u);
    std::sort(par2Files.begin(), par2Files.end());
    files.insert(files.end(), par2Files.begin(), par2Files.end());

    const auto specs = Post(files, 8000);
    Server(inn->readerPort, 4);
    CNZBSet* set = OpenNZB(WriteNZB("show.nzb", MakeNZB(specs)));
    ASSERT_NE(set, nullptr);
    SMessageSetOpen open(set);
    CArticleHeaderList* list = set->GetHeaderList();
    ASSERT_EQ(list->GetCount(), ArrayIndexT(files.size()));
    CFileSet* collection = list->GetArticle(1)->GetFileSet();
    ASSERT_NE(collection, nullptr);
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        EXPECT_EQ(list->GetArticle(i)->GetFileSet(), collection) << i;
        list->GetArticle(i)->SetState(kStateMarked);
    }
    set->RecalculateCounts_TS();
    set->DownloadSelf(false, false);

    // The last file starts the chain: par2 finds every file correct, our
    // unrar extracts the movie into the extraction folder, and the volumes
    // and PAR2 files are cleaned up.
    CArticleHeader* index = collection->GetPar2Index();
    CArticleHeader* first = collection->GetFirstVolume();
    ASSERT_NE(index, nullptr);
    ASSERT_NE(first, nullptr);
    const bool done = WaitFor([&] {
        if (ReadFile(extracted / "show.mkv") != movie)
            return false;
        for (const fs::path& file : files)
            if (fs::exists(downloads / file.filename()))
                return false;
        return !GetFileSetServices().PostProcessingBusy();
    });
    EXPECT_TRUE(done);
    EXPECT_TRUE(ReadFile(extracted / "show.mkv") == movie);
    for (const fs::path& file : files)
        EXPECT_FALSE(fs::exists(downloads / file.filename())) << file.filename();
    std::int16_t text = 0, mark = 0;
    collection->GetPar2StatusInfo(text, mark, false);
    EXPECT_EQ(StepText(text), "par2: all files appear OK");
    collection->GetUnArchiveStatusInfo(text, mark, false);
    EXPECT_EQ(StepText(text), "unRAR: extraction complete");
    EXPECT_TRUE(errors.entries.empty());
}

}  // namespace
