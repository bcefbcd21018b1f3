// What a collection's row shows: status, title with size, row height and
// the texts and marks of the PAR2 and extraction steps.
#include "headers/CFileSet.h"

#include "foundation/LocalizedStrings.h"
#include "headers/CollectionTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace varn;
using namespace varn::test;

namespace {

// Turns the index reported by a status call into the text shown. An index without a string gives
// an empty text, so the comparison fails visibly and no string is built from a null pointer.
std::string StepText(std::int16_t index)
{
    const char* key = GetPostProcessingString(6217, index);
    return key ? LocalizedString(key) : std::string();
}

}  // namespace

// Several causes can apply at once, and the order of checks decides. The same two queued headers
// go from queued to downloading, paused and stopped, while only the tracker and the message set
// change.
TEST(CollectionStatus, AnswersFromHeadersTrackerAndSet)
{
    Collection c;
    CFileSet* empty = c.Set({});
    EXPECT_EQ(empty->GetStatus(), kStatusQueued);
    std::string text;
    empty->GetStatusString(text);
    EXPECT_EQ(text, "Queued");

    CFileSet* set = c.Set({c.File("a.rar", 0, kStateMarked), c.File("a.r00", 0, kStateMarked)});
    EXPECT_EQ(set->GetStatus(), kStatusQueued);
    auto* tracker = static_cast<FakeTracker*>(set->GetProgressTracker(true));
    tracker->running = 1;
    EXPECT_EQ(set->GetStatus(), kStatusDownloading);
    // The pause belongs to the message set, not to the collection, and it outranks a running
    // download.
    c.set.paused = true;
    EXPECT_EQ(set->GetStatus(), kStatusPaused);
    set->GetStatusString(text);
    EXPECT_EQ(text, "Paused");
    // The pause is still on, so a stop by the user of this tracker outranks it as long as a header
    // is marked.
    tracker->stopped = true;
    EXPECT_EQ(set->GetStatus(), kStatusStopped) << "stopped while something is marked";

    CFileSet* unqueued = c.Set({c.File("b.rar", 0, kStateRead)});
    static_cast<FakeTracker*>(unqueued->GetProgressTracker(true))->stopped = true;
    EXPECT_EQ(unqueued->GetStatus(), kStatusNotQueued) << "stopped with nothing marked stays unqueued";

    // The message set is still paused at this point, and the collection is complete all the same:
    // a pause does not hide a finished download.
    CFileSet* complete = c.Set({c.File("c.rar", kContentDecodedFile, kStateRead)});
    EXPECT_EQ(complete->GetStatus(), kStatusComplete);
    complete->GetStatusString(text);
    EXPECT_EQ(text, "Complete");
}

// The limits are inclusive. Exactly 1048576 bytes still read as 1024 KB, and one byte more changes
// to 1.0 MB. The decimal goes the same way: 104857600 bytes are 100.0 MB, and one byte more drops
// it.
TEST(CollectionStatus, SizeTextsKeepBoundariesInTheLowerUnit)
{
    const struct {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 KB"},
        {999, "1 KB"},
        {1024, "1 KB"},
        {1048576, "1024 KB"},
        {1048577, "1.0 MB"},
        {104857600, "100.0 MB"},
        {104857601, "100 MB"},
        {1073741824, "1024 MB"},
        {2147483648LL, "2.00 GB"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(CFileSet::SizeText(test.bytes), test.text) << test.bytes;
}

TEST(CollectionStatus, TitlesPreferTheFileSeriesWhenAsked)
{
    Collection c;
    CFileSet* empty = CFileSet::Make(0, "", c.list.get());
    c.Sets().AddFileSet(empty);
    // An empty series falls back to a general word. The first argument adds the size in brackets,
    // even when it is 0.
    EXPECT_EQ(empty->GetSeriesDisplayString(true, false), "Collection (0 KB)");

    // Two headers are needed here, because a collection with a single one shows that file's name
    // instead of the series.
    CFileSet* set = c.Set({c.File("show.part1.rar"), c.File("show.part2.rar")});
    set->SetSeriesFromFileName("show");
    EXPECT_EQ(set->GetSeriesDisplayString(false, false), "show");
    EXPECT_EQ(set->GetSeriesDisplayString(false, true), "Series show") << "the series text in front";
    set->SetUsesFileNameSeries(false);
    // Without the file name series only the series text is left, and asking for it in front does
    // not show it twice.
    EXPECT_EQ(set->GetSeriesDisplayString(false, true), "Series");

    CFileSet* single = c.Set({c.File("only.nfo")});
    single->SetSeriesFromFileName("only");
    EXPECT_EQ(single->GetSeriesDisplayString(false, false), "only.nfo") << "one header: its file name";
}

TEST(CollectionStatus, RowHeightCountsLinesAndSteps)
{
    Collection c;
    // Neither a PAR2 file nor an archive, so the row has no step lines and gives the smallest
    // height in this test.
    CFileSet* plain = c.Set({c.File("readme.nfo", 0, kStateRead)});
    EXPECT_EQ(plain->CalculateRowHeight(), 62);
    EXPECT_FALSE(plain->ShowsPar2Line());
    EXPECT_FALSE(plain->ShowsArchiveLine());

    CFileSet* full = c.Set({c.File("x.par2", 0, kStateMarked), c.File("x.part1.rar", 0, kStateMarked),
                            c.File("x.nfo", 0, kStateMarked)});
    EXPECT_EQ(full->CalculateRowHeight(), 70 + 28 + 35 + 3);
    EXPECT_TRUE(full->ShowsPar2Line());
    EXPECT_TRUE(full->ShowsArchiveLine());

    // PAR2 switched off: its line shows only once the step has run.
    c.services.switches[3400] = true;
    // One step line fewer than before: the sum falls from 136 to 121, and the archive line stays.
    EXPECT_EQ(full->CalculateRowHeight(), 70 + 28 + 20 + 3);
    EXPECT_FALSE(full->ShowsPar2Line());
    // Content 8 is a finished check, so the PAR2 step has a result to show even though it is
    // switched off.
    full->GetPar2Index()->SetContent(8);
    // The result is dropped on purpose. The call only makes sure that the line is asked for after
    // a fresh calculation, as in the checks above.
    full->CalculateRowHeight();
    EXPECT_TRUE(full->ShowsPar2Line());
}

TEST(CollectionStatus, StepTextsAndMarksFollowTheContent)
{
    // par2: the index header's content; else the first RAR volume's.
    const struct {
        bool par2;
        // The same number means different things on the two headers: 11 is a completed repair on
        // the index, but files already joined by par2 on the first volume.
        HeaderContentState content;
        const char* text;
        std::int16_t mark;
        // Not the same as mark 3: content 15 on the index and 12 on the first volume show that
        // mark without counting as an error.
        bool error;
    } cases[] = {
        {true, 8, "par2: all files appear OK", 2, false},
        {true, 9, "par2: repair required... waiting on recovery blocks", 3, true},
        {true, 10, "par2: invalid par2 file", 3, true},
        {true, 11, "par2: repair complete... all files appear OK", 2, false},
        {true, 12, "par2: repair failed", 3, true},
        {true, 13, "par2: repair required... insufficient recovery blocks available", 3, true},
        {true, 14, "par2: check complete... missing files ignored (per exclude settings)", 2, false},
        {true, 15, "par2: recovery file missing", 3, false},
        {true, 3, "par2:", -1, false},
        {false, 8, "unRAR: extraction complete", 2, false},
        {false, 9, "unRAR: extraction failed, see log", 3, true},
        {false, 10, "unRAR: extraction failed, see log", 3, true},
        {false, 11, "fileJoin: appears to have been joined by par2", 2, false},
        {false, 12, "unRAR: extraction failed, password incorrect", 3, false},
        {false, 3, "unRAR:", -1, false},
    };
    Collection c;
    // One collection serves all rows. Each row overwrites the content of the header it examines
    // and leaves the other as the last row set it, so the two steps must not read each other's
    // result.
    CFileSet* set = c.Set({c.File("x.par2"), c.File("x.vol00+01.par2"), c.File("x.part1.rar"), c.File("x.part2.rar")});
    ASSERT_NE(set->GetPar2Index(), nullptr);
    ASSERT_NE(set->GetFirstVolume(), nullptr);
    for (const auto& test : cases) {
        // Zero is not an expected mark in the table, so a call that leaves the mark unwritten is
        // noticed.
        std::int16_t index = 0, mark = 0;
        if (test.par2) {
            set->GetPar2Index()->SetContent(test.content);
            // The last argument says whether the step is running now; with false the text comes
            // from the stored result.
            set->GetPar2StatusInfo(index, mark, false);
            EXPECT_EQ(set->HasPar2Error(), test.error) << int(test.content);
        } else {
            set->GetFirstVolume()->SetContent(test.content);
            set->GetUnArchiveStatusInfo(index, mark, false);
            EXPECT_EQ(set->HasUnArchiveError(), test.error) << int(test.content);
        }
        EXPECT_EQ(StepText(index), test.text) << int(test.content);
        EXPECT_EQ(mark, test.mark) << int(test.content);
    }
}

TEST(CollectionStatus, RunningStepTexts)
{
    Collection c;
    CFileSet* set = c.Set({c.File("x.par2"), c.File("x.part1.rar"), c.File("x.part2.rar")});
    std::int16_t index = 0, mark = 0;
    // While the step runs, the content of the index tells the phase: after 9, repair required, it
    // is repairing, and with plain downloaded content it is still verifying.
    set->GetPar2Index()->SetContent(9);
    set->GetPar2StatusInfo(index, mark, true);
    EXPECT_EQ(StepText(index), "par2: repairing files...");
    set->GetPar2Index()->SetContent(3);
    set->GetPar2StatusInfo(index, mark, true);
    EXPECT_EQ(StepText(index), "par2: verifying files...");
    set->GetUnArchiveStatusInfo(index, mark, true);
    EXPECT_EQ(StepText(index), "unRAR: extracting...");

    // No RAR volume here, so the text has to come from the kind of archive; this one is named
    // after unZIP both while running and while waiting.
    CFileSet* zip = c.Set({c.File("y.zip", kContentDecodedFile)});
    zip->GetUnArchiveStatusInfo(index, mark, true);
    EXPECT_EQ(StepText(index), "unZIP: extracting...");
    zip->GetUnArchiveStatusInfo(index, mark, false);
    EXPECT_EQ(StepText(index), "unZIP:");
    EXPECT_EQ(mark, -1) << "a ZIP still waiting";

    // Pieces numbered .001 and .002 are joined and not extracted, so the third tool name appears.
    CFileSet* split = c.Set({c.File("z.avi.001"), c.File("z.avi.002")});
    split->GetUnArchiveStatusInfo(index, mark, true);
    EXPECT_EQ(StepText(index), "fileJoin: assembling...");
    split->GetUnArchiveStatusInfo(index, mark, false);
    EXPECT_EQ(StepText(index), "fileJoin:");
}

TEST(CollectionStatus, WithoutAnIndexAProcessedRecoveryFileBecomesIt)
{
    Collection c;
    // Stands first in the set but is only downloaded, without a result. Choosing simply the first
    // recovery file would pick this one.
    CArticleHeader* waiting = c.File("x.vol00+01.par2", kContentDecodedFile);
    CArticleHeader* checked = c.File("x.vol01+02.par2", 8);
    CFileSet* set = c.Set({c.File("x.part1.rar"), waiting, checked});
    ASSERT_EQ(set->GetPar2Index(), nullptr);
    std::int16_t index = 0, mark = 0;
    // Asking for the status has a side effect. This call still answers as if waiting, but it makes
    // the processed recovery file the index, and so the same call below reads its content 8 and
    // reports that the files are fine.
    set->GetPar2StatusInfo(index, mark, false);
    EXPECT_EQ(StepText(index), "par2:");
    EXPECT_EQ(mark, -1);
    EXPECT_EQ(set->GetPar2Index(), checked) << "the first with a post-processing result";
    set->GetPar2StatusInfo(index, mark, false);
    EXPECT_EQ(StepText(index), "par2: all files appear OK");

    // Only PAR2 files: nothing is chosen.
    CFileSet* onlyPar2 = c.Set({c.File("y.vol00+01.par2", 8)});
    onlyPar2->EstablishRecoveryFileAsIndex();
    EXPECT_EQ(onlyPar2->GetPar2Index(), nullptr);
}

TEST(CollectionStatus, MissingDataAFailedRepairOrAFailedExtractionIsAnErrorNotComplete)
{
    Collection c;
    CArticleHeader* index = c.File("y.par2", kContentDecodedFile, kStateRead);
    // Expired before it was fetched, so its data can only come from a repair. Its own state and
    // content do not change again in this test.
    CArticleHeader* gone = c.File("y.part2.rar", 1, kStateExpiredMarked);
    CArticleHeader* volume = c.File("y.part1.rar", kContentDecodedFile, kStateRead);
    CFileSet* set = c.Set({index, volume, gone});
    ASSERT_EQ(set->GetPar2Index(), index);
    ASSERT_TRUE(set->IsComplete()) << "a file no server has does not hold up the repair";
    // Complete and failed at the same time: the first lets the repair begin, the second tells the
    // user that data is missing as long as no repair result covers it.
    EXPECT_EQ(set->GetStatus(), kStatusFailed) << "before the repair";
    std::string text;
    set->GetStatusString(text);
    EXPECT_EQ(text, "Error");
    const struct {
        HeaderContentState par2;
        HeaderContentState rar;
        FileSetStatus status;
        std::int32_t failedFiles;  // as the set's counts see them (IsFailedFile)
    } cases[] = {
        {11, kContentDecodedFile, kStatusComplete, 0},  // repaired
        {8, kContentDecodedFile, kStatusComplete, 0},   // nothing to repair after all
        {12, kContentDecodedFile, kStatusFailed, 2},    // repair failed: the index and the missing file
        {13, kContentDecodedFile, kStatusFailed, 2},    // too few recovery blocks
        {11, 9, kStatusFailed, 1},                      // extraction failed: the volume
    };
    for (const auto& test : cases) {
        // Both contents are set on each pass, so no row depends on the one before it.
        index->SetContent(test.par2);
        volume->SetContent(test.rar);
        EXPECT_EQ(set->GetStatus(), test.status) << int(test.par2) << " " << int(test.rar);
        std::int32_t failed = 0;
        // The missing file counts as failed with par2 results 12 and 13 but not with 8 or 11,
        // although its own header stays the same. The answer for one header therefore depends on
        // the repair result of its collection.
        for (const CArticleHeader* header : {index, volume, gone})
            failed += header->IsFailedFile() ? 1 : 0;
        EXPECT_EQ(failed, test.failedFiles) << int(test.par2) << " " << int(test.rar);
    }
}
