/*
 * Checks how filter rules are stored, ordered, expired, copied and matched, using a real store
 * file named Rules. The fixture opens the store, fetches the master list again after each opening,
 * and counts the notifications posted by name. Rules are built in two steps: they are allocated in
 * the list and filled in, then added, which writes their record. Tests read that record back as
 * text, or close and open the store to see what survives. The last test runs matching on a second
 * thread while the rules are edited.
 */
#include "rules/CFilterObject.h"

#include "platform/NotificationCenter.h"
#include "rules/RuleTestSupport.h"
#include "store/StoreKindsFixture.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

// 797472000 is 9230 * 86400, so adding or subtracting whole days from it lands on a day start
// again.
constexpr ProgramDate kDay0 = 797472000;   // a day start

// One criterion in the order NewRule stores it. The integer types matter, because their addresses
// go straight to setValue under the codes 'magn' and 'shor'.
struct Crit {
    std::uint32_t key;
    std::int16_t relation;
    const char* value;
};

// A newsgroup of a subscription: its account is property 8002.
class TestNewsgroup : public CVarnObject {
public:
    TestNewsgroup(CVarnObjectList* list, std::int32_t accountID) : CVarnObject(list), fAccountID(accountID) {}
    bool getValue(PropertyKey key, TypeCode type, void* out, std::size_t size) const override
    {
        // Only the exact pair of key and type is answered here; 8002 under another type code goes
        // to the base class like every other property.
        if (key == 8002 && type == 'long')
            return PutValue(fAccountID, out, size);
        return CVarnObject::getValue(key, type, out, size);
    }

private:
    std::int32_t fAccountID;
};

// Fixture for the rule tests. It does not open the store by itself, so a test can put its own
// Rules file in place before calling Open.
class Rules : public StoreKindsTest {
protected:
    Rules()
    {
        // The observers are in place before a test opens the store, so notifications posted during
        // opening are counted too.
        for (const char* name : {"UpdateRules", "DataChangedRule", "DataChangedNoCommitRule"})
            fTokens.push_back(platform::NotificationCenter::Default().AddObserver(
                name, nullptr, [this](const platform::Notification& note) { ++posted[note.name]; }));
    }
    // The observer callbacks hold this and write to posted, so they are removed here while the map
    // still exists. The store is closed first, when the clock member is also still alive.
    ~Rules() override
    {
        CFilterObject::Close();
        for (auto token : fTokens)
            platform::NotificationCenter::Default().RemoveObserver(token);
    }

    // The assertion ends only this helper, not the calling test. Every test has to pass through
    // here, or through Reopen, before it uses list.
    void Open()
    {
        CFilterObject::Init(File("Rules"));
        list = CFilterObject::GetMasterList();
        ASSERT_NE(list, nullptr);
    }
    // Closes the store and reads it from the file again. Rule pointers taken earlier belong to the
    // closed store, so tests fetch their rules from list again afterwards.
    void Reopen()
    {
        CFilterObject::Close();
        Open();
    }
    std::vector<std::string> Lines() { return RecordLines(File("Rules")); }

    // T must be exactly as wide as the type code implies, since setValue gets an address and no
    // size. That is why callers write casts such as std::int16_t(3) for 'shor'; a plain 3 would
    // pass the address of an int.
    template <typename T>
    static void Set(CFilterObject* rule, PropertyKey key, TypeCode type, T value)
    {
        ASSERT_TRUE(rule->setValue(key, type, &value)) << key;
    }
    // Passes the size along with the buffer. A refused read is reported as a failure but does not
    // stop the test, and the zero value is returned.
    template <typename T>
    static T Get(const CFilterObject* rule, PropertyKey key, TypeCode type)
    {
        T value{};
        EXPECT_TRUE(rule->getValue(key, type, &value, sizeof value)) << key;
        return value;
    }
    static std::string Name(const CVarnObject* object) { return object->GetName().c_str(); }

    // Allocates a rule in the list and fills it in, but does not add it: it has no record in the
    // file until the caller passes it to AddObject. It does not build the predicate either, which
    // tests use to show that reading builds one.
    CFilterObject* NewRule(const char* name, std::int16_t sort, std::initializer_list<Crit> criteria = {})
    {
        auto* rule = new (list) CFilterObject(list);
        rule->setValue(kPropName, 'cstr', name);
        rule->SetSortID(sort);
        for (const Crit& c : criteria) {
            // Each criterion is allocated in the match list of its own rule, and then has to be
            // added to that list as well.
            auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
            match->setValue(kPropMatchKey, 'magn', &c.key);
            match->setValue(kPropMatchRelation, 'shor', &c.relation);
            match->setValue(kPropMatchValue, 'cstr', c.value);
            rule->AddMatchObject(match, false);
        }
        // The match count property is a value of its own that goes into the record, so it is set
        // here to agree with the criteria just added.
        Set(rule, kPropFilterMatchCount, 'shor', std::int16_t(criteria.size()));
        return rule;
    }
    // Adds the finished rule and then builds its predicate. constructMyKey comes last because the
    // criteria have to be there; a test that later changes the match mode calls it again.
    CFilterObject* AddRule(const char* name, std::int16_t sort, std::initializer_list<Crit> criteria = {})
    {
        CFilterObject* rule = NewRule(name, sort, criteria);
        list->AddObject(rule);
        rule->constructMyKey();
        return rule;
    }
    std::vector<std::string> Names(const CVarnObjectList* rules) const
    {
        std::vector<std::string> names;
        // List indexes run from 1 to GetCount() inclusive.
        for (ArrayIndexT i = 1; i <= rules->GetCount(); ++i)
            names.push_back(Name(rules->GetObject(i)));
        return names;
    }
    // Gives the positions in list order, not sorted, so a list that has not been sorted after a
    // move shows up as such.
    std::vector<std::int16_t> Positions() const
    {
        std::vector<std::int16_t> positions;
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            positions.push_back(list->GetFilter(i)->GetSortID());
        return positions;
    }

    // Starts each test at kDay0. Tests of expiry move it themselves, so no result depends on the
    // real time.
    FixedRuleClock clock{kDay0};
    CFilterObjectList* list = nullptr;
    // Counts per notification name over the whole test. Asking for a name that was never posted
    // gives 0.
    std::map<std::string, int> posted;

private:
    std::vector<platform::ObserverToken> fTokens;
};

}  // namespace

// Gives nearly every field a value that differs from its default, compares the written record
// character by character, and then reads it back.
TEST_F(Rules, RecordsOfVersionFive)
{
    Open();
    TestTargets sets(TestTargets::kSets);
    sets.Add(12, "Binaries");
    CFilterObject* rule = NewRule("Spam", 50, {{8817, 7, "cheap"}, {8800, 9, "100"}});
    Set(rule, kPropFilterExpiryDate, 'magn', std::uint32_t(0x1234));
    Set(rule, kPropFilterReservedValue, 'long', std::int32_t(7));
    Set(rule, kPropFilterExpiryDays, 'shor', std::int16_t(3));
    Set(rule, kPropFilterHeaderRule, 'bool', false);
    Set(rule, kPropFilterMatchAny, 'bool', true);
    Set(rule, kPropFilterStop, 'bool', true);
    Set(rule, kPropFilterMarkRead, 'bool', true);
    Set(rule, kPropFilterChangeScore, 'bool', true);
    Set(rule, kPropFilterScoreOperation, 'shor', std::int16_t(1));
    Set(rule, kPropFilterScoreAmount, 'shor', std::int16_t(-5));
    Set(rule, kPropFilterNotify, 'bool', true);
    Set(rule, kPropFilterColorize, 'bool', true);
    Set(rule, kPropFilterColorKind, 'shor', std::int16_t(1));
    Set(rule, kPropFilterColorPlace, 'shor', std::int16_t(2));
    Set(rule, kPropFilterColor, 'long', std::int32_t(9));
    Set(rule, kPropFilterHeaderAction, 'shor', std::int16_t(1));
    Set(rule, kPropFilterDownloadAction, 'shor', std::int16_t(2));
    Set(rule, kPropFilterLabel, 'shor', std::int16_t(3));
    Set(rule, kPropFilterKind, 'shor', std::int16_t(1));
    Set(rule, kPropFilterExpiry, 'magn', kFilterExpiresAfterDays);
    Set(rule, kPropFilterArchiveSet, 'long', std::int32_t(0x20));
    rule->setValue(kPropFilterOldText, 'cstr', "old");
    rule->setValue(kPropFilterFallbackName, 'cstr', "fb");
    rule->setValue(kPropFilterScopeText, 'cstr', "Binaries");
    // A tab separates fields and a newline ends a record, so neither can stay in a stored text.
    // The path is written and read back as /save/here.
    rule->SetSaveFolderPath("/save/\there\n");
    // The scope is set before the reference is made, because the message set list asked for on the
    // next line belongs to this scope.
    ASSERT_TRUE(rule->SetScope(kScopeMessageSets));
    auto* reference = new (rule->GetMessageSetList()) CMessageSetIDObject(rule->GetMessageSetList());
    reference->SetMessageSetID(12);
    rule->AddMessageSet(reference, false);
    list->AddObject(rule);
    EXPECT_EQ(rule->GetColorMask(), 0x20);

    // No commit is needed here: AddObject has already written the record.
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Numbers are fixed-width hexadecimal: position 50 is 0032, score amount -5 is FFFB in 16
    // bits, and the expiry kFilterExpiresAfterDays is FFFFFFFE. The criteria follow the rule's own
    // fields, with key 8817 as 00002271 and key 8800 as 00002260, and the message set reference 12
    // comes last as 0000000C.
    EXPECT_EQ(lines[0],
              "00000001\t00000000\t0\t0032\t00001234\t00000007\t0003\t1\t0\t1\t1\tSpam\t1\t1\t0001\tFFFB\t1\t1\t0001\t"
              "0002\t00000009\t0001\t0002\t0003\t0001\t0004\t0000\tFFFFFFFE\t0002\t00000020\told\tfb\tBinaries\t"
              "/save/here\t"
              "00000001\t0\t\t00002271\t0007\tcheap\t\t00000002\t0\t\t00002260\t0009\t100\t\t"
              "00000001\t0\t\t0000000C\t\t");
    // The rule takes 34 fields, each criterion 7 and the message set reference 5, which makes 53.
    EXPECT_EQ(Fields(lines[0]).size(), 34u + 7u + 7u + 5u);

    Reopen();
    ASSERT_EQ(list->GetCount(), 1);
    CFilterObject* read = list->GetFilter(1);
    EXPECT_EQ(Name(read), "Spam");
    EXPECT_EQ(read->GetSortID(), 50);
    EXPECT_EQ((Get<std::int16_t>(read, kPropFilterScoreAmount, 'shor')), -5);
    EXPECT_EQ((Get<std::uint32_t>(read, kPropFilterExpiry, 'magn')), kFilterExpiresAfterDays);
    EXPECT_EQ((Get<bool>(read, kPropFilterNotify, 'bool')), true);
    EXPECT_EQ(read->GetSaveFolderPath(), "/save/here");
    EXPECT_FALSE(read->IsSaveFolderValid());
    EXPECT_EQ(read->GetFilterMatchCount(), 2);
    EXPECT_TRUE(read->HasMessageSetInList(sets.GetObjectByID(12)));
    // Nothing here called constructMyKey, so the predicate comes from reading the record. Its tag
    // is OR because the rule was stored with match any set.
    ASSERT_NE(read->GetPredicate(), nullptr);
    EXPECT_EQ(read->GetPredicate()->getSelectTag(), kSelectTagOr);
    EXPECT_EQ(ReadText(File("Rules")).substr(0, 2), "5\n");

    // Wrong type codes answer false.
    std::int32_t wrong = 0;
    EXPECT_FALSE(read->getValue(kPropFilterScope, 'long', &wrong, sizeof wrong));
    EXPECT_EQ(debug.messages.back(), "CFilterObject::getValue: Wrong type");
}

// Reads a version 4 and a version 1 record. Version 4 has 28 fields before its criterion, 6 fewer
// than the current 34: the reserved word, notify and the colour settings. Version 1 has 22,
// lacking also the name, the score settings and the save path.
TEST_F(Rules, OlderVersionsKeepDefaultsForTheFieldsTheyLack)
{
    struct Case {
        int version;
        std::string line;
        const char* name;
        std::int16_t scoreAmount;
        const char* savePath;
    } cases[] = {
        {4,
         "00000005\t0\t0033\t00000000\t00000000\t0000\t1\t1\t0\t0\tOld rule\t1\t1\t0002\t000A\t0001\t0000\t0000\t0001\t"
         "0002\t0000\tFFFFFFFF\t0001\t00000000\t\t\tAll news\t/keep\t00000001\t0\t\t00002271\t0007\tfoo\t\t\n",
         "Old rule", 10, "/keep"},
        {1,
         "00000006\t0\t0034\t00000000\t00000000\t0000\t1\t1\t0\t0\t0001\t0000\t0000\t0001\t0002\t0000\tFFFFFFFF\t0001\t"
         "00000000\t\t\tAll news\t00000001\t0\t\t00002271\t0007\tfoo\t\t\n",
         "", 0, ""},
    };
    for (const Case& c : cases) {
        // On the first pass no store is open yet, so this also relies on Close being allowed
        // without an earlier Init. The file has to be written before Open, which reads it.
        CFilterObject::Close();
        UserDataFolder(true);
        WriteText(File("Rules"), StoreHeader(c.version, 1, 6) + c.line);
        Open();
        ASSERT_EQ(list->GetCount(), 1) << c.version;
        CFilterObject* rule = list->GetFilter(1);
        EXPECT_EQ(Name(rule), c.name);
        EXPECT_EQ(rule->GetReservedWord(), 0u);
        EXPECT_EQ((Get<std::int16_t>(rule, kPropFilterScoreAmount, 'shor')), c.scoreAmount);
        EXPECT_FALSE((Get<bool>(rule, kPropFilterNotify, 'bool')));
        EXPECT_FALSE((Get<bool>(rule, kPropFilterColorize, 'bool')));
        EXPECT_EQ((Get<std::int16_t>(rule, kPropFilterColorPlace, 'shor')), 0);
        EXPECT_EQ((Get<std::int32_t>(rule, kPropFilterColor, 'long')), 0);
        EXPECT_EQ(rule->GetSaveFolderPath(), c.savePath);
        EXPECT_EQ(rule->GetScope(), kScopeAllNews);
        EXPECT_EQ(rule->GetFilterMatchCount(), 1);
        EXPECT_NE(rule->GetPredicate(), nullptr);

        // The file is rewritten in the current version.
        const std::string text = ReadText(File("Rules"));
        EXPECT_EQ(text.substr(0, 2), "5\n") << c.version;
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        // The single criterion adds 7 fields to the 34 of the rule, so both old records grow to
        // 41.
        EXPECT_EQ(Fields(lines[0]).size(), 34u + 7u) << c.version;
    }
}

// Six records, of which the second to fifth each have one defect. Only 1 and 6 are kept, which
// shows that a bad record is skipped and reading goes on with the next one.
TEST_F(Rules, DamagedRecordsAreLeftOut)
{
    const std::string good = "\t00000000\t0\t0032\t00000000\t00000000\t0000\t1\t1\t0\t0\tGood\t0\t0\t0000\t0000\t0\t0\t"
                             "0000\t0000\t00000000\t0000\t0000\t0000\t0001\t0002\t0000\tFFFFFFFF\t0000\t00000000\t\t\t\t\t";
    auto record = [&](const char* id, const std::string& tail) { return std::string(id) + good + tail + "\n"; };
    std::string scope6 = record("00000002", "");
    // The search text is the scope together with the two fields after it, since 0002 alone would
    // not mark the place. Only its first five characters, the tab and the scope, are replaced,
    // which gives scope 6, one past the highest accepted.
    scope6.replace(scope6.find("\t0002\t0000\tFFFFFFFF"), 5, "\t0006");
    std::string state2 = record("00000003", "");
    // The ID and the second field take 8 digits and a tab each, so the state digit is at offset
    // 18. The value 2 is refused.
    state2.replace(9 + 9, 1, "2");
    UserDataFolder(true);
    // Record 4 has text left over after its last field. Record 5 has its match count changed from
    // 0000 to 0002, although no criteria follow.
    WriteText(File("Rules"), StoreHeader(5, 6, 6) + record("00000001", "") + scope6 + state2 +
                                 record("00000004", "junk") + record("00000005", "").replace(
                                     record("00000005", "").find("\t0000\t00000000\t\t"), 5, "\t0002") +
                                 record("00000006", ""));
    Open();
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetFilter(1)->GetID(), 1);
    EXPECT_EQ(list->GetFilter(2)->GetID(), 6);
}

TEST_F(Rules, AnUnreadableFileIsLoggedAndLeftAsItIs)
{
    // The first text has a version line that is not a number; the second has a valid header
    // followed by seven empty lines. In both cases the store still opens, with an empty list, and
    // closing it must not overwrite the file.
    for (const std::string& text : {std::string("five\n00000000\t00000000\n"), StoreHeader(5, 0, 0) +
                                                                                   std::string(7, '\n')}) {
        CFilterObject::Close();
        // Entries from the pass before would satisfy the Logged check below, so they are cleared.
        errors.entries.clear();
        UserDataFolder(true);
        WriteText(File("Rules"), text);
        Open();
        EXPECT_EQ(list->GetCount(), 0);
        EXPECT_EQ(list->GetOpenCount(), 1);
        EXPECT_TRUE(Logged(509, "Problem reading Rules file"));
        CFilterObject::Close();
        EXPECT_EQ(ReadText(File("Rules")), text);
    }
}

// Follows sort positions through numbering, moving, writing in place and deletion. An empty list
// starts at 50, and the next free position is one past the highest in use.
TEST_F(Rules, SortPositions)
{
    Open();
    EXPECT_EQ(list->GetNextSortID(), 50);
    CFilterObject* a = AddRule("A", list->GetNextSortID());
    EXPECT_EQ(a->GetSortID(), 50);
    EXPECT_EQ(list->GetNextSortID(), 51);
    CFilterObject* b = AddRule("B", 50);
    CFilterObject* c = AddRule("C", 52);
    // A and B both hold 50, so B goes to 51. C moves up by one as well, from 52 to 53, although 52
    // would have been free.
    list->FixSortIDs();
    EXPECT_EQ(Positions(), (std::vector<std::int16_t>{50, 51, 53}));

    // Moving C above B makes room.
    list->CommitChanges(true);
    const std::string before = ReadText(File("Rules"));
    // C takes 51 and B, which held it, goes to 52; A at 50 is not touched. Names are compared only
    // after SortBy has put the list in the order of the new positions.
    EXPECT_EQ(list->MoveFilter(c, 51), 51);
    EXPECT_EQ(b->GetSortID(), 52);
    EXPECT_EQ(c->GetSortID(), 51);
    list->SortBy(0, 'TEXT', true);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "C", "B"}));

    // Positions are rewritten in place; a rename waits for the next full
    // write.
    a->setValue(kPropName, 'cstr', "A2");
    list->CommitSortIDs();
    const std::string after = ReadText(File("Rules"));
    // Positions have a fixed width of four digits, so writing them in place cannot change the size
    // of the file.
    ASSERT_EQ(after.size(), before.size());
    std::vector<std::string> lines = Lines();
    // The first 24 characters are the ID, the second field, the state and the position. Records
    // stay where they were in the file: B is still the second line, now at 0034 (52), and C the
    // third at 0033 (51).
    EXPECT_EQ(lines[1].substr(0, 24), "00000002\t00000000\t0\t0034");
    EXPECT_EQ(lines[2].substr(0, 24), "00000003\t00000000\t0\t0033");
    EXPECT_EQ(Fields(lines[0])[11], "A");
    // B had only its position to write, so it is up to date now. A still has its new name to write
    // and stays dirty.
    EXPECT_FALSE(b->IsDirty());
    EXPECT_TRUE(a->IsDirty());

    // A deletion rewrites the state in place.
    list->DeleteObject(list->GetIndex(b), true);
    lines = Lines();
    // The state digit goes from 0 to 1 and the record keeps its place and length.
    EXPECT_EQ(lines[1].substr(0, 24), "00000002\t00000000\t1\t0034");
    EXPECT_EQ(ReadText(File("Rules")).size(), before.size());

    Reopen();
    // The waiting rename has reached the file in the course of closing, and the record with state
    // 1 is not loaded again.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A2", "C"}));
    EXPECT_EQ(Positions(), (std::vector<std::int16_t>{50, 51}));
}

// Rules expire in two ways: a number of days after their start date, or on a fixed date. Here d is
// 20 days before kDay0, and the clock is moved forward from there.
TEST_F(Rules, Expiry)
{
    Open();
    const ProgramDate d = kDay0 - 20 * kSecondsPerDay;
    CFilterObject* afterDays = AddRule("after 3 days", 50);
    Set(afterDays, kPropFilterExpiry, 'magn', kFilterExpiresAfterDays);
    Set(afterDays, kPropFilterExpiryDays, 'shor', std::int16_t(3));
    Set(afterDays, kPropFilterExpiryDate, 'magn', d);
    CFilterObject* onDate = AddRule("on a date", 51);
    Set(onDate, kPropFilterExpiry, 'magn', std::uint32_t(d + 10 * kSecondsPerDay));
    CFilterObject* noDate = AddRule("days without a date", 52);
    Set(noDate, kPropFilterExpiry, 'magn', kFilterExpiresAfterDays);
    Set(noDate, kPropFilterExpiryDays, 'shor', std::int16_t(30));
    AddRule("never", 53);
    list->CommitChanges(true);

    clock.Set(d + 3 * kSecondsPerDay);
    CFilterObject::ExpireFilters();
    // Exactly three days after its start, the three-day rule is still there. With nothing removed,
    // UpdateRules is not posted.
    EXPECT_EQ(list->GetCount(), 4);
    EXPECT_EQ(posted["UpdateRules"], 0);
    EXPECT_EQ((Get<std::uint32_t>(noDate, kPropFilterExpiryDate, 'magn')), d + 3 * kSecondsPerDay)
        << "a days-based rule without its date starts counting now";

    clock.Set(d + 4 * kSecondsPerDay);
    CFilterObject::ExpireFilters();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"on a date", "days without a date", "never"}));
    EXPECT_EQ(posted["UpdateRules"], 1);
    EXPECT_EQ(posted["DataChangedNoCommitRule"], 1);

    // A fixed date counts from its very second: one second before it the rule stays, and at the
    // date itself it goes. The days-based rule above was kept at its exact limit.
    clock.Set(d + 10 * kSecondsPerDay - 1);
    CFilterObject::ExpireFilters();
    EXPECT_EQ(list->GetCount(), 3);
    clock.Set(d + 10 * kSecondsPerDay);
    CFilterObject::ExpireFilters();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"days without a date", "never"}));

    Reopen();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"days without a date", "never"}));
    // The start date given to the rule during the first run was saved, so its 30 days do not begin
    // again each time the store is opened.
    EXPECT_EQ((Get<std::uint32_t>(list->GetFilter(1), kPropFilterExpiryDate, 'magn')), d + 3 * kSecondsPerDay);

    // At most one run a day.
    CFilterObject::SetLastExpireDate(0);
    CFilterObject::ExpireFilterCheck();
    const ProgramDate first = CFilterObject::GetLastExpireDate();
    EXPECT_EQ(first, clock.Now());
    // 86399 seconds is one short of a day, so the check leaves the last date alone. One second
    // more makes 86400 and it runs again.
    clock.Advance(86399);
    CFilterObject::ExpireFilterCheck();
    EXPECT_EQ(CFilterObject::GetLastExpireDate(), first);
    clock.Advance(1);
    CFilterObject::ExpireFilterCheck();
    EXPECT_EQ(CFilterObject::GetLastExpireDate(), clock.Now());
}

// Makes rules from the subject or sender of a header. One leading reply prefix is dropped in any
// letter case, so "Re: Re: news" gives "Re: news", but a subject that is nothing except the prefix
// is kept whole. The sender is used unchanged, with relation 1 instead of 7.
TEST_F(Rules, RulesMadeFromAHeader)
{
    Open();
    RuleHeaders headers;
    struct Case {
        std::uint32_t key;
        const char* subject;
        const char* from;
        const char* value;
        std::int16_t relation;
    } cases[] = {
        {8817, "Re: Re: news", "a@b", "Re: news", 7},
        {8817, "re: ", "a@b", "re: ", 7},
        {8817, "RE: plain", "a@b", "plain", 7},
        {8816, "Re: x", "Jane <jane@x.example>", "Jane <jane@x.example>", 1},
    };
    for (const Case& c : cases) {
        CFilterObject* rule = CFilterObject::NewFilterForHeaderAttribute(c.key, headers.Make(c.subject, c.from));
        ASSERT_NE(rule, nullptr) << c.subject;
        ASSERT_EQ(rule->GetFilterMatchCount(), 1);
        const CFilterMatchObject* match = rule->GetMatchObject(1);
        EXPECT_EQ(match->GetKeyValue(), c.key);
        EXPECT_STREQ(match->GetValueText().c_str(), c.value);
        EXPECT_EQ(match->GetRelation(), c.relation);
        EXPECT_EQ(rule->GetScope(), kScopeMessageSets);
        EXPECT_TRUE(rule->ReferencesMessageSetID(7));
        EXPECT_EQ(rule->GetMessageSetList()->GetCount(), 1);
        EXPECT_EQ(rule->GetKind(), kFilterKindNews);
        EXPECT_TRUE(rule->IsEnabled());
        EXPECT_TRUE(rule->IsHeaderRule());
        char scopeText[256];
        rule->getValue(kPropFilterScopeText, 'cstr', scopeText, sizeof scopeText);
        EXPECT_STREQ(scopeText, "Test set");
        // A rule made this way has no predicate yet; it gets one when the store is read again at
        // the end of the test.
        EXPECT_EQ(rule->GetPredicate(), nullptr);
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the name begins with "Rule ".
        EXPECT_EQ(Name(rule).rfind("Rule ", 0), 0u);
    }
    // Each rule was given the next free position and has already been added and written, with one
    // UpdateRules for each.
    EXPECT_EQ(Positions(), (std::vector<std::int16_t>{50, 51, 52, 53}));
    EXPECT_EQ(Lines().size(), 4u);
    EXPECT_EQ(posted["UpdateRules"], 4);

    // An unsupported key and a null header both give null and add no rule. The count of 5 after
    // reopening, four from the table and one from the loose header, confirms it.
    EXPECT_EQ(CFilterObject::NewFilterForHeaderAttribute(8800, headers.Make("x")), nullptr);
    EXPECT_EQ(CFilterObject::NewFilterForHeaderAttribute(8817, nullptr), nullptr);

    // A header outside any set gives a rule for every news header.
    CArticleHeaderList loose(nullptr, nullptr);
    auto* header = new (&loose) CArticleHeader(&loose, "a@b", "Topic", "<t@x>", 0, 0, 1, 1, 1, 1000, nullptr);
    CFilterObject* rule = CFilterObject::NewFilterForHeaderAttribute(8817, header);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->GetScope(), kScopeAllNews);
    EXPECT_EQ(rule->GetMessageSetList(), nullptr);
    char scopeText[256];
    rule->getValue(kPropFilterScopeText, 'cstr', scopeText, sizeof scopeText);
    EXPECT_STREQ(scopeText, "All news accounts");

    // Read again, the rules have their predicates.
    Reopen();
    ASSERT_EQ(list->GetCount(), 5);
    EXPECT_NE(list->GetFilter(1)->GetPredicate(), nullptr);
    EXPECT_EQ(list->GetFilter(1)->GetMessageSetList()->GetCount(), 1);
}

// A clone takes over all the criteria but only the first message set or account reference. The
// enabled flag and the reserved value are not carried over: the copy is enabled and holds 0.
TEST_F(Rules, DuplicatesKeepTheFirstReference)
{
    Open();
    CFilterObject* source = NewRule("Binaries", 50, {{8817, 3, "abc"}, {8838, 6, ".nfo"}});
    source->SetScope(kScopeMessageSets);
    for (std::int32_t id : {21, 22}) {
        auto* reference = new (source->GetMessageSetList()) CMessageSetIDObject(source->GetMessageSetList());
        reference->SetMessageSetID(id);
        source->AddMessageSet(reference, false);
    }
    Set(source, kPropFilterEnabled, 'bool', false);
    Set(source, kPropFilterKind, 'shor', std::int16_t(3));
    Set(source, kPropFilterExpiry, 'magn', std::uint32_t(123456));
    Set(source, kPropFilterStop, 'bool', true);
    Set(source, kPropFilterLabel, 'shor', std::int16_t(4));
    Set(source, kPropFilterReservedValue, 'long', std::int32_t(99));
    list->AddObject(source);

    // The clone is not added to the list, so the test has to free it, and does so through the list
    // that it was allocated in. This happens at the end of the test body, before the fixture
    // closes the store.
    std::unique_ptr<CFilterObject, void (*)(CFilterObject*)> copy(
        source->Clone(list), [](CFilterObject* rule) { rule->GetList()->DeallocateVarnObject(rule); });
    EXPECT_EQ(Name(copy.get()), "Copy of Binaries");
    EXPECT_EQ(copy->GetScope(), kScopeMessageSets);
    ASSERT_EQ(copy->GetMessageSetList()->GetCount(), 1);
    EXPECT_TRUE(copy->ReferencesMessageSetID(21));
    EXPECT_FALSE(copy->ReferencesMessageSetID(22));
    EXPECT_EQ(copy->GetKind(), kFilterKindNews);
    EXPECT_TRUE(copy->IsEnabled()) << "enabled is not copied";
    EXPECT_TRUE(copy->Stops());
    EXPECT_EQ(copy->GetExpiry(), 123456u);
    EXPECT_EQ((Get<std::int16_t>(copy.get(), kPropFilterLabel, 'shor')), 4);
    EXPECT_EQ((Get<std::int32_t>(copy.get(), kPropFilterReservedValue, 'long')), 0);
    EXPECT_EQ((Get<std::int16_t>(copy.get(), kPropFilterMatchCount, 'shor')), 2);
    ASSERT_EQ(copy->GetFilterMatchCount(), 2);
    EXPECT_STREQ(copy->GetMatchObject(2)->GetValueText().c_str(), ".nfo");
    EXPECT_EQ(copy->GetMatchObject(2)->GetRelation(), 6);

    // Account scopes copy their first account.
    CFilterObject* accounts = NewRule("Accounts", 51);
    accounts->SetScope(kScopeNewsAccounts);
    for (std::int32_t id : {3, 4}) {
        auto* reference = new (accounts->GetAccountList()) CAccountIDObject(accounts->GetAccountList());
        reference->SetAccountID(id);
        accounts->AddAccount(reference, false);
    }
    list->AddObject(accounts);
    std::unique_ptr<CFilterObject, void (*)(CFilterObject*)> accountCopy(
        accounts->Clone(list), [](CFilterObject* rule) { rule->GetList()->DeallocateVarnObject(rule); });
    EXPECT_TRUE(accountCopy->ReferencesAccountID(3));
    EXPECT_FALSE(accountCopy->ReferencesAccountID(4));
}

// Builds the view of rules that apply to one subscription and newsgroup. A rule has to be enabled,
// of a fitting kind, and have a scope that covers the target; the last argument also leaves out
// rules that are not header rules.
TEST_F(Rules, TheHeaderDownloadsView)
{
    Open();
    TestTargets sets(TestTargets::kSets);
    CVarnObject* subscription = sets.Add(7, "Subscription");
    TestList groups;
    // The newsgroup answers account 3, which is what lets "account 3" into the view and keeps
    // "account 4" out. "mail accounts" also refers to 3 but stays out because of its scope.
    TestNewsgroup* group = new (&groups) TestNewsgroup(&groups, 3);
    groups.AddObjectNoWrite(group);

    struct Case {
        const char* name;
        std::int16_t kind;
        std::int16_t scope;
        std::int32_t reference;
        bool enabled;
        bool headerRule;
    } cases[] = {
        {"mail kind", 2, 5, 0, true, true},     {"all news", 1, 2, 0, true, true},
        {"everything", 3, 5, 0, true, true},    {"disabled", 1, 2, 0, false, true},
        {"body rule", 1, 2, 0, true, false},    {"account 3", 1, 3, 3, true, true},
        {"account 4", 1, 3, 4, true, true},     {"set 7", 1, 4, 7, true, true},
        {"set 8", 1, 4, 8, true, true},         {"all mail", 1, 0, 0, true, true},
        {"mail accounts", 1, 1, 3, true, true},
    };
    std::int16_t position = 50;
    for (const Case& c : cases) {
        CFilterObject* rule = NewRule(c.name, position++);
        Set(rule, kPropFilterKind, 'shor', c.kind);
        Set(rule, kPropFilterEnabled, 'bool', c.enabled);
        Set(rule, kPropFilterHeaderRule, 'bool', c.headerRule);
        // The scope comes first, because the account list or message set list used below depends
        // on it.
        rule->SetScope(c.scope);
        if (c.scope == kScopeNewsAccounts || c.scope == kScopeMailAccounts) {
            auto* reference = new (rule->GetAccountList()) CAccountIDObject(rule->GetAccountList());
            reference->SetAccountID(c.reference);
            rule->AddAccount(reference, false);
        } else if (c.scope == kScopeMessageSets) {
            auto* reference = new (rule->GetMessageSetList()) CMessageSetIDObject(rule->GetMessageSetList());
            reference->SetMessageSetID(c.reference);
            rule->AddMessageSet(reference, false);
        }
        list->AddObject(rule);
    }

    // The caller owns the view but not the rules in it: replacing the view below leaves them in
    // the master list, where the next view finds them.
    std::unique_ptr<CFilterObjectList> view(list->GetNewsFilterList(subscription, group, true));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Names(view.get()), (std::vector<std::string>{"all news", "everything", "account 3", "set 7"}));
    view.reset(list->GetNewsFilterList(subscription, group, false));
    EXPECT_EQ(Names(view.get()),
              (std::vector<std::string>{"all news", "everything", "body rule", "account 3", "set 7"}));
    // With no subscription and no newsgroup, rules bound to an account or a message set have
    // nothing to match, so only the unbound ones remain.
    view.reset(list->GetNewsFilterList(nullptr, nullptr, true));
    EXPECT_EQ(Names(view.get()), (std::vector<std::string>{"all news", "everything"}));

    // The view follows deletions in the master list.
    view.reset(list->GetNewsFilterList(subscription, group, true));
    // Index 2 in the master list is "all news", as "mail kind" comes first. It disappears from the
    // existing view without the view being built again.
    list->DeleteObject(2, true);
    EXPECT_EQ(Names(view.get()), (std::vector<std::string>{"everything", "account 3", "set 7"}));
}

// Matches rules against a header alone. A rule with the match-all key or with no criteria accepts
// it, while a body criterion does not hold here, even though the body supplied for the message
// contains the word.
TEST_F(Rules, MatchingHeaders)
{
    Open();
    RuleHeaders headers;
    RuleAccessDouble access;
    CArticleHeader* header = headers.Make("Weekly news", "a@b", 100, 1000, 3);
    access.bodies[3] = "weekly body";

    CFilterObject* everything = AddRule("everything", 50, {{kMatchAllKey, 7, "x"}});
    EXPECT_EQ(everything->GetPredicate(), nullptr);
    EXPECT_TRUE(everything->MatchesHeader(*header));
    CFilterObject* noCriteria = AddRule("no criteria", 51);
    EXPECT_TRUE(noCriteria->MatchesHeader(*header));
    CFilterObject* body = AddRule("body", 52, {{8829, 7, "weekly"}});
    EXPECT_FALSE(body->MatchesHeader(*header));
    CFilterObject* either = AddRule("either", 53, {{8829, 7, "weekly"}, {8817, 3, "weekly"}});
    // With match any, the subject criterion is enough; with match all, the body criterion makes
    // the rule fail. constructMyKey is called after each change so that the predicate follows the
    // new mode.
    Set(either, kPropFilterMatchAny, 'bool', true);
    either->constructMyKey();
    EXPECT_TRUE(either->MatchesHeader(*header));
    Set(either, kPropFilterMatchAny, 'bool', false);
    either->constructMyKey();
    EXPECT_FALSE(either->MatchesHeader(*header));

    // A criterion that cannot be tested never matches, and the rule is named
    // in the error log once.
    CFilterObject* odd = AddRule("lines is 100", 54, {{8800, 1, "100"}});
    // Asked twice on purpose, since the log must hold a single entry afterwards.
    EXPECT_FALSE(odd->MatchesHeader(*header));
    EXPECT_FALSE(odd->MatchesHeader(*header));
    ASSERT_EQ(errors.entries.size(), 1u);
    EXPECT_NE(errors.entries[0].message.find("lines is 100"), std::string::npos);

    // The editor's form of the criteria.
    std::optional<RuleEditorCompound> compound = either->GetMatchPredicate();
    ASSERT_TRUE(compound.has_value());
    EXPECT_FALSE(compound->matchAny);
    // Rows keep the order of the criteria, so row 1 is the subject criterion, whose relation 3
    // becomes "begins with". A rule with no criteria gives no compound at all.
    ASSERT_EQ(compound->rows.size(), 2u);
    EXPECT_EQ(compound->rows[1].keyPath, "subject_KP");
    EXPECT_EQ(compound->rows[1].operatorType, RuleEditorOperator::kBeginsWith);
    EXPECT_FALSE(noCriteria->GetMatchPredicate().has_value());
}

// A refused scope leaves the old one in place. When the list that a scope or the criteria need has
// been deleted, the calls that use it throw kNilPointerErr.
TEST_F(Rules, ListsAndScopesNeedTheirLists)
{
    Open();
    CFilterObject* rule = AddRule("r", 50);
    EXPECT_FALSE(rule->SetScope(6));
    EXPECT_EQ(rule->GetScope(), kScopeAll);
    std::int16_t badScope = 9;
    EXPECT_FALSE(rule->setValue(kPropFilterScope, 'shor', &badScope));
    // A null message set is answered with false before any list is needed; the same call with a
    // real set throws once the list is gone.
    EXPECT_FALSE(rule->HasMessageSetInList(nullptr));
    rule->SetScope(kScopeMessageSets);
    rule->DeleteList();
    TestTargets sets(TestTargets::kSets);
    EXPECT_EQ(Thrown([&] { rule->HasMessageSetInList(sets.Add(1, "s")); }), kNilPointerErr);
    EXPECT_EQ(Thrown([&] { rule->AddMessageSet(nullptr, false); }), kNilPointerErr);
    rule->DeleteMatchList();
    EXPECT_EQ(Thrown([&] { rule->GetFilterMatchCount(); }), kNilPointerErr);
    rule->InitMatchList();
    EXPECT_EQ(rule->GetFilterMatchCount(), 0);
    // Returns the rule to a scope that needs no reference list, so that it is complete again
    // before the store is closed.
    rule->SetScope(kScopeAll);

    list->DataChanged();
    list->DataChangedNoCommit();
    // The counts cover the whole test, so 1 also shows that adding the rule posted neither of
    // these.
    EXPECT_EQ(posted["DataChangedRule"], 1);
    EXPECT_EQ(posted["DataChangedNoCommitRule"], 1);
}

// Changes a rule in memory without committing, then reads its record again. The lists are
// replaced, not extended: two criteria and one message set remain, and the added criterion is
// gone.
TEST_F(Rules, ReadingOneRuleAgain)
{
    Open();
    TestTargets sets(TestTargets::kSets);
    CFilterObject* rule = NewRule("Original", 50, {{8817, 7, "a"}, {8816, 1, "b"}});
    rule->SetScope(kScopeMessageSets);
    auto* reference = new (rule->GetMessageSetList()) CMessageSetIDObject(rule->GetMessageSetList());
    reference->SetMessageSetID(4);
    rule->AddMessageSet(reference, false);
    list->AddObject(rule);

    rule->setValue(kPropName, 'cstr', "Changed");
    auto* extra = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
    rule->AddMatchObject(extra, false);
    list->ReadObject(rule);
    EXPECT_EQ(Name(rule), "Original");
    EXPECT_EQ(rule->GetFilterMatchCount(), 2);
    EXPECT_EQ(rule->GetMessageSetList()->GetCount(), 1);
    ASSERT_NE(rule->GetPredicate(), nullptr);
    // The rule was built without constructMyKey, so this predicate comes from the reading. It is
    // AND because match any was never set.
    EXPECT_EQ(rule->GetPredicate()->getSelectTag(), kSelectTagAnd);
}

TEST_F(Rules, WorkersWalkTheRulesWhileTheyAreEdited)
{
    Open();
    RuleHeaders headers;
    CArticleHeader* header = headers.Make("weekly news", "a@b", 100);
    std::vector<CFilterObject*> rules;
    for (std::int16_t i = 0; i < 6; ++i)
        rules.push_back(AddRule("r", std::int16_t(50 + i), {{8817, 7, "weekly"}, {8800, 9, "10"}}));

    // The worker builds its view and matches through it; the editor
    // rebuilds predicates and renumbers meanwhile.  Neither may see a
    // predicate that is being replaced.
    int matched = 0;
    std::thread worker([&] {
        for (int round = 0; round < 200; ++round) {
            std::unique_ptr<CFilterObjectList> view(list->GetNewsFilterList(nullptr, nullptr, true));
            // A null view adds nothing, so it would show up as a total that is too low.
            for (ArrayIndexT i = 1; view && i <= view->GetCount(); ++i)
                matched += view->GetFilter(i)->MatchesHeader(*header) ? 1 : 0;
        }
    });
    for (int round = 0; round < 200; ++round) {
        // With six rules and alternating rounds, the rules at indexes 0, 2 and 4 are always set to
        // OR and the others to AND. The predicate is built again every round all the same, which
        // is what the worker must not catch halfway.
        CFilterObject* rule = rules[std::size_t(round) % rules.size()];
        Set(rule, kPropFilterMatchAny, 'bool', round % 2 == 0);
        rule->constructMyKey();
        list->ClearSortID(50, -1, -1);
        list->FixSortIDs();
    }
    worker.join();
    // 200 rounds over 6 rules make 1200 matches. A rule missing from a view, or a match against an
    // incomplete predicate, would lower the number.
    EXPECT_EQ(matched, 200 * 6) << "both criteria hold, so AND and OR agree";
}
