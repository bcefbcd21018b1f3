// GROUP replies stored in a subscription's newsgroups, the purge of the
// headers the server no longer holds, and the newsgroups' sort IDs.
#include "sets/CNewsgroupObject.h"

#include "sets/NewsSetDoubles.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace varn;
using namespace varn::test;

namespace {

// Fixture with one subscription whose two groups have names that differ in case alone. The second
// number of each pair is the group's account, so the first group follows the purge mode that the
// tests set for account 2.
class NewsgroupStats : public NewsSetTest {
protected:
    NewsgroupStats()
    {
        set = MakeSubscription("Stats", {{"comp.lang.c", 2}, {"Comp.Lang.C", 3}});
        group = Group(set, 1);
    }

    // Opens the subscription with headers 1 to 10 of the first group, each
    // with the given state; headers 1 and 2 have their body.
    void FillHeaders(HeaderReadState state)
    {
        open.emplace(set);
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        for (int number = 1; number <= 10; ++number)
            AddHeader(set, group, number, state, number <= 2 ? kContentBody : kContentComplete);
        list->EndAddingHeaders();
    }

    CNewsSet* set = nullptr;
    CNewsgroupObject* group = nullptr;
    // Stays empty unless FillHeaders runs. The two tests that call Reopen don't fill headers, so
    // they hold nothing open across it.
    std::optional<SMessageSetOpen> open;
};

}  // namespace

TEST_F(NewsgroupStats, RepliesAreStoredWhenTheyNameTheGroup)
{
    struct Case {
        const char* reply;
        ArrayIndexT group;
        bool accepted;
        std::int64_t count, first, last;
    };
    const std::string longName(300, 'a');
    const std::string longReply = "5 1 5 " + longName;
    const Case cases[] = {
        {"0 0 0 comp.lang.c", 1, true, 0, 0, 0},
        {"12 100 111 Comp.Lang.C", 1, true, 12, 100, 111},     // the reply's name is lower-cased
        {"12 100 111 comp.lang.c", 2, false, 0, 0, 0},         // but the group's is not
        {"0 51 50 comp.lang.c", 1, true, 0, 51, 50},           // an empty group (RFC 3977 6.1.1.2)
        {"x 1 5 comp.lang.c", 1, false, 0, 0, 0},
        {"-3 1 5 comp.lang.c", 1, false, 0, 0, 0},
        {"5 1 99999999999999999999 comp.lang.c", 1, false, 0, 0, 0},
        {"5 1 5", 1, false, 0, 0, 0},
        {"5 1 5 ", 1, false, 0, 0, 0},
        {longReply.c_str(), 1, false, 0, 0, 0},
        {"5 1 5 alt.test", 1, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CNewsgroupObject* target = Group(set, c.group);
        // Clears what the previous row stored. Without it the row with "x 1 5" would still find
        // the 51 and 50 of the empty group and fail its check for zeros.
        target->resetArticleInfo();
        if (c.accepted) {
            target->UpdateStats(c.reply, nullptr, false);
        } else {
            // The numbers are compared after the throw too, so a reply that fails halfway must not
            // leave a part of itself behind.
            EXPECT_EQ(Thrown([&] { target->UpdateStats(c.reply, nullptr, false); }), kWrongGroupReplyErr);
        }
        EXPECT_EQ(target->GetArticleCount(), c.count);
        EXPECT_EQ(target->GetFirstArticle(), c.first);
        EXPECT_EQ(target->GetLastArticle(), c.last);
    }
    // The stored numbers are in the file.
    group->UpdateStats("7 3 9 comp.lang.c", nullptr, false);
    const std::int32_t id = set->GetID();
    Reopen();
    auto* again = dynamic_cast<CNewsSet*>(gMessageSets->GetObjectByID(id));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Group(again, 1)->GetFirstArticle(), 3);
    EXPECT_EQ(Group(again, 1)->GetLastArticle(), 9);
    EXPECT_EQ(Group(again, 1)->GetArticleCount(), 7);
    set = nullptr;
}

TEST_F(NewsgroupStats, TheFirstReplyRecordsThePurgePointAndTheNextPurgesBelowIt)
{
    SetPurgeMode(2, kPurgeDelete);
    FillHeaders(kStateUnread);
    group->UpdateStats("10 1 10 comp.lang.c", nullptr, false);
    EXPECT_EQ(group->GetPurgePoint(), 1);
    EXPECT_EQ(Headers(set).size(), 10u);

    // The server expired everything below 6; headers with a body stay.
    group->UpdateStats("5 6 10 comp.lang.c", nullptr, false);
    EXPECT_EQ(group->GetPurgePoint(), 6);
    // Each pair is a header's number and state. Headers 3, 4 and 5 are below 6 and have no body,
    // so they are gone.
    EXPECT_EQ(Headers(set), (std::vector<std::pair<std::int64_t, int>>{{1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0},
                                                                        {9, 0}, {10, 0}}));
    EXPECT_GE(UpdatesWithCode(9), 1);

    // An empty group's reply purges everything below its first article.
    group->UpdateStats("0 11 10 comp.lang.c", nullptr, false);
    EXPECT_EQ(Headers(set), (std::vector<std::pair<std::int64_t, int>>{{1, 0}, {2, 0}}));
}

TEST_F(NewsgroupStats, ThePurgeModeDecidesWhatHappensBelowTheFirstArticle)
{
    struct Case {
        std::int16_t mode;
        HeaderReadState state;
        bool kept;
        HeaderReadState after;
    };
    const Case cases[] = {
        {kPurgeDelete, kStateRead, false, 0},
        {kPurgeDelete, kStateMarked, false, 0},
        {kPurgeExpireReadAndMarked, kStateRead, true, kStateExpiredRead},
        {kPurgeExpireReadAndMarked, kStateMarked, true, kStateExpiredMarked},
        {kPurgeExpireReadAndMarked, kStateUnread, false, 0},
        {kPurgeExpireReadAndMarked, kStateReplied, false, 0},
        {kPurgeExpireReadAndMarked, kStateExpiredUnread, false, 0},
        {kPurgeExpireReadAndMarked, kStateExpiredRead, true, kStateExpiredRead},
        {kPurgeMarkOnly, kStateRead, true, kStateExpiredRead},
        {kPurgeMarkOnly, kStateMarked, true, kStateExpiredMarked},
        {kPurgeMarkOnly, kStateUnread, true, kStateExpiredUnread},
        {kPurgeMarkOnly, kStateReplied, true, kStateReplied},
    };
    FillHeaders(kStateUnread);
    CArticleHeaderList* list = set->GetHeaderList();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << int(c.state));
        SetPurgeMode(2, c.mode);
        // Headers 3 to 10 in the state, 1 and 2 with their body.
        list->BeginAddingHeaders();
        // Puts back what an earlier row deleted. The lookup by message ID skips headers that are
        // still there, so none is added twice; it relies on AddHeader building IDs in this same
        // form, with the number and the group's ID.
        for (int number = 3; number <= 10; ++number)
            if (set->FindHeader(("<a" + std::to_string(number) + "." + std::to_string(group->GetID()) + "@x>")) ==
                nullptr)
                AddHeader(set, group, number);
        list->EndAddingHeaders();
        // Overwrites the states left by the previous row, such as expired ones, in every header
        // including 1 and 2.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            list->GetArticle(i)->SetState(c.state);
        // The previous row ended with first article 7. Starting over and replying with 1 first
        // makes the later reply with 7 a real move of the purge point, which takes in headers 3 to
        // 6.
        group->resetArticleInfo();
        group->UpdateStats("10 1 10 comp.lang.c", nullptr, false);
        // Drops the updates sent while the row was set up, so the code 5 counted below comes from
        // the purge.
        updates.clear();
        group->UpdateStats("4 7 10 comp.lang.c", nullptr, false);

        for (const auto& [number, state] : Headers(set)) {
            if (number <= 2 || number >= 7) {
                EXPECT_EQ(state, int(c.state)) << number;   // bodies and current articles untouched
                continue;
            }
            EXPECT_TRUE(c.kept) << number;
            EXPECT_EQ(state, int(c.after)) << number;
        }
        // The loop above can't notice a header that is missing. Six are left when 3 to 6 go: two
        // with bodies and four current ones.
        EXPECT_EQ(Headers(set).size(), c.kept ? 10u : 6u);
        if (c.mode == kPurgeMarkOnly && c.after != c.state) {
            EXPECT_GE(UpdatesWithCode(5), 1);
        }
    }
}

TEST_F(NewsgroupStats, AGroupWithoutAccountCannotChooseAPurgeMode)
{
    FillHeaders(kStateUnread);
    group->UpdateStats("10 1 10 comp.lang.c", nullptr, true);
    std::int32_t none = 0;
    group->setValue(kPropGroupAccount, 'long', &none);
    // An unforced purge has to ask the account for its mode and fails when the account ID is 0.
    EXPECT_EQ(Thrown([&] { group->PurgeExpiredHeaders(nullptr, false, false); }), kNilPointerErr);
    // A forced purge deletes without asking the account.
    std::int64_t first = 5;
    // Moves the first article without a reply, so no purge has run for it yet; the value must be
    // 64 bits wide for 'comp'.
    group->setValue(kPropGroupFirst, 'comp', &first);
    group->PurgeExpiredHeaders(nullptr, true, true);
    // Of the four headers below 5, 1 and 2 have bodies, so two are deleted and 10 - 2 = 8 stay.
    EXPECT_EQ(Headers(set).size(), 8u);
}

TEST_F(NewsgroupStats, SortIDsOpenPlacesAndAreMadeStrictlyIncreasing)
{
    CNewsgroupObjectList* list = set->GetNewsgroupList();
    for (int i = 3; i <= 5; ++i)
        AddGroup(set, "g" + std::to_string(i), 2);
    auto sortIDs = [list]() {
        std::vector<int> ids;
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            ids.push_back(list->GetGroup(i)->GetSortID());
        return ids;
    };
    const std::int16_t start[] = {4, 5, 6, 7, 8};
    for (ArrayIndexT i = 1; i <= 5; ++i)
        list->GetGroup(i)->SetSortID(start[i - 1]);
    // Makes room at 5: 5 becomes 6, 6 becomes 7 and 8 becomes 9, while the ID 7 stays. The list
    // then holds 7 twice.
    list->ClearSortID(5, 7, 7);
    EXPECT_EQ(sortIDs(), (std::vector<int>{4, 6, 7, 7, 9}));
    // The second 7 is raised to 8, and the 9 after it moves by the same step to 10, so the gap
    // between them is kept.
    list->FixSortIDs();
    EXPECT_EQ(sortIDs(), (std::vector<int>{4, 6, 7, 8, 10}));
    EXPECT_EQ(list->GetNextSortID(), 11);

    const std::int16_t equal[] = {3, 3, 3, 1, 2};
    for (ArrayIndexT i = 1; i <= 5; ++i)
        list->GetGroup(i)->SetSortID(equal[i - 1]);
    list->FixSortIDs();
    const std::vector<int> fixed = sortIDs();
    for (std::size_t i = 1; i < fixed.size(); ++i)
        EXPECT_LT(fixed[i - 1], fixed[i]);
}

TEST_F(NewsgroupStats, ResettingAndEmptyingMoveTheNumbersInPlace)
{
    group->UpdateStats("10 4 13 comp.lang.c", nullptr, false);
    set->RemoveAll();
    // The purge point is the reply's first article, and emptying the set doesn't clear it;
    // resetNewsgroups does.
    EXPECT_EQ(group->GetPurgePoint(), 4);
    set->resetNewsgroups();
    EXPECT_EQ(group->GetFirstArticle(), 0);
    EXPECT_EQ(group->GetPurgePoint(), 0);
    EXPECT_EQ(PropertyOf<std::uint32_t>(*set, kPropLastUpdate, 'magn'), 0u);
    const std::int32_t id = set->GetID();
    Reopen();
    auto* again = dynamic_cast<CNewsSet*>(gMessageSets->GetObjectByID(id));
    ASSERT_NE(again, nullptr);
    // Reads 0 and not the 13 of the reply, so the reset has reached the file as well.
    EXPECT_EQ(Group(again, 1)->GetLastArticle(), 0);
    set = nullptr;
}
