/*
 * Checks how an article list sorts itself, finds the position of a header and derives child lists
 * by search, state, content, file type, selection or thread. In most tests a fixture opens a list
 * in a scratch folder, adds headers and keeps their pointers in adding order, so that an expected
 * result can be written as indexes into that order. Child lists hold the same header pointers as
 * their parent. The position a header carries is therefore shared between lists, and making one
 * child can put the positions of another out of date. Positions count from 1, with 0 for a header
 * that is absent.
 */
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"

#include "headers/HeaderTestSupport.h"
#include "headers/TreeTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// An open mail list with one header per entry, in order.
struct ViewFixture {
    // The list must exist before it can be opened, so f is initialized first. Each test declares
    // its folder ahead of the fixture, so the folder also outlives it.
    explicit ViewFixture(const ScratchFolder& folder, std::int16_t setType = kSetTypeInbox)
        : f(folder, setType), open(f.list.get())
    {
    }

    // Raises the counter before using it, so the first header gets <v1@x> and no two headers of a
    // fixture share a Message-ID. The same number goes to NewHeader as its last argument. Until
    // the list is sorted or swapped, headers[i] stands at position i + 1.
    CArticleHeader* Add(const std::string& subject, ProgramDate date = 1000)
    {
        const std::string id = "<v" + std::to_string(++fCounter) + "@x>";
        CArticleHeader* header = f.NewHeader(subject, id, date, fCounter);
        f.list->AddHeader(header, "");
        headers.push_back(header);
        return header;
    }

    // Reads a list by position, from 1 up to and including GetCount(). It is static so that child
    // lists can be read the same way as the fixture's own list.
    static std::vector<CArticleHeader*> Order(CArticleHeaderList& list)
    {
        std::vector<CArticleHeader*> out;
        for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
            out.push_back(list.GetArticle(i));
        return out;
    }
    std::vector<CArticleHeader*> Order() { return Order(*f.list); }

    // Keep f above open: members are built in this order and destroyed in reverse, so the list is
    // there before it is opened and until after open is gone.
    ListFixture f;
    SHeadersListOpen open;
    // Adding order, which sorting the list does not change; expected results index into it.
    std::vector<CArticleHeader*> headers;

private:
    int fCounter = 0;
};

}  // namespace

TEST(HeaderListViews, SortingByColumnsIsStableAndKeepsNewHeadersInOrder)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    const ProgramDate dates[] = {3, 1, 2, 1, 3, 2};
    const char* names[] = {"a.rar", "b.jpg", "c.nfo", "d.rar", "e.jpg", "f.par2"};
    for (int i = 0; i < 6; ++i)
        v.Add(std::string("Post ") + char('A' + i), dates[i])->SetFilename(names[i]);
    auto& h = v.headers;
    CArticleHeaderList& list = *v.f.list;
    // Without grouping the column alone decides the order. A grouped list sorts whole threads and
    // does not report itself as kept sorted.
    list.SetGroupState(0);

    // Descending by date: equal dates keep their previous order.
    list.SortBy(3, true);
    EXPECT_EQ(v.Order(), (std::vector<CArticleHeader*>{h[0], h[4], h[2], h[5], h[1], h[3]}));
    EXPECT_TRUE(list.IsKeptSorted());

    // Columns without a comparator leave the order and stop keeping it.
    for (std::int16_t field : {8, 9, 20}) {
        // Sorting by date again turns the kept order back on, so each field has to clear it itself
        // and cannot pass on what the previous one left.
        list.SortBy(3, true);
        const auto before = v.Order();
        list.SortBy(field, false);
        EXPECT_EQ(v.Order(), before) << field;
        EXPECT_FALSE(list.IsKeptSorted()) << field;
    }

    // File type orders exactly like file suffix.
    list.SortBy(3, false);
    // The date sort before this one settles ties: d.rar (date 1) comes before a.rar (date 3) among
    // the .rar names, and b.jpg before e.jpg.
    list.SortBy(13, false);
    const auto byType = v.Order();
    // Moves the headers out of the suffix order first; otherwise a sort by 14 that did nothing
    // would still match byType.
    list.SortBy(3, false);
    list.SortBy(14, false);
    EXPECT_EQ(v.Order(), byType);
    EXPECT_EQ(byType, (std::vector<CArticleHeader*>{h[1], h[4], h[2], h[5], h[3], h[0]}));

    // A header added to a kept-sorted list joins the end of the run of its
    // equal key, ascending and descending.
    CArticleHeader* extra = v.Add("Post G", 2);
    CArticleHeader* extra2 = v.Add("Post H", 2);
    // Only the first six are selected, so the child starts without the two extra headers, which
    // are added to it by hand below.
    for (int i = 0; i < 6; ++i)
        h[std::size_t(i)]->SetSelected(true);
    auto child = list.FindSelected();
    // Ascending dates are 1, 1, 2, 2, 3, 3, so a header dated 2 goes in at position 5. Descending
    // they are 3, 3, 2, 2, 2, 1, 1, and the stable sort leaves it last of the 2s, at position 5
    // again.
    child->SortBy(3, false);
    child->AddArticle(extra);
    EXPECT_EQ(child->GetIndexOf(extra), 5);
    child->SortBy(3, true);
    EXPECT_EQ(child->GetIndexOf(extra), 5);
    child->AddArticle(extra2);
    // h[4] precedes h[0] although both have date 3: the child took over the parent's suffix order,
    // with .jpg before .rar, and the stable sorts kept it.
    EXPECT_EQ(ViewFixture::Order(*child),
              (std::vector<CArticleHeader*>{h[4], h[0], h[2], h[5], extra, extra2, h[1], h[3]}));
}

TEST(HeaderListViews, IndexLookupsFindEveryHeaderFromAnyStart)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    for (int i = 0; i < 8; ++i)
        v.Add("Item " + std::to_string(i));
    CArticleHeaderList& list = *v.f.list;
    // Walks forward, backward and from a start past the header.
    for (int i : {0, 1, 7, 3, 2, 6})
        EXPECT_EQ(list.GetIndexOf(v.headers[std::size_t(i)]), i + 1);
    EXPECT_EQ(list.HeaderSearchFromIndex(v.headers[1], 5), 2);
    // The list holds eight headers, so a start at 9 lies outside it and the answer is 0, although
    // the header is listed.
    EXPECT_EQ(list.HeaderSearchFromIndex(v.headers[1], 9), 0);
    EXPECT_EQ(list.GetIndexOf(nullptr), 0);

    // Nothing is selected, so the child is an empty list, not a null one. It must answer 0 even
    // for a header that has a position in the parent.
    auto child = list.FindSelected();
    EXPECT_EQ(child->GetIndexOf(v.headers[0]), 0);
    // The headers at 2 and 7 change places, and the position stored in each must move with it, or
    // the lookups after this would start from old values.
    list.ForceSwapItems(2, 7);
    EXPECT_EQ(list.GetIndexOf(v.headers[1]), 7);
    EXPECT_EQ(v.headers[1]->GetCurrentListIndex(), 7);
    EXPECT_EQ(v.headers[6]->GetCurrentListIndex(), 2);
}

TEST(HeaderListViews, SearchAndRestrictionListsSelectByTheirTables)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    struct Row {
        HeaderReadState state;
        HeaderContentState content;
    };
    const Row rows[] = {{0, 0}, {0, 3}, {2, 1}, {8, 2}, {6, 5}, {1, 4}, {7, 2}};
    for (const Row& row : rows) {
        const std::size_t n = v.headers.size();
        // Only the second row is a city photo, so a search for one word can be told apart from a
        // restriction by state or content.
        CArticleHeader* header = v.Add(n == 1 ? std::string("City photo") : "Beach photo " + std::to_string(n));
        header->SetState(row.state);
        header->SetContent(row.content);
    }
    CArticleHeaderList& list = *v.f.list;

    struct Case {
        std::uint32_t tag;
        std::int16_t value;
        std::vector<int> expected;  // indexes into the rows above
    };
    // Tag 9704 goes by state and 9705 by content, but a value is not simply compared. With 9704,
    // value 2 takes states 2 and 8, while value 8 takes state 8 alone. With 9705, value 2 takes
    // contents 0, 1 and 2, and value 3 takes 3, 4 and 5.
    const Case cases[] = {
        {9704, 2, {2, 3}},          {9705, 1, {0, 2}},    {9705, 3, {1, 4, 5}},    {9705, 2, {0, 2, 3, 6}},
        {9705, 5, {4}},             {9705, 50, {1}},      {9704, 51, {0}},         {9705, 52, {3, 4, 6}},
        {9704, 53, {0, 1, 5}},      {9704, 0, {0, 1, 4}}, {9704, 1, {5, 6}},       {9704, 8, {3}},
    };
    for (const Case& c : cases) {
        auto child = list.FindAllByTagValue(c.tag, c.value, 0, "", false);
        ASSERT_TRUE(child) << c.tag << "," << c.value;
        std::vector<CArticleHeader*> expected;
        for (int i : c.expected)
            expected.push_back(v.headers[std::size_t(i)]);
        EXPECT_EQ(ViewFixture::Order(*child), expected) << c.tag << "," << c.value;
        EXPECT_TRUE(child->IsFiltered());
    }
    // An unknown tag gives no list at all, which differs from a known tag that matches nothing and
    // gives an empty one.
    EXPECT_FALSE(list.FindAllByTagValue(9706, 1, 0, "", false));
    // The search narrows a restriction.
    auto unreadBeach = list.FindAllByTagValue(9704, 0, 8817, "BEACH", false);
    // The restriction alone gives rows 0, 1 and 4; row 1 is the city photo and drops out.
    EXPECT_EQ(ViewFixture::Order(*unreadBeach), (std::vector<CArticleHeader*>{v.headers[0], v.headers[4]}));
    // Files only: none of these headers is filed in a series.
    EXPECT_EQ(list.FindAllByTagValue(9704, 0, 0, "", true)->GetCount(), 0);

    // An empty text or an unknown field also gives no list, so callers must test the result before
    // using it.
    EXPECT_FALSE(list.FindAllBySearchValue(8817, "", false));
    EXPECT_FALSE(list.FindAllBySearchValue(8900, "beach", false));
    auto city = list.FindAllBySearchValue(8826, "city", false);
    ASSERT_TRUE(city);
    EXPECT_EQ(ViewFixture::Order(*city), (std::vector<CArticleHeader*>{v.headers[1]}));
    // No subject contains this text, so the seven matches come from another field of the headers.
    auto byAuthor = list.FindAllBySearchValue(8816, "OSTE", false);
    EXPECT_EQ(byAuthor->GetCount(), 7);
}

TEST(HeaderListViews, ASearchListMatchesCaseBlindAndFindsItsHeadersByTheirKeys)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    // The literals are split before the d because a hex escape takes in every hex digit that
    // follows, and d is one.
    for (const char* subject : {"Red CAR", "blue car", "red bike", "r\xC3\x89" "d", "r\xC3\xA9" "d", "re"})
        v.Add(subject);
    CArticleHeaderList& list = *v.f.list;
    struct Case {
        const char* text;
        std::vector<int> expected;  // indexes of the headers above
    };
    // ASCII letters fold; the bytes of other characters match only
    // themselves; a text cut short by the end of a subject is no match.
    const Case cases[] = {
        {"RED", {0, 2}}, {"\xC3\xA9", {4}}, {"r", {0, 1, 2, 3, 4, 5}}, {"d bIKE", {2}}, {"bike!", {}}, {"ree", {}},
    };
    for (const Case& c : cases) {
        auto child = list.FindAllBySearchValue(8817, c.text, false);
        ASSERT_TRUE(child) << c.text;
        std::vector<CArticleHeader*> expected;
        for (int i : c.expected)
            expected.push_back(v.headers[std::size_t(i)]);
        EXPECT_EQ(ViewFixture::Order(*child), expected) << c.text;
    }
    // The search list answers by Message-ID for its own headers only,
    // those it was made with and those added to it later.
    auto red = list.FindAllBySearchValue(8817, "red", false);
    ASSERT_TRUE(red);
    // This subject is only "re" and does not match the search: AddArticle takes the header without
    // testing it against the text.
    red->AddArticle(v.headers[5]);
    EXPECT_EQ(red->FindByMessageID(v.headers[2]->GetMessageID()), v.headers[2]);
    EXPECT_EQ(red->FindByMessageID(v.headers[5]->GetMessageID()), v.headers[5]);
    EXPECT_EQ(red->FindByMessageID(v.headers[1]->GetMessageID()), nullptr);
    red->AddArticle(v.headers[1]);
    EXPECT_EQ(red->FindByMessageID(v.headers[1]->GetMessageID()), v.headers[1]);
    EXPECT_TRUE(red->HeaderPresent(v.headers[0]));
    EXPECT_FALSE(red->HeaderPresent(v.headers[3]));
}

TEST(HeaderListViews, AChildListReindexesItselfBeforeAnsweringMembership)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    for (const char* subject : {"red car", "blue car", "red bike"})
        v.Add(subject);
    CArticleHeaderList& list = *v.f.list;
    auto search = list.FindAllBySearchValue(8817, "red", false);
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->CurrentListValuesValid());
    // Making another child list writes new positions into the shared headers, which leaves those
    // of the first child out of date. The membership questions below are asked in that state.
    auto images = list.FindAllByImageStatus(false);
    ASSERT_TRUE(images);
    EXPECT_FALSE(search->CurrentListValuesValid());
    EXPECT_TRUE(search->HeaderShouldBeInList(v.headers[2], false));
    EXPECT_TRUE(search->HeaderShouldBeInList(v.headers[0], false));
    EXPECT_FALSE(search->HeaderShouldBeInList(v.headers[1], false));
    EXPECT_TRUE(list.HeaderShouldBeInList(v.headers[1], false));
    // The index lookup finds members at their stored positions.
    EXPECT_EQ(search->GetIndexOf(v.headers[2]), 2);
}

TEST(HeaderListViews, AbsentHeadersAreAnsweredOnlyWhileTheChildsIndexesAreWhole)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    for (const char* subject : {"red car", "blue car", "red bike", "green car"})
        v.Add(subject);
    CArticleHeaderList& list = *v.f.list;
    auto red = list.FindAllBySearchValue(8817, "red", false);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->GetIndexOf(v.headers[1]), 0);
    EXPECT_EQ(red->GetIndexOf(v.headers[2]), 2);
    // A header added to the child after its pass has no index of its own,
    // and is still found.
    red->AddArticle(v.headers[3]);
    EXPECT_EQ(red->GetIndexOf(v.headers[3]), 3);
    EXPECT_EQ(red->GetIndexOf(v.headers[1]), 0);
    // Another list's pass rewrites the indexes: members of the first child
    // are found all the same.
    auto blue = list.FindAllBySearchValue(8817, "blue", false);
    ASSERT_TRUE(blue);
    EXPECT_EQ(blue->GetIndexOf(v.headers[0]), 0);
    EXPECT_EQ(blue->GetIndexOf(v.headers[1]), 1);
    EXPECT_EQ(red->GetIndexOf(v.headers[0]), 1);
    EXPECT_EQ(red->GetIndexOf(v.headers[3]), 3);
    // This header now carries position 1 from the blue list, while position 1 of the red list
    // holds headers[0]. The stored number must be checked against the list before it is believed.
    EXPECT_EQ(red->GetIndexOf(v.headers[1]), 0);
}

TEST(HeaderListViews, FileTypeListsMatchDottedEndings)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    const char* names[] = {"holiday.part01.rar", "x.rar.001", "x.jpg", "notes.txt", "plain"};
    for (const char* name : names)
        v.Add(std::string("File ") + name)->SetFilename(name);
    // The body makes notes.txt drop out when only headers without a body are wanted, as the two
    // "txt" cases show.
    v.headers[3]->SetContent(kContentBody);
    CArticleHeaderList& list = *v.f.list;

    struct Case {
        const char* suffix;
        bool withoutBodyOnly;
        std::vector<int> expected;
    };
    // The leading dot and the case of the suffix do not matter, and x.rar.001 counts as "rar"
    // despite its volume number. A part of an ending, such as "r", matches nothing, and neither
    // does an empty suffix.
    const Case cases[] = {{"rar", false, {0, 1}}, {".RAR", false, {0, 1}}, {"r", false, {}},
                          {"", false, {}},        {"jpg", false, {2}},     {"txt", false, {3}},
                          {"txt", true, {}}};
    for (const Case& c : cases) {
        auto found = list.FindForFiletype(0, c.suffix, c.withoutBodyOnly, false);
        std::vector<CArticleHeader*> expected;
        for (int i : c.expected)
            expected.push_back(v.headers[std::size_t(i)]);
        EXPECT_EQ(ViewFixture::Order(*found), expected) << c.suffix;
        // The yes-or-no query must agree with the list built from the same arguments.
        EXPECT_EQ(list.HasHeaderForFiletype(0, c.suffix, c.withoutBodyOnly), !c.expected.empty()) << c.suffix;
    }
    // A file kind with a suffix in the type table is matched by kind.
    v.headers[2]->UpdateFileAttributesForFilename("x.jpg", true);
    // Kind 17 decides here and the suffix is ignored: the two RAR names are not returned although
    // "rar" is passed.
    EXPECT_EQ(ViewFixture::Order(*list.FindForFiletype(17, "rar", false, false)),
              (std::vector<CArticleHeader*>{v.headers[2]}));
    // The file tree gives every file post the kind of its name: the RAR
    // volumes are of the RAR kind (64); a kind that no header has (30, the
    // .m4v video) matches nothing.
    EXPECT_EQ(ViewFixture::Order(*list.FindForFiletype(64, "", false, false)),
              (std::vector<CArticleHeader*>{v.headers[0], v.headers[1]}));
    EXPECT_TRUE(list.HasHeaderForFiletype(64, "", false));
    EXPECT_FALSE(list.HasHeaderForFiletype(30, "", false));
    EXPECT_TRUE(list.FindForFiletype(30, "", false, false)->GetCount() == 0);

    // The last argument sets the headers found to marked. The calls above pass false, so the
    // states are still untouched at this point.
    auto marked = list.FindForFiletype(0, "rar", false, true);
    EXPECT_EQ(v.headers[0]->GetState(), kStateMarked);
    EXPECT_EQ(v.headers[1]->GetState(), kStateMarked);
    EXPECT_EQ(v.headers[2]->GetState(), kStateUnread);
}

TEST(HeaderListViews, SelectionAndDownloadListsTakeTheirHeaders)
{
    ScratchFolder folder;
    ViewFixture v(folder);
    for (int i = 0; i < 5; ++i)
        v.Add("Part " + std::to_string(i));
    auto& h = v.headers;
    // Each header gets a single trait, so a list that took headers by the wrong one would show it
    // in its order or count.
    h[0]->SetSelected(true);
    h[3]->SetSelected(true);
    h[1]->SetState(kStateMarked);
    h[2]->SetState(kStateExpiredMarked);
    h[4]->SetContent(kContentBody);
    CArticleHeaderList& list = *v.f.list;

    auto selected = list.FindSelected();
    EXPECT_EQ(ViewFixture::Order(*selected), (std::vector<CArticleHeader*>{h[0], h[3]}));
    EXPECT_EQ(selected->GetParent(), &list);
    EXPECT_EQ(ViewFixture::Order(*list.FindMarkedForDownload(false)), (std::vector<CArticleHeader*>{h[1]}));
    // Passing true adds the expired marked header to the marked one.
    EXPECT_EQ(ViewFixture::Order(*list.FindMarkedForDownload(true)), (std::vector<CArticleHeader*>{h[1], h[2]}));
    EXPECT_EQ(list.FindNonDownloadedArticles()->GetCount(), 4);
    // A selection made from a child list may hang under another list.
    auto nested = selected->FindSelected(&list);
    EXPECT_EQ(nested->GetParent(), &list);
}

TEST(HeaderListViews, GroupedListsAreOrderedByTheirThreadsAndQueuesBySortID)
{
    TreeList t;
    CArticleHeader* root1 = t.Header("<r1@x>", 1, "First");
    CArticleHeader* reply = t.Header("<c1@x>", 5, "Re: First");
    CArticleHeader* root2 = t.Header("<r2@x>", 3, "Second");
    // The root enters the thread tree before the reply that names it in its references.
    root1->SetThreadTreeEntry(t.Threads().AddReferences(root1, ""));
    reply->SetThreadTreeEntry(t.Threads().AddReferences(reply, "<r1@x>"));
    root2->SetThreadTreeEntry(t.Threads().AddReferences(root2, ""));

    CArticleHeaderList child(&t.set, t.list.get());
    for (CArticleHeader* header : {reply, root2, root1})
        child.AddArticle(header);
    child.SetGroupState(1);
    // Threads stay together, ordered by their newest date.
    child.SortBy(3, false);
    // The first thread's newest date is 5 and the second's is 3, so the second comes first,
    // although root1 itself has the earliest date.
    EXPECT_EQ(ViewFixture::Order(child), (std::vector<CArticleHeader*>{root2, root1, reply}));
    EXPECT_FALSE(child.IsKeptSorted());
    child.SortBy(3, true);
    // Descending turns the threads around but not their insides: root1 still stands before its
    // reply.
    EXPECT_EQ(ViewFixture::Order(child), (std::vector<CArticleHeader*>{root1, reply, root2}));

    child.SetGroupState(0);
    root1->SetSortID(3);
    reply->SetSortID(1);
    root2->SetSortID(2);
    // The sort IDs 1, 2 and 3 belong to reply, root2 and root1. Unlike the grouped sort, this
    // order is kept.
    child.EstablishSortedByID();
    EXPECT_EQ(ViewFixture::Order(child), (std::vector<CArticleHeader*>{reply, root2, root1}));
    EXPECT_TRUE(child.IsKeptSorted());
}
