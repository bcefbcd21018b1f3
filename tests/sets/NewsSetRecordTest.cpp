// Subscription and newsgroup records in "MessageSetList", read from files of
// several set-list versions, written back, and rewritten in place.
#include "sets/CNewsSet.h"

#include "sets/NewsSetDoubles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace varn;
using namespace varn::test;

namespace {

// Checks the text records of subscriptions and their newsgroups in both directions: hand-built
// lines are opened and read through properties, and changed properties are committed and looked up
// in the file. GroupRecord texts are appended to a SubscriptionLine, and OpenWith closes the list,
// writes the line under a header and opens the file again. The version decides which fields a
// record has, so the builders and OpenWith must be given the same one. LineOf finds a stored line
// by its ID in eight hex digits.
struct GroupFields {
    unsigned id;
    unsigned sortID;
    // Each is written as 16 hex digits. The low mark goes only into records of version 7 and
    // later.
    long low, high, count, first, last, purge;
    unsigned account;
    // The ID of the subscription that holds the record, 0x40 in both constants below and in the
    // lines built from them.
    unsigned setID;
    const char* name;
};

// One newsgroup record as a file of version records it (two TABs at its end).
std::string GroupRecord(int version, const GroupFields& g)
{
    // At version 7 and later the fixed fields and TABs take 140 characters, which leaves 371 for
    // the name. A longer one would be cut by snprintf without an error.
    char buffer[512];
    if (version >= 7)
        std::snprintf(buffer, sizeof buffer,
                      "%08X\t0\t%04X\t%016lX\t%016lX\t%016lX\t%016lX\t%016lX\t%016lX\t%08X\t%08X\t1\t%s\t\t", g.id,
                      g.sortID, g.low, g.high, g.count, g.first, g.last, g.purge, g.account, g.setID, g.name);
    else
        std::snprintf(buffer, sizeof buffer, "%08X\t0\t%04X\t%016lX\t%016lX\t%016lX\t%016lX\t%016lX\t%08X\t%08X\t1\t%s\t\t",
                      g.id, g.sortID, g.high, g.count, g.first, g.last, g.purge, g.account, g.setID, g.name);
    return buffer;
}

// A subscription line as a file of version records it (without LF).
std::string SubscriptionLine(int version, unsigned id, const std::string& groups, unsigned groupCount)
{
    char buffer[1024];
    std::string line;
    std::snprintf(buffer, sizeof buffer, "%08X\t0\t0007\t0021\t00000000\t00000005\t00000001\t00000002\t00000003\t00000004\t5F000000\t",
                  id);
    line += buffer;
    // The checks follow the order of fields in the line, not the order of versions: the field of
    // version 10 stands before the two of version 8. Together the three blocks are the 12th to the
    // 18th field.
    if (version >= 10)
        line += "0002\t";
    if (version >= 8)
        line += "0000000000001000\t0000000000000800\t";
    // 001E reads as an interval of 30, the 0 after it as no update on opening, the next 1 as
    // automatic update. These differ from the defaults 10, true and false, so a field that was
    // skipped would show.
    if (version >= 11)
        line += "001E\t0\t1\t1\t";
    // FFFFFFFF and FFFF read as -1 in 32 and 16 bits, the header maximum and the purge age. Of the
    // two names, the second is the set's name.
    line += "1\t0\t1\tNews\tNews base\tFFFFFFFF\t00000009\t0001\tFFFF\t0003\t1\treserved\t";
    // The stated number is independent of the records appended, so a test can make the two
    // disagree.
    std::snprintf(buffer, sizeof buffer, "%04X\t", groupCount);
    line += buffer;
    return line + groups;
}

class NewsSetRecord : public NewsSetTest {
protected:
    // Writes a set-list file of the version holding line, and opens it.
    CNewsSet* OpenWith(int version, const std::string& line, unsigned id)
    {
        // The list is closed before its file is replaced, so what Open reads comes from the text
        // written here.
        CMessageSetBase::Close();
        WriteText(ListFile(), SetListHeader(version, 1, id, version >= 9) + line + "\n");
        Open();
        // Null when the list has no such ID or the object is no subscription, so callers have to
        // check the result before using it.
        return dynamic_cast<CNewsSet*>(gMessageSets->GetObjectByID(std::int32_t(id)));
    }
    // Returns nothing because ASSERT_NE needs a void function. A failure leaves only this helper,
    // and the calling test goes on.
    static void WriteText(const std::filesystem::path& path, const std::string& text)
    {
        // Binary mode keeps each LF as one byte, which matters because records are found by byte
        // offset.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    std::string LineOf(unsigned id) const
    {
        char prefix[16];
        // The TAB is part of the prefix, so the whole ID field has to match. An ID without a line
        // gives an empty string.
        std::snprintf(prefix, sizeof prefix, "%08X\t", id);
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0)
                return line;
        return {};
    }
};

// Low, high, count and first article all differ, so a read that slips by one field gives a wrong
// number.
const GroupFields kFirstGroup{1, 1, 0x10, 0x90, 0x80, 0x11, 0x95, 0x11, 2, 0x40, "alt.binaries.test"};
const GroupFields kSecondGroup{2, 2, 0, 0, 0, 0, 0, 0, 3, 0x40, "comp.lang.c"};

}  // namespace

TEST_F(NewsSetRecord, ACurrentRecordReadsEveryFieldAndIsWrittenBackUnchanged)
{
    const std::string line =
        SubscriptionLine(11, 0x40, GroupRecord(11, kFirstGroup) + GroupRecord(11, kSecondGroup), 2);
    CNewsSet* set = OpenWith(11, line, 0x40);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->GetSetName().c_str(), "News base");
    EXPECT_EQ(set->GetHeaderCount(), 5u);
    EXPECT_EQ(ShortValue(*set, kPropCacheMode), 2);
    EXPECT_EQ(set->GetQueuedSize(), 0x1000);
    EXPECT_EQ(set->GetCompleteSize(), 0x800);
    EXPECT_EQ(ShortValue(*set, kPropUpdateInterval), 30);
    EXPECT_FALSE(PropertyOf<bool>(*set, kPropUpdateWhenOpened, 'bool'));
    EXPECT_TRUE(PropertyOf<bool>(*set, kPropAutoUpdate, 'bool'));
    EXPECT_TRUE(set->IsPaused());
    EXPECT_EQ(set->GetHeaderMaximum(), -1);
    EXPECT_EQ(set->GetIdentityID(), 9);
    EXPECT_EQ(ShortValue(*set, kPropPurgeAge), -1);
    EXPECT_EQ(set->GetCountDisplayType(), 3);
    EXPECT_EQ(ShortValue(*set, kPropNewsgroupCount), 2);
    ASSERT_EQ(set->GetNewsGroupCount(), 2);
    CNewsgroupObject* group = Group(set, 1);
    EXPECT_EQ(group->GetLowWater(), 0x10);
    EXPECT_EQ(group->GetHighWater(), 0x90);
    EXPECT_EQ(group->GetFirstArticle(), 0x11);
    EXPECT_EQ(group->GetAccountID(), 2);
    EXPECT_STREQ(group->GetName().c_str(), "alt.binaries.test");
    // Each group knows where its record lies in the file.
    const std::string text = FileText();
    // The offset counts from the start of the file, and the eight characters there must be the
    // second group's ID.
    EXPECT_EQ(text.compare(std::size_t(Group(set, 2)->GetFileOffset()), 8, "00000002"), 0);

    // Nothing was changed, so without this request the line compared below could simply be the one
    // the test wrote.
    gMessageSets->RequestCompaction();
    gMessageSets->CommitChanges(true);
    EXPECT_EQ(LineOf(0x40), line);
}

TEST_F(NewsSetRecord, OlderVersionsReadWithTheirOwnFieldsAndAreRewrittenInFull)
{
    // Version 7: none of fields 12 to 18; version 6 also no low-water mark.
    for (int version : {7, 6}) {
        SCOPED_TRACE(version);
        const std::string line = SubscriptionLine(version, 0x40, GroupRecord(version, kFirstGroup), 1);
        CNewsSet* set = OpenWith(version, line, 0x40);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetQueuedSize(), 0);
        EXPECT_EQ(set->GetCompleteSize(), 0);
        EXPECT_EQ(ShortValue(*set, kPropCacheMode), 0);
        EXPECT_EQ(ShortValue(*set, kPropUpdateInterval), 10);
        EXPECT_TRUE(PropertyOf<bool>(*set, kPropUpdateWhenOpened, 'bool'));
        EXPECT_FALSE(PropertyOf<bool>(*set, kPropAutoUpdate, 'bool'));
        EXPECT_FALSE(PropertyOf<bool>(*set, kPropUpdateOnlyOpen, 'bool'));
        EXPECT_TRUE(set->IsPaused());
        ASSERT_EQ(set->GetNewsGroupCount(), 1);
        // A version 6 record has no low mark, so it reads as 0. The high mark is still right,
        // which shows that the later fields did not shift.
        EXPECT_EQ(Group(set, 1)->GetLowWater(), version >= 7 ? 0x10 : 0);
        EXPECT_EQ(Group(set, 1)->GetHighWater(), 0x90);
        EXPECT_EQ(Group(set, 1)->GetAccountID(), 2);

        // The old widths are never patched in place: the file is rewritten.
        std::int32_t count = 9;
        // A change to the set and one to its group give the commit something to write. Both have
        // to survive along with the fields left alone.
        set->setValue(kPropSecondCount, 'long', &count);
        std::int64_t first = 0x20;
        Group(set, 1)->setValue(kPropGroupFirst, 'comp', &first);
        gMessageSets->CommitChanges(false);
        Reopen();
        // Reopening builds new objects, so the old pointer must not be used and the set is looked
        // up again by ID.
        set = dynamic_cast<CNewsSet*>(gMessageSets->GetObjectByID(0x40));
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(LongValue(*set, kPropSecondCount), 9);
        EXPECT_EQ(Group(set, 1)->GetFirstArticle(), 0x20);
        EXPECT_EQ(Group(set, 1)->GetHighWater(), 0x90);
        EXPECT_STREQ(Group(set, 1)->GetName().c_str(), "alt.binaries.test");
        EXPECT_TRUE(set->HasFixedWidthRecord());
        EXPECT_TRUE(Group(set, 1)->HasFixedWidthRecord());
    }
}

TEST_F(NewsSetRecord, ANewsgroupCountThatDiffersFromTheRecordsReadsAsTheRecordsFound)
{
    // The line claims 5 newsgroups but holds 2, and lists sort ID 2 before sort ID 1.
    const std::string line =
        SubscriptionLine(11, 0x40, GroupRecord(11, kSecondGroup) + GroupRecord(11, kFirstGroup), 5);
    CNewsSet* set = OpenWith(11, line, 0x40);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(ShortValue(*set, kPropNewsgroupCount), 2);
    // Sorted by sort ID whatever the record order.
    EXPECT_STREQ(Group(set, 1)->GetName().c_str(), "alt.binaries.test");
}

TEST_F(NewsSetRecord, ADamagedNewsgroupRecordDropsTheSubscriptionButKeepsTheFile)
{
    std::string groups = GroupRecord(11, kFirstGroup);
    // Index 9 is the state: the ID takes 0 to 7 and a TAB stands at 8.
    groups[9] = '7';   // a state other than '0' or '1'
    CNewsSet* set = OpenWith(11, SubscriptionLine(11, 0x40, groups, 1), 0x40);
    EXPECT_EQ(set, nullptr);
    // The subscription is gone from the list, but a file with this prefix keeps the text that
    // could not be read.
    EXPECT_EQ(FilesStartingWith("MessageSetList.damaged"), 1);
}

TEST_F(NewsSetRecord, CountsAndGroupNumbersAreRewrittenInPlace)
{
    CNewsSet* set = MakeSubscription("Rewrite", {{"alt.test", 2}, {"comp.lang.c", 3}});
    const std::string before = FileText();
    const std::string line = LineOf(unsigned(set->GetID()));
    ASSERT_FALSE(line.empty());

    std::int32_t marked = 4;
    set->setValue(kPropMarkedCount, 'long', &marked);
    bool automatic = true;
    set->setValue(kPropAutoUpdate, 'bool', &automatic);
    // Writes the set's own fields, while the newsgroup's numbers go out through CommitStats below.
    gMessageSets->CommitCounts();
    std::int64_t last = 0x1234;
    Group(set, 2)->setValue(kPropGroupLast, 'comp', &last);
    set->GetNewsgroupList()->CommitStats();

    const std::string after = FileText();
    // The size holds because numbers have a fixed width: 4 is written as 00000004 and 0x1234 as
    // 0000000000001234. The comparison after it makes sure that something was written at all.
    ASSERT_EQ(after.size(), before.size());
    const std::string changed = LineOf(unsigned(set->GetID()));
    EXPECT_NE(changed, line);
    // Taken before reopening, since the set pointer is no longer usable afterwards.
    const std::int32_t id = set->GetID();
    Reopen();
    set = dynamic_cast<CNewsSet*>(gMessageSets->GetObjectByID(id));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(LongValue(*set, kPropMarkedCount), 4);
    EXPECT_TRUE(PropertyOf<bool>(*set, kPropAutoUpdate, 'bool'));
    EXPECT_EQ(Group(set, 2)->GetLastArticle(), 0x1234);
    // Name and account follow the changed number in the record, so they show that the write stayed
    // within its own field.
    EXPECT_STREQ(Group(set, 2)->GetName().c_str(), "comp.lang.c");
    EXPECT_EQ(Group(set, 2)->GetAccountID(), 3);
}

TEST_F(NewsSetRecord, PropertiesAnswerTheirTypesOnly)
{
    CNewsSet* set = MakeSubscription("Props", {{"alt.test", 2}});
    std::int32_t maximum = 500;
    EXPECT_TRUE(set->setValue(kPropHeaderMaximum, 'long', &maximum));
    // A wrong type code is refused, not converted, and the 500 set before stays.
    EXPECT_FALSE(set->setValue(kPropHeaderMaximum, 'shor', &maximum));
    EXPECT_EQ(set->GetHeaderMaximum(), 500);
    CNewsgroupObject* group = Group(set, 1);
    std::int64_t value = 0;
    // This number is of type 'comp', so asking for 'long' fails even though the buffer is large
    // enough.
    EXPECT_FALSE(group->getValue(kPropGroupFirst, 'long', &value, sizeof value));
    char name[64] = {};
    EXPECT_TRUE(group->getValue(kPropGroupAccountName, 'cstr', name, sizeof name));
    // The account name is looked up through the account ID and cannot be set. With ID 0 it reads
    // as a fixed text.
    EXPECT_FALSE(group->setValue(kPropGroupAccountName, 'cstr', "x"));
    std::int32_t none = 0;
    group->setValue(kPropGroupAccount, 'long', &none);
    EXPECT_TRUE(group->getValue(kPropGroupAccountName, 'cstr', name, sizeof name));
    EXPECT_STREQ(name, "None specified");
}
