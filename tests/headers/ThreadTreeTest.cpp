/*
 * Checks how a thread tree is built from References texts, kept in order, sorted, written to a
 * file and read back, and cut down when headers leave. A test feeds headers in through a fixture,
 * which hands each References text to the tree and stores the returned entry on the header. Many
 * results are then compared as one rendered line of text, so a wrong parent, a wrong order or a
 * stray placeholder shows up alike. The order of calls matters in several tests: lookups can
 * remove threads, a sort leaves its order behind for the next one, and reference texts depend on
 * those asked for before.
 */
#include "headers/CThreadTree.h"
#include "headers/CThreadTreeEntry.h"

#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// "A(B,?<x>(C))": headers by their subject, placeholders by "?" and their
// Message-ID, listed replies in parentheses; threads separated by blanks.
std::string Render(CThreadTreeEntry* entry)
{
    // The question mark plus Message-ID marks an entry without a header, so expected texts can
    // tell a placeholder from a post of the same name.
    std::string text = entry->GetHeader() ? std::string(entry->GetHeader()->GetSubject()) : "?" + entry->GetMessageID();
    if (entry->GetChildCount() > 0) {
        text += "(";
        // Walks the listed replies only, so a reply beyond what its parent lists does not appear
        // in the text. The recursion goes one call deeper for each level of the thread.
        for (std::int32_t i = 0; i < entry->GetChildCount(); ++i)
            text += (i ? "," : "") + Render(entry->GetChild(i));
        text += ")";
    }
    return text;
}

// Follows the tree's own root order, so a comparison checks the order of the threads as well as
// their shape.
std::string Render(CThreadTree& tree)
{
    std::string text;
    for (std::int32_t i = 0; i < tree.GetRootCount(); ++i)
        text += (i ? " " : "") + Render(tree.GetEntry(i));
    return text;
}

// Shared setup of most tests here: a list with its tree, and one call that threads a post the way
// a caller has to.
struct ThreadFixture : TreeList {
    // Threads a header with the subject as its name and "<name>" as its
    // Message-ID.
    CArticleHeader* Post(const std::string& name, const std::string& references, ProgramDate date = 1000)
    {
        CArticleHeader* header = Header("<" + name + ">", date, name);
        // AddHeaderReferences takes a writable buffer, so it gets a copy and the caller's text
        // stays as it was.
        std::string text = references;
        // The tree returns the entry and the header has to be told about it; tests that later go
        // from a header to its entry rely on this link.
        header->SetThreadTreeEntry(Threads().AddHeaderReferences(header, text.data()));
        return header;
    }
};

}  // namespace

// Runs each case on a fresh tree, as a placeholder left from one case would change how the next
// one threads. The posts share one date, so replies to the same parent are expected in order of
// arrival.
TEST(ThreadTree, ThreadsByReferencesAlone)
{
    struct Post {
        const char* name;
        const char* references;
    };
    struct Case {
        const char* what;
        std::vector<Post> posts;
        const char* tree;
        // Differs from the first text only where a placeholder has no replies; placeholders that
        // hold a reply stay.
        const char* afterRemovingEmpties;
    };
    // For the late parent, B naming <A> first gives ?<A>(B). When A arrives naming <X>, it fills
    // that placeholder where it stands, and <X> becomes a separate root without replies.
    // RemoveEmpties then takes <X> away and leaves A(B).
    const Case cases[] = {
        {"an empty References text makes a root", {{"A", ""}, {"B", ""}}, "A B", "A B"},
        {"a reply before its parent hangs under a placeholder the parent takes over",
         {{"B", "<A>"}, {"A", ""}, {"C", "<A>"}},
         "A(B,C)",
         "A(B,C)"},
        {"a late parent naming an unseen ancestor stays where its placeholder stood",
         {{"B", "<A>"}, {"A", "<X>"}},
         "A(B) ?<X>",
         "A(B)"},
        {"one space between two ancestors gives the whole chain", {{"Z", "<X> <Y>"}}, "?<X>(?<Y>(Z))", "?<X>(?<Y>(Z))"},
        {"two spaces end the chain: the older ancestor is not used", {{"Z", "<X>  <Y>"}}, "?<Y>(Z)", "?<Y>(Z)"},
        {"the chain below the nearest known ancestor is made, the older ones are not",
         {{"A", ""}, {"Z", "<X> <A> <Y> <W>"}},
         "A(?<Y>(?<W>(Z)))",
         "A(?<Y>(?<W>(Z)))"},
        {"an ancestor named twice is found at its lower place",
         {{"Z", "<X> <Y> <X>"}, {"Q", "<X>"}},
         "?<X>(?<Y>(?<X>(Z,Q)))",
         "?<X>(?<Y>(?<X>(Z,Q)))"},
        {"a header naming itself hangs under a placeholder of its own Message-ID",
         {{"Z", "<Z>"}},
         "?<Z>(Z)",
         "?<Z>(Z)"},
        {"the text is cleaned of surrounding blanks and cut at its last line break",
         {{"A", ""}, {"B", "  <A>  "}, {"C", "<A>\n<B>"}},
         "A(B,C)",
         "A(B,C)"},
    };
    for (const Case& c : cases) {
        ThreadFixture f;
        for (const Post& post : c.posts)
            f.Post(post.name, post.references);
        // Has to come before RemoveEmpties, which changes the tree that is rendered.
        EXPECT_EQ(Render(f.Threads()), c.tree) << c.what;
        f.Threads().RemoveEmpties();
        EXPECT_EQ(Render(f.Threads()), c.afterRemovingEmpties) << c.what;
    }
}

TEST(ThreadTree, ALongReferencesLineBecomesOneChainWithItsHeights)
{
    ThreadFixture f;
    std::string references;
    // Ancestors go oldest first with exactly one space between them, since a double space would
    // end the chain early.
    for (int i = 0; i < 20000; ++i)
        references += (i ? " <r" : "<r") + std::to_string(i) + ">";
    CArticleHeader* header = f.Post("Z", references);
    const CThreadTreeEntry* root = header->GetThreadTreeEntry()->GetRoot();
    // The height counts steps, not entries: 20000 placeholders and Z make 20001 entries in a line,
    // so Z lies 20000 steps below <r0>.
    EXPECT_EQ(root->GetSubtreeHeight(), 20000);
    EXPECT_EQ(f.Threads().GetCount(), 1);
    // A second reply to the oldest ancestor hangs at the top of the chain.
    f.Post("Q", "<r0>");
    EXPECT_EQ(header->GetThreadTreeEntry()->GetRoot(), root);
    // Q sits one step below the root, so the longest path is still the one to Z.
    EXPECT_EQ(root->GetSubtreeHeight(), 20000);
}

// Two headers share <A>, and the second must not take over the entry of the first.
TEST(ThreadTree, DuplicateMessageIDsGetEntriesOfTheirOwn)
{
    ThreadFixture f;
    CArticleHeader* first = f.Header("<A>", 1000, "A1");
    CArticleHeader* second = f.Header("<A>", 1000, "A2");
    std::string empty;
    CThreadTreeEntry* one = f.Threads().AddHeaderReferences(first, empty.data());
    CThreadTreeEntry* two = f.Threads().AddHeaderReferences(second, empty.data());
    ASSERT_NE(one, two);
    f.Post("R", "<A>");
    EXPECT_EQ(Render(f.Threads()), "A1 A2(R)");
    // A lookup by Message-ID alone gives the entry added last, which is why R hangs below A2.
    // Passing the header as well reaches the older entry.
    EXPECT_EQ(f.Threads().Find("<A>"), two);
    EXPECT_EQ(f.Threads().Find("<A>", first), one);
}

// Posts arrive out of date order, so the rendered order shows where each reply was put in. The two
// replies dated 200 keep their order of arrival.
TEST(ThreadTree, RepliesAreOrderedByDateWithPlaceholdersFirst)
{
    ThreadFixture f;
    f.Post("P", "");
    f.Post("late", "<P>", 300);
    f.Post("early", "<P>", 100);
    f.Post("same1", "<P>", 200);
    f.Post("same2", "<P>", 200);
    f.Post("child", "<P> <gap>", 50);  // makes a placeholder reply <gap> of P
    EXPECT_EQ(Render(f.Threads()), "P(?<gap>(child),early,same1,same2,late)");
    // Two steps: from P to the placeholder <gap>, and from there to its reply.
    EXPECT_EQ(f.Threads().Find("<P>")->GetSubtreeHeight(), 2);
}

TEST(ThreadTree, AParentListsAtMostOneThousandAndOneReplies)
{
    ThreadFixture f;
    f.Post("P", "");
    std::vector<CArticleHeader*> replies;
    // Rising dates make r1001 the last in order, so it is the one reply the full list of 1001 has
    // no place for.
    for (int i = 0; i < 1002; ++i)
        replies.push_back(f.Post("r" + std::to_string(i), "<P>", ProgramDate(2000 + i)));
    CThreadTreeEntry* parent = f.Threads().Find("<P>");
    EXPECT_EQ(parent->GetChildCount(), 1001);
    CThreadTreeEntry* last = replies.back()->GetThreadTreeEntry();
    EXPECT_EQ(last->GetParent(), parent);
    // An unlisted reply still knows its parent but has no place among the listed ones, shown by
    // the index -1. Code that uses the index must check for this first.
    EXPECT_EQ(last->GetChildIndex(), -1);
    EXPECT_EQ(f.Threads().GetUnlistedReplies(parent).size(), 1u);

    // The unlisted reply keeps its thread alive when every listed header goes.
    f.Threads().DeletingArticle(parent->GetHeader());
    // Takes out r0 to r1000, the listed replies. Only r1001 still has a header, and that has to be
    // enough to keep the root.
    for (int i = 0; i < 1001; ++i)
        f.Threads().DeletingArticle(replies[std::size_t(i)]);
    EXPECT_EQ(f.Threads().GetRootCount(), 1);
    f.Threads().DeletingArticle(replies.back());
    EXPECT_EQ(f.Threads().GetRootCount(), 0);
}

TEST(ThreadTree, TheSecondReplySetsTheCollapseFlagFromThePreference)
{
    for (bool preference : {false, true}) {
        ThreadFixture f;
        // The two settings are opposites, so the value of the flag tells which of them it came
        // from, in both rounds of the loop.
        f.services.collapse = !preference;
        f.services.switches[3107] = preference;
        f.Post("P", "");
        CThreadTreeEntry* parent = f.Threads().Find("<P>");
        f.Post("r1", "<P>");
        EXPECT_EQ(parent->GetCollapseState(), !preference) << "one reply keeps the default";
        f.Post("r2", "<P>");
        EXPECT_EQ(parent->GetCollapseState(), preference);
    }
}

TEST(ThreadTree, DeletingHeadersLeavesPlaceholdersAndRemovesEmptiedThreads)
{
    ThreadFixture f;
    CArticleHeader* lone = f.Post("L", "<gone1> <gone2>");
    CArticleHeader* a = f.Post("A", "");
    CArticleHeader* b = f.Post("B", "<A>");
    EXPECT_EQ(Render(f.Threads()), "?<gone1>(?<gone2>(L)) A(B)");

    // L was the only header of its thread, so both placeholders above it go too and can no longer
    // be found.
    f.Threads().DeletingArticle(lone);
    EXPECT_EQ(Render(f.Threads()), "A(B)");
    EXPECT_EQ(f.Threads().Find("<gone1>"), nullptr);
    EXPECT_EQ(f.Threads().Find("<L>"), nullptr);

    // B still has a header, so the entry of A stays as a placeholder to hold it.
    f.Threads().DeletingArticle(a);
    EXPECT_EQ(Render(f.Threads()), "?<A>(B)");
    EXPECT_EQ(f.Threads().Find("<A>")->GetHeader(), nullptr);
    // The placeholder is still above B in the tree, but this call counts only parents that have a
    // header.
    EXPECT_EQ(b->GetThreadTreeEntry()->GetExistingParent(), nullptr);
}

TEST(ThreadTree, SteppingOverAThreadWithoutHeadersRemovesIt)
{
    ThreadFixture f;
    std::string none;
    CArticleHeader* a = f.Post("A", "");
    // Threads that only keep the place of headers that are not kept.
    f.Threads().AddDeletedHeaderReferences(f.Header("<E>", 1, "E"), none.data());
    f.Post("C", "");
    f.Threads().AddDeletedHeaderReferences(f.Header("<D>", 1, "D"), none.data());
    EXPECT_EQ(Render(f.Threads()), "A ?<E> C ?<D>");

    // C stands between the two empty threads, so one step each way meets one of them.
    CThreadTreeEntry* c = f.Threads().Find("<C>");
    // Going back from C passes ?<E> and ends at A; going forward passes ?<D> and finds nothing
    // after it. The lookups change the tree, so root indexes taken before such a call may no
    // longer fit.
    EXPECT_EQ(f.Threads().GetNextThread(c, false, false), a->GetThreadTreeEntry());
    EXPECT_EQ(f.Threads().GetNextThread(c, true, false), nullptr);
    EXPECT_EQ(Render(f.Threads()), "A C") << "both empty threads met on the way are gone";
}

TEST(ThreadTree, SortingWritesEveryHeaderOnceInThreadOrder)
{
    ThreadFixture f;
    std::vector<CArticleHeader*> slots;
    // Collects the headers in order of arrival; this array is what each sort below starts from.
    auto post = [&](const std::string& name, const std::string& refs, ProgramDate date, std::int16_t score) {
        CArticleHeader* header = f.Post(name, refs, date);
        header->SetScore(score);
        slots.push_back(header);
        return header;
    };
    post("t1", "", 10, 5);
    post("t2", "", 20, 1);
    post("t2r", "<t2>", 25, -1);
    post("t3", "", 30, 3);
    post("t1r", "<t1>", 40, 0);
    // A header without a thread entry and replies beyond what a parent lists.
    slots.push_back(f.Header("<flat>", 50, "flat"));
    for (int i = 0; i < 1002; ++i)
        post("m" + std::to_string(i), "<t3>", ProgramDate(60 + i), 2);

    struct Case {
        std::int16_t field;
        bool ascending;
        const char* firstHeaders;
    };
    // Score keys are the last header of each thread: t1 0, t2 -1, t3 2.
    const Case cases[] = {
        {5, true, "t1 t1r t2 t2r t3 m0"},  // state: the order of the threads stays
        {16, true, "t2 t2r t1 t1r t3 m0"},
        {16, false, "t3 m0 m1"},
    };
    // The order of the cases matters: the first leaves the threads where they stand, so its
    // expected text holds only while no earlier sort has moved them.
    for (const Case& c : cases) {
        // The sort writes its result into the array it is given, so each case works on a copy.
        std::vector<CArticleHeader*> order = slots;
        // The direction is kept in the tree and is not an argument of the sort, so it has to be
        // set beforehand.
        f.Threads().SetAscending(c.ascending);
        f.Threads().SortByThread(order.data(), c.field, std::int32_t(order.size()));
        std::istringstream expected(c.firstHeaders);
        std::string word;
        std::size_t n = 0;
        while (expected >> word)
            EXPECT_EQ(order[n++]->GetSubject(), word) << c.field << " at " << n;
        // Comparing contents and not just sizes finds a header written twice in the place of a
        // lost one.
        std::multiset<CArticleHeader*> before(slots.begin(), slots.end());
        std::multiset<CArticleHeader*> after(order.begin(), order.end());
        EXPECT_EQ(before, after) << "every header exactly once, field " << c.field;
        EXPECT_EQ(std::string(order.back()->GetSubject()), "flat") << "headers without an entry come last";
        auto at = [&](const char* name) {
            return std::find_if(order.begin(), order.end(),
                                [name](CArticleHeader* h) { return std::string(h->GetSubject()) == name; });
        };
        EXPECT_EQ(at("m1001") - at("m1000"), 1) << "the unlisted reply follows its listed siblings";
    }
}

TEST(ThreadTree, TextSortsIgnoreCaseAndKeepFirstBytesApart)
{
    ThreadFixture f;
    std::vector<CArticleHeader*> slots;
    // Each name serves as Message-ID, subject and author, so the printed subjects show the order
    // whichever text is compared.
    for (const char* name : {"beta", "Alpha", "alpha", "Beta", "gamma"}) {
        CArticleHeader* header = f.Header(std::string("<") + name + ">", 1, name, name);
        std::string empty;
        header->SetThreadTreeEntry(f.Threads().AddHeaderReferences(header, empty.data()));
        slots.push_back(header);
    }
    std::int16_t field = 1;
    // Takes the field by reference, so the assignment further down changes what later calls sort
    // by.
    auto sorted = [&](bool ascending) {
        f.Threads().SetAscending(ascending);
        std::vector<CArticleHeader*> order = slots;
        f.Threads().SortByThread(order.data(), field, std::int32_t(order.size()));
        std::string text;
        for (CArticleHeader* header : order)
            text += std::string(header->GetSubject()) + " ";
        return text;
    };
    // Names that differ only in case stand together, and the case then decides between them. The
    // descending order is therefore the exact reverse, with beta before Beta.
    EXPECT_EQ(sorted(true), "Alpha alpha Beta beta gamma ");
    EXPECT_EQ(sorted(false), "gamma beta Beta alpha Alpha ");
    // Sort subjects are lower case: subjects that differ only in case keep
    // the order the last sort left them in.
    field = 0;
    // Depends on the descending sort just before, which left beta before Beta and alpha before
    // Alpha. Those pairs now compare equal and keep that order.
    EXPECT_EQ(sorted(true), "alpha Alpha beta Beta gamma ");
}

TEST(ThreadTree, ReferencesNameTheChainUpToWhatAnEarlierRecordNamed)
{
    ThreadFixture f;
    CArticleHeader* a = f.Post("A", "");
    CArticleHeader* b = f.Post("B", "<A>");
    CArticleHeader* c = f.Post("C", "<A> <B>");
    CArticleHeader* d = f.Post("D", "<A> <B> <C>");
    CArticleHeader* e = f.Post("E", "<A> <B>");
    // Asking for a text is not a plain read: it also puts the ancestors on record, which shortens
    // later texts until ResetRefFlags is called.
    auto refs = [](CArticleHeader* header) { return header->GetThreadTreeEntry()->GetReferencesText(65536); };

    // Starts with nothing on record. D then names its full chain, and C and E, whose parent B was
    // covered by it, name just <B>.
    f.Threads().ResetRefFlags();
    EXPECT_EQ(refs(a), "");
    EXPECT_EQ(refs(d), "<A> <B> <C>");
    EXPECT_EQ(refs(c), "<B>") << "the parent's ancestry is on record";
    EXPECT_EQ(refs(e), "<B>");
    f.Threads().ResetRefFlags();
    EXPECT_EQ(refs(e), "<A> <B>");
    // <A> was already named for E, yet B still names it: the direct parent is given even when it
    // is on record.
    EXPECT_EQ(refs(b), "<A>");

    // Room for five characters and the end mark. <C> needs three, while <B> <C> would need seven.
    char small[6];
    f.Threads().ResetRefFlags();
    d->GetThreadTreeEntry()->GetReferencesStr(small, sizeof small);
    EXPECT_STREQ(small, "<C>") << "what does not fit is left out, oldest first";
}

TEST(ThreadTree, AFileWrittenInFullReadsBackIntoTheSameTree)
{
    ScratchFolder folder;
    struct Post {
        const char* name;
        const char* references;
        ProgramDate date;
    };
    // Written newest first, as a list sorted by date downwards is: a reply
    // (C) reaches the file before its parent (S) and after its parent's
    // sibling (E).
    const Post posts[] = {{"P", "", 10}, {"S", "<P>", 20}, {"C", "<P> <S>", 30}, {"E", "<P>", 40},
                          {"O", "<orphan>", 60}};
    // A multiset leaves out the order of the threads, which may differ after reading; the shape of
    // each thread must be the same.
    auto threads = [](CArticleHeaderList& list) {
        CThreadTree& tree = *dynamic_cast<CThreadTree*>(list.GetThreadTree());
        std::multiset<std::string> rendered;
        for (std::int32_t i = 0; i < tree.GetRootCount(); ++i)
            rendered.insert(Render(tree.GetEntry(i)));
        return rendered;
    };
    {
        // The inner block ends the first list before a second one opens the same folder, so the
        // second cannot share its tree.
        ListFixture f(folder, kSetTypeSubscription);
        f.list->IncrementOpenCount();
        f.list->BeginAddingHeaders();
        for (const Post& post : posts)
            f.list->AddHeader(f.NewHeader(post.name, std::string("<") + post.name + ">", post.date), post.references);
        f.list->EndAddingHeaders();
        auto& items = *f.list;
        // The slots count from 1, so the range runs from the first header to one past the last.
        // The five posts then stand as O, E, C, S, P.
        std::reverse(&items[1], &items[1] + items.GetCount());
        EXPECT_EQ(threads(*f.list), (std::multiset<std::string>{"P(S(C),E)", "?<orphan>(O)"}));
        f.list->CompactFile(true);
        f.list->DecrementOpenCount();
    }
    // No headers are added to this list, so the threads it shows come from what the first one
    // wrote.
    ListFixture g(folder, kSetTypeSubscription);
    g.list->IncrementOpenCount();
    EXPECT_EQ(threads(*g.list), (std::multiset<std::string>{"P(S(C),E)", "?<orphan>(O)"}));
    g.list->DecrementOpenCount();
}

TEST(ThreadTree, RowsOfADisplayListFollowItsOrder)
{
    ThreadFixture f;
    CArticleHeader* a = f.Post("A", "");
    CArticleHeader* a1 = f.Post("A1", "<A>");
    CArticleHeader* b = f.Post("B", "");
    CArticleHeader* a2 = f.Post("A2", "<A> <A1>");
    // Holds A1, A2 and B but not A, so the thread of A is shown without its root header.
    CArticleHeaderList child(nullptr, nullptr);
    child.SetIsPrimaryList(false);
    for (CArticleHeader* header : {a1, a2, b})
        child.AddArticle(header);

    // Three headers make two rows, as A1 and A2 belong to one thread. The row's entry is still
    // that of A, although A is not in this list.
    EXPECT_EQ(f.Threads().GetEntryCountForList(&child), 2);
    EXPECT_EQ(f.Threads().GetRootEntryForList(&child, 0), a->GetThreadTreeEntry());
    EXPECT_EQ(f.Threads().GetRootEntryForList(&child, 1), b->GetThreadTreeEntry());
    EXPECT_EQ(f.Threads().GetRootEntryForList(&child, 2), nullptr);
    // Counts the headers below the entry and not its own: A1 has just A2 below it.
    EXPECT_EQ(a1->GetThreadTreeEntry()->GetHeaderCount(&child), 1);
    EXPECT_TRUE(a1->GetThreadTreeEntry()->IsExpandableForList(&child));
    EXPECT_FALSE(a2->GetThreadTreeEntry()->IsExpandableForList(&child));
    // With A absent, A1 is the topmost entry shown. A2 is therefore one step deep here, but two
    // steps deep in the full list.
    EXPECT_EQ(a->GetThreadTreeEntry()->GetExistingRootForList(&child), a1->GetThreadTreeEntry());
    EXPECT_EQ(a2->GetThreadTreeEntry()->GetExistingDepthForList(&child), 1);
    EXPECT_EQ(a2->GetThreadTreeEntry()->GetExistingDepthForList(f.list.get()), 2);
    EXPECT_EQ(f.Threads().GetEntryCountForList(f.list.get()), 2);
}

TEST(ThreadTree, ViewsMayReadWhileAWorkerThreads)
{
    ThreadFixture f;
    f.Post("top", "");
    std::vector<CArticleHeader*> headers;
    // The headers are made before the worker starts, so the worker only threads them.
    for (int i = 0; i < 2000; ++i)
        headers.push_back(f.Header("<w" + std::to_string(i) + ">", ProgramDate(i), "w"));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // The second ancestor is always a post already threaded, as i / 2 is below i here: post 4
        // names <w2>, post 1 names <w0>. No placeholders arise, and every post ends up below top.
        for (int i = 0; i < 2000; ++i) {
            // Replies to the top and to each other: reply arrays grow and are
            // replaced while the reader walks them.
            std::string refs = i % 3 ? "<top> <w" + std::to_string(i / 2) + ">" : "<top>";
            headers[std::size_t(i)]->SetThreadTreeEntry(f.Threads().AddHeaderReferences(headers[std::size_t(i)], refs.data()));
        }
        done = true;
    });
    CThreadTreeEntry* top = f.Threads().Find("<top>");
    std::size_t walks = 0;
    // The second condition makes sure of one walk even if the worker finishes before the loop
    // starts.
    while (!done || walks == 0) {
        {
            // Held for one walk and released at the closing brace, before the yield. The reply
            // count and the replies read by index need the same lock, or the count could be out of
            // date.
            SThreadTreeLock lock(f.Threads());
            top->VisitPreorder([&](const CThreadTreeEntry*) { return false; });
            for (std::int32_t i = 0; i < top->GetChildCount(); ++i)
                EXPECT_NE(top->GetChild(i), nullptr);
        }
        ++walks;
        std::this_thread::yield();
    }
    // The checks in the loop are of the kind that carry on after a failure, so this line is
    // reached; leaving with a thread not yet joined would end the program.
    worker.join();
    std::size_t total = 0;
    top->VisitPreorder([&](const CThreadTreeEntry* entry) {
        total += entry->GetHeader() ? 1 : 0;
        return false;
    });
    // The 2000 replies and top itself. The visitor returns false to go on, so the walk reaches
    // each entry.
    EXPECT_EQ(total, 2001u);
}

TEST(ThreadTree, OpenedWhileReadingIsARootFlagBesideTheCollapseFlag)
{
    ThreadFixture f;
    f.Post("P", "");
    CThreadTreeEntry* root = f.Threads().Find("<P>");
    CArticleHeader* reply = f.Post("r1", "<P>");
    CThreadTreeEntry* entry = reply->GetThreadTreeEntry();
    EXPECT_FALSE(root->GetOpenedWhileReading());
    // Set through a reply on purpose: the flag must be readable from the root and from the reply
    // alike.
    entry->SetOpenedWhileReading(true);   // kept on the root
    EXPECT_TRUE(root->GetOpenedWhileReading());
    EXPECT_TRUE(entry->GetOpenedWhileReading());
    // Remembered before the other flag is cleared, to show that clearing one leaves the other
    // alone.
    const bool collapsed = root->GetCollapseState();
    root->SetOpenedWhileReading(false);
    EXPECT_FALSE(entry->GetOpenedWhileReading());
    EXPECT_EQ(root->GetCollapseState(), collapsed);
}

namespace {

// A view node that counts its releases.
class CountedViewNode : public ThreadTreeViewNode {
public:
    // Keeps a reference, so the counter has to outlive the node.
    explicit CountedViewNode(int& releases) : fReleases(releases) {}
    // Counts without freeing anything, because the test's nodes are local variables.
    void Release() override { ++fReleases; }

private:
    int& fReleases;
};

}  // namespace

// Four nodes share one counter, so each step shows by how much it rises whether a node was
// released once, twice or not at all.
TEST(ThreadTree, ViewNodesStayWithTheirEntriesUntilReplacedOrTheirEntryGoes)
{
    ThreadFixture f;
    f.Post("A", "");
    f.Post("B", "<A>");
    f.Post("L", "<gone>");
    CThreadTreeEntry* a = f.Threads().Find("<A>");
    CThreadTreeEntry* b = f.Threads().Find("<B>");
    CThreadTreeEntry* lone = f.Threads().Find("<L>");
    int releases = 0;
    CountedViewNode first(releases), second(releases), third(releases), fourth(releases);

    EXPECT_EQ(a->GetViewNode(), nullptr);
    a->SetViewNode(&first);
    b->SetViewNode(&second);
    lone->SetViewNode(&fourth);
    EXPECT_EQ(a->GetViewNode(), &first);
    EXPECT_EQ(b->GetViewNode(), &second);
    a->SetViewNode(&first);
    EXPECT_EQ(releases, 0) << "setting the node an entry has keeps it";
    a->SetViewNode(&third);
    EXPECT_EQ(releases, 1) << "the replaced node is released";
    EXPECT_EQ(a->GetViewNode(), &third);
    b->SetViewNode(nullptr);
    // Setting null releases the node too, and the entry is left without one.
    EXPECT_EQ(releases, 2);
    EXPECT_EQ(b->GetViewNode(), nullptr);

    // The lone header's thread goes with it, and its node with the entry.
    f.Threads().DeletingArticle(lone->GetHeader());
    // The entry behind lone is gone from here on, so that pointer must not be used again.
    EXPECT_EQ(releases, 3);
    EXPECT_EQ(Render(f.Threads()), "A(B)");

    f.Threads().RemoveAllNodes();
    // Only the third node was still attached, so the count rises by one; the nodes released
    // earlier are not released again.
    EXPECT_EQ(releases, 4);
    EXPECT_EQ(a->GetViewNode(), nullptr);
    EXPECT_EQ(f.Threads().Find("<A>"), a) << "the entries stay";
}
