/*
 * Checks how missed article ranges are kept per subscription and group: adding, extending,
 * shortening, removing and clearing them, and reading them back from their tab-separated file. The
 * ranges live in one list reached through static functions of CArticleRangeObject, which exists
 * between Init and Dispose. The fixture gives each test an empty scratch folder for the file, a
 * small set list registered with ObjectDirectory, and a captured error log. Tests often compare
 * the list once in memory and again after a restart, so that a change which never reached the disk
 * shows up.
 */
#include "headers/CArticleRangeObject.h"

#include "headers/SubscriptionGroups.h"
#include "store/ObjectDirectory.h"
#include "store/StoreTestKinds.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// A newsgroup object: its name is property 8001.
class TestGroup : public CVarnObject {
public:
    using CVarnObject::CVarnObject;
    // The name is answered only as 'cstr'; another type code gives false without asking the base
    // class. All other properties go to the base class.
    bool getValue(PropertyKey key, TypeCode type, void* out, std::size_t size) const override
    {
        if (key == kPropNewsgroupName)
            return type == 'cstr' && GetStringValue(fName, type, out, size);
        return CVarnObject::getValue(key, type, out, size);
    }
};

// A subscription whose newsgroups live in the groups list; without a
// newsgroup list it throws like the real one.
class TestSubscription : public CVarnObject, public SubscriptionGroups {
public:
    TestSubscription(CVarnObjectList* list, CVarnObjectList* groups, std::vector<std::int32_t> own)
        : CVarnObject(list), fGroups(groups), fOwn(std::move(own))
    {
    }
    // The missing list is checked before the ids, so such a subscription throws for any group.
    // Otherwise an id must be in fOwn before the shared list is asked: subscription 2 owns only
    // group 3, so group 1 gives null there although the list holds it.
    CVarnObject* GetGroupByID(std::int32_t groupID) override
    {
        if (fGroups == nullptr)
            throw OSErr(kNilPointerErr);
        for (std::int32_t id : fOwn) {
            if (id == groupID)
                return fGroups->GetObjectByID(groupID);
        }
        return nullptr;
    }

private:
    // Points at the group list inside TestSetList, shared by the subscriptions; null stands for a
    // subscription without a newsgroup list.
    CVarnObjectList* fGroups;
    std::vector<std::int32_t> fOwn;
};

// The program's set list as the ranges see it: subscription 1 with groups
// 1 and 2, subscription 2 with group 3, set 3 that is no subscription and
// subscription 4 without a newsgroup list.
class TestSetList : public CVarnObjectList {
public:
    TestSetList()
    {
        AddGroup(1, "alt.binaries.test");
        // The tab and the newline are the characters that separate fields and records in the range
        // file, so this name would split a record if it were written as it is.
        AddGroup(2, "alt.bin\tary\nname");
        AddGroup(3, "comp.lang.c");
        AddSet(new (this) TestSubscription(this, &fGroups, {1, 2}), 1);
        AddSet(new (this) TestSubscription(this, &fGroups, {3}), 2);
        AddSet(new (this) CVarnObject(this), 3);
        // Group 1 is among its own ids, so a refusal here comes from the missing list and not from
        // an unknown group.
        AddSet(new (this) TestSubscription(this, nullptr, {1}), 4);
        // Registered last, when the groups and sets are all in place.
        ObjectDirectory::SetMessageSetList(this);
    }
    // Unregisters first, so the directory is not left pointing at a list that is being destroyed.
    ~TestSetList() override { ObjectDirectory::SetMessageSetList(nullptr); }

private:
    void AddGroup(std::int32_t id, const char* name)
    {
        auto* group = new (&fGroups) TestGroup(&fGroups);
        group->SetID(id);
        group->setValue(kPropName, 'cstr', name);
        fGroups.AddObjectNoWrite(group);
    }
    void AddSet(CVarnObject* set, std::int32_t id)
    {
        set->SetID(id);
        AddObjectNoWrite(set);
    }

    // As a member it is destroyed before the base list that the sets were added to, so a set must
    // not reach for its groups while it is being destroyed.
    CVarnObjectList fGroups;
};

using Span = std::pair<std::int64_t, std::int64_t>;

class ArticleRangesTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the range list goes away while the
    // folder, the set list and the error log still exist. Some tests have already called Dispose
    // by then, so a repeated call must do no harm.
    ~ArticleRangesTest() override { CArticleRangeObject::Dispose(); }

    fs::path File() const { return fScratch / "ArticleRanges"; }
    void Start() { CArticleRangeObject::Init(File()); }
    // Drops the list in memory and reads the file again; whatever a test sees afterwards came from
    // the disk.
    void Restart()
    {
        CArticleRangeObject::Dispose();
        Start();
    }
    void StartWithFile(const std::string& text)
    {
        WriteText(File(), text);
        Start();
    }

    // The ranges of a set and group, in list order.
    static std::vector<Span> Ranges(std::int32_t setID, std::int32_t groupID)
    {
        std::vector<Span> spans;
        CArticleRangeObjectList* list = CArticleRangeObject::GetList();
        // List positions count from 1 and include GetCount(). The null check lets this return no
        // ranges when the list has been disposed.
        for (ArrayIndexT i = 1; list != nullptr && i <= list->GetCount(); ++i) {
            auto* range = static_cast<CArticleRangeObject*>(list->GetObject(i));
            if (range->GetSetID() == setID && range->GetGroupID() == groupID)
                spans.emplace_back(range->GetFirst(), range->GetLast());
        }
        return spans;
    }
    // Needs a started list; unlike Ranges it does not check for null.
    static ArrayIndexT Count() { return CArticleRangeObject::GetList()->GetCount(); }

    ScratchFolder fScratch;
    TestSetList fSets;
    CapturedErrorLog fErrors;
};

// The header expected after two ranges were added to a new file and none was removed.
constexpr const char* kHeaderOfTwo = "1\n00000002\t00000002\n00000000\t00000000\n00000000\t00000000\t00000000\n";

// Builds the expected line for a live range: upper-case hexadecimal numbers of fixed width, a 0
// for the state, and a tab after every field including the last. The 64-bit ends take 16 digits,
// so 1000 becomes 00000000000003E8. The buffer cuts off longer lines without notice, so group
// names in these tests must stay short.
std::string Record(const CArticleRangeObject& range)
{
    char line[256];
    std::snprintf(line, sizeof line, "%08X\t0\t%08X\t%08X\t%08X\t%s\t%016llX\t%016llX\t\n", unsigned(range.GetID()),
                  unsigned(range.GetSetID()), unsigned(range.GetGroupID()), unsigned(range.GetDateAdded()),
                  range.GetGroupName().c_str(), (unsigned long long)range.GetFirst(),
                  (unsigned long long)range.GetLast());
    return line;
}

}  // namespace

TEST_F(ArticleRangesTest, AddingExtendsARangeThatStartsThereElseAddsOne)
{
    Start();
    CArticleRangeObject::AddMissedRange(1, 1, 1000, 1999);
    // Same start as the existing range but a higher end, so that range grows from 1999 to 2499 and
    // no second one appears.
    CArticleRangeObject::AddMissedRange(1, 1, 1000, 2499);
    EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{1000, 2499}}));
    // A shorter range starting there extends nothing and is not a second one
    // either: nothing ends below it.
    EXPECT_FALSE(CArticleRangeObject::UpdateMissedRange(1, 1, 1000, 2000));
    CArticleRangeObject::AddMissedRange(1, 1, 500, 999);
    // The new range is appended: list order is the order of adding, not of article numbers.
    EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{1000, 2499}, {500, 999}}));

    CArticleRangeObject* top = CArticleRangeObject::GetMissedRange(1, 1);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetLast(), 2499);
    EXPECT_EQ(top->GetGroupName(), "alt.binaries.test");
    EXPECT_NE(top->GetDateAdded(), 0u);
    // Group 2 is a known group but has no range yet, and set 0 matches nothing; both give null.
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 2), nullptr);
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(0, 1), nullptr);

    // Everything is in the file at once, and reads back the same.
    const std::string text = ReadText(File());
    EXPECT_EQ(text, kHeaderOfTwo + Record(*top) +
                        Record(*static_cast<CArticleRangeObject*>(CArticleRangeObject::GetList()->GetObject(2))));
    Restart();
    EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{1000, 2499}, {500, 999}}));
    // Reading the file must not alter it, so the text is the same as before the restart.
    EXPECT_EQ(ReadText(File()), text);
    EXPECT_TRUE(fErrors.entries.empty());
}

TEST_F(ArticleRangesTest, TheHighestEndingRangeIsTheFirstOfEqualOnes)
{
    Start();
    CArticleRangeObject::AddMissedRange(1, 1, 100, 500);
    CArticleRangeObject::AddMissedRange(1, 1, 200, 500);
    CArticleRangeObject::AddMissedRange(1, 1, 600, 700);
    // Ends higher than the others but belongs to another group, so it must not be picked for group
    // 1.
    CArticleRangeObject::AddMissedRange(1, 2, 800, 900);
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 1)->GetFirst(), 600);
    CArticleRangeObject::RemoveMissedRange(CArticleRangeObject::GetMissedRange(1, 1));
    // With 600 to 700 gone, two ranges end at 500; the one added first wins, although the other
    // starts higher.
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 1)->GetFirst(), 100);
}

TEST_F(ArticleRangesTest, TheGroupNameFromTheServerCannotBreakTheRecord)
{
    Start();
    CArticleRangeObject::AddMissedRange(1, 2, 10, 20);
    // The tab and the newline have each become one space, already in memory and not only in the
    // file.
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 2)->GetGroupName(), "alt.bin ary name");
    Restart();
    EXPECT_EQ(Ranges(1, 2), (std::vector<Span>{{10, 20}}));
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 2)->GetGroupName(), "alt.bin ary name");
}

TEST_F(ArticleRangesTest, RangesOnlyForKnownGroupsOfSubscriptions)
{
    struct Case {
        const char* what;
        std::int32_t set, group;
        std::int64_t first, last;
    };
    const Case cases[] = {
        {"set 0", 0, 1, 10, 20},
        {"group 0", 1, 0, 10, 20},
        {"first 0", 1, 1, 0, 20},
        {"last 0", 1, 1, 10, 0},
        {"unknown set", 9, 1, 10, 20},
        {"a set that is no subscription", 3, 1, 10, 20},
        {"a subscription without a newsgroup list", 4, 1, 10, 20},
        {"a group of another subscription", 2, 1, 10, 20},
        {"unknown group", 1, 7, 10, 20},
    };
    Start();
    // The range that must survive. It starts at 10 like most of the cases below, so a call that
    // skipped its checks could stretch it to 20.
    CArticleRangeObject::AddMissedRange(1, 1, 10, 15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For set 4 the group lookup throws; the exception must be caught inside the call and
        // count as a refusal, or the test fails here.
        CArticleRangeObject::AddMissedRange(c.set, c.group, c.first, c.last);
        EXPECT_FALSE(CArticleRangeObject::UpdateMissedRange(c.set, c.group, c.first, c.last));
        EXPECT_EQ(Count(), 1);
    }
    EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{10, 15}}));

    // Without the list nothing answers.
    CArticleRangeObject::Dispose();
    CArticleRangeObject::AddMissedRange(1, 1, 10, 20);
    EXPECT_FALSE(CArticleRangeObject::UpdateMissedRange(1, 1, 10, 20));
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 1), nullptr);
    // Nothing to compare: the call only has to cope with the missing list.
    CArticleRangeObject::ClearRanges(1, 0);
}

TEST_F(ArticleRangesTest, AFetchedPortionShortensOrRemovesTheRange)
{
    struct Case {
        const char* what;
        Span range;
        std::optional<Span> portion;
        std::vector<Span> left;
    };
    // A range is shortened only when the portion starts above its first article and ends exactly
    // at its last: 2000 to 2499 out of 1000 to 2499 leaves 1000 to 1999. In the other cases the
    // whole range goes, even where part of it was not in the portion, as with 1000 to 1499 out of
    // 1000 to 1999.
    const Case cases[] = {
        {"the top portion cuts the range below it", {1000, 2499}, Span{2000, 2499}, {{1000, 1999}}},
        {"the whole range", {1000, 1999}, Span{1000, 1999}, {}},
        {"a portion below the top", {1000, 1999}, Span{1000, 1499}, {}},
        {"a portion past the top", {1000, 1999}, Span{1500, 2499}, {}},
        {"a portion starting below the range", {1000, 1999}, Span{500, 1999}, {}},
        {"no portion recorded", {1000, 1999}, std::nullopt, {}},
        {"a portion without a start", {1000, 1999}, Span{0, 1999}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, or the ranges of the case before would be read back. In
        // the first round there is nothing to remove, which is not an error.
        fs::remove(File());
        Start();
        CArticleRangeObject::AddMissedRange(1, 1, c.range.first, c.range.second);
        CArticleRangeObject::AddMissedRange(2, 3, 5, 6);   // another group's range stays
        CArticleRangeObject* range = CArticleRangeObject::GetMissedRange(1, 1);
        ASSERT_NE(range, nullptr);
        if (c.portion)
            range->setRangeToRetrieve(c.portion->first, c.portion->second);
        CArticleRangeObject::MissedRangeRetrieved(range);
        EXPECT_EQ(Ranges(1, 1), c.left);
        Restart();
        EXPECT_EQ(Ranges(1, 1), c.left);
        EXPECT_EQ(Ranges(2, 3), (std::vector<Span>{{5, 6}}));
        CArticleRangeObject::Dispose();
    }
}

TEST_F(ArticleRangesTest, FetchingARangeDownToNothing)
{
    Start();
    CArticleRangeObject::AddMissedRange(1, 1, 1000, 2499);
    // The first portion cuts the range to 1000 to 1999, the second then covers exactly what is
    // left and removes it. The range is looked up again each round, as the program would see it.
    for (const Span& portion : {Span{2000, 2499}, Span{1000, 1999}}) {
        CArticleRangeObject* range = CArticleRangeObject::GetMissedRange(1, 1);
        ASSERT_NE(range, nullptr);
        range->setRangeToRetrieve(portion.first, portion.second);
        CArticleRangeObject::MissedRangeRetrieved(range);
    }
    EXPECT_EQ(CArticleRangeObject::GetMissedRange(1, 1), nullptr);
    Restart();
    EXPECT_EQ(Count(), 0);

    // A range cleared while a portion of it is fetched stays gone.
    CArticleRangeObject::AddMissedRange(1, 1, 1000, 2499);
    CArticleRangeObject* range = CArticleRangeObject::GetMissedRange(1, 1);
    range->setRangeToRetrieve(2000, 2499);
    CArticleRangeObject::ClearRanges(1, 1);
    // The range was cleared after it was handed out, yet the pointer is still used, so a cleared
    // object must stay valid at least until the list is disposed. Neither this call nor the
    // removal after it may bring the range back as 1000 to 1999.
    CArticleRangeObject::MissedRangeRetrieved(range);
    CArticleRangeObject::RemoveMissedRange(range);
    Restart();
    EXPECT_EQ(Count(), 0);
}

TEST_F(ArticleRangesTest, ClearRangesOfASetOrOneGroup)
{
    struct Case {
        const char* what;
        std::int32_t set, group;
        std::vector<Span> left11, left12, left23;
    };
    // Set and group must both match. Set 2 with group 1 therefore clears neither the range of set
    // 1, group 1 nor that of set 2, group 3.
    const Case cases[] = {
        {"group 0 clears every group of the set", 1, 0, {}, {}, {{30, 39}}},
        {"one group", 1, 2, {{10, 19}}, {}, {{30, 39}}},
        {"set 0 clears nothing", 0, 0, {{10, 19}}, {{20, 29}}, {{30, 39}}},
        {"a group of another set", 2, 1, {{10, 19}}, {{20, 29}}, {{30, 39}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(File());
        Start();
        CArticleRangeObject::AddMissedRange(1, 1, 10, 19);
        CArticleRangeObject::AddMissedRange(1, 2, 20, 29);
        CArticleRangeObject::AddMissedRange(2, 3, 30, 39);
        CArticleRangeObject::ClearRanges(c.set, c.group);
        // Restarting before the checks shows that the clearing was written to the file.
        Restart();
        EXPECT_EQ(Ranges(1, 1), c.left11);
        EXPECT_EQ(Ranges(1, 2), c.left12);
        EXPECT_EQ(Ranges(2, 3), c.left23);
        CArticleRangeObject::Dispose();
    }
}

TEST_F(ArticleRangesTest, ReadingRecords)
{
    const std::string header = "1\n00000003\t00000007\n00000000\t00000000\n00000000\t00000000\t00000000\n";
    // A well-formed record placed before each tested line, to show that a bad neighbour does not
    // affect it. Its ends, 3E8 and 7CF, are 1000 and 1999.
    const std::string good = "00000002\t0\t00000001\t00000001\t1A2B3C4D\tgroup\t00000000000003E8\t00000000000007CF\t\n";
    struct Case {
        const char* what;
        std::string line;
        bool read;      // the record joins the list
        bool damaged;   // the file is due a rewrite
    };
    // The live record also shows that an empty group name is allowed and that sixteen F digits
    // read as -1, since the numbers are signed. The number that is too long has 17 digits and is
    // refused for its length, although its value would be 1.
    const Case cases[] = {
        {"live", "00000003\t0\t00000001\t00000002\t00000000\t\tFFFFFFFFFFFFFFFF\t0000000000000001\t\n", true, false},
        {"deleted", "00000003\t1\t00000001\t00000002\t00000000\tg\t0000000000000001\t0000000000000002\t\n", false,
         false},
        {"CR line end", "00000003\t0\t00000001\t00000002\t00000000\tg\t0000000000000001\t0000000000000002\t\r\n", true,
         false},
        {"state 2", "00000003\t2\t00000001\t00000002\t00000000\tg\t0000000000000001\t0000000000000002\t\n", false,
         true},
        {"missing last tab", "00000003\t0\t00000001\t00000002\t00000000\tg\t0000000000000001\t0000000000000002\n",
         false, true},
        {"a field too many", "00000003\t0\t00000001\t00000002\t00000000\tg\t0000000000000001\t0000000000000002\tx\t\n",
         false, true},
        {"a number too long", "00000003\t0\t00000001\t00000002\t00000000\tg\t00000000000000001\t0000000000000002\t\n",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ends the case before; in the first round no list has been started yet, and the call must
        // accept that.
        CArticleRangeObject::Dispose();
        StartWithFile(header + good + c.line);
        CArticleRangeObjectList* list = CArticleRangeObject::GetList();
        EXPECT_EQ(list->GetCount(), c.read ? 2 : 1);
        EXPECT_EQ(list->IsCompactionRequested(), c.damaged);
        // A damaged record is counted as deleted, just like one marked deleted; only the request
        // for a rewrite tells the two apart.
        EXPECT_EQ(list->GetDeletedCount(), c.read ? 0 : 1);
        // One damaged record is skipped without a log entry, unlike the six in the next test.
        EXPECT_TRUE(fErrors.entries.empty());

        auto* first = static_cast<CArticleRangeObject*>(list->GetObject(1));
        EXPECT_EQ(first->GetID(), 2);
        EXPECT_EQ(first->GetSetID(), 1);
        EXPECT_EQ(first->GetGroupID(), 1);
        EXPECT_EQ(first->GetDateAdded(), 0x1A2B3C4Du);
        EXPECT_EQ(first->GetGroupName(), "group");
        EXPECT_EQ(first->GetName(), "");
        EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{1000, 1999}}));
        if (c.read) {
            ASSERT_EQ(Ranges(1, 2).size(), 1u);
            // Converting to std::string compares the text; two plain char pointers would be
            // compared by address.
            EXPECT_EQ(Ranges(1, 2).front().first, c.what == std::string("live") ? -1 : 1);
        }
    }
}

TEST_F(ArticleRangesTest, AFileThatCannotBeReadIsLoggedAndReplacedByTheFirstChange)
{
    struct Case {
        const char* what;
        std::string text;   // empty: the file is a folder
        OSErr code;
    };
    const std::string header = "1\n00000001\t00000001\n00000000\t00000000\n00000000\t00000000\t00000000\n";
    std::string sixDamaged = header;
    // Each line has state 2 and too few fields, so none of the six can be read.
    for (int i = 0; i < 6; ++i)
        sixDamaged += "0000000" + std::to_string(i + 1) + "\t2\tbad\t\n";
    // For the folder, kNoErr means that the code depends on the system; the test then only asks
    // that it is not the corrupt-file code.
    const Case cases[] = {
        {"a damaged header", "one\n", CArticleRangeObject::kRangeFileCorruptErr},
        {"six damaged records", sixDamaged, CArticleRangeObject::kRangeFileCorruptErr},
        {"a folder in its place", "", kNoErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(File());
        fErrors.entries.clear();
        if (c.text.empty())
            fs::create_directory(File());
        StartWithFile(c.text);
        ASSERT_EQ(fErrors.entries.size(), 1u);
        const LoggedError& entry = fErrors.entries.front();
        EXPECT_EQ(entry.area, kErrorAreaDataFiles);
        EXPECT_EQ(entry.message, "Problem reading Article Range file");
        if (c.code != kNoErr) {
            EXPECT_EQ(entry.code, c.code);
        } else {
            EXPECT_NE(entry.code, CArticleRangeObject::kRangeFileCorruptErr);
        }
        // A failed read still leaves a list that exists and is empty, so ranges can be added to
        // it.
        EXPECT_EQ(Count(), 0);

        // The ranges still work; a readable file replaces a damaged one,
        // whose copy is kept beside it.
        CArticleRangeObject::AddMissedRange(1, 1, 10, 20);
        EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{10, 20}}));
        // A folder has no text to keep a copy of, so this case ends after the check in memory.
        if (c.text.empty()) {
            CArticleRangeObject::Dispose();
            continue;
        }
        EXPECT_FALSE(CArticleRangeObject::GetList()->GetDamagedCopyPath().empty());
        EXPECT_EQ(ReadText(CArticleRangeObject::GetList()->GetDamagedCopyPath()), c.text);
        // Forgets the entry about the damaged file, so that an entry found after the restart could
        // only come from the replacement.
        fErrors.entries.clear();
        Restart();
        EXPECT_TRUE(fErrors.entries.empty());
        EXPECT_EQ(Ranges(1, 1), (std::vector<Span>{{10, 20}}));
        CArticleRangeObject::Dispose();
    }
}

TEST_F(ArticleRangesTest, Properties)
{
    Start();
    CArticleRangeObject::AddMissedRange(1, 1, 1000, 1999);
    CArticleRangeObject* range = CArticleRangeObject::GetMissedRange(1, 1);
    ASSERT_NE(range, nullptr);
    CapturedDebugMessages debug;

    std::int32_t id = 0;
    std::int64_t number = 0;
    std::uint32_t date = 0;
    char name[256] = {};
    // The type code must fit the property: 'long' for the 32-bit ids, 'comp' for the 64-bit
    // article numbers, 'magn' for the unsigned date and 'cstr' for text.
    EXPECT_TRUE(range->getValue(kPropRangeSetID, 'long', &id, sizeof id));
    EXPECT_EQ(id, 1);
    EXPECT_TRUE(range->getValue(kPropRangeLast, 'comp', &number, sizeof number));
    EXPECT_EQ(number, 1999);
    EXPECT_TRUE(range->getValue(kPropRangeDateAdded, 'magn', &date, sizeof date));
    EXPECT_EQ(date, range->GetDateAdded());
    EXPECT_TRUE(range->getValue(kPropRangeGroupName, 'cstr', name, sizeof name));
    EXPECT_STREQ(name, "alt.binaries.test");

    // Wrong type codes answer false and change nothing.
    EXPECT_FALSE(range->getValue(kPropRangeFirst, 'long', &id, sizeof id));
    EXPECT_FALSE(range->getValue(kPropRangeGroupID, 'comp', &number, sizeof number));
    EXPECT_FALSE(range->setValue(kPropRangeLast, 'long', &id));
    EXPECT_FALSE(range->setValue(kPropRangeDateAdded, 'long', &date));
    EXPECT_EQ(range->GetLast(), 1999);
    // The refused calls left no mark, and adding the range had already written it, so nothing is
    // waiting to be saved.
    EXPECT_FALSE(range->IsDirty());

    // A negative number is stored as given; setValue does not apply the check that makes
    // AddMissedRange refuse a 0.
    const std::int64_t first = -5;
    EXPECT_TRUE(range->setValue(kPropRangeFirst, 'comp', &first));
    // The control character turns into a space here too, so names set as a property are cleaned
    // like those taken from a group. The escape ends at the n because that is not a hexadecimal
    // digit; a following letter from a to f would become part of it.
    EXPECT_TRUE(range->setValue(kPropRangeGroupName, 'cstr', "new\x01name"));
    EXPECT_TRUE(range->IsDirty());
    EXPECT_EQ(range->GetFirst(), -5);
    EXPECT_EQ(range->GetGroupName(), "new name");
    EXPECT_FALSE(debug.messages.empty());
}
