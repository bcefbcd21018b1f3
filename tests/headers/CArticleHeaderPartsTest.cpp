/*
 * Checks the part table of CArticleHeader: entries 0 to n, each with a status, a byte count and
 * perhaps a Message-ID. CreateParts makes the table and has to come before SetPart. The first
 * tests cover filling it, sharing ID text, expiry, file names and progress reports; those built on
 * AssemblyFixture then run AssembleParts with a decoder double that logs the chunks it is fed. The
 * last ones apply random operations both to a header and to a PlainPartTable, compare the text of
 * PartQuestions with that of PlainQuestions, and write the record out and read it back.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderTypes.h"
#include "headers/PlacedSegments.h"
#include "headers/THeaderFileStream.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/LockRank.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "subjects/PartInfo.h"

#include "headers/FlatTrees.h"
#include "headers/HeaderPartsDoubles.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

std::string PartID(int index)
{
    return "<part" + std::to_string(index) + "@example.com>";
}

// A header of n parts, every part 1..n seen with 1000 bytes.
CArticleHeader* MultiPart(ListFixture& f, int n, const std::string& subject = "\"file.bin\" yEnc", int lines = 1000)
{
    CArticleHeader* header = f.NewHeader(subject, "<h@example.com>");
    header->SetLines(lines);
    header->CreateParts(std::int16_t(n));
    for (int i = 1; i <= n; ++i)
        header->SetPart(std::int16_t(i), 0, 0, 1000, &f.set, PartID(i).c_str());
    return header;
}

// One entry of a part table: status and whether the part has a Message-ID.
struct Entry {
    std::int32_t status;
    bool seen;
};

// The entries include part 0, so four of them make a post of three parts. ClonePart stores the
// status as given, which lets a test start from states such as expired or an article number
// without the calls that lead there.
CArticleHeader* WithTable(ListFixture& f, const std::vector<Entry>& entries)
{
    CArticleHeader* header = f.NewHeader("\"file.bin\" yEnc", "<h@example.com>");
    header->CreateParts(std::int16_t(entries.size() - 1));
    for (std::size_t i = 0; i < entries.size(); ++i)
        header->ClonePart(std::int16_t(i), entries[i].status, 1000, entries[i].seen ? PartID(int(i)).c_str() : nullptr);
    return header;
}

// A list fixture with a partial-files folder and a stored article for the
// header.
struct AssemblyFixture {
    explicit AssemblyFixture(std::int16_t setType = kSetTypeSubscription) : f(folder, setType)
    {
        // The folder setting must be in place before a test asks for part files, as both the
        // header and Retrieve work in it. The default decoder outcome can be replaced by a later
        // UseDecoder.
        f.services.partialFolder = folder / "parts";
        std::filesystem::create_directory(f.services.partialFolder);
        UseDecoder(f, log, DecodeOutcome{});
    }

    // Retrieved parts get a part file holding "part <i>" lines.
    void Retrieve(CArticleHeader* header, std::int16_t index)
    {
        // Marks the part and writes its file, and assembly needs both. A test that wants a missing
        // part file calls SetHasPart alone.
        header->SetHasPart(index);
        WriteText(f.services.partialFolder / header->GetPartFilename(index),
                  "=ybegin part " + std::to_string(index) + "\r\ndata " + std::to_string(index) + "\r\n");
    }
    TestStoredArticle* GiveArticle(CArticleHeader* header)
    {
        // The header is given only the number 5, and the set is given an article under the same
        // number, so the header has to find it through its set. The returned pointer is for
        // inspection; the tests do not delete it.
        header->SetStoredArticleID(5);
        return f.set.AddArticle(5);
    }
    // Counts whatever lies in the partial folder, so 0 means that assembly deleted the part files
    // and left nothing else behind.
    std::size_t PartFileCount() const
    {
        std::size_t count = 0;
        for (const auto& item : std::filesystem::directory_iterator(f.services.partialFolder)) {
            (void)item;
            ++count;
        }
        return count;
    }

    // Declared before f because the list fixture is constructed from it and members are built in
    // the order of declaration.
    ScratchFolder folder;
    ListFixture f;
    DecoderLog log;
    CapturedErrors errors;
};

}  // namespace

TEST(HeaderParts, SetPartCompletesTheTableOnlyWhenEveryPartHasAMessageID)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("\"file.bin\" yEnc", "<h@x>");
    header->CreateParts(3);
    header->SetContent(kContentPartsMissing);
    TestStoredArticle article(9);
    header->SetStoredArticle(&article);
    // A value that is none of the expected states. The very first step must overwrite it, which
    // shows that SetPart passes the content on to the stored article even when the header's own
    // state stays the same.
    article.content = 99;

    struct Step {
        std::int16_t index;
        const char* messageID;
        HeaderContentState content;
    };
    // Parts 1 and 3 leave a gap at 2. The unusable ID does not fill it and index 4 is ignored, so
    // only the last step completes the table. The bytes read back below are therefore those of
    // part 2's second call.
    const Step steps[] = {
        {1, "<p1@x>", kContentPartsMissing},
        {3, "<p3@x>", kContentPartsMissing},
        // Not a Message-ID the records keep: the part stays unseen.
        {2, "p2 without brackets", kContentPartsMissing},
        // Beyond the part count: nothing changes.
        {4, "<p4@x>", kContentPartsMissing},
        {2, "<p2@x>", kContentComplete},
    };
    for (const Step& step : steps) {
        header->SetPart(step.index, 77, 3, 512, &f.set, step.messageID);
        EXPECT_EQ(header->GetContent(), step.content) << step.messageID;
        EXPECT_EQ(article.content, step.content) << step.messageID;
    }
    EXPECT_EQ(header->GetPartMessageIDs(4), nullptr);
    std::int32_t bytes = -1;
    std::int32_t status = -1;
    header->GetPartIDs(2, bytes, status);
    EXPECT_EQ(bytes, 512);
    EXPECT_EQ(status, kPartNotRetrieved);
    EXPECT_STREQ(header->GetPartMessageIDs(2), "<p2@x>");
    // The article is a local declared after the fixture and dies before it, so the header must let
    // go of it first.
    header->SetStoredArticle(nullptr);

    CArticleHeader* noTable = f.NewHeader("Subject", "<n@x>");
    // Having no table at all is an error and throws, whereas an index outside an existing table is
    // quietly ignored.
    EXPECT_THROW(noTable->SetPart(1, 0, 0, 1, &f.set, "<a@b>"), OSErr);
    EXPECT_THROW(noTable->SetNZBPart(1, &f.set, 1, "<a@b>"), OSErr);
}

// The part a header is made from keeps the header's own Message-ID text;
// changing either side, or the table, returns each text to the pool once.
TEST(HeaderParts, APartWithTheHeadersMessageIDSharesItsTextAndFreesItOnce)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeaderList& list = *f.list;
    CArticleHeader* header = f.NewHeader("\"file.bin\" yEnc (1/2)", "<same@x>");
    header->CreateParts(2);
    header->SetPart(1, 1, 3, 512, &f.set, "<same@x>");
    header->SetPart(2, 2, 3, 512, &f.set, "<other@x>");
    // Compares the pointers, not the texts: part 1 must point at the header's own storage, while
    // part 2 has a copy of its own.
    EXPECT_EQ(header->GetPartMessageIDs(1), header->GetMessageID());
    EXPECT_NE(header->GetPartMessageIDs(2), header->GetMessageID());

    // A new Message-ID for the header leaves the part its own.
    ASSERT_TRUE(header->SetMessageID("<renamed@x>"));
    EXPECT_STREQ(header->GetMessageID(), "<renamed@x>");
    EXPECT_STREQ(header->GetPartMessageIDs(1), "<same@x>");
    // A new table frees the old part texts; had the shared one gone back
    // twice, two texts of its length would get the same storage.
    header->CreateParts(1);
    // The new texts have eight characters, the length of "<same@x>", so they would be the ones to
    // draw a piece of storage that was returned twice. The first text is read again after the
    // second copy to show that it was not overwritten.
    char* first = list.CopyString("<abcd@x>");
    char* second = list.CopyString("<efgh@x>");
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "<abcd@x>");
    EXPECT_STREQ(header->GetMessageID(), "<renamed@x>");

    // A single article: the part and the header share, and the header's
    // storage goes back whole.
    CArticleHeader* single = f.NewHeader("Subject", "<one@x>");
    single->CreateParts(1);
    single->SetPart(1, 3, 3, 100, &f.set, "<one@x>");
    EXPECT_EQ(single->GetPartMessageIDs(1), single->GetMessageID());
    // Both users of the shared text give it up in one call, and both pointers must read null
    // afterwards. The two seven-character texts that follow match the length of "<one@x>" and
    // would collide if it had been returned twice.
    single->ReleaseStorage();
    EXPECT_EQ(single->GetMessageID(), nullptr);
    EXPECT_EQ(single->GetPartMessageIDs(1), nullptr);
    char* third = list.CopyString("<two@x>");
    char* fourth = list.CopyString("<six@x>");
    EXPECT_NE(third, fourth);
}

TEST(HeaderParts, OnlyChangedPartsOfARecordOnDiskMakeTheFileCompact)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    CArticleHeader* fresh = MultiPart(f, 3);
    EXPECT_FALSE(f.list->IsCompactionNeeded()) << "a header not yet written";
    f.list->AddHeader(fresh, "");
    // Puts the record on disk. Until then a change to the parts cannot make a record out of date,
    // which is why the new header above asks for no compaction.
    f.list->CommitChanges(true, true, false);
    ASSERT_FALSE(f.list->IsCompactionNeeded());

    fresh->SetPart(2, 0, 0, 1000, &f.set, PartID(2).c_str());
    fresh->SetNZBPart(2, &f.set, 1000, PartID(2).c_str());
    EXPECT_FALSE(f.list->IsCompactionNeeded()) << "the same part again";
    // SetNZBPart ignores a null Message-ID and leaves the entry as it was, so the record on disk
    // still matches.
    fresh->SetNZBPart(2, &f.set, 1000, nullptr);
    EXPECT_FALSE(f.list->IsCompactionNeeded()) << "an NZB segment without a Message-ID";
    // The ID is the same as before; the byte count going from 1000 to 2000 is enough to make the
    // record differ.
    fresh->SetPart(2, 0, 0, 2000, &f.set, PartID(2).c_str());
    EXPECT_TRUE(f.list->IsCompactionNeeded());
}

TEST(HeaderParts, QuestionsOfTheDownloadCode)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const std::int32_t kArticleNumber = 4711;
    struct Case {
        const char* name;
        std::vector<Entry> entries;  // entry 0 first
        bool seenAll;
        bool available;
        std::int32_t forDownload;
        PartCounts counts;
    };
    // Statuses are 0 not retrieved, 1 expired, 2 retrieved, 3 downloading, and anything higher an
    // article number. Counts read available, expired, retrieved, downloading, missing. A post with
    // fewer than two present parts answers 1 for download and leaves the counts at zero, as in the
    // first row; a seen part 0 lifts the second row to two. In the fourth row the article number
    // makes part 3 seen without an ID, but none of the five counts includes it: 1 + 2 covers three
    // of the four entries.
    const Case cases[] = {
        {"one part, no part 0", {{0, false}, {0, true}}, true, false, 1, {}},
        {"one part with part 0 seen", {{0, true}, {0, true}}, true, true, 2, {2, 0, 0, 0, 0}},
        {"retrieved, expired and missing",
         {{0, false}, {2, true}, {1, true}, {0, false}},
         false, false, 0, {0, 1, 1, 0, 1}},
        {"downloading, available and an article number",
         {{3, true}, {3, true}, {0, true}, {kArticleNumber, false}},
         true, true, 1, {1, 0, 0, 2, 0}},
        {"an expired part 0 is not present",
         {{1, true}, {0, true}, {0, true}},
         true, true, 2, {2, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = WithTable(f, c.entries);
        EXPECT_EQ(header->HaveSeenAllParts(), c.seenAll) << c.name;
        EXPECT_EQ(header->HasPartAvailable(), c.available) << c.name;
        EXPECT_EQ(header->NumPartsAvailableForDownload(), c.forDownload) << c.name;
        const PartCounts counts = header->GetPartCounts();
        EXPECT_EQ(counts.available, c.counts.available) << c.name;
        EXPECT_EQ(counts.expired, c.counts.expired) << c.name;
        EXPECT_EQ(counts.retrieved, c.counts.retrieved) << c.name;
        EXPECT_EQ(counts.downloading, c.counts.downloading) << c.name;
        EXPECT_EQ(counts.missing, c.counts.missing) << c.name;
    }

    // Part 1 is expired, part 2 is available and part 3 has an article number but no ID. Seen
    // without expired parts are 2 and 3; with them, 1 to 3. For download the expired part 1 and
    // part 2 count, but not part 3, because that count needs a Message-ID.
    CArticleHeader* header = WithTable(f, {{0, false}, {1, true}, {0, true}, {kArticleNumber, false}});
    EXPECT_FALSE(header->HasPart(1, false));
    EXPECT_TRUE(header->HasPart(1, true));
    EXPECT_TRUE(header->HasPart(3, false)) << "an article number";
    EXPECT_FALSE(header->HasPart(4, true)) << "beyond the part count";
    EXPECT_FALSE(header->PartAvailableForDownload(1, false));
    EXPECT_TRUE(header->PartAvailableForDownload(1, true));
    EXPECT_EQ(header->GetNumberOfPartsSeen(false), 2);
    EXPECT_EQ(header->GetNumberOfPartsSeen(true), 3);
    EXPECT_EQ(header->GetNumberAvailableToDownload(true), 2);
    // Once the content is past complete, it answers for the whole post: a part counts as present
    // and nothing is left to download, whatever its entry says.
    header->SetContent(kContentDecodedFile);
    EXPECT_TRUE(header->HasPart(2, false));
    EXPECT_EQ(header->NumPartsAvailableForDownload(), 0);
    EXPECT_FALSE(header->PartAvailableForDownload(2, true));
}

TEST(HeaderParts, ExpiringTheLastPartPutsTheHeaderInTheExpiredList)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    CArticleHeader* header = MultiPart(f, 3);
    f.list->AddHeader(header, "");
    // Expiring a part below the last changes its status only. The highest-numbered part is what
    // triggers the expired list, so part 3 does it although part 2 never expired.
    header->ExpirePart(1);
    EXPECT_FALSE(f.list->HeaderInExpiredList(header));
    EXPECT_TRUE(header->HasExpiredPart());
    header->ExpireNZBPart(3);
    EXPECT_TRUE(f.list->HeaderInExpiredList(header));
    // Resetting puts the statuses back, so the expired parts 1 and 3 no longer show.
    header->ResetParts();
    EXPECT_FALSE(header->HasExpiredPart());
}

TEST(HeaderParts, PartFileNamesAreOneSafeComponentWithHeadAndTailKept)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    const std::string longName(220, 'n');
    struct Case {
        std::string subject;
        std::string expected;  // empty: checked below
    };
    // The suffix [2:5] says part 2 of 5. The other rows hold path separators, a lone byte E9 that
    // is not valid UTF-8, and a name of 224 characters; their exact result is left open and only
    // the rules in the loop are checked.
    const Case cases[] = {
        {"\"movie.avi\" yEnc", "movie.avi 7_0 [2:5]"},
        {"\"../../etc/passwd.bin\" yEnc", ""},
        {std::string("\"caf\xE9.bin\" yEnc"), ""},
        {"\"" + longName + ".bin\" yEnc", ""},
    };
    for (const Case& c : cases) {
        CArticleHeader* header = f.NewHeader(c.subject, "<h@x>");
        header->CreateParts(5);
        std::int16_t major = -1;
        const std::string name = header->GetPartFilename(2, &major);
        if (!c.expected.empty()) {
            EXPECT_EQ(name, c.expected);
        }
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_TRUE(IsValidUtf8(name)) << name;
        // The size is counted in bytes, not characters, because common file systems limit a name
        // to 255 bytes.
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(name.ends_with(" 7_0 [2:5]")) << name;
        EXPECT_NE(name, "..");
    }
    // A long name keeps its head and its tail around an ellipsis.
    CArticleHeader* header = f.NewHeader("\"" + longName + ".bin\" yEnc", "<h@x>");
    header->CreateParts(5);
    const std::string name = header->GetPartFilename(2);
    EXPECT_TRUE(name.starts_with(std::string(80, 'n'))) << name;
    EXPECT_NE(name.find("\xE2\x80\xA6"), std::string::npos) << name;
    EXPECT_TRUE(name.ends_with(".bin 7_0 [2:5]")) << name;
    // The full name has 220 + 4 = 224 characters. The result has 181, of which the suffix " 7_0
    // [2:5]" takes 10, leaving 171 for the shortened name. The ellipsis is one character but three
    // bytes, hence 183 bytes.
    EXPECT_EQ(name.size(), 181u + 2u) << "181 characters, the ellipsis three bytes";

    CArticleHeaderList noSetList(nullptr, nullptr);
    // The list is both the placement argument and the constructor argument. Having no set, it
    // gives the header nothing to build a part file name from, and GetPartFilename throws.
    CArticleHeader* orphan = new (&noSetList) CArticleHeader(&noSetList);
    EXPECT_THROW(orphan->GetPartFilename(1), OSErr);
}

TEST(HeaderParts, RetrievedPartsAreReportedToTheInterfaceAndTracker)
{
    // The header's own reports: without trees it has no collection, whose
    // reports (CFileSet) are tested with the collections.
    InstalledFlatTrees flat;
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription, 12);
    // Declares the test's thread to be the main one, so that it may run the queued reports itself
    // with RunPending.
    platform::MainThreadQueue::SetMainThread();
    // Reports earlier tests of the process left for the main thread are not
    // this header's.
    platform::MainThreadQueue::Shared().RunPending();
    // Only this set's reports: threads that earlier tests of the process
    // left running may still report on sets of their own.
    std::vector<UIUpdate> updates;
    auto token = platform::NotificationCenter::Default().AddObserver(
        kDoUIUpdateNotification, nullptr, [&](const platform::Notification& note) {
            UIUpdate update;
            if (UThreadUIUpdate::GetUIUpdate(note, update) && update.setID == 12)
                updates.push_back(update);
        });
    CArticleHeader* header = MultiPart(f, 2);
    // Handed to the header through the maker and not deleted here: the CleanUp at the end disposes
    // of it, as trackersGone shows.
    auto* tracker = new TestTracker;
    f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    ASSERT_EQ(header->GetProgressTracker(true), tracker);
    // Called before the part is marked as retrieved, so the tracker hears of it but the interface
    // does not. After SetHasPart the same call reaches both, which gives two tracker messages and
    // one update.
    header->PartRetrieved(1);
    header->SetHasPart(1);
    header->PartRetrieved(1);
    // The updates wait in the main thread's queue, so it has to run before they can be counted,
    // and while the observer is still registered.
    platform::MainThreadQueue::Shared().RunPending();
    // The observer writes to a local vector by reference, so it must be removed before the test
    // returns.
    platform::NotificationCenter::Default().RemoveObserver(token);
    EXPECT_EQ(tracker->messages, (std::vector<std::int32_t>{1008, 1008}));
    ASSERT_EQ(updates.size(), 1u) << "only a part that is retrieved";
    EXPECT_EQ(updates[0].codes[0], 35);
    EXPECT_EQ(updates[0].setID, 12);
    EXPECT_EQ(updates[0].value, 1000);
    header->CleanUp(true);
    EXPECT_EQ(f.services.trackersGone.size(), 1u);
}

TEST(HeaderParts, AssemblyFeedsThePartsInOrderAndDeletesThemAfterACleanDecode)
{
    AssemblyFixture a;
    CArticleHeader* header = MultiPart(a.f, 2);
    TestStoredArticle* article = a.GiveArticle(header);
    auto* tracker = new TestTracker;
    int trackersMade = 0;
    a.f.services.trackerMaker = [&](CArticleHeader*) {
        ++trackersMade;
        return tracker;
    };
    // The second part arrives first, so the order of the chunks below can only come from the part
    // numbers and not from the order of arrival.
    a.Retrieve(header, 2);
    EXPECT_FALSE(header->AssembleParts(true, false)) << "part 1 still to come";
    a.Retrieve(header, 1);
    EXPECT_TRUE(header->AssembleParts(true, false));
    EXPECT_EQ(trackersMade, 0) << "a post of two parts shows no progress";
    ASSERT_EQ(a.log.chunks.size(), 2u);
    EXPECT_EQ(a.log.chunks[0], std::make_pair(std::string("=ybegin part 1\r\ndata 1\r\n"), true));
    EXPECT_EQ(a.log.chunks[1], std::make_pair(std::string("=ybegin part 2\r\ndata 2\r\n"), true));
    EXPECT_EQ(a.PartFileCount(), 0u);
    EXPECT_EQ(header->GetContent(), kContentDecodedFile);
    EXPECT_EQ(article->content, kContentDecodedFile);
    // Only the call that really assembled is counted. The earlier one, with part 1 absent, must
    // not have reached the stored article.
    EXPECT_EQ(article->assemblies, 1);
    EXPECT_FALSE(article->assembling);
    EXPECT_TRUE(a.errors.entries.empty());
    // The maker was never called, so no header took this tracker over and the test has to delete
    // it.
    delete tracker;
}

TEST(HeaderParts, AssemblyShowsProgressForThreeParts)
{
    AssemblyFixture a;
    CArticleHeader* header = MultiPart(a.f, 3);
    a.GiveArticle(header);
    auto* tracker = new TestTracker;
    a.f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    for (std::int16_t i = 1; i <= 3; ++i)
        a.Retrieve(header, i);
    EXPECT_TRUE(header->AssembleParts(true, true));
    EXPECT_EQ(tracker->assembling, 1);
    EXPECT_EQ(tracker->assembled, 1);
    // One message for each part that was fed to the decoder. Three parts are the smallest post
    // shown here with progress; the post of two parts above made no tracker.
    EXPECT_EQ(tracker->messages, (std::vector<std::int32_t>{1006, 1006, 1006}));
    ASSERT_EQ(a.f.set.commits.size(), 1u);
    EXPECT_EQ(a.f.set.commits[0], std::make_pair(true, true));
    header->CleanUp(true);
}

TEST(HeaderParts, AssemblyReportsItsProgressWithTheAssemblyLockReleased)
{
    AssemblyFixture a;
    CArticleHeader* header = MultiPart(a.f, 3);
    a.GiveArticle(header);
    struct LockWatchingTracker : TestTracker {
        void MessageFromThread(std::int32_t message, void* data) override
        {
            // Sampled before the base class runs, so that a lock taken inside TestTracker cannot
            // be counted.
            locksHeld.push_back(LocksHeldByThisThread());
            TestTracker::MessageFromThread(message, data);
        }
        std::vector<int> locksHeld;
    };
    auto* tracker = new LockWatchingTracker;
    a.f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    for (std::int16_t i = 1; i <= 3; ++i)
        a.Retrieve(header, i);
    // Taken as the baseline instead of assuming zero: the claim is that assembly adds no lock of
    // its own around its reports.
    const int before = LocksHeldByThisThread();
    EXPECT_TRUE(header->AssembleParts(true, true));
    // Parentheses make a vector of three elements, each equal to before. Braces would make one
    // with the two elements 3 and before.
    EXPECT_EQ(tracker->locksHeld, std::vector<int>(3, before));
    header->CleanUp(true);
}

TEST(HeaderParts, ContentFollowsTheDecodeResult)
{
    struct Case {
        DecodeOutcome outcome;
        HeaderContentState content;
    };
    // The flags are positional. With the first one off, the content is a plain body; with only the
    // first on, it is a decoded file. In the last row the image, audio and video flags are all on,
    // and video wins.
    const Case cases[] = {
        {{false}, kContentBody},
        {{true}, kContentDecodedFile},
        {{true, true}, kContentDecodedImage},
        {{true, false, true}, kContentDecodedAudio},
        {{true, true, true, true}, kContentDecodedVideo},
    };
    for (const Case& c : cases) {
        AssemblyFixture a;
        // Replaces the decoder that the fixture set up, so it has to come before AssembleParts.
        UseDecoder(a.f, a.log, c.outcome);
        CArticleHeader* header = MultiPart(a.f, 2);
        TestStoredArticle* article = a.GiveArticle(header);
        // The header's state is never set here. GetState can return the read state only by taking
        // it from the stored article.
        article->state = kStateRead;
        a.Retrieve(header, 1);
        a.Retrieve(header, 2);
        EXPECT_TRUE(header->AssembleParts(false, false));
        EXPECT_EQ(header->GetContent(), c.content);
        EXPECT_EQ(article->content, c.content);
        EXPECT_EQ(header->GetState(), kStateRead) << "the state comes from the stored article";
    }
}

TEST(HeaderParts, PartZeroWithAMessageIDMustBeRetrievedToo)
{
    AssemblyFixture a;
    CArticleHeader* header = MultiPart(a.f, 2);
    // A Message-ID makes part 0 one of the parts to wait for. Without one, parts 1 and 2 are
    // enough, as the other assembly tests show.
    header->SetPart(0, 0, 0, 100, &a.f.set, PartID(0).c_str());
    a.GiveArticle(header);
    a.Retrieve(header, 1);
    a.Retrieve(header, 2);
    EXPECT_FALSE(header->AssembleParts(false, false));
    a.Retrieve(header, 0);
    EXPECT_TRUE(header->AssembleParts(false, false));
    // Part 0 is decoded ahead of part 1, although it was retrieved last.
    EXPECT_EQ(a.log.chunks.size(), 3u);
    EXPECT_EQ(a.log.chunks[0].first, "=ybegin part 0\r\ndata 0\r\n");
}

TEST(HeaderParts, IncompletePostsOfNZBSetsWaitForNothingMore)
{
    struct Case {
        const char* name;
        std::int16_t setType;
        bool preference;
        bool oneDownloading;
        bool assembled;
    };
    // Three conditions must hold together: an NZB set, the preference on, and no part still
    // downloading. Each of the last three rows breaks exactly one of them.
    const Case cases[] = {
        {"NZB set, preference on", kSetTypeNZB, true, false, true},
        {"NZB set, preference off", kSetTypeNZB, false, false, false},
        {"subscription, preference on", kSetTypeSubscription, true, false, false},
        {"a part still downloading", kSetTypeNZB, true, true, false},
    };
    for (const Case& c : cases) {
        AssemblyFixture a(c.setType);
        a.f.services.switches[3408] = c.preference;
        CArticleHeader* header = MultiPart(a.f, 8);
        a.GiveArticle(header);
        // Parts 3 and 7 expire and will never come. The other six are retrieved, except that part
        // 8 is still downloading in the last case, so that more may yet arrive.
        for (std::int16_t i = 1; i <= 8; ++i) {
            if (i == 3 || i == 7)
                header->ExpirePart(i);
            else if (c.oneDownloading && i == 8)
                header->BeginDownloadingPart(i);
            else
                a.Retrieve(header, i);
        }
        EXPECT_EQ(header->AssembleParts(false, false), c.assembled) << c.name;
        if (c.assembled) {
            // The six part files are deleted even though the post is incomplete, because nothing
            // further is expected for it.
            EXPECT_EQ(a.PartFileCount(), 0u) << c.name;
        }
    }
}

TEST(HeaderParts, PartFilesStayUnlessTheFinalDecodeWasClean)
{
    struct Case {
        const char* name;
        bool missingFile;
        DecodeOutcome outcome;
        bool deleted;
        std::vector<OSErr> logged;
    };
    // Parts 1, 2 and 4 of five have files. A missing file logs 528 and an error on a chunk logs
    // -1234, while a decoder failure logs nothing; any of the three keeps the part files.
    const Case cases[] = {
        {"clean", false, {}, true, {}},
        {"a missing part file", true, {}, false, {528}},
        {"decoder failure", false, {true, false, false, false, true}, false, {}},
        {"decoder error on a chunk", false, {true, false, false, false, false, 1}, false, {-1234}},
    };
    for (const Case& c : cases) {
        AssemblyFixture a;
        UseDecoder(a.f, a.log, c.outcome);
        CArticleHeader* header = MultiPart(a.f, 5);
        a.GiveArticle(header);
        a.Retrieve(header, 1);
        a.Retrieve(header, 2);
        a.Retrieve(header, 4);
        if (c.missingFile) {
            // Marks part 5 as retrieved without writing its file, so assembly finds nothing to
            // open for it and has to go on with the other three.
            header->SetHasPart(5);
        }
        // The second argument makes assembly go ahead although part 3 never came. The result is
        // true even in the failing cases: it says that assembly ran, not that it went well.
        EXPECT_TRUE(header->AssembleParts(false, true)) << c.name;
        EXPECT_EQ(a.log.chunks.size(), 3u) << c.name << ": the retrieved parts are decoded";
        EXPECT_EQ(a.PartFileCount(), c.deleted ? 0u : 3u) << c.name;
        // An ASSERT, because the loop below indexes the captured errors by the expected count and
        // would read past their end if there were fewer.
        ASSERT_EQ(a.errors.entries.size(), c.logged.size()) << c.name;
        for (std::size_t i = 0; i < c.logged.size(); ++i) {
            EXPECT_EQ(a.errors.entries[i].code, c.logged[i]) << c.name;
            EXPECT_EQ(a.errors.entries[i].area, 2) << c.name;
            EXPECT_EQ(a.errors.entries[i].setID, 7) << c.name;
            EXPECT_EQ(a.errors.entries[i].message, GetLocalizedCText(6103, 19)) << c.name;
        }
    }
}

TEST(HeaderParts, NoAssemblyWithoutStoredArticleOrRetrievedPart)
{
    AssemblyFixture a;
    CArticleHeader* header = MultiPart(a.f, 2);
    // Even with the second argument true there is nothing to feed a decoder yet. With both parts
    // in place it is the missing stored article that stops the assembly, before any decoder is
    // made or a file touched.
    EXPECT_FALSE(header->AssembleParts(false, true)) << "nothing retrieved";
    a.Retrieve(header, 1);
    a.Retrieve(header, 2);
    EXPECT_FALSE(header->AssembleParts(false, true)) << "no stored article";
    EXPECT_EQ(a.log.decoders, 0);
    EXPECT_EQ(a.PartFileCount(), 2u);
}

TEST(HeaderParts, AmountDownloaded)
{
    ScratchFolder folder;
    struct Case {
        const char* name;
        std::int16_t setType;
        const char* subject;
        std::int32_t headerBytes;
        std::int32_t partBytes;
        std::int32_t lines;
        int parts;
        int retrieved;
        std::int64_t bytes;
        std::int32_t lineCount;
    };
    // The NZB rows fit 130 bytes a line, rounded down: 2000 bytes give 15 lines and 4000 give 30.
    // By that rule 100 bytes would give 0, but anything downloaded counts at least two lines.
    // Negative sizes add nothing, so that row ends with 0 bytes and 0 lines. A retrieved count of
    // -1 stands for a post whose body is present.
    const Case cases[] = {
        {"NZB set: bytes of the retrieved parts", kSetTypeNZB, "\"a.bin\"", 0, 1000, 100, 4, 2, 2000, 15},
        {"overview bytes, no yEnc", kSetTypeSubscription, "\"a.bin\"", 5000, 1000, 100, 4, 3, 3000, 63},
        {"no byte counts: estimated", kSetTypeSubscription, "\"a.bin\"", 0, 0, 1000, 4, 2, 507 * 130, 1402},
        {"nothing retrieved", kSetTypeSubscription, "\"a.bin\" yEnc", 5000, 1000, 100, 4, 0, 0, 0},
        {"little downloaded still counts two lines", kSetTypeNZB, "\"a.bin\"", 0, 100, 100, 4, 1, 100, 2},
        {"negative byte counts count as none", kSetTypeNZB, "\"a.bin\"", 0, -5, 100, 4, 2, 0, 0},
        // With the body present the whole file counts.
        {"body present", kSetTypeNZB, "\"a.bin\"", 0, 1000, 100, 4, -1, 4000, 30},
    };
    int setID = 1;
    for (const Case& c : cases) {
        // Each case has its own set ID and file name, since the cases share one folder.
        ListFixture f(folder, c.setType, setID, "Headers" + std::to_string(setID) + ".lst");
        ++setID;
        CArticleHeader* header = f.NewHeader(c.subject, "<h@x>");
        header->SetBytes(c.headerBytes);
        header->SetLines(c.lines);
        header->CreateParts(std::int16_t(c.parts));
        for (int i = 1; i <= c.parts; ++i)
            header->SetPart(std::int16_t(i), 0, 0, c.partBytes, &f.set, PartID(i).c_str());
        // With -1 the loop does not run, so no part is marked; the decoded content set below is
        // then what makes all four parts count.
        for (int i = 1; i <= c.retrieved; ++i)
            header->SetHasPart(std::int16_t(i));
        if (c.retrieved < 0)
            header->SetContent(kContentDecodedFile);
        std::int64_t bytes = -1;
        EXPECT_EQ(header->GetAmountDownloaded(bytes), c.lineCount) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
}

// Tables of a few parts and of more than the list's small-object limit hold
// every entry apart; a table made again starts empty, whatever the old one
// held.
TEST(HeaderParts, TablesOfAnySizeKeepTheirEntriesApartAndStartEmptyWhenMadeAgain)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    for (int n : {1, 3, 63, 64, 200}) {
        CArticleHeader* header = MultiPart(f, n);
        // Overwrites the entries from MultiPart with a byte count of its own for each part and
        // every third status as retrieved. With 100 + i bytes, a value that lands in a
        // neighbouring entry is noticed.
        for (int i = 1; i <= n; ++i)
            header->ClonePart(std::int16_t(i), i % 3 == 0 ? kPartRetrieved : kPartNotRetrieved, 100 + i,
                              PartID(i).c_str());
        for (int i = 0; i <= n; ++i) {
            std::int32_t bytes = -1;
            std::int32_t status = -1;
            header->GetPartIDs(std::int16_t(i), bytes, status);
            EXPECT_EQ(bytes, i == 0 ? 0 : 100 + i) << n << " parts, entry " << i;
            EXPECT_EQ(status, i > 0 && i % 3 == 0 ? kPartRetrieved : kPartNotRetrieved) << n << " parts, entry " << i;
            if (i == 0)
                EXPECT_EQ(header->GetPartMessageIDs(0), nullptr);
            else
                EXPECT_STREQ(header->GetPartMessageIDs(std::int16_t(i)), PartID(i).c_str());
        }
        // The table is remade larger and then much smaller. Before the second round part 1 has
        // been filled again, with 7 bytes, so both rounds start from a table that holds something.
        for (int again : {n + 5, 2}) {
            header->CreateParts(std::int16_t(again));
            EXPECT_EQ(header->GetPartCount(), again);
            for (int i = 0; i <= again; ++i) {
                std::int32_t bytes = -1;
                std::int32_t status = -1;
                header->GetPartIDs(std::int16_t(i), bytes, status);
                EXPECT_EQ(bytes, 0);
                EXPECT_EQ(status, kPartNotRetrieved);
                EXPECT_EQ(header->GetPartMessageIDs(std::int16_t(i)), nullptr);
            }
            header->SetPart(1, 0, 0, 7, &f.set, PartID(1).c_str());
            EXPECT_STREQ(header->GetPartMessageIDs(1), PartID(1).c_str());
        }
    }
}

namespace {

// The part table as a plain array of every entry 0..n: the oracle the
// header's table must agree with, whatever it stores.
struct PlainPartTable {
    struct Item {
        // The defaults are an entry nobody has touched, which is also what a remade table consists
        // of.
        std::int32_t status = kPartNotRetrieved;
        std::int32_t bytes = 0;
        std::string id;  // empty: none
    };
    std::vector<Item> items;
    HeaderContentState content = kContentPartsMissing;

    // Entry 0 is stored too, so four items are three parts. Before the first assign the vector is
    // empty and the count is -1, which makes In refuse any index.
    int Count() const { return int(items.size()) - 1; }
    bool In(int i) const { return i >= 0 && i <= Count(); }
    // A null pointer and a text the records would not keep both mean that there is no ID.
    static bool Storable(const char* id) { return id && IsStorableMessageID(id); }
    void Complete()
    {
        // Completion only leads out of the parts-missing state; a later state is never changed
        // here. The scan starts at 1, so part 0 cannot hold it up, and a table of no parts is
        // complete as soon as entry 0 is set.
        if (content != kContentPartsMissing)
            return;
        for (int i = 1; i <= Count(); ++i)
            if (items[std::size_t(i)].id.empty())
                return;
        content = kContentComplete;
    }
    void SetPart(int i, std::int32_t bytes, const char* id)
    {
        if (!In(i))
            return;
        // Replaces the whole entry: a retrieved part goes back to not retrieved, and an unusable
        // ID erases the one that was there.
        items[std::size_t(i)] = {kPartNotRetrieved, bytes, Storable(id) ? id : ""};
        Complete();
    }
    void SetNZBPart(int i, std::int32_t bytes, const char* id)
    {
        // This is where it differs from SetPart: without a usable ID the old entry stays
        // untouched, status and bytes included.
        if (!In(i) || !Storable(id))
            return;
        items[std::size_t(i)] = {kPartNotRetrieved, bytes, id};
        Complete();
    }
    void Clone(int i, std::int32_t status, std::int32_t bytes, const char* id)
    {
        // Copies an entry as it is and does not look for completion, so a full table can still be
        // in the parts-missing state after this.
        if (In(i))
            items[std::size_t(i)] = {status, bytes, Storable(id) ? id : ""};
    }
    void Status(int i, std::int32_t status)
    {
        if (In(i))
            items[std::size_t(i)].status = status;
    }
    // The part entries of the record.
    std::string RecordEntries() const
    {
        std::string out;
        char numbers[32];
        for (const Item& item : items) {
            // Bytes come first, then the status, each as eight hex digits: 1000 bytes not yet
            // retrieved read 000003E8 and 00000000. A negative count is written in two's
            // complement, so -1000 becomes FFFFFC18. The text is 18 characters and fits the
            // buffer.
            std::snprintf(numbers, sizeof numbers, "%08X\t%08X\t", unsigned(item.bytes), unsigned(item.status));
            out += numbers;
            // A missing ID is written as a tab, so an empty entry still takes its place in the
            // record and later entries keep their numbers.
            out += item.id.empty() ? "\t" : item.id;
            out += ' ';
        }
        return out;
    }
};

std::string PartQuestions(const CArticleHeader* header)
{
    // The answers are gathered in one string, so a single comparison covers them and a failure
    // prints both sides. Names and order have to match PlainQuestions exactly; a question added to
    // one must be added to the other.
    std::string out;
    auto add = [&out](const char* name, std::int64_t value) {
        out += name;
        out += '=';
        out += std::to_string(value);
        out += ' ';
    };
    add("seenAll", header->HaveSeenAllParts());
    add("expired", header->HasExpiredPart());
    add("available", header->HasPartAvailable());
    add("forDownload", header->NumPartsAvailableForDownload());
    add("seen", header->GetNumberOfPartsSeen(false));
    add("seenExpired", header->GetNumberOfPartsSeen(true));
    add("toDownload", header->GetNumberAvailableToDownload(false));
    add("toDownloadExpired", header->GetNumberAvailableToDownload(true));
    add("downloading", header->NumPartsDownloading());
    add("totalBytes", header->GetTotalBytes());
    add("content", header->GetContent());
    const PartCounts counts = header->GetPartCounts();
    add("countAvailable", counts.available);
    add("countExpired", counts.expired);
    add("countRetrieved", counts.retrieved);
    add("countDownloading", counts.downloading);
    add("countMissing", counts.missing);
    // Runs one step past either end of the table, so the answers for invalid indexes are compared
    // as well. The expected bytes and status there are 0, which shows that GetPartIDs writes its
    // results even for those.
    for (int i = -1; i <= header->GetPartCount() + 1; ++i) {
        out += '\n';
        add("entry", i);
        std::int32_t bytes = -1;
        std::int32_t status = -1;
        header->GetPartIDs(std::int16_t(i), bytes, status);
        add("bytes", bytes);
        add("status", status);
        const char* id = header->GetPartMessageIDs(std::int16_t(i));
        out += id ? id : "-";
        out += ' ';
        add("has", header->HasPart(std::int16_t(i), false));
        add("hasExpired", header->HasPart(std::int16_t(i), true));
        add("forDownload", header->PartAvailableForDownload(std::int16_t(i), false));
        add("forDownloadExpired", header->PartAvailableForDownload(std::int16_t(i), true));
        add("downloading", header->IsPartDownloading(std::int16_t(i)));
    }
    return out;
}

// The same answers from a plain table, as the header gave them when its
// table held every entry.
std::string PlainQuestions(const PlainPartTable& t, HeaderContentState content)
{
    const int n = t.Count();
    auto item = [&t](int i) -> const PlainPartTable::Item& { return t.items[std::size_t(i)]; };
    auto hasID = [&](int i) { return !item(i).id.empty(); };
    auto articleNumber = [](std::int32_t status) { return status > kPartDownloading; };
    // Part 0 is present if it has an article number, or an ID without being expired, and only in a
    // table that has at least one real part. It then adds one to the number of present parts, so a
    // post of one part can reach two.
    const bool zero = n >= 1 && (articleNumber(item(0).status) || (hasID(0) && item(0).status != kPartExpired));
    const int present = n + (zero ? 1 : 0);
    std::string out;
    auto add = [&out](const char* name, std::int64_t value) {
        out += name;
        out += '=';
        out += std::to_string(value);
        out += ' ';
    };
    bool seenAll = true;
    bool expired = false;
    int seen[2] = {};
    int toDownload[2] = {};
    for (int i = 1; i <= n; ++i) {
        const std::int32_t s = item(i).status;
        // A part is unseen only when it is not retrieved and has no ID. An expired or downloading
        // part counts as seen even without one.
        seenAll = seenAll && !(s == kPartNotRetrieved && !hasID(i));
        expired = expired || s == kPartExpired;
        for (int ce = 0; ce < 2; ++ce) {
            // Index 0 leaves expired parts out and index 1 takes them in. A status above expired
            // counts as seen without an ID; an expired part needs one. The download count below
            // needs an ID in either case.
            seen[ce] += s > kPartExpired || (hasID(i) && (ce || s != kPartExpired));
            toDownload[ce] += hasID(i) && (s == kPartNotRetrieved || (ce && s == kPartExpired));
        }
    }
    int available = 0;
    int downloading = 0;
    std::int64_t totalBytes = 0;
    PartCounts counts;
    // Starts at 0, unlike the loop above: part 0 belongs to these totals but not to the seen and
    // to-download numbers.
    for (int i = 0; i <= n; ++i) {
        const std::int32_t s = item(i).status;
        available += s == kPartNotRetrieved && hasID(i);
        downloading += s == kPartDownloading;
        totalBytes += std::max<std::int32_t>(item(i).bytes, 0);
        // The conditional picks the counter and the right-hand side adds 1 or 0. A part without an
        // ID is missing, except part 0, which adds 0 because a post need not have one.
        if (s == kPartNotRetrieved)
            (hasID(i) ? counts.available : counts.missing) += hasID(i) || i > 0;
        counts.expired += s == kPartExpired;
        counts.retrieved += s == kPartRetrieved;
        counts.downloading += s == kPartDownloading;
    }
    // With fewer than two present parts the header reports empty counts, whatever the single entry
    // holds.
    if (present < 2)
        counts = PartCounts{};
    add("seenAll", seenAll);
    add("expired", expired);
    add("available", present >= 2 && available > 0);
    // Decoded content leaves nothing to fetch, and a post of fewer than two present parts always
    // answers 1, whatever its entry says. Only otherwise does the number of available entries
    // count.
    add("forDownload", content > kContentComplete ? 0 : present < 2 ? 1 : available);
    add("seen", seen[0]);
    add("seenExpired", seen[1]);
    add("toDownload", toDownload[0]);
    add("toDownloadExpired", toDownload[1]);
    add("downloading", n == 0 ? 0 : downloading);
    add("totalBytes", totalBytes);
    add("content", content);
    add("countAvailable", counts.available);
    add("countExpired", counts.expired);
    add("countRetrieved", counts.retrieved);
    add("countDownloading", counts.downloading);
    add("countMissing", counts.missing);
    for (int i = -1; i <= n + 1; ++i) {
        out += '\n';
        add("entry", i);
        const bool in = t.In(i);
        const std::int32_t s = in ? item(i).status : 0;
        const bool id = in && hasID(i);
        add("bytes", in ? item(i).bytes : 0);
        add("status", s);
        out += id ? item(i).id : "-";
        out += ' ';
        for (int ce = 0; ce < 2; ++ce)
            add(ce ? "hasExpired" : "has",
                content > kContentComplete || (in && (articleNumber(s) || (id && (ce || s != kPartExpired)))));
        // Stricter than the question before it: an article number without an ID makes a part
        // present but not available for download. With an ID it is available here, although the
        // total of available parts above does not include it.
        for (int ce = 0; ce < 2; ++ce)
            add(ce ? "forDownloadExpired" : "forDownload",
                content <= kContentComplete && id &&
                    (articleNumber(s) || s == kPartNotRetrieved || (ce && s == kPartExpired)));
        add("downloading", in && s == kPartDownloading);
    }
    return out;
}

std::string RecordOf(CArticleHeader* header)
{
    ScratchFolder folder;
    THeaderFileStream file;
    EXPECT_EQ(file.Open(folder / "r.lst", "w+"), kNoErr);
    // The record goes to a new, empty file, so the header's offset is set to its start before the
    // write. This changes the header, which therefore no longer remembers where its record stood
    // in another file.
    header->SetRecordOffset(0);
    EXPECT_TRUE(header->WriteToFile(file, ""));
    // The text is read back by path while the stream is still open, so buffered output has to
    // reach the file first.
    file.Flush(false);
    return ReadText(folder / "r.lst");
}

}  // namespace

// Tables are sized to the parts that arrive: in any order of parts
// (present, missing, repeated, out of range, the total changing, totals of
// 0, 1 and the largest), every answer, the record and the record read back
// agree with a plain table of every entry.
TEST(HeaderParts, TablesSizedToTheirPartsAnswerAsPlainTablesOfEveryEntry)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    // A fixed seed gives the same numbers in each run, so a failing trail can be produced again.
    std::mt19937 random(20261216);
    // The same text is among the IDs below, so random parts often share the header's own text, and
    // lose it again when they are overwritten.
    const std::string headerID = "<h@example.com>";
    // "<h@example.com>>" begins with the header's own Message-ID and is not it.
    const char* const ids[] = {nullptr,     "<h@example.com>", "<a@example.com>", "<b@example.com>", "not an id", "",
                               "<h@example.com>>"};
    const int totals[] = {0, 1, 2, 3, 5, 17, 40, 200};
    // Now and then the largest total a subject may announce.
    auto pick = [&](int round) {
        // Rounds 59, 119, 179 and 239 start with the large total. It is kept rare because each
        // comparison walks the whole table.
        return round % 60 == 59 ? int(kMaxPartTotal) - 1 : totals[random() % std::size(totals)];
    };
    for (int round = 0; round < 240; ++round) {
        int total = pick(round);
        CArticleHeader* header = f.NewHeader("\"file.bin\" yEnc", headerID);
        PlainPartTable oracle;
        header->CreateParts(std::int16_t(total));
        // One more item than parts, for entry 0. A total of 0 still leaves that single entry.
        oracle.items.assign(std::size_t(total) + 1, {});
        header->SetContent(kContentPartsMissing);
        const int steps = int(random() % 40);
        // Collects each operation and its index, such as "4:17", and is printed when a comparison
        // fails.
        std::string trail;
        for (int step = 0; step < steps; ++step) {
            // Mostly parts in range, some at the edges and beyond.
            const int index = random() % 5 == 0 ? int(random() % 5) - 2 + (random() % 2 ? total : 0)
                                                : int(random() % std::uint32_t(total + 1));
            // One draw in five aims at an edge: with a total of 5 it gives -2 to 2 or 3 to 7. The
            // others stay within 0 to 5.
            const auto i = std::int16_t(index);
            // A quarter of the counts are zero and the rest run from -1000 to 898999, so a few are
            // negative and test that totals leave those out.
            const std::int32_t bytes = random() % 4 == 0 ? 0 : std::int32_t(random() % 900000) - 1000;
            const char* id = ids[random() % std::size(ids)];
            // Values 4 and 5 lie above the downloading status and so act as article numbers.
            const std::int32_t status = std::int32_t(random() % 6);
            // Values 0 to 2 all lead to SetPart, which makes it three times as likely as the other
            // operations; 11 falls to the default branch.
            const int op = int(random() % 12);
            trail += std::to_string(op) + ":" + std::to_string(index) + " ";
            switch (op) {
            case 0:
            case 1:
            case 2:
                header->SetPart(i, 0, 0, bytes, &f.set, id);
                oracle.SetPart(index, bytes, id);
                break;
            case 3:
                header->SetNZBPart(i, &f.set, bytes, id);
                oracle.SetNZBPart(index, bytes, id);
                break;
            case 4:
                header->ClonePart(i, status, bytes, id);
                oracle.Clone(index, status, bytes, id);
                break;
            case 5:
                header->BeginDownloadingPart(i);
                oracle.Status(index, kPartDownloading);
                break;
            case 6:
                header->EndDownloadingPart(i, status);
                oracle.Status(index, status);
                break;
            case 7:
                header->SetHasPart(i);
                oracle.Status(index, kPartRetrieved);
                break;
            case 8:
                if (index != total)  // the last part would join the set's expired list
                    header->ExpirePart(i);
                if (index != total)
                    oracle.Status(index, kPartExpired);
                break;
            case 9:
                if (random() % 4 == 0) {
                    // Only the statuses go back. IDs and byte counts stay, so a part that was
                    // retrieved becomes available again.
                    header->ResetParts();
                    for (PlainPartTable::Item& item : oracle.items)
                        item.status = kPartNotRetrieved;
                }
                break;
            case 10:
                // Remaking the table is held to one in eight of these draws, so that most tables
                // live long enough to fill up. The content is left alone: a header that was
                // complete stays so with an empty table.
                if (random() % 8 == 0) {
                    total = pick(round + int(random() % 2));
                    header->CreateParts(std::int16_t(total));
                    oracle.items.assign(std::size_t(total) + 1, {});
                }
                break;
            default:
                // Returns to the state from which completion is possible, so one round can
                // complete more than once. Setting it does not check the table; the next SetPart
                // does.
                header->SetContent(kContentPartsMissing);
                oracle.content = kContentPartsMissing;
                break;
            }
        }
        ASSERT_EQ(header->GetContent(), oracle.content) << trail;
        // The content was compared first, so it can be handed to PlainQuestions as a known value
        // and a difference here lies in the answers themselves.
        ASSERT_EQ(PartQuestions(header), PlainQuestions(oracle, oracle.content)) << trail;

        // The record carries every entry (a table of no parts is not
        // written); read back, a part that was downloading is not retrieved
        // (it has no part file) and the rest is the same table.
        if (total == 0)
            continue;
        const std::string record = RecordOf(header);
        // The leading tab ties the match to the start of a field, so the entries cannot be found
        // in the middle of another value.
        ASSERT_NE(record.find("\t" + oracle.RecordEntries()), std::string::npos) << trail;
        auto* read = new (f.list.get()) CArticleHeader(f.list.get());
        // ReadFromBuffer takes a writable, null-terminated buffer, so the record is copied and
        // given its end mark. The string itself stays unchanged for the comparison.
        std::vector<char> line(record.begin(), record.end());
        line.push_back(0);
        ASSERT_EQ(read->ReadFromBuffer(line.data(), f.list.get(), 0), 1) << trail;
        PlainPartTable reread = oracle;
        for (PlainPartTable::Item& item : reread.items)
            if (item.status == kPartDownloading)
                item.status = kPartNotRetrieved;
        // Retrieved parts stay retrieved here although no work file exists for these headers. The
        // check against placed bytes is the subject of the next test.
        EXPECT_EQ(PartQuestions(read), PlainQuestions(reread, oracle.content)) << trail;
        EXPECT_NE(RecordOf(read).find("\t" + reread.RecordEntries()), std::string::npos) << trail;
    }
}

TEST(HeaderParts, ARetrievedPartCountsWhenReadBackOnlyIfItsBytesAreInPlace)
{
    // A header file may have been written after a part was placed but before
    // the work file's record said so: that part is fetched again.
    AssemblyFixture a;
    CArticleHeader* header = MultiPart(a.f, 3);
    std::filesystem::path base;
    ASSERT_TRUE(header->GetPlacedSegmentsBase(base));
    const std::filesystem::path record = PlacedSegments::RecordPath(base);
    {
        // The block ends the life of placed before the older record is copied back over the file,
        // so nothing it writes on the way out can undo that copy.
        auto placed = PlacedSegments::Create(base, 4, 30);
        PlacedSegments::Segment segment;
        segment.length = 10;
        ASSERT_TRUE(placed->Place(1, segment, "0123456789"));
        // Without this the copy taken next might not show slot 1 as filled, and part 1 would fail
        // below as well.
        placed->Sync();
        std::filesystem::copy_file(record, a.folder.Path() / "synced");
        // The second segment starts where the first one's ten bytes end, so the two do not
        // overlap. No Sync follows: the saved copy knows of part 1 only.
        segment.begin = 10;
        ASSERT_TRUE(placed->Place(2, segment, "0123456789"));
    }
    // The program stopped before the record took slot 2.
    std::filesystem::copy_file(a.folder.Path() / "synced", record, std::filesystem::copy_options::overwrite_existing);
    header->SetHasPart(1);
    // The header claims both parts and its record will say so. Only the work file's record
    // contradicts it, and only for part 2.
    header->SetHasPart(2);
    const std::string text = RecordOf(header);
    auto* read = new (a.f.list.get()) CArticleHeader(a.f.list.get());
    std::vector<char> line(text.begin(), text.end());
    line.push_back(0);
    ASSERT_EQ(read->ReadFromBuffer(line.data(), a.f.list.get(), 0), 1);
    std::int32_t bytes = 0, status = 0;
    read->GetPartIDs(1, bytes, status);
    // Part 1 is backed by the work file's record and keeps its status; part 2 is not and falls
    // back to not retrieved, so it will be asked for again.
    EXPECT_EQ(status, kPartRetrieved);
    read->GetPartIDs(2, bytes, status);
    EXPECT_EQ(status, kPartNotRetrieved);
}
