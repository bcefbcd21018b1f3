/*
 * Checks what a header list does to many headers at once: state changes, deletions, queueing,
 * group commands, counts, sort IDs, the download list and the gallery. Apart from the subject
 * pattern test, each test makes a ListFixture in a scratch folder, holds the list open with
 * SHeadersListOpen, changes it, and then examines headers, returned values or the file. Inode and
 * StateOf look at the file itself, while SortIDs and SetSortIDs carry whole rows of IDs out of and
 * into the list. Sort IDs and gallery positions are also compared with slow, plain walks that
 * serve as reference.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderWrapper.h"

#include "headers/HeaderPartsDoubles.h"
#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Tells a file edited in place from one replaced by a new file: the first keeps its inode number,
// the second gets another.
ino_t Inode(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Cuts the four characters at offset 113 out of the header's record, two one-digit fields each
// followed by a tab, such as 2, tab, 5, tab. A line shorter than 117 (113 + 4) gives an empty
// string, which the bulk test expects for a record that is no longer in the file.
std::string StateOf(const ListFixture& f, std::uint32_t id)
{
    const std::string line = RecordLine(f.Text(), id);
    return line.size() >= 117 ? line.substr(113, 4) : std::string();
}

// The number n keeps the message IDs of one test apart. The returned pointer is for looking at the
// header; it has been handed to the list.
CArticleHeader* AddHeader(ListFixture& f, const std::string& subject, int n)
{
    CArticleHeader* header = f.NewHeader(subject, "<b" + std::to_string(n) + "@x>", 1000, n);
    f.list->AddHeader(header, "");
    return header;
}

std::vector<std::int32_t> SortIDs(CArticleHeaderList& list)
{
    std::vector<std::int32_t> ids;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        ids.push_back(list.GetArticle(i)->GetSortID());
    return ids;
}

// The first ID goes to article 1, as the list counts from one. There must be no more IDs than
// headers.
void SetSortIDs(CArticleHeaderList& list, const std::vector<std::int32_t>& ids)
{
    for (std::size_t i = 0; i < ids.size(); ++i)
        list.GetArticle(ArrayIndexT(i + 1))->SetSortID(ids[i]);
}

// The walk as described: each fix raises every other header at or above
// the new value (except those sharing the old one), one pass per fix.
std::vector<std::int64_t> FixByWalking(std::vector<std::int64_t> ids)
{
    // Starts below any usual ID, so the first header keeps its own and sets the base for the rest.
    std::int64_t highest = LLONG_MIN;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Strictly greater: an ID equal to the highest so far counts as out of order and is fixed.
        // For 5, 5, 7, 3 the second 5 becomes 6 and pushes 7 to 8; then 3 becomes 9, giving 5, 6,
        // 8, 9.
        if (ids[i] > highest) {
            highest = ids[i];
            continue;
        }
        const std::int64_t old = ids[i];
        const std::int64_t value = highest + 1;
        for (std::size_t j = 0; j < ids.size(); ++j)
            if (j != i && ids[j] >= value && ids[j] != old)
                ++ids[j];
        ids[i] = highest = value;
    }
    return ids;
}

}  // namespace

// The limit lies between 800 and 801 headers, so most operations run on both sides of it. Up to
// 800 the file is changed in place, above that it is replaced by a compacted one.
TEST(HeaderListBulk, BulkChangesOfMoreThan800HeadersCompactTheFileOnce)
{
    ScratchFolder folder;
    enum class Op { kMarkRead, kDeleteRead, kDeleteIgnored, kQueue };
    struct Case {
        Op op;
        int count;
    };
    const Case cases[] = {{Op::kMarkRead, 800},      {Op::kMarkRead, 801},      {Op::kDeleteRead, 800},
                          {Op::kDeleteRead, 801},    {Op::kDeleteIgnored, 801}, {Op::kQueue, 800},
                          {Op::kQueue, 801}};
    int run = 0;
    for (const Case& c : cases) {
        // Each case has a file name of its own, so it cannot pick up the records of the case
        // before.
        ListFixture f(folder, kSetTypeInbox, 7, "bulk" + std::to_string(++run) + ".lst");
        SHeadersListOpen open(f.list.get());
        f.AddHeaders(c.count);
        // Alternates read and expired-read headers; the count of 0 further down shows that
        // DeleteReadArticles takes both.
        if (c.op == Op::kDeleteRead)
            for (ArrayIndexT i = 1; i <= f.list->GetCount(); ++i)
                f.list->GetArticle(i)->SetState(i % 2 ? kStateRead : kStateExpiredRead);
        // Brings the prepared states to the file first, so that what is seen later comes from the
        // deletion alone.
        if (c.op == Op::kDeleteRead)
            f.list->CommitChanges(true, true, false);
        // Taken now, because the deleting cases leave no header to ask.
        const std::uint32_t firstID = std::uint32_t(f.list->GetArticle(1)->GetID());
        // Read after the set-up and its commit, so a file replaced by those does not count as
        // compaction by the operation under test.
        const ino_t before = Inode(f.Path());
        switch (c.op) {
        case Op::kMarkRead: f.list->MarkRead(false); break;
        case Op::kDeleteRead: f.list->DeleteReadArticles(); break;
        case Op::kDeleteIgnored: f.list->DeleteIgnoredArticles(); break;
        case Op::kQueue: EXPECT_EQ(f.list->SetQueued(true, false, false, false), c.count); break;
        }
        const bool compacted = c.count > 800;
        EXPECT_EQ(Inode(f.Path()) != before, compacted) << run;
        const bool deletes = c.op == Op::kDeleteRead || c.op == Op::kDeleteIgnored;
        if (deletes) {
            EXPECT_EQ(f.list->GetCount(), 0) << run;
            // Few deletions are written at once; many leave the compacted
            // file without them.
            EXPECT_EQ(StateOf(f, firstID), compacted ? "" : "2\t5\t") << run;
            // The checks below need a record with a live state, which a deletion does not leave.
            continue;
        }
        const std::string expected = c.op == Op::kMarkRead ? "2\t2\t" : "2\t1\t";
        // Without compaction the new state is still in memory and the file shows the old one. The
        // commit then writes it without replacing the file, so the inode stays. After a compaction
        // the record is current at once, with no commit.
        if (!compacted) {
            EXPECT_EQ(StateOf(f, firstID), "2\t0\t") << run;
            f.list->CommitChanges(false, true, false);
            EXPECT_EQ(Inode(f.Path()), before) << run;
        }
        EXPECT_EQ(StateOf(f, firstID), expected) << run;
    }
}

TEST(HeaderListBulk, QueueingHonoursStatesContentAndPar2Flags)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    CArticleHeader* plain = AddHeader(f, "plain.bin", 1);
    CArticleHeader* marked = AddHeader(f, "marked.bin", 2);
    CArticleHeader* deleted = AddHeader(f, "deleted.bin", 3);
    CArticleHeader* body = AddHeader(f, "body.bin", 4);
    CArticleHeader* index = AddHeader(f, "set.par2", 5);
    CArticleHeader* volume = AddHeader(f, "set.vol01+02.par2", 6);
    // The PAR2 flags come from this call with the file name; the two assertions below make sure
    // they are set before the queueing relies on them.
    index->UpdateFileAttributesForFilename("set.par2", true);
    volume->UpdateFileAttributesForFilename("set.vol01+02.par2", true);
    ASSERT_TRUE(index->IsParIndexFile());
    ASSERT_TRUE(volume->IsParBlockFile());

    struct Case {
        bool skipRecovery;
        bool skipIndex;
        std::int32_t count;
        bool indexQueued;
        bool volumeQueued;
    };
    // The count is one for the plain header, plus one for the index file and one for the recovery
    // volume unless they are skipped. Skipping just recovery gives 1 + 1 = 2 with the index
    // queued.
    const Case cases[] = {{false, false, 3, true, true},
                          {true, true, 1, false, false},
                          {true, false, 2, true, false},
                          {false, true, 2, false, true}};
    for (const Case& c : cases) {
        // The round before may have queued these three, so they go back to unread. The header
        // already marked is not counted again, the deleted one stays deleted, and the one with its
        // body is passed over.
        for (CArticleHeader* h : {plain, index, volume})
            h->SetState(kStateUnread);
        marked->SetState(kStateMarked);
        deleted->SetState(kStateDeleted);
        body->SetContent(kContentBody);
        EXPECT_EQ(f.list->SetQueued(true, c.skipRecovery, c.skipIndex, false), c.count);
        EXPECT_EQ(plain->GetState(), kStateMarked);
        EXPECT_EQ(deleted->GetState(), kStateDeleted);
        EXPECT_EQ(body->GetState(), kStateUnread);
        EXPECT_EQ(index->GetState() == kStateMarked, c.indexQueued);
        EXPECT_EQ(volume->GetState() == kStateMarked, c.volumeQueued);
    }

    // Unqueueing leaves a header that is downloading marked.
    auto* tracker = new TestTracker;
    tracker->running = 1;
    // Installed before GetProgressTracker is called, so that the marked header gets the tracker
    // that reports itself running.
    f.services.trackerMaker = [tracker](CArticleHeader*) { return tracker; };
    marked->GetProgressTracker(true);
    plain->SetState(kStateExpiredMarked);
    index->SetState(kStateUnread);
    volume->SetState(kStateRead);
    // One header changes: the expired-marked one, which goes back to expired-unread and not to
    // plain unread. The unread and read ones have nothing to undo, and the downloading one is left
    // alone.
    EXPECT_EQ(f.list->SetQueued(false, false, false, false), 1);
    EXPECT_EQ(plain->GetState(), kStateExpiredUnread);
    EXPECT_EQ(marked->GetState(), kStateMarked);
}

TEST(HeaderListBulk, SubjectPatternsCoverEveryPartOfAPosting)
{
    struct Case {
        const char* subject;
        const char* pattern;
    };
    // A run of digits becomes one star, as 33 does in the last case, and the text after the first
    // spaced dash becomes a single star however many dashes follow. The subject that begins with a
    // digit comes back unchanged.
    const Case cases[] = {{"Holiday pics 01 of 20 - beach.jpg", "Holiday pics * of * - *"},
                          {"3 files - here", "3 files - here"},
                          {"", ""},
                          {"No digits", "No digits"},
                          {"a - b - c", "a - *"},
                          {"v1.2.33 release", "v*.*.* release"}};
    for (const Case& c : cases)
        EXPECT_EQ(CArticleHeaderList::SubjectGroupPattern(c.subject), c.pattern) << c.subject;
}

TEST(HeaderListBulk, GroupCommandsActOnTheGroupAndSelectTheNearestOtherHeader)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    CArticleHeader* first = AddHeader(f, "Holiday pics 01 of 20 - beach.jpg", 1);
    CArticleHeader* second = AddHeader(f, "Holiday pics 02 of 20 - beach.jpg", 2);
    CArticleHeader* other = AddHeader(f, "Other things", 3);
    // Differs from the first subject in case and in the text after the dash, and still belongs to
    // the group.
    CArticleHeader* third = AddHeader(f, "holiday pics 03 of 20 - sea.jpg", 4);
    CArticleHeader* read = AddHeader(f, "Holiday pics 04 of 20 - sea.jpg", 5);
    read->SetContent(kContentBody);

    // The result is a list position: the group holds positions 1, 2, 4 and 5, so the nearest
    // header outside it is at 3.
    EXPECT_EQ(f.list->DoSubjectCommand(first, first->GetSubject(), 13105), 3);
    for (CArticleHeader* h : {first, second, third})
        EXPECT_EQ(h->GetState(), kStateMarked);
    EXPECT_EQ(other->GetState(), kStateUnread);
    EXPECT_EQ(read->GetState(), kStateUnread);  // has its body
    // Selecting the last member picks the nearest header before it.
    EXPECT_EQ(f.list->DoSubjectCommand(read, read->GetSubject(), 1), 3);
    // That call removed nothing.
    EXPECT_EQ(f.list->GetCount(), 5);

    // The author group: every header with the same From.
    CArticleHeader* stranger = new (f.list.get()) CArticleHeader(f.list.get(), "Other <o@x>", "Stranger", "<o@x>", 3,
                                                                 f.set.id, 9, 10, 1234, 1000, "");
    f.list->AddHeader(stranger, "");
    read->SetState(kStateRead);
    // All headers but the stranger share one sender, so the nearest header outside the group is
    // the stranger at position 6.
    EXPECT_EQ(f.list->DoAuthorCommand(other, other->GetFrom(), 13106), 6);
    EXPECT_EQ(other->GetState(), kStateMarked);
    EXPECT_EQ(read->GetState(), kStateRead);  // has its body
    EXPECT_EQ(stranger->GetState(), kStateUnread);
    // The stranger is alone in its group and last in the list. It is removed, and the selection
    // falls back to position 5.
    EXPECT_EQ(f.list->DoAuthorCommand(stranger, stranger->GetFrom(), 13004), 5);
    EXPECT_EQ(f.list->GetCount(), 5);

    // A lone header of a child list is left to the caller.
    first->SetSelected(true);
    other->SetSelected(true);
    // The child list holds just the two headers selected at this moment. The calls on it leave the
    // five headers of the main list in place.
    auto child = f.list->FindSelected();
    EXPECT_EQ(child->DoThreadCommand(other, 13107), 1);
    EXPECT_EQ(child->DoThreadCommand(first, 13107), 1);
    EXPECT_EQ(f.list->GetCount(), 5);

    // Deleting through the primary list removes the whole group.
    EXPECT_EQ(f.list->DoSubjectCommand(second, second->GetSubject(), 13003), 1);
    // Four headers go, including the one with its body that the marking had passed over; the
    // remaining header moves up to position 1.
    EXPECT_EQ(f.list->GetCount(), 1);
    EXPECT_EQ(f.list->GetArticle(1), other);
}

TEST(HeaderListBulk, CountsFollowTheListType)
{
    ScratchFolder folder;
    struct Case {
        std::int16_t setType;
        std::vector<std::int32_t> counts;
    };
    // Headers: unread with body, unread without, marked, read, content 8.
    const Case cases[] = {{kSetTypeSubscription, {0, 2, 1, 1}},
                          {kSetTypeSent, {0, 0, 0, 0}},
                          {kSetTypeOutgoing, {0, 0, 1, 4}}};
    int run = 0;
    for (const Case& c : cases) {
        ListFixture f(folder, c.setType, 7, "counts" + std::to_string(++run) + ".lst");
        SHeadersListOpen open(f.list.get());
        f.AddHeaders(5);
        auto& list = *f.list;
        list.GetArticle(1)->SetContent(kContentBody);
        list.GetArticle(3)->SetState(kStateMarked);
        list.GetArticle(4)->SetState(kStateRead);
        list.GetArticle(5)->SetContent(8);
        // Starting at -1 shows that each of the four results is really written, since no expected
        // count is negative.
        std::int32_t a = -1, b = -1, cc = -1, d = -1;
        list.GetAllCounts(a, b, cc, d);
        EXPECT_EQ((std::vector<std::int32_t>{a, b, cc, d}), c.counts) << c.setType;
    }

    ListFixture out(folder, kSetTypeOutgoing, 8, "outgoing.lst");
    SHeadersListOpen open(out.list.get());
    out.AddHeaders(2);
    CArticleHeader* item = out.list->GetArticle(1);
    item->SetContent(9);
    // The header finds its stored article through this ID, so the article added to the set next
    // has to carry the same 41.
    item->SetStoredArticleID(41);
    out.set.AddArticle(41)->mailAccountID = 2;
    std::int32_t mail = -1, news = -1;
    out.list->GetReadyToSend(mail, news);
    EXPECT_EQ(mail, 1);
    EXPECT_EQ(news, 1);  // group ID 3: the news account
}

TEST(HeaderListBulk, DownloadTasksCountAtLeastOnePerHeaderAndStopPastTheLimit)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(4);
    for (ArrayIndexT i = 1; i <= 3; ++i)
        f.list->GetArticle(i)->SetState(kStateMarked);
    f.list->GetArticle(4)->SetState(kStateExpiredMarked);
    struct Case {
        std::int16_t kind;
        std::int32_t limit;
        bool includeExpired;
        std::int32_t tasks;
    };
    // A limit of 0 sets no bound. With a limit of 1 and four countable headers the result is 2:
    // counting stops as soon as it has gone past the limit. Expired-marked headers join in the
    // first two rows just when asked for, giving 3 or 4.
    const Case cases[] = {{0, 0, false, 3}, {0, 0, true, 4}, {0, 1, true, 2},
                          {1, 0, false, 4}, {2, 0, false, 0}, {7, 0, false, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(f.list->NumTasksToCompleteDownload(c.kind, c.limit, c.includeExpired, false), c.tasks)
            << c.kind << " " << c.limit;
}

TEST(HeaderListBulk, SortIDsKeepTheQueueOrder)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    // An empty list starts its numbering at 1.
    EXPECT_EQ(f.list->GetNextSortID(), 1);
    f.AddHeaders(4);
    CArticleHeaderList& list = *f.list;

    // Each pair holds the IDs before and after. In the last one 1 follows 9 and becomes 10,
    // pushing the old 10 to 11; then 2 becomes 11 and pushes that one on to 12.
    const std::vector<std::vector<std::int32_t>> fixes[] = {
        {{5, 5, 7, 3}, {5, 6, 8, 9}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}, {{3, 3, 3, 3}, {3, 4, 5, 6}},
        {{2, 1, 1, 5}, {2, 3, 4, 7}}, {{9, 1, 2, 10}, {9, 10, 11, 12}}};
    for (const auto& c : fixes) {
        SetSortIDs(list, c[0]);
        list.FixSortIDs();
        EXPECT_EQ(SortIDs(list), c[1]);
    }
    // One above the highest ID, 12, left by the last fix.
    EXPECT_EQ(list.GetNextSortID(), 13);

    SetSortIDs(list, {1, 2, 3, 4});
    // The moved header takes ID 2 and those holding 2 and 3 go up by one. The headers keep their
    // places in the list; just the IDs tell the new order.
    EXPECT_EQ(list.MoveHeader(list.GetArticle(4), 2), 2);
    EXPECT_EQ(SortIDs(list), (std::vector<std::int32_t>{1, 3, 4, 2}));
    SetSortIDs(list, {1, 2, 3, 4});
    // Makes room at ID 2: 2 goes to 3 and 4 to 5, while the header holding 3 is kept as it is. The
    // next call, at 4, holds none back and raises 5 to 6.
    list.ClearSortID(2, 3, 3);
    EXPECT_EQ(SortIDs(list), (std::vector<std::int32_t>{1, 3, 3, 5}));
    list.ClearSortID(4, -1, 0);
    EXPECT_EQ(SortIDs(list), (std::vector<std::int32_t>{1, 3, 3, 6}));
    // Numbers the headers afresh from 1 in list order, which also removes the double 3.
    list.ResetSortIDs();
    EXPECT_EQ(SortIDs(list), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

TEST(HeaderListBulk, FixingSortIDsMatchesTheWalkOnRandomQueues)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(60);
    std::mt19937 random(15);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::int32_t> ids;
        std::vector<std::int64_t> wide;
        for (int i = 0; i < 60; ++i) {
            // Values from -5 to 34: 60 headers share 40 possible IDs, so each round has
            // duplicates, and negative IDs occur too. The cast comes before the subtraction
            // because the generator's numbers are unsigned.
            ids.push_back(std::int32_t(random() % 40) - 5);
            wide.push_back(ids.back());
        }
        SetSortIDs(*f.list, ids);
        f.list->FixSortIDs();
        const auto expected = FixByWalking(wide);
        const auto actual = SortIDs(*f.list);
        ASSERT_EQ(std::vector<std::int64_t>(actual.begin(), actual.end()), expected) << round;
    }
}

TEST(HeaderListBulk, TheDownloadListKeepsItsHeadersOnceWithTheirBytes)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(3);
    CArticleHeaderList& list = *f.list;
    // Noted before any selection exists, to be compared at the end.
    const std::int16_t openCount = list.GetOpenCount();
    CArticleHeader* h1 = list.GetArticle(1);
    CArticleHeader* h2 = list.GetArticle(2);
    CArticleHeader* h3 = list.GetArticle(3);
    const std::int64_t each = h1->GetEstimatedFileSize();
    for (CArticleHeader* h : {h1, h2})
        h->SetSelected(true);
    // Holds h1 and h2. The second selection is taken after h3 is selected as well, so the two
    // overlap in two headers.
    auto first = list.FindSelected();
    h3->SetSelected(true);
    auto all = list.FindSelected();

    // A null selection is accepted and adds nothing.
    list.AddDownloadList(0, nullptr);
    EXPECT_EQ(list.DownloadListCount(), 0);
    list.AddDownloadList(0, first.get());
    // Adding the same selection again leaves the count at 2, and the larger one then adds just h3.
    list.AddDownloadList(0, first.get());
    EXPECT_EQ(list.DownloadListCount(), 2);
    list.AddDownloadList(0, all.get());
    EXPECT_EQ(list.DownloadListCount(), 3);
    std::int64_t toGo = -1, done = -1;
    list.GetDownloadListCounts(toGo, done, false);
    EXPECT_EQ(toGo, 3 * each);
    EXPECT_EQ(done, 0);

    h2->SetState(kStateMarked);
    // With true the total covers just the marked header, by its NZB size; with false it was the
    // estimated size of all three.
    list.GetDownloadListCounts(toGo, done, true);
    EXPECT_EQ(toGo, h2->GetNZBFileSize());

    std::int32_t count = -1, third = -1;
    std::int64_t bytes = -1;
    h3->SetState(kStateMarked);
    // Both h2 and h3 are marked by now, but h3 alone is in the set's queued headers; the count is
    // 1, with the bytes of h3.
    f.set.queuedHeaders.insert(h3);
    list.GetDownloadSelectQueuedSize(count, bytes, third, done);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(bytes, h3->GetNZBFileSize());
    EXPECT_EQ(third, 0);

    list.ClearDownloadList(true);
    EXPECT_EQ(list.DownloadListCount(), 0);
    list.GetDownloadListCounts(toGo, done, false);
    EXPECT_EQ(toGo, 0);
    // Both selections are still alive here and each keeps the list open once; the cleared download
    // list must leave no opening behind.
    EXPECT_EQ(list.GetOpenCount(), openCount + 2);  // the two selections
}

TEST(HeaderListBulk, GalleryPositionsWalkTheHeadersImages)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(4);
    CArticleHeaderList& list = *f.list;
    // Headers without stored images count as one image each, so four headers give positions 0 to
    // 3. Positions start at 0 but article indexes at 1, which leaves index 0 free to mean no
    // header.
    EXPECT_EQ(list.GetImageGalleryCount(), 4);
    EXPECT_EQ(list.GetImageGalleryArticleIndex(list.GetArticle(3)), 3);
    EXPECT_EQ(list.GetImageGalleryArticleIndex(nullptr), 0);
    // Forward, then backward past the cached position, then past the end.
    for (int position : {1, 3, 0, 2}) {
        HeaderWrapper* item = list.GetImageGalleryItem(position);
        ASSERT_NE(item, nullptr) << position;
        EXPECT_EQ(item->getHeader(), list.GetArticle(position + 1)) << position;
    }
    EXPECT_EQ(list.GetImageGalleryItem(4), nullptr);
    list.ResetImageGalleryIndexCache();
    EXPECT_EQ(list.GetImageGalleryItem(3)->getHeader(), list.GetArticle(4));
}

// Look-ups in any order answer as the walk over the headers' images does,
// also after a header left the list or a header gained images.
TEST(HeaderListBulk, GalleryLookUpsMatchTheWalkAsTheListChanges)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(6);
    CArticleHeaderList& list = *f.list;
    // Links a header to a stored article with the given number of images. Each call uses a new
    // article ID, so no two headers share an article.
    const auto giveImages = [&](CArticleHeader* header, std::int32_t articleID, int images) {
        header->SetContent(kContentDecodedImage);
        header->SetStoredArticleID(articleID);
        TestStoredArticle* article = f.set.AddArticle(articleID);
        for (int image = 0; image < images; ++image)
            article->images.push_back("/pics/" + std::to_string(articleID) + "-" + std::to_string(image) + ".jpg");
    };
    giveImages(list.GetArticle(2), 5, 3);
    // Lists header and image index for each position by a plain walk, then compares the look-ups
    // with it, so it can be repeated after any change to the list.
    const auto check = [&](const char* when) {
        std::vector<std::pair<CArticleHeader*, std::uint64_t>> walk;
        for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
            for (std::int32_t image = 0; image < list.GetArticle(i)->GetImageGalleryCount(); ++image)
                walk.emplace_back(list.GetArticle(i), std::uint64_t(image));
        const int count = static_cast<int>(walk.size());
        // First from the last position down to 0, then every second one upwards, so the look-ups
        // go backwards, jump and skip.
        std::vector<int> positions;
        for (int position = count - 1; position >= 0; --position)
            positions.push_back(position);
        for (int position = 0; position < count; position += 2)
            positions.push_back(position);
        for (const int position : positions) {
            HeaderWrapper* item = list.GetImageGalleryItem(position);
            ASSERT_NE(item, nullptr) << when << ", position " << position;
            EXPECT_EQ(item->getHeader(), walk[std::size_t(position)].first) << when << ", position " << position;
            EXPECT_EQ(item->imageIndex(), walk[std::size_t(position)].second) << when << ", position " << position;
        }
        // The first position past the end; here 5 single images plus 3 make 8, so position 8 has
        // no item.
        EXPECT_EQ(list.GetImageGalleryItem(count), nullptr) << when;
    };
    check("three images in the second header");
    list.DeleteArticle(1, false, false, true);
    check("the first header gone");
    giveImages(list.GetArticle(list.GetCount()), 6, 2);
    check("the last header with two images");
    // A header gaining images moves the positions of the headers after it.
    ASSERT_EQ(list.GetImageGalleryItem(4)->getHeader(), list.GetArticle(3));
    // Before this the first header holds positions 0 to 2, the second 3 and the third 4. With a
    // second image the second header covers 3 and 4, so position 4 must now give its image 1,
    // although the look-up above had just found the third header there and no reset is called.
    giveImages(list.GetArticle(2), 7, 2);
    HeaderWrapper* moved = list.GetImageGalleryItem(4);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getHeader(), list.GetArticle(2));
    EXPECT_EQ(moved->imageIndex(), 1u);
    check("an earlier header with two images");
    // Deletes from the end, so the indexes still to come do not shift.
    for (ArrayIndexT i = list.GetCount(); i >= 1; --i)
        list.DeleteArticle(i, false, false, true);
    EXPECT_EQ(list.GetImageGalleryItem(0), nullptr);
}
