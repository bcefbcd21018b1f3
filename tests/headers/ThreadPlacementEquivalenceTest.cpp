// Sorting by thread after headers arrived places only the threads that
// changed and the new ones: the result must be the order a sort of every
// thread gives.  Two trees are built from the same random batches (new
// threads, replies to any earlier post, References naming posts not seen
// yet that arrive later, threads that only keep the place of headers that
// are not kept, headers without a thread, equal keys, subjects differing in
// case); one sorts after every batch as the list does, the other sorts all
// threads every time, and both orders of the headers and of the threads
// must agree for every field in both directions.
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace varn::test {
namespace {

struct Arrival {
    std::string messageID;  // empty: a header without a Message-ID
    std::string references;
    std::string subject;
    std::string author;
    ProgramDate date = 0;
    std::int16_t score = 0;
    bool threaded = true;   // false: a header the tree is not told about
    bool kept = true;       // false: only its place is kept
};

std::vector<std::vector<Arrival>> RandomBatches(std::uint32_t seed, int batches, int perBatch)
{
    std::mt19937 random(seed);
    std::vector<std::string> known;   // Message-IDs of posts and of posts still to come
    std::vector<std::string> pending; // named by References, not yet arrived
    std::vector<std::vector<Arrival>> out;
    int made = 0;
    for (int b = 0; b < batches; ++b) {
        std::vector<Arrival> batch;
        const int count = 1 + int(random() % unsigned(perBatch));
        for (int i = 0; i < count; ++i) {
            Arrival post;
            const unsigned kind = random() % 20;
            if (kind == 0 && !pending.empty()) {
                // A post that References named before it arrived.
                const std::size_t at = random() % pending.size();
                post.messageID = pending[at];
                pending.erase(pending.begin() + std::ptrdiff_t(at));
            } else {
                post.messageID = "<m" + std::to_string(made++) + "@eq.example>";
            }
            const unsigned refs = random() % 10;
            if (refs >= 4 && !known.empty()) {
                // A reply: some of an earlier post's ancestry, then the post.
                post.references = known[random() % known.size()];
                if (random() % 3 == 0)
                    post.references = known[random() % known.size()] + " " + post.references;
            }
            if (refs == 3) {
                const std::string future = "<f" + std::to_string(made++) + "@eq.example>";
                pending.push_back(future);
                post.references = future;
            }
            static const char* const subjects[] = {"alpha", "Alpha", "beta", "Beta", "gamma", "delta", "", "Re: x"};
            static const char* const authors[] = {"ann <a@x>", "Ann <a@x>", "bob <b@x>", "carl <c@x>"};
            post.subject = std::string(subjects[random() % 8]) + (random() % 2 ? std::to_string(random() % 4) : "");
            post.author = authors[random() % 4];
            post.date = ProgramDate(1000 + random() % 40);
            post.score = std::int16_t(random() % 5);
            const unsigned odd = random() % 60;
            post.threaded = odd != 0;
            post.kept = odd != 1;
            if (odd == 2)
                post.messageID.clear();
            known.push_back(post.messageID.empty() ? "<none@eq.example>" : post.messageID);
            batch.push_back(std::move(post));
        }
        out.push_back(std::move(batch));
    }
    return out;
}

std::string Text(const char* text) { return text ? text : "-"; }

// A tree and the slots of its list, headers appended as they arrive.
struct World : TreeList {
    std::vector<CArticleHeader*> slots;

    void Add(const Arrival& post)
    {
        CArticleHeader* header = Header(post.messageID, post.date, post.subject, post.author);
        header->SetScore(post.score);
        std::string references = post.references;
        if (!post.kept) {
            Threads().AddDeletedHeaderReferences(header, references.data());
            return;
        }
        if (post.threaded)
            header->SetThreadTreeEntry(Threads().AddHeaderReferences(header, references.data()));
        slots.push_back(header);
    }
    // The headers by Message-ID and subject, in slot order.
    std::string Order() const
    {
        std::string text;
        for (CArticleHeader* header : slots)
            text += Text(header->GetMessageID()) + Text(header->GetSubject()) + " ";
        return text;
    }
    std::string Roots()
    {
        std::string text;
        for (std::int32_t i = 0; i < Threads().GetRootCount(); ++i) {
            CThreadTreeEntry* root = Threads().GetEntry(i);
            text += (root->GetHeader() ? Text(root->GetHeader()->GetMessageID()) : root->GetMessageID()) + " ";
        }
        return text;
    }
};

struct SortCase {
    std::int16_t field;
    bool ascending;
};

TEST(ThreadPlacementEquivalence, PlacingChangedThreadsGivesTheOrderOfAFullSort)
{
    // Texts, numbers, a field that leaves the threads' order, and one a
    // header may change (always sorted in full).
    const SortCase cases[] = {
        {kThreadSortSubject, true}, {kThreadSortSubject, false}, {kThreadSortAuthor, false},
        {kThreadSortDate, true},    {kThreadSortDate, false},    {kThreadSortLines, true},
        {5, true},                  {kThreadSortScore, true},
    };
    int placedSorts = 0;
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
        for (const SortCase& sort : cases) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " field " + std::to_string(sort.field) +
                         (sort.ascending ? " ascending" : " descending"));
            World placed, full;
            placed.Threads().SetAscending(sort.ascending);
            full.Threads().SetAscending(sort.ascending);
            const auto batches = RandomBatches(seed * 7919 + std::uint32_t(sort.field), 24, 30);
            for (std::size_t b = 0; b < batches.size(); ++b) {
                for (const Arrival& post : batches[b]) {
                    placed.Add(post);
                    full.Add(post);
                }
                // The download clears the threads left without a header.
                placed.Threads().ClearEmptyThreads();
                full.Threads().ClearEmptyThreads();
                placedSorts += placed.Threads().KeepsThreadOrder() ? 1 : 0;
                placed.Threads().SortByThread(placed.slots.data(), sort.field, std::int32_t(placed.slots.size()));
                full.Threads().SortAllByThread(full.slots.data(), sort.field, std::int32_t(full.slots.size()));
                ASSERT_EQ(placed.Order(), full.Order()) << "after batch " << b;
                ASSERT_EQ(placed.Roots(), full.Roots()) << "after batch " << b;
            }
        }
    // Most sorts placed the changes (the others met a header without a
    // Message-ID, or a field a header may change).
    EXPECT_GT(placedSorts, 3 * 7 * 24 / 2);
}

// Replies to the threads at both ends of the order and to a few between,
// and new threads that sort first and last, among many threads that do not
// change: the unchanged threads keep their places in runs between the
// changes, and the order must still be that of a full sort.
TEST(ThreadPlacementEquivalence, FewChangesAmongManyThreadsGiveTheOrderOfAFullSort)
{
    const SortCase cases[] = {{kThreadSortDate, true}, {kThreadSortDate, false}, {kThreadSortSubject, true}};
    for (const SortCase& sort : cases) {
        SCOPED_TRACE("field " + std::to_string(sort.field) + (sort.ascending ? " ascending" : " descending"));
        World placed, full;
        placed.Threads().SetAscending(sort.ascending);
        full.Threads().SetAscending(sort.ascending);
        auto arrive = [&](const Arrival& post) {
            placed.Add(post);
            full.Add(post);
        };
        auto sortBoth = [&] {
            placed.Threads().SortByThread(placed.slots.data(), sort.field, std::int32_t(placed.slots.size()));
            full.Threads().SortAllByThread(full.slots.data(), sort.field, std::int32_t(full.slots.size()));
        };
        std::mt19937 random(5);
        for (int i = 0; i < 400; ++i)
            arrive({"<t" + std::to_string(i) + "@eq.example>", "", "s" + std::to_string(random() % 50), "ann <a@x>",
                    ProgramDate(1000 + random() % 300)});
        sortBoth();
        int made = 0;
        for (int batch = 0; batch < 12; ++batch) {
            const std::int32_t roots = placed.Threads().GetRootCount();
            for (const std::int32_t index : {0, roots - 1, std::int32_t(random() % unsigned(roots)),
                                             std::int32_t(random() % unsigned(roots))}) {
                CThreadTreeEntry* root = placed.Threads().GetEntry(index);
                const std::string parent = root->GetHeader() ? Text(root->GetHeader()->GetMessageID())
                                                             : std::string(root->GetMessageID());
                arrive({"<r" + std::to_string(made++) + "@eq.example>", parent, "Re: s", "bob <b@x>",
                        ProgramDate(900 + random() % 500)});
            }
            arrive({"<n" + std::to_string(made++) + "@eq.example>", "", "", "carl <c@x>", ProgramDate(1)});
            arrive({"<n" + std::to_string(made++) + "@eq.example>", "", "zz", "carl <c@x>", ProgramDate(5000)});
            placed.Threads().ClearEmptyThreads();
            full.Threads().ClearEmptyThreads();
            EXPECT_TRUE(placed.Threads().KeepsThreadOrder());
            sortBoth();
            ASSERT_EQ(placed.Order(), full.Order()) << "after batch " << batch;
            ASSERT_EQ(placed.Roots(), full.Roots()) << "after batch " << batch;
        }
    }
}

TEST(ThreadPlacementEquivalence, ChangesTheSortCannotPlaceLeadToAFullSort)
{
    World placed, full;
    const auto batches = RandomBatches(99, 6, 30);
    auto sortBoth = [&](std::int16_t field) {
        placed.Threads().SortByThread(placed.slots.data(), field, std::int32_t(placed.slots.size()));
        full.Threads().SortAllByThread(full.slots.data(), field, std::int32_t(full.slots.size()));
        ASSERT_EQ(placed.Order(), full.Order());
        ASSERT_EQ(placed.Roots(), full.Roots());
    };
    for (const Arrival& post : batches[0]) {
        placed.Add(post);
        full.Add(post);
    }
    sortBoth(kThreadSortDate);
    struct Step {
        const char* what;
        std::function<void(World&)> change;
    };
    const Step steps[] = {
        {"a header leaves",
         [](World& w) {
             CArticleHeader* gone = w.slots[w.slots.size() / 2];
             w.Threads().DeletingArticle(gone);
             w.slots.erase(w.slots.begin() + std::ptrdiff_t(w.slots.size() / 2));
         }},
        {"the slots were reordered elsewhere", [](World& w) { std::swap(w.slots.front(), w.slots.back()); }},
        {"the direction changes", [](World& w) { w.Threads().SetAscending(false); }},
    };
    std::size_t batch = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const Arrival& post : batches[batch++]) {
            placed.Add(post);
            full.Add(post);
        }
        step.change(placed);
        step.change(full);
        sortBoth(kThreadSortDate);
    }
    // Another field sorts everything; the same field again places changes.
    sortBoth(kThreadSortSubject);
    EXPECT_TRUE(placed.Threads().KeepsThreadOrder());
    for (const Arrival& post : batches[batch]) {
        placed.Add(post);
        full.Add(post);
    }
    sortBoth(kThreadSortSubject);
}

// Clearing the threads left without a header looks only at the threads
// made since the last clearing: the threads that stay must be those a look
// at every thread leaves, whatever arrives and leaves in between.
TEST(ThreadPlacementEquivalence, ClearingTheNewThreadsLeavesTheThreadsOfClearingAll)
{
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        World touched, every;
        std::mt19937 random(seed);
        const auto batches = RandomBatches(seed * 104729, 30, 25);
        for (std::size_t b = 0; b < batches.size(); ++b) {
            for (const Arrival& post : batches[b]) {
                touched.Add(post);
                every.Add(post);
            }
            // Now and then a header leaves, and a sort runs between.
            if (random() % 3 == 0 && !touched.slots.empty()) {
                const std::size_t at = random() % touched.slots.size();
                for (World* w : {&touched, &every}) {
                    w->Threads().DeletingArticle(w->slots[at]);
                    w->slots.erase(w->slots.begin() + std::ptrdiff_t(at));
                }
            }
            if (random() % 2 == 0)
                for (World* w : {&touched, &every})
                    w->Threads().SortByThread(w->slots.data(), kThreadSortDate, std::int32_t(w->slots.size()));
            if (random() % 4 != 0) {
                touched.Threads().ClearEmptyThreads();
                every.Threads().RemoveEveryEmptyThread();
            }
            ASSERT_EQ(touched.Roots(), every.Roots()) << "after batch " << b;
        }
    }
}

}  // namespace
}  // namespace varn::test
