/*
 * Drives CArticleHeaderList through a ListFixture over a scratch folder and checks what adding,
 * finding, deleting and purging headers do to the list, its child lists and the text of its file.
 * Each test keeps the list open with SHeadersListOpen while it works. RecordingTrees and
 * ClearWatchingTrees name themselves as the tree factory through a ScopedHeaderContext, so they
 * are constructed before the fixture whose list uses them. Child lists are made with new and
 * handed back through PurgeChild, not deleted. List indexes start at 1 but the IDs from AddHeaders
 * start at <m0@x>, so index 3 holds <m2@x>.
 */
#include "headers/CArticleHeaderList.h"

#include "foundation/HeldObjects.h"
#include "foundation/LockRank.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderTreeSeams.h"

#include "headers/FlatTrees.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Trees that hand out marker entries and record what the list tells them.
class RecordingTrees : public FlatTreeFactory {
public:
    RecordingTrees() = default;

    // The three marker pointers are addresses of plain char members cast to entry types. They
    // serve only for comparing identity: reading through one would touch memory that holds no such
    // object, so a test that makes the list look inside an entry needs a real tree instead.
    CThreadTreeEntry* ThreadEntry() { return reinterpret_cast<CThreadTreeEntry*>(&fThreadMarker); }
    CFileTreeEntry* FileEntry() { return reinterpret_cast<CFileTreeEntry*>(&fFileMarker); }
    CFileSet* Collection() { return reinterpret_cast<CFileSet*>(&fCollectionMarker); }

    class Thread : public FlatThreadTree {
    public:
        explicit Thread(RecordingTrees& owner) : fOwner(owner) {}
        CThreadTreeEntry* AddReferences(CArticleHeader*, const char* references) override
        {
            // The text is copied into a std::string, so the record stays valid after the caller's
            // buffer is gone. A null pointer would be undefined here; callers must hand over a
            // real string.
            fOwner.references.emplace_back(references);
            return fOwner.ThreadEntry();
        }
        // Keeps the bare pointer of a header that is on its way out. Tests may count these entries
        // or compare addresses, but must not read through them afterwards.
        void HeaderGoing(CArticleHeader* header) override { fOwner.threadGoing.push_back(header); }

    private:
        RecordingTrees& fOwner;
    };
    class Files : public FlatFileTree {
    public:
        explicit Files(RecordingTrees& owner) : fOwner(owner) {}
        CFileTreeEntry* AddHeader(CArticleHeader*) override
        {
            ++fOwner.fileAdds;
            return fOwner.FileEntry();
        }
        // The list asks for the collection in a second step, after AddHeader returned the file
        // entry. The marker returned here is what a header later reports from GetFileSet.
        CFileSet* RootCollection(CFileTreeEntry*) override { return fOwner.Collection(); }
        void HeaderGoing(CArticleHeader* header) override { fOwner.fileGoing.push_back(header); }

    private:
        RecordingTrees& fOwner;
    };

    std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList&) override
    {
        // Each tree keeps a reference to this factory and writes into its vectors, so the factory
        // has to outlive the lists that own the trees.
        return std::make_unique<Thread>(*this);
    }
    std::unique_ptr<HeaderFileTree> MakeFileTree(CArticleHeaderList&) override
    {
        return std::make_unique<Files>(*this);
    }

    std::vector<std::string> references;
    std::vector<CArticleHeader*> threadGoing;
    std::vector<CArticleHeader*> fileGoing;
    int fileAdds = 0;

private:
    // Declared after the recording vectors, so it is destroyed before them: the context stops
    // naming this object while the vectors still exist.
    ScopedHeaderContext fScope{{.trees = this}};
    char fThreadMarker = 0;
    char fFileMarker = 0;
    char fCollectionMarker = 0;
};

}  // namespace

TEST(HeaderList, ChildListsHoldTheirParentOpen)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    EXPECT_EQ(f.list->GetOpenCount(), 1);
    // Making the child opens it and takes one more open on the parent, which moves the parent's
    // count from 1 to 2. PurgeChild gives that open back, so the count ends at 1, the one held by
    // the guard above.
    auto* child = new CArticleHeaderList(&f.set, f.list.get());
    EXPECT_EQ(child->GetOpenCount(), 1);
    EXPECT_FALSE(child->IsPrimaryList());
    EXPECT_EQ(f.list->GetOpenCount(), 2);
    EXPECT_EQ(f.list->GetChildCount(), 1);
    f.list->PurgeChild(child);
    EXPECT_EQ(f.list->GetOpenCount(), 1);
    EXPECT_EQ(f.list->GetChildCount(), 0);
}

TEST(HeaderList, APurgeLetsGoOfTreesAndStoredArticlesWithNoListLockHeld)
{
    // The trees and stored articles reach other subsystems (downloads,
    // views, post-processing): a purge calls them holding no lock.
    struct ClearWatchingTrees : FlatTreeFactory {
        ClearWatchingTrees() = default;
        struct Thread : FlatThreadTree {
            explicit Thread(std::vector<int>& seen) : fSeen(seen) {}
            // Samples the calling thread's lock count at the moment of the call. A later sample
            // would say nothing about what the purge was holding.
            void Clear() override { fSeen.push_back(LocksHeldByThisThread()); }
            std::vector<int>& fSeen;
        };
        std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList&) override
        {
            return std::make_unique<Thread>(locksAtClear);
        }
        std::vector<int> locksAtClear;
        ScopedHeaderContext fScope{{.trees = this}};
    } trees;
    struct Article : TestStoredArticle {
        using TestStoredArticle::TestStoredArticle;
        void SetHeader(CArticleHeader* h) override
        {
            // A null header is how the list detaches from the stored article, so only that call is
            // sampled, and before the base class runs, so that locks taken there cannot count. The
            // earlier attaching call passes a header and leaves no entry.
            if (!h)
                locksAtRelease.push_back(LocksHeldByThisThread());
            TestStoredArticle::SetHeader(h);
        }
        std::vector<int> locksAtRelease;
    } article(5);

    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(2);
    // The article is a local declared before the folder and the fixture, so it is destroyed after
    // them and the header never points at a dead object.
    f.list->GetArticle(1)->SetStoredArticle(&article);
    // Drops whatever was recorded while the list was opened and filled, so that the comparison
    // below sees the purge alone.
    trees.locksAtClear.clear();
    f.list->PurgeArticles();
    EXPECT_EQ(f.list->GetCount(), 0);
    // The braces make a vector with one element of value 0, not an empty one: exactly one Clear,
    // made with zero locks held. Two calls would fail as surely as one call under a lock.
    EXPECT_EQ(trees.locksAtClear, std::vector<int>{0});
    EXPECT_EQ(article.locksAtRelease, std::vector<int>{0});
}

TEST(HeaderList, ListTypesFollowTheSetAndDecideTheMessageIDTable)
{
    ScratchFolder folder;
    struct Case {
        std::int16_t setType;
        HeaderListType listType;
        bool findsByMessageID;
    };
    const Case cases[] = {
        {kSetTypeSubscription, kListTypeNews, true}, {kSetTypeNZB, kListTypeNews, true},
        {kSetTypeInbox, kListTypeIncomingMail, true}, {kSetTypeArchive, kListTypeArchive, true},
        {kSetTypeOutgoing, kListTypeOutgoing, false}, {kSetTypeSent, kListTypeSent, true},
        {kSetTypeErrors, kListTypeErrors, false},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so each list gets a file name built from its set type. With
        // one name for them all, a later case could open the headers of an earlier one.
        ListFixture f(folder, c.setType, 7, "t" + std::to_string(c.setType) + ".lst");
        EXPECT_EQ(f.list->GetListType(), c.listType);
        SHeadersListOpen open(f.list.get());
        f.AddHeaders(2);
        // The header is in the list in each case; only the table decides whether it can be found.
        // For outgoing and error lists the lookup answers null although <m1@x> was added.
        EXPECT_EQ(f.list->FindByMessageID("<m1@x>") != nullptr, c.findsByMessageID) << c.setType;
        // A folder type keeps the list type and derives the table flag again.
        f.list->SetType(kSetTypeFolder);
        EXPECT_EQ(f.list->GetListType(), c.listType);
        EXPECT_EQ(f.list->UsesMessageIDTable(), c.findsByMessageID);
    }
}

TEST(HeaderList, StrippedSubjectsFindTheNewestHeaderWithThatPartTotal)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.list->BeginAddingHeaders();
    std::vector<CArticleHeader*> headers;
    const std::pair<const char*, std::int16_t> posts[] = {
        {"Holiday - beach.jpg (1/5)", 5}, {"Holiday - beach.jpg (1/7)", 7}, {"Holiday - beach.jpg (2/5)", 5}};
    for (const auto& [subject, total] : posts) {
        // The Message-ID is built from the number of headers so far, giving <0@x>, <1@x> and
        // <2@x>. The IDs stay distinct while two of the subjects differ only in their part number.
        CArticleHeader* header = f.NewHeader(subject, "<" + std::to_string(headers.size()) + "@x>");
        header->CreateParts(total);
        headers.push_back(header);
        f.list->AddHeader(header, "");
    }
    f.list->EndAddingHeaders();
    std::string stripped;
    ASSERT_TRUE(headers[0]->GetStrippedSubject(stripped));
    // All three posts strip to one subject, so the part total picks between them. Total 7 has a
    // single candidate; total 5 fits the first and third posts, and the one added last wins.
    EXPECT_EQ(f.list->FindByStrippedSubject(stripped, 7), headers[1]);
    EXPECT_EQ(f.list->FindByStrippedSubject(stripped, 5), headers[2]);
    EXPECT_EQ(f.list->FindByStrippedSubject(stripped, 3), nullptr);
    // The key is the whole stripped subject: its leading word "Holiday" finds nothing, even with a
    // total that exists.
    EXPECT_EQ(f.list->FindByStrippedSubject("Holiday", 5), nullptr);
    // Whether any header holds the stripped subject, whatever its total.
    const std::tuple<std::string, std::int16_t, bool> held[] = {
        {stripped, 7, true}, {stripped, 3, true}, {"Holiday", 5, false}, {stripped + " ", 5, false}};
    for (const auto& [text, total, expected] : held) {
        // Starts as the opposite of the expected answer, so a lookup that leaves the flag
        // untouched fails. A total of 3 has no header but still reports the subject as held, while
        // one trailing space is enough to make it a different subject.
        bool subjectHeld = !expected;
        f.list->FindByStrippedSubject(text, total, &subjectHeld);
        EXPECT_EQ(subjectHeld, expected) << text << " " << total;
    }
}

TEST(HeaderList, AddingKeepsRecordIDsAndNumbersNewOnes)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(2);
    // The counter holds the last number given, not the next free one: it reads 2 after two
    // headers, and the next header without an ID becomes 3.
    EXPECT_EQ(f.list->GetNextRecordID(), 2u);
    f.list->BeginAddingHeaders();
    CArticleHeader* kept = f.NewHeader("Kept", "<kept@x>");
    // An ID set before AddHeader is kept, and it does not move the counter: the header added after
    // this one gets 3, not 41.
    kept->SetID(40);
    f.list->AddHeader(kept, nullptr);
    CArticleHeader* fresh = f.NewHeader("Fresh", "<fresh@x>");
    f.list->AddHeader(fresh, nullptr);
    f.list->EndAddingHeaders();
    EXPECT_EQ(kept->GetID(), 40);
    EXPECT_EQ(fresh->GetID(), 3);
    EXPECT_EQ(f.list->GetArticleByID(40), kept);
    // RecordLine gives an empty text when it finds no record, so this shows that the record was
    // written under the kept number.
    EXPECT_NE(RecordLine(f.Text(), 40), "");
}

TEST(HeaderList, OnlyNewsAndMailHeadersJoinTheTrees)
{
    ScratchFolder folder;
    RecordingTrees trees;
    ListFixture news(folder, kSetTypeSubscription, 1, "news.lst");
    ListFixture outgoing(folder, kSetTypeOutgoing, 2, "out.lst");
    SHeadersListOpen openNews(news.list.get());
    SHeadersListOpen openOutgoing(outgoing.list.get());

    news.list->BeginAddingHeaders();
    CArticleHeader* article = news.NewHeader("Article", "<a@x>");
    news.list->AddHeader(article, "<parent@x>");
    CArticleHeader* draftInNews = news.NewHeader("Draft", "<d@x>");
    // The header's own type counts as well as the list's: this one sits in a news list, yet
    // neither tree hears of it. It is given the same parent as the article, so a single recorded
    // reference proves that it was skipped.
    draftInNews->SetType(kHeaderTypeOutgoing);
    news.list->AddHeader(draftInNews, "<parent@x>");
    news.list->EndAddingHeaders();
    EXPECT_EQ(article->GetThreadTreeEntry(), trees.ThreadEntry());
    EXPECT_EQ(article->GetFileTreeEntry(), trees.FileEntry());
    EXPECT_EQ(article->GetFileSet(), trees.Collection());

    outgoing.list->BeginAddingHeaders();
    CArticleHeader* draft = outgoing.NewHeader("Reply", "<r@x>");
    draft->SetType(kHeaderTypeOutgoing);
    outgoing.list->AddHeader(draft, "<parent@x> <other@x>");
    outgoing.list->EndAddingHeaders();

    for (CArticleHeader* item : {draftInNews, draft}) {
        EXPECT_EQ(item->GetThreadTreeEntry(), nullptr);
        EXPECT_EQ(item->GetFileTreeEntry(), nullptr);
        EXPECT_EQ(item->GetFileSet(), nullptr);
    }
    EXPECT_EQ(trees.references, std::vector<std::string>{"<parent@x>"});
    EXPECT_EQ(trees.fileAdds, 1);
    // The item keeps its References itself, so a compaction keeps them.
    EXPECT_STREQ(draft->GetReferencesText(), "<parent@x> <other@x>");
    // Compaction writes the file anew, so the References text has to come from the header itself.
    // A header that left it to a tree would lose it here, because no tree ever saw this one.
    outgoing.list->CompactFile(true);
    EXPECT_NE(RecordLine(outgoing.Text(), draft->GetID()).find("<parent@x> <other@x>"), std::string::npos);
}

TEST(HeaderList, DeletingThroughAChildRemovesTheHeaderEverywhere)
{
    ScratchFolder folder;
    RecordingTrees trees;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(4);
    CArticleHeader* victim = f.list->GetArticle(3);
    // Copied now because the header may be gone after the deletion. Below, victim is used only as
    // an address to look up, never read through.
    const std::int32_t victimID = victim->GetID();

    auto* display = new CArticleHeaderList(&f.set, f.list.get());
    auto* sibling = new CArticleHeaderList(&f.set, f.list.get());
    for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i) {
        display->AddArticle(f.list->GetArticle(i));
        sibling->AddArticle(f.list->GetArticle(i));
    }
    f.list->MakeDownloadList()->AddArticle(victim);
    f.list->AddExpiredList(victim);
    ASSERT_TRUE(f.list->HeaderInExpiredList(victim));

    // The deletion is asked of a child with the child's own index. It must reach the parent, the
    // sibling, the download list and the expired list, none of which is named in the call.
    display->DeleteArticle(display->GetIndexOf(victim), true, true, true);

    // An index of 0 means absent, since valid indexes start at 1.
    for (CArticleHeaderList* list : {f.list.get(), display, sibling, f.list->GetDownloadList()})
        EXPECT_EQ(list->GetArticleIndex(victim), 0);
    EXPECT_FALSE(f.list->HeaderInExpiredList(victim));
    EXPECT_EQ(f.list->GetCount(), 3);
    EXPECT_EQ(sibling->GetCount(), 3);
    EXPECT_EQ(f.list->FindByMessageID("<m2@x>"), nullptr);
    EXPECT_EQ(f.list->GetDeadCount(), 1);
    // The record stays in the file after the deletion and is changed where it stands. The test
    // reads four characters at offset 113 of the line, so a change to the width of an earlier
    // field has to be followed here.
    EXPECT_EQ(RecordLine(f.Text(), std::uint32_t(victimID)).substr(113, 4), "2\t5\t");
    EXPECT_EQ(f.set.deletedArticles, std::vector<std::int32_t>{victimID});
    // Four lists held the header, but each tree is told exactly once that it is going.
    EXPECT_EQ(trees.threadGoing.size(), 1u);
    EXPECT_EQ(trees.fileGoing.size(), 1u);
    f.list->PurgeChild(display);
    f.list->PurgeChild(sibling);
}

TEST(HeaderList, AHeaderStillHeldByAListIsNotReleased)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(3);
    CArticleHeader* header = f.list->GetArticle(2);
    auto* walker = new CArticleHeaderList(&f.set, f.list.get());
    walker->AddArticle(header);
    // A walk holds the child's array: it cannot let the header go yet.
    walker->Lock();
    // The parent drops the header at once, so its count falls from 3 to 2, while the locked walker
    // still has it at index 1. Reading the Message-ID afterwards shows that the memory was kept
    // for the walker's sake.
    f.list->DeleteArticle(2, false, true, true);
    EXPECT_EQ(f.list->GetCount(), 2);
    ASSERT_EQ(walker->GetArticle(1), header);
    EXPECT_STREQ(header->GetMessageID(), "<m1@x>");
    // The lock has to go before the child is purged, because the purge ends the list whose array
    // the lock protects.
    walker->Unlock();
    f.list->PurgeChild(walker);
}

// A download job reads its next header from its own list (a child) and
// holds it in the same step: deleted at once after, the header leaves
// every list, the job's too, but its memory waits for the hold to go.
TEST(HeaderList, AHeaderReadHeldFromAChildKeepsItsMemoryUntilTheHoldGoes)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(3);
    auto* jobs = new CArticleHeaderList(&f.set, f.list.get());
    for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i)
        jobs->AddArticle(f.list->GetArticle(i));

    HeldObjects::Hold hold;
    // The read and the hold are one call. With a plain read followed by a hold, another thread
    // could delete the header in between.
    CArticleHeader* header = jobs->GetArticleHeld(2, hold);
    ASSERT_EQ(header, f.list->GetArticle(2));
    f.list->DeleteArticle(2, false, true, true);

    // Unlike a list locked for a walk, the job's list loses the header immediately. Only the hold
    // keeps the memory alive.
    EXPECT_EQ(jobs->GetArticleIndex(header), 0);
    EXPECT_EQ(f.list->GetCount(), 2);
    EXPECT_TRUE(HeldObjects::IsHeld(header));
    EXPECT_STREQ(header->GetMessageID(), "<m1@x>");
    // From here on the pointer may be dangling. IsHeld is given the address only, and the test
    // reads nothing more from the header.
    hold.reset();
    EXPECT_FALSE(HeldObjects::IsHeld(header));
    f.list->PurgeChild(jobs);
}

TEST(HeaderList, LookupsFollowManyHeadersAndChangedKeys)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    constexpr int kCount = 5000;
    f.AddHeaders(kCount);
    // Header <mi@x> sits at index i + 1, since nothing has been deleted yet. Every seventh one is
    // looked up, which spreads the checks over the whole table.
    for (int i = 0; i < kCount; i += 7)
        ASSERT_EQ(f.list->FindByMessageID("<m" + std::to_string(i) + "@x>"), f.list->GetArticle(i + 1)) << i;
    // Going from the end keeps the lower indexes still to be deleted from shifting. Starting at
    // 5000 in steps of two removes the even indexes down to 2, which are the odd-numbered messages
    // <m4999@x> to <m1@x>, and leaves <m0@x> at index 1.
    for (ArrayIndexT i = f.list->GetCount(); i >= 1; i -= 2)
        f.list->DeleteArticle(i, false, false, true);
    EXPECT_EQ(f.list->FindByMessageID("<m" + std::to_string(kCount - 1) + "@x>"), nullptr);
    CArticleHeader* survivor = f.list->FindByMessageID("<m0@x>");
    ASSERT_NE(survivor, nullptr);
    // Renaming a header that is already in the list has to move its table key: the old ID must
    // stop finding it and the new one must start.
    survivor->SetMessageID("<renamed@x>");
    EXPECT_EQ(f.list->FindByMessageID("<m0@x>"), nullptr);
    EXPECT_EQ(f.list->FindByMessageID("<renamed@x>"), survivor);
    EXPECT_TRUE(f.list->HeaderPresent(survivor));
}
