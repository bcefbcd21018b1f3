// Subscriptions: their accounts, header updates handed to the network
// engine, counts, status and badge texts, emptying, and what the header and
// rule code learn from their newsgroups.
#include "sets/CNewsSet.h"

#include "foundation/AlertManager.h"
#include "foundation/ProgramDate.h"
#include "headers/HeaderServices.h"
#include "headers/SubscriptionGroups.h"
#include "network/TNetworkJob.h"
#include "rules/CFilterObject.h"
#include "rules/CRuleBaseObject.h"
#include "sets/NewsSetDoubles.h"
#include "store/CReferenceObjectList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace varn;
using namespace varn::test;

namespace {

// Checks what a subscription answers and what it hands on: properties and groups go in, and texts,
// counts, lookups, scheduled network jobs and update messages come out. An update marks the set as
// busy when its job is taken, and later updates are refused until JobSuccess or JobFailure reports
// a header job. A test must therefore end one update before it starts the next. The recorder takes
// the place of the alert presenter while it lives and notes alert numbers, so no alert waits for a
// user.
class AlertRecorder : public AlertPresenter {
public:
    // The presenter is shared by the whole program, so the earlier one is kept and put back by the
    // destructor. Recorders that overlap would have to end in reverse order.
    AlertRecorder() { fPrevious = AlertManager::sharedAlertManager().SetPresenter(this); }
    ~AlertRecorder() override { AlertManager::sharedAlertManager().SetPresenter(fPrevious); }
    // Answers false at once, so the code under test goes on without a user.
    bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t) override
    {
        alerts.push_back(alert);
        return false;
    }
    std::vector<std::int16_t> alerts;

private:
    AlertPresenter* fPrevious = nullptr;
};

class NewsSets : public NewsSetTest {
protected:
    // setValue sees only an address, so T must have the size the type code stands for: 16 bits for
    // 'shor', 32 for 'long' and 'magn'. That is why some callers spell out the integer type. A
    // failed ASSERT_TRUE leaves this helper only, not the test.
    template <typename T>
    static void Set(CVarnObject* object, PropertyKey key, TypeCode type, T value)
    {
        ASSERT_TRUE(object->setValue(key, type, &value)) << key;
    }
};

// A job of a kind, for the network callbacks.
class KindJob : public TJob {
public:
    // The type is what tells the callbacks which work ended: a header job clears the update flag,
    // a download job lowers the running count.
    explicit KindJob(OSType type) : TJob(type, nullptr) {}
};

}  // namespace

TEST_F(NewsSets, TheSetListMakesSubscriptionsOfType7)
{
    // Only the ID is kept, because reopening replaces the object.
    const std::int32_t id = MakeSubscription("Made", {{"alt.test", 2}})->GetID();
    Reopen();
    CVarnObject* read = gMessageSets->GetObjectByID(id);
    // The object was built from the file, so its class shows what the list made of the stored
    // record.
    ASSERT_NE(dynamic_cast<CNewsSet*>(read), nullptr);
    // Both sides are compared as the same interface, since base parts of one object can lie at
    // different addresses.
    EXPECT_EQ(FindSubscription(read->GetID()), dynamic_cast<SubscriptionGroups*>(read));
    CString name;
    EXPECT_TRUE(FindSubscriptionGroupName(read->GetID(), Group(static_cast<CNewsSet*>(read), 1)->GetID(), name));
    EXPECT_STREQ(name.c_str(), "alt.test");
}

TEST_F(NewsSets, TheAccountWalkVisitsOneGroupPerAccount)
{
    struct Case {
        std::vector<std::int32_t> accounts;
        std::vector<std::int32_t> visited;
    };
    // In the second case the walk stops at group 1 for account 2 and at group 2 for account 3,
    // then ends, because groups 3 to 5 only repeat them. In the third, the group with account 0 is
    // passed over.
    const Case cases[] = {
        {{2, 2}, {2}},
        {{2, 3, 2, 2, 3}, {2, 3}},
        {{2, 0, 3}, {2, 3}},
        {{2}, {2}},
    };
    int made = 0;
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::int32_t>> groups;
        for (std::int32_t account : c.accounts)
            groups.emplace_back("g" + std::to_string(groups.size()), account);
        CNewsSet* set = MakeSubscription("Walk " + std::to_string(++made), groups);
        std::vector<std::int32_t> visited;
        // The first group is handed to each step unchanged, while the current group moves on. Null
        // ends the walk.
        CNewsgroupObject* first = set->GetFirstGroup();
        for (CNewsgroupObject* group = first; group != nullptr; group = set->GetNextGroup(group, first))
            visited.push_back(group->GetAccountID());
        EXPECT_EQ(visited, c.visited) << made;
        // Several groups are not enough: two groups on account 2 give one visit and so count as a
        // single account.
        EXPECT_EQ(set->HasMultipleAccounts(), c.visited.size() > 1) << made;
    }
}

TEST_F(NewsSets, AccountsAndGroupsAreFoundByTheirKeys)
{
    CNewsSet* set = MakeSubscription("Keys", {{"alt.binaries.pictures", 2}, {"alt.test", 3}, {"alt.test", 2}});
    EXPECT_TRUE(set->IsBinariesSubscription());
    EXPECT_TRUE(set->HasDifferentNewsgroups());
    EXPECT_EQ(set->GetFirstAccount(), Account(2));
    // The name alone would already fit group 2, so the account has to decide for group 3.
    EXPECT_EQ(set->GetGroupByNameAndAccount("alt.test", 2), Group(set, 3));
    // Group names are compared with regard to case.
    EXPECT_EQ(set->GetGroupByNameAndAccount("Alt.test", 2), nullptr);
    EXPECT_EQ(set->GetFirstGroupForAccount(3), Group(set, 2));
    EXPECT_TRUE(set->ContainsAccount(Account(3)));
    EXPECT_FALSE(set->ContainsAccount(Account(1)));
    std::vector<std::string> names;
    EXPECT_TRUE(set->AddMatchingGroupsToArray(names, "alt.t"));
    // The name appears twice because each matching group adds its own entry, even when the names
    // are equal. The pictures group does not start with "alt.t".
    EXPECT_EQ(names, (std::vector<std::string>{"alt.test", "alt.test"}));
    // Account 2 serves groups 1 and 3 but is listed once.
    EXPECT_EQ(set->GetNewsgroupAccountIDs(), (std::vector<std::int32_t>{2, 3}));

    // One binaries group alone is no binaries subscription.
    EXPECT_FALSE(MakeSubscription("One", {{"alt.binaries.pictures", 2}})->IsBinariesSubscription());
    EXPECT_FALSE(MakeSubscription("Same", {{"alt.test", 2}, {"alt.test", 3}})->HasDifferentNewsgroups());

    // The first usable account for downloads skips accounts that serve
    // only as second or third choice.
    Set(Account(2), kPropAccountUsageSecond, 'bool', true);
    Set(Account(3), kPropAccountDownloads, 'bool', true);
    EXPECT_EQ(set->GetFirstNormalAccount(), Account(3));
}

TEST_F(NewsSets, TheSetListFindsSubscriptionsByGroupAndCompletesNames)
{
    CNewsSet* first = MakeSubscription("First", {{"comp.lang.c", 2}, {"alt.test", 3}});
    CNewsSet* second = MakeSubscription("Second", {{"alt.test", 2}, {"Alt.Binaries.X", 2}});
    // Both subscriptions have a group of this name, so the account picks the right one.
    EXPECT_EQ(gMessageSets->GetSetForGroup("alt.test", 2, false), second);
    EXPECT_EQ(gMessageSets->GetSetForGroup("alt.test", 3, false), first);
    EXPECT_EQ(gMessageSets->GetGroup("alt.test", 3, false), first->GetGroupByNameAndAccount("alt.test", 3));
    // The name exists, but neither subscription has it on account 1.
    EXPECT_EQ(gMessageSets->GetSetForGroup("alt.test", 1, true), nullptr);
    EXPECT_EQ(gMessageSets->GetGroup(nullptr, 2, false), nullptr);

    // Two groups of the same name give two entries. "Alt.Binaries.X" is left out because its
    // capital A does not match the typed text.
    EXPECT_EQ(gMessageSets->GetNewsgroupArrayForCompletion("alt.", 4, false),
              (std::vector<std::string>{"alt.test", "alt.test"}));
    // An empty text matches all four groups, and they come back sorted, not in the order they were
    // made.
    EXPECT_EQ(gMessageSets->GetNewsgroupArrayForCompletion("", 4, true),
              (std::vector<std::string>{"Alt.Binaries.X", "alt.test", "alt.test", "comp.lang.c"}));
    EXPECT_TRUE(gMessageSets->GetNewsgroupArrayForCompletion("rec.", 4, true).empty());
}

TEST_F(NewsSets, HeaderNumbersAndAccountsReachTheRealGroups)
{
    CNewsSet* set = MakeSubscription("Reach", {{"alt.test", 2}, {"comp.lang.c", 3}});
    // The lower number comes second, so the lowest has to move down to 40 while the highest stays
    // at 50. The third call names a group the set does not have and must change nothing.
    set->ArticleNumberRead(50, Group(set, 2)->GetID());
    set->ArticleNumberRead(40, Group(set, 2)->GetID());
    set->ArticleNumberRead(70, 999);
    EXPECT_EQ(Group(set, 2)->GetLowestNumberRead(), 40);
    EXPECT_EQ(Group(set, 2)->GetHighestNumberRead(), 50);

    SMessageSetOpen open(set);
    CArticleHeaderList* list = set->GetHeaderList();
    list->BeginAddingHeaders();
    CArticleHeader* second = AddHeader(set, Group(set, 2), 5);
    list->EndAddingHeaders();
    // The header belongs to the second group, so the answer is that group's account and not the
    // first one of the set.
    EXPECT_EQ(second->GetAccountID(), 3);
    EXPECT_EQ(second->GetNewsSet(), set);
    EXPECT_EQ(GetHeaderSettings().NewsgroupName(set->GetID(), Group(set, 2)->GetID()), "comp.lang.c");
    // A group whose account is gone answers none.
    Set(Group(set, 2), kPropGroupAccount, 'long', std::int32_t(77));
    EXPECT_EQ(second->GetAccountID(), 0);
}

TEST_F(NewsSets, ARuleScopedToAnAccountAppliesToItsGroupsOnly)
{
    CFilterObject::Init(home / "Rules");
    CFilterObjectList* rules = CFilterObject::GetMasterList();
    ASSERT_NE(rules, nullptr);
    auto* rule = new (rules) CFilterObject(rules);
    rule->setValue(kPropName, 'cstr', "account 2");
    Set(rule, kPropFilterEnabled, 'bool', true);
    Set(rule, kPropFilterHeaderRule, 'bool', true);
    // With this scope the rule's account list decides, and that list gets account 2 alone. Both
    // groups below have the same name, so only the account can tell them apart.
    rule->SetScope(kScopeNewsAccounts);
    auto* reference = new (rule->GetAccountList()) CAccountIDObject(rule->GetAccountList());
    reference->SetAccountID(2);
    rule->AddAccount(reference, false);
    rules->AddObject(rule);

    CNewsSet* set = MakeSubscription("Rules", {{"alt.test", 2}, {"alt.test", 3}});
    // The caller owns the list it gets back, hence the unique_ptr.
    std::unique_ptr<CFilterObjectList> fromTwo(rules->GetNewsFilterList(set, Group(set, 1), true));
    std::unique_ptr<CFilterObjectList> fromThree(rules->GetNewsFilterList(set, Group(set, 2), true));
    ASSERT_NE(fromTwo, nullptr);
    ASSERT_NE(fromThree, nullptr);
    EXPECT_EQ(fromTwo->GetCount(), 1);
    // When no rule applies, the result is an empty list and not null.
    EXPECT_EQ(fromThree->GetCount(), 0);
    // Both lists are freed before Close, so none of them outlives the master list it was drawn
    // from.
    fromTwo.reset();
    fromThree.reset();
    CFilterObject::Close();
}

TEST_F(NewsSets, UpdatesAreHandedToTheNetworkOnlyWhenTheyCanRun)
{
    CNewsSet* set = MakeSubscription("Updates", {{"alt.test", 2}, {"comp.lang.c", 3}});
    // Making the subscription may send updates of its own, so counting starts from an empty list.
    updates.clear();

    // The whole subscription, on the first group's account.
    set->UpdateSelf(true, true);
    ASSERT_EQ(network.jobs.size(), 1u);
    EXPECT_EQ(network.jobAccounts.back(), 2);
    EXPECT_TRUE(network.jobs.back().userRequest);
    EXPECT_EQ(network.jobs.back().headerMaximum, -1);
    EXPECT_TRUE(set->UpdateInProgress());
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 1);

    // Refused while one runs; the job's end clears the flag.
    set->UpdateSelf(true, true);
    // Still one job, as the second request came while the first was running.
    EXPECT_EQ(network.jobs.size(), 1u);
    KindJob headerJob(kHeaderJobType);
    set->JobSuccess(&headerJob);
    EXPECT_FALSE(set->UpdateInProgress());

    // One account, one group; both or neither schedule nothing.
    set->UpdateSelf(false, 3, 0);
    ASSERT_EQ(network.jobs.size(), 2u);
    EXPECT_EQ(network.jobs.back().accountOnly, 3);
    EXPECT_FALSE(network.jobs.back().latest);
    // A failure has to clear the busy flag just as a success does, or the next request would be
    // refused.
    set->JobFailure(&headerJob, -1);
    set->UpdateSelf(true, 0, Group(set, 2)->GetID());
    ASSERT_EQ(network.jobs.size(), 3u);
    EXPECT_EQ(network.jobs.back().groupOnly, Group(set, 2)->GetID());
    // The caller gave only the group, so the account is taken from it.
    EXPECT_EQ(network.jobAccounts.back(), 3);
    set->JobSuccess(&headerJob);
    updates.clear();
    // With both an account and a group, nothing happens at all. With neither, there is no job
    // either, but the progress column is still refreshed once.
    set->UpdateSelf(true, 3, Group(set, 2)->GetID());
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 0);
    set->UpdateSelf(true, 0, 0);
    EXPECT_EQ(network.jobs.size(), 3u);
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeProgressColumn), 1);
    EXPECT_FALSE(set->UpdateInProgress());

    // A job no thread takes leaves the flag clear, so later updates run.
    network.acceptJobs = false;
    set->UpdateSelf(true, false);
    EXPECT_FALSE(set->UpdateInProgress());
    network.acceptJobs = true;
    set->UpdateSelf(true, false);
    EXPECT_TRUE(set->UpdateInProgress());
    set->JobSuccess(&headerJob);

    // Without an account on the first group nothing happens.
    CNewsSet* orphan = MakeSubscription("Orphan", {{"alt.test", 0}, {"alt.test", 2}});
    // Jobs from the earlier steps are still in the list, so the size is compared with this value
    // and not with zero.
    const std::size_t before = network.jobs.size();
    orphan->UpdateSelf(true, true);
    orphan->GetLatestQuietly();
    EXPECT_EQ(network.jobs.size(), before);
    EXPECT_TRUE(network.quietJobs.empty());
    EXPECT_FALSE(orphan->UpdateInProgress());
}

TEST_F(NewsSets, AQuietUpdateGoesAheadOnlyWhenItsScheduleSaysSo)
{
    CNewsSet* set = MakeSubscription("Quiet", {{"alt.test", 2}});
    // Without an update thread the quiet request is dropped, and nothing is kept for later.
    network.updateThread = false;
    set->GetLatestQuietly();
    EXPECT_TRUE(network.quietJobs.empty());
    network.updateThread = true;
    set->GetLatestQuietly();
    ASSERT_EQ(network.quietJobs.size(), 1u);
    EXPECT_TRUE(network.quietJobs[0].quiet);
    EXPECT_FALSE(network.quietJobs[0].userRequest);
    // Scheduling a quiet job does not yet mark the set as busy. That happens in
    // QuietUpdateMayStart, once it agrees.
    EXPECT_FALSE(set->UpdateInProgress());

    struct Case {
        bool automatic;
        std::uint32_t minutesAgo;
        bool onlyWhileOpen;
        bool open;
        bool goesAhead;
        // Only the last row gives an interval of its own. The others use 10 minutes.
        std::int16_t interval = 10;
    };
    // A negative interval never comes due, however long ago the last update.
    const Case cases[] = {
        {false, 60, false, false, false}, {true, 60, false, false, true}, {true, 5, false, false, false},
        {true, 60, true, false, false},   {true, 60, true, true, true},   {true, 60, false, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.automatic << c.minutesAgo << c.onlyWhileOpen << c.open << c.interval);
        Set(set, kPropAutoUpdate, 'bool', c.automatic);
        Set(set, kPropUpdateOnlyOpen, 'bool', c.onlyWhileOpen);
        Set(set, kPropUpdateInterval, 'shor', c.interval);
        // Dates count in seconds. An update 60 minutes ago lies 3600 back and is overdue for a
        // 10-minute interval of 600, while one 5 minutes ago lies only 300 back.
        Set(set, kPropLastUpdate, 'magn', std::uint32_t(GetCurrentDate() - c.minutesAgo * 60));
        // Keeps the set open to the end of the round, and only in rows that ask for it.
        std::optional<SMessageSetOpen> open;
        if (c.open)
            open.emplace(set);
        // More than a question: when the answer is yes, the call also sets the two flags checked
        // next.
        EXPECT_EQ(set->QuietUpdateMayStart(), c.goesAhead);
        EXPECT_EQ(set->UpdateInProgress(), c.goesAhead);
        EXPECT_EQ(set->UpdatingQuietly(), c.goesAhead);
        // Both flags are cleared, so that no row starts with an update that seems to be running.
        set->SetUpdatingNow_TS(false);
        set->SetUpdatingQuietly(false);
    }
}

TEST_F(NewsSets, StatusTextsAndSizesFollowTheirTables)
{
    struct SizeCase {
        std::int64_t bytes;
        const char* text;
    };
    // Zero bytes still show as 1 KB. A unit changes only above its limit: 1048576 bytes are 1024
    // KB, and one byte more is 1.0 MB. From 100 MB the decimal is dropped, while gigabytes get
    // two.
    const SizeCase sizes[] = {
        {0, "1 KB"},          {1048576, "1024 KB"},    {1048577, "1.0 MB"},
        {104857601, "100 MB"}, {1073741825, "1.00 GB"},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(FormatSetSize(c.bytes), c.text) << c.bytes;

    CNewsSet* set = MakeSubscription("Status", {{"alt.test", 2}});
    struct Case {
        std::int32_t files, complete, queued;
        const char* text;
        std::int16_t status;
    };
    // When all files are complete, the text leaves out the queued ones, yet the status still says
    // queued. Any queued file outranks complete ones in the status. No sizes are set, so each
    // reads as 1 KB.
    const Case cases[] = {
        {5, 5, 2, "5 Files, All Complete (1 KB)", kStatusQueued},
        {5, 0, 0, "5 Files", kStatusNotQueued},
        {5, 3, 0, "5 Files, 3 Complete (1 KB)", kStatusComplete},
        {5, 3, 2, "5 Files, 2 Queued (1 KB), 3 Complete (1 KB)", kStatusQueued},
        {5, 0, 2, "5 Files, 2 Queued (1 KB)", kStatusQueued},
    };
    for (const Case& c : cases) {
        Set(set, kPropHeaderCount, 'long', c.files);
        Set(set, kPropSecondCount, 'long', c.complete);
        Set(set, kPropMarkedCount, 'long', c.queued);
        EXPECT_EQ(set->GetStatusString(), c.text);
        EXPECT_EQ(set->GetStatus(), c.status) << c.text;
    }
    // Downloading needs a running job and a running connection.  The first
    // job's download hold opens the set, which counts its empty header list.
    set->SetDownloadingNow(true);
    // Set after the hold, because the count made on opening replaces the number the last row left.
    Set(set, kPropMarkedCount, 'long', 2);
    EXPECT_EQ(set->GetStatus(), kStatusQueued);
    // The running job alone left the status at queued. Only the connection turns it into
    // downloading.
    network.connectionRunning = true;
    EXPECT_EQ(set->GetStatus(), kStatusDownloading);
    KindJob download(kDownloadJobType);
    set->JobSuccess(&download);
    // One success more than there were jobs, and the count must still end at 0.
    set->JobSuccess(&download);
    EXPECT_EQ(set->GetRunningDownloads(), 0);

    // The three start values are the opposite of what is expected, so the call has to write each
    // of them.
    std::int32_t progress = -1;
    bool show = true;
    bool animate = true;
    set->GetStatusProgress(progress, show, animate);
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(show);
    EXPECT_FALSE(animate);
}

TEST_F(NewsSets, TheBadgeFollowsTheCountDisplayType)
{
    CNewsSet* set = MakeSubscription("Badge", {{"alt.test", 2}});
    Set(set, kPropFirstCount, 'long', std::int32_t(1));
    Set(set, kPropSecondCount, 'long', std::int32_t(2));
    Set(set, kPropThirdCount, 'long', std::int32_t(4));
    Set(set, kPropMarkedCount, 'long', std::int32_t(3));
    struct Case {
        std::int16_t type;
        std::int64_t number;
        // Zero except for type 1, which shows a size instead of a number. No size is set in this
        // test, and the answer is then 1024 bytes, the "1 KB" of the text.
        std::int64_t queued;
        const char* text;
    };
    const Case cases[] = {
        {0, 7, 0, "7"}, {1, 0, 1024, "1 KB"}, {2, 0, 0, ""}, {3, 3, 0, "3"}, {4, 4, 0, "4"}, {9, 7, 0, "7"},
    };
    for (const Case& c : cases) {
        // Type 2 gives no badge text at all, and the unknown type 9 is treated like 0.
        Set(set, kPropCountDisplayType, 'shor', c.type);
        EXPECT_EQ(set->GetBadgedNumber(), c.number) << c.type;
        EXPECT_EQ(set->GetBadgedQueued(), c.queued) << c.type;
        EXPECT_EQ(set->GetBadgeString(), c.text) << c.type;
    }
    // A new subscription takes its display type from "CountInDockType".
    for (auto [dock, type] : {std::pair{0, 3}, {2, 4}, {1, 0}}) {
        // The setting is read when a subscription is made, so it has to be in place before that.
        // Dock values 0, 2 and 1 give the display types 3, 4 and 0.
        defaults.SetObjectForKey("CountInDockType", platform::PropertyValue(std::int64_t(dock)));
        EXPECT_EQ(MakeSubscription("Dock" + std::to_string(dock), {})->GetCountDisplayType(), type);
    }
}

TEST_F(NewsSets, EmptyingASetInUseShowsAnAlertAndChangesNothing)
{
    AlertRecorder alerts;
    CNewsSet* set = MakeSubscription("InUse", {{"alt.test", 2}});
    // The line has the order of an NNTP GROUP reply: 3 articles, lowest number 8, highest 10.
    Group(set, 1)->UpdateStats("3 8 10 alt.test", nullptr, false);
    // While the in-use count is above zero, RemoveAll shows one alert and returns, so the purge
    // point stays 0.
    set->IncrementInUseCount();
    set->RemoveAll();
    EXPECT_EQ(alerts.alerts, (std::vector<std::int16_t>{kCantDeleteItemsInUseAlert}));
    EXPECT_EQ(Group(set, 1)->GetPurgePoint(), 0);
    set->DecrementInUseCount();
    // The same call now goes through and moves the purge point to 8.
    set->RemoveAll();
    EXPECT_EQ(Group(set, 1)->GetPurgePoint(), 8);
}
