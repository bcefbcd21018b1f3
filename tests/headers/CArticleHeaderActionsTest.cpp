/*
 * Drives single article headers through the actions that finish, expire, reset, search, size or
 * delete them, and reads the outcome from test doubles. Apart from the lock-order test at the end,
 * each test builds a ListFixture and takes its header from NewHeader. A stored article is attached
 * in two halves that must agree: the ID set on the header and the article added to the set under
 * that ID. Results then show in the header's own state, in counters kept by the doubles, and in
 * notifications, which are compared only after the main queue has run.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "foundation/LockRank.h"
#include "foundation/TMutex.h"
#include "headers/HeaderCollectionSeams.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"

#include "headers/HeaderPartsDoubles.h"
#include "headers/FlatTrees.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Collects the header notifications posted while it lives.
class HeaderNotifications {
public:
    HeaderNotifications()
    {
        // The constructing thread becomes the main thread, the one whose queue the tests run with
        // RunPending before they look at posted.
        platform::MainThreadQueue::SetMainThread();
        fToken = platform::NotificationCenter::Default().AddObserver(
            "", nullptr, [this](const platform::Notification& note) {
                // Notifications that carry no header pointer are skipped. The value has to be
                // stored as exactly void*, because any_cast throws for any other type, even
                // CArticleHeader*.
                auto found = note.userInfo.find(kHeaderPointerKey);
                if (found != note.userInfo.end())
                    posted.emplace_back(note.name, std::any_cast<void*>(found->second));
            });
    }
    // The callback captures this, so it must be gone before posted is destroyed.
    ~HeaderNotifications() { platform::NotificationCenter::Default().RemoveObserver(fToken); }

    std::vector<std::pair<std::string, void*>> posted;

private:
    platform::ObserverToken fToken;
};

// Records which collection and header each callback was given, and nothing more, so the tests may
// pass a collection pointer that does not lead to a real object.
class CollectionCalls : public QuietCollectionCalls {
public:
    CollectionCalls() = default;
    void FileDownloaded(CFileSet* collection, CArticleHeader* header) override
    {
        downloaded.emplace_back(collection, header);
    }
    void CleanUpRuleKill(CFileSet* collection, CArticleHeader* header) override
    {
        ruleKills.emplace_back(collection, header);
    }
    std::vector<std::pair<CFileSet*, CArticleHeader*>> downloaded;
    std::vector<std::pair<CFileSet*, CArticleHeader*>> ruleKills;

private:
    // Being the last member, it is built after the two vectors and destroyed before them, so they
    // exist for as long as the scope does.
    ScopedHeaderContext fScope{{.collectionCalls = this}};
};

}  // namespace

TEST(HeaderActions, DownloadsReportToTheCollectionAndTheInterface)
{
    CollectionCalls calls;
    HeaderNotifications notes;
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    char marker = 0;
    // The address of a local char serves as a distinct, non-null collection pointer. It may be
    // stored and compared but never dereferenced.
    CFileSet* collection = reinterpret_cast<CFileSet*>(&marker);

    CArticleHeader* header = f.NewHeader("post", "<h@x>");
    header->CreateParts(1);
    f.list->AddHeader(header, "");
    // The collection has to be set before the download completes, since the callback is expected
    // to receive it.
    header->SetFileSet(collection);
    header->DownloadComplete();
    EXPECT_EQ(calls.downloaded, (std::vector<std::pair<CFileSet*, CArticleHeader*>>{{collection, header}}));
    EXPECT_EQ(f.services.completedDownloads, 1);

    header->DownloadExpired();
    // The repeated call must not raise the count again: it goes from 1 to 2 with the first expiry
    // and stays there.
    header->DownloadExpired();
    EXPECT_EQ(f.services.completedDownloads, 2) << "an expired header counts once";
    EXPECT_TRUE(f.list->HeaderInExpiredList(header));
    header->DownloadCancelled();
    header->UploadComplete();
    EXPECT_EQ(f.services.completedUploads, 1);

    platform::MainThreadQueue::Shared().RunPending();
    // Both expiry calls post, although only one of them was counted. UploadComplete adds no entry
    // to this list.
    const std::vector<std::pair<std::string, void*>> expected = {
        {"HeaderDownloaded", header},
        {"HeaderExpired", header},
        {"HeaderExpired", header},
        {"HeaderDownloadCancelled", header},
    };
    EXPECT_EQ(notes.posted, expected);

    header->SetFileSet(collection);
    header->CleanUpRuleKill();
    EXPECT_EQ(calls.ruleKills.size(), 1u);
    // Takes the made-up collection pointer out of the header before the fixture is torn down.
    header->SetFileSet(nullptr);
}

// A header without parts is one article, fetched whole, as one of a single
// part is: its expiry is listed and counted once.
TEST(HeaderActions, AnExpiredHeaderWithoutPartsIsListedAndCountedOnce)
{
    HeaderNotifications notes;
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    CArticleHeader* header = f.NewHeader("post", "<none@x>");
    f.list->AddHeader(header, "");
    // Guards the premise of the test: with a part present, the expiry below would exercise a
    // different case.
    ASSERT_EQ(header->GetPartCount(), 0);
    header->DownloadExpired();
    header->DownloadExpired();
    EXPECT_EQ(f.services.completedDownloads, 1);
    EXPECT_TRUE(f.list->HeaderInExpiredList(header));
    // Runs whatever is still queued while the observer and the header exist, so that nothing is
    // left over for a later test.
    platform::MainThreadQueue::Shared().RunPending();
}

TEST(HeaderActions, ResetPreparesADownloadAgain)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        const char* name;
        const char* fileName;
        std::int32_t bytes;
        bool skipIndex;
        bool skipVolumes;
        bool excludeJpg;
        HeaderReadState state;
    };
    // The state column tells whether Reset marks the header for download again or leaves it
    // unread. Each skip flag touches only its own kind of file: with skipVolumes set, the index
    // set.par2 is still marked, while set.vol01+02.par2 is not.
    const Case cases[] = {
        {"plain", "movie.avi", 5000, false, false, false, kStateMarked},
        {"excluded by name", "cover.jpg", 5000, false, false, true, kStateUnread},
        {"PAR2 index skipped", "set.par2", 5000, true, false, false, kStateUnread},
        {"PAR2 index kept", "set.par2", 5000, false, true, false, kStateMarked},
        {"PAR2 volume skipped", "set.vol01+02.par2", 900000, false, true, false, kStateUnread},
    };
    for (const Case& c : cases) {
        // Set in every round because the services outlive the header: the switch turned on for
        // cover.jpg would otherwise stay on for the rows after it.
        f.services.switches[3117] = c.excludeJpg;
        f.services.texts[3252] = "jpg";
        CArticleHeader* header = f.NewHeader(std::string("\"") + c.fileName + "\" yEnc", "<h@x>");
        header->SetBytes(c.bytes);
        header->UpdateFileAttributesForFilename(c.fileName, true);
        header->CreateParts(2);
        // Gives the header something to undo: part 1 of 2 is present with half the bytes, for
        // example 2500 of 5000, and the lines below add decoded content and a stored article.
        header->SetPart(1, 0, 0, c.bytes / 2, &f.set, "<p1@x>");
        header->SetHasPart(1);
        header->SetContent(kContentDecodedFile);
        header->SetStoredArticleID(40);
        TestStoredArticle* article = f.set.AddArticle(40);
        auto* tracker = new TestTracker;
        f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
        // Makes the header obtain its tracker from trackerMaker now, so that Reset finds one. The
        // raw pointer is kept to read the number of resets afterwards.
        header->GetProgressTracker(true);

        header->Reset(c.skipIndex, c.skipVolumes);
        EXPECT_EQ(header->GetState(), c.state) << c.name;
        EXPECT_EQ(header->GetContent(), kContentComplete) << c.name;
        EXPECT_EQ(header->GetStoredArticleID(), 0) << c.name;
        EXPECT_EQ(header->GetStoredArticle(), nullptr) << c.name;
        // The link is cut on both sides: the header forgets its article, and the article no longer
        // points back to the header.
        EXPECT_EQ(article->header, nullptr) << c.name;
        EXPECT_FALSE(header->IsPartDownloading(1));
        std::int32_t bytes = 0;
        std::int32_t status = -1;
        header->GetPartIDs(1, bytes, status);
        EXPECT_EQ(status, kPartNotRetrieved) << c.name;
        EXPECT_EQ(tracker->resets, 1) << c.name;
        header->CleanUp(true);
    }
    // One deletion for each row, so resetting discards the stored article even where the header
    // ends up unread.
    EXPECT_EQ(f.set.deletedArticles.size(), std::size(cases));
}

TEST(HeaderActions, DeletingTheStoredArticleStopsItsDownloadAndCachedFiles)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    struct Case {
        bool downloading;
        std::int8_t cacheStatus;
        int kills;
        int cachedDeletes;
    };
    // The two effects are independent. A running download is killed once, whatever the cache does,
    // and cached files are deleted for cache status 2 and 3 but not for 1.
    for (const Case& c : {Case{true, 2, 1, 1}, Case{false, 3, 0, 1}, Case{false, 1, 0, 0}}) {
        CArticleHeader* header = f.NewHeader("post", "<h@x>");
        header->SetStoredArticleID(41);
        header->SetCacheStatus(c.cacheStatus);
        TestStoredArticle* article = f.set.AddArticle(41);
        article->downloading = c.downloading;
        header->DeleteArticleObject();
        EXPECT_EQ(article->kills, c.kills);
        EXPECT_EQ(article->cachedDeletes, c.cachedDeletes);
        EXPECT_EQ(header->GetStoredArticleID(), 0);
    }
}

TEST(HeaderActions, SearchingTheFullHeader)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("Weekly Report", "<h@x>");
    // With no stored article the search covers the poster and the subject. The second argument
    // asks for matching case, which is why "weekly" misses "Weekly" when it is true.
    EXPECT_TRUE(header->FullHeaderContainsStr("poster@example", false));
    EXPECT_TRUE(header->FullHeaderContainsStr("weekly", false));
    EXPECT_FALSE(header->FullHeaderContainsStr("weekly", true));
    EXPECT_FALSE(header->FullHeaderContainsStr("X-Trace", false));

    // The content kind is set along with the article here, and from then on the search reads the
    // article's fullHeaders text.
    header->SetContent(kContentBody);
    header->SetStoredArticleID(42);
    f.set.AddArticle(42)->fullHeaders = "Path: news\r\nX-Trace: abc\r\n";
    EXPECT_TRUE(header->FullHeaderContainsStr("x-trace", false));
    EXPECT_FALSE(header->FullHeaderContainsStr("x-trace", true));
    EXPECT_FALSE(header->FullHeaderContainsStr("Weekly", false)) << "the full header replaces From and subject";
    header->CleanUp(true);
}

TEST(HeaderActions, DeletingTheDecodedFile)
{
    IsolatedHome home;
    ListFixture f(home, kSetTypeSubscription);
    CArticleHeader* header = f.NewHeader("post", "<h@x>");
    EXPECT_FALSE(header->DeleteFile(false)) << "no stored article";
    header->SetStoredArticleID(43);
    TestStoredArticle* article = f.set.AddArticle(43);
    // Both ways must report success and leave nothing at the old path. The article's file is
    // pointed at a fresh file in each round, since the first one is gone by then.
    for (bool toTrash : {false, true}) {
        article->file = home / (toTrash ? "trashed.bin" : "deleted.bin");
        WriteText(article->file, "data");
        EXPECT_TRUE(header->DeleteFile(toTrash));
        EXPECT_FALSE(std::filesystem::exists(article->file));
    }
    header->CleanUp(true);
}

TEST(HeaderActions, OutgoingItemsReadTheirDraft)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeOutgoing);
    CArticleHeader* header = f.NewHeader("draft", "<d@x>");
    header->SetType(kHeaderTypeOutgoing);
    header->SetBytes(0);
    header->SetArticleNumber(0);
    header->SetLines(0);
    EXPECT_EQ(header->GetOutgoingSize(), 120) << "no draft: the size of an empty one";

    // Starts again from zero bytes, so that the next size has to come from the draft: 70000 for
    // the attachments plus 900 for the text makes 70900.
    header->SetBytes(0);
    header->SetStoredArticleID(44);
    TestStoredArticle* draft = f.set.AddArticle(44);
    draft->draft = true;
    draft->attachments = 2;
    draft->attachmentBytes = 70000;
    draft->draftBytes = 900;
    EXPECT_EQ(header->GetOutgoingSize(), 70900);
    EXPECT_EQ(header->GetNumAttachments(), 2);
    header->CleanUp(true);
}

namespace {

// A set whose downloads are guarded by a lock of the set download rank.
class LockingMessageSet : public TestMessageSet {
public:
    using TestMessageSet::TestMessageSet;
    // Hands out a lock that has a rank, which lets taking it in the wrong order be reported as a
    // fault.
    TMutex* GetDownloadLock() override { return &downloadLock; }
    TMutex downloadLock{kLockRankSetDownload};
};

// Lives at namespace scope so that the fault handler can reach it without capturing anything.
std::vector<LockOrderFault> gLockFaults;

}  // namespace

TEST(HeaderActions, DeletingAHeaderWhoseDownloadRunsStopsItBeforeTakingTheListLocks)
{
    platform::MainThreadQueue::SetMainThread();
    ScratchFolder folder;
    TestServices services;
    LockingMessageSet set(7, kSetTypeSubscription, folder / "Headers.lst");
    auto list = std::make_unique<CArticleHeaderList>(&set, nullptr);
    // The set and the list refer to each other. The list is declared later and so destroyed first,
    // while its set still exists.
    set.list = list.get();
    SHeadersListOpen open(list.get());
    CArticleHeader* header = new (list.get())
        CArticleHeader(list.get(), "Poster <poster@example.com>", "post", "<h@x>", 3, set.id, 1, 10, 1234, 1000, "");
    list->AddHeader(header, "");
    TestTracker* tracker = new TestTracker;
    // Makes the tracker look like a download in progress, which DeleteArticle has to stop; the one
    // entry in services.stopped shows that it did.
    tracker->running = 1;
    services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    // Attaches the tracker before the deletion and leaves the test if the header came back with
    // another one.
    ASSERT_EQ(header->GetProgressTracker(true), tracker);

    gLockFaults.clear();
    const LockOrderFaultHandler previous =
        SetLockOrderFaultHandler([](const LockOrderFault& fault) { gLockFaults.push_back(fault); });
    list->DeleteArticle(list->GetIndexOf(header), false, false, true);
    // The earlier handler is restored before any check. An ASSERT between installing and restoring
    // could return early and leave this handler active for later tests.
    SetLockOrderFaultHandler(previous);

    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(gLockFaults.empty()) << "wanted rank " << gLockFaults.front().wantedRank << " holding "
                                     << gLockFaults.front().heldRank;
    EXPECT_EQ(services.stopped.size(), 1u);
    EXPECT_EQ(list->GetCount(), 0);
    // Has to be called while the list still exists, as the list is destroyed when this scope ends.
    list->StopCommitTimer();
}
