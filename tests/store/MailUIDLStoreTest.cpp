/*
 * Runs the store of unique message IDs against a real text file in a scratch folder. A test either
 * writes that file by hand from StoreHeader and UIDLRecord or fills it through AddMessageID, then
 * compares what the list finds in memory with the lines RecordLines reads back from disk. The list
 * is shared and static, so Open has to come before its use, and a Close followed by Open shows
 * what survives a restart.
 */
#include "store/CMailUIDLObject.h"
#include "store/StoreKindsFixture.h"

#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

// Builds one record line of seven fields, each closed by a tab. UIDLRecord(1, 5, "a") gives
// 00000001, 0, 0, 0, 00000005, 2F000000 and a, so Fields finds the state at index 1 and the unique
// ID at index 6.
std::string UIDLRecord(unsigned id, unsigned account, const std::string& uid, char state = '0')
{
    // The fixed part of a line takes 35 characters, which leaves room for a uid of 164; snprintf
    // would cut a longer one and lose the closing tab and newline.
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, "%08X\t%c\t0\t0\t%08X\t2F000000\t%s\t\n", id, state, account, uid.c_str());
    return buffer;
}

// A store file of count records of account 1 followed by two of account 2.
std::string FileWithRecords(unsigned count)
{
    // Both numbers equal the count of records that follow and also the highest ID, 252 for a count
    // of 250.
    std::string text = StoreHeader(1, count + 2, count + 2);
    for (unsigned i = 1; i <= count; ++i)
        text += UIDLRecord(i, 1, "uid-" + std::to_string(i));
    text += UIDLRecord(count + 1, 2, "other-1") + UIDLRecord(count + 2, 2, "other-2");
    return text;
}

// A list whose file replacement reports kIOErr, so a rewrite cannot reach the store file, which
// keeps showing what was done to it before the attempt.
class FailingUIDLList : public CMailUIDLObjectList {
public:
    FailingUIDLList() : CMailUIDLObjectList(nullptr) {}

protected:
    OSErr ReplaceFile(const std::filesystem::path&, const std::filesystem::path&) override { return kIOErr; }
};

class MailUIDLStore : public StoreKindsTest {
protected:
    // Closes the store even when an ASSERT left the test early, so the static list does not carry
    // over into the next test.
    ~MailUIDLStore() override { CMailUIDLObjectList::Close(); }
    // Init has to leave a list behind even when the file cannot be read, because the pointer is
    // dereferenced here without a check. The reference is taken afresh after a Close.
    CMailUIDLObjectList& Open()
    {
        CMailUIDLObjectList::Init(file);
        return *CMailUIDLObjectList::GetUIDLList();
    }
    // Counts on disk, not in the list, so it sees records that are marked deleted ('1') but still
    // take up a line.
    std::size_t CountState(char state)
    {
        std::size_t count = 0;
        for (const std::string& line : RecordLines(file))
            if (Fields(line).at(1)[0] == state)
                ++count;
        return count;
    }
    std::filesystem::path file = File("Mail UIDL");
};

}  // namespace

TEST_F(MailUIDLStore, EachAccountFindsItsOwnRecordAndAccountZeroFindsAny)
{
    CMailUIDLObjectList& list = Open();
    CMailUIDLObject* first = list.AddMessageID(1, "shared-uid");
    CMailUIDLObject* second = list.AddMessageID(2, "shared-uid");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list.FindByMessageID("shared-uid", 1), first);
    EXPECT_EQ(list.FindByMessageID("shared-uid", 2), second);
    // Both records match account 0, so the test asks for a hit without saying which one.
    EXPECT_NE(list.FindByMessageID("shared-uid", 0), nullptr);
    EXPECT_EQ(list.FindByMessageID("shared-uid", 3), nullptr);
    EXPECT_EQ(list.FindByMessageID("SHARED-UID", 0), nullptr);
    EXPECT_EQ(list.FindByMessageID(nullptr, 0), nullptr);

    char expected[128];
    // The date is taken from the record because it is set when the record is added and cannot be
    // known beforehand.
    std::snprintf(expected, sizeof expected, "%08X\t0\t0\t0\t%08X\t%08X\tshared-uid\t", unsigned(first->GetID()), 1u,
                  unsigned(first->GetDate()));
    EXPECT_EQ(RecordLines(file).at(0), expected);

    list.DeleteObject(list.GetIndexOf(first), true);
    EXPECT_EQ(list.FindByMessageID("shared-uid", 1), nullptr);
    // With the first record gone, account 0 has one match left, so here the exact record can be
    // expected.
    EXPECT_EQ(list.FindByMessageID("shared-uid", 0), second);

    // Known after a restart; closed, the store finds nothing.
    CMailUIDLObjectList::Close();
    EXPECT_EQ(Open().FindByMessageID("shared-uid", 2)->GetAccountID(), 2);
}

TEST_F(MailUIDLStore, OnlyUniqueIDsPOP3AllowsAreTaken)
{
    CMailUIDLObjectList& list = Open();
    // The limits are 1 to 70 characters from '!' to '~'. The row "!~" holds both ends of the
    // range, and the 70 and 71 x's lie on either side of the length limit.
    const struct {
        std::string uid;
        bool taken;
    } table[] = {
        {"whqtswO00WBw418f9t5JxYwZ", true},
        {"!~", true},
        {std::string(70, 'x'), true},
        {std::string(71, 'x'), false},
        {"", false},
        {"two words", false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"caf\xc3\xa9", false},
        {"del\x7f", false},
    };
    for (const auto& row : table) {
        CMailUIDLObject* record = list.AddMessageID(1, row.uid);
        EXPECT_EQ(record != nullptr, row.taken) << row.uid;
        if (record != nullptr) {
            // The added space makes each accepted ID invalid, so a change has to pass the same
            // check as a new record.
            EXPECT_FALSE(record->SetMessageID(row.uid + " "));
        }
    }
    // Three rows are accepted; neither the refused IDs nor the refused changes left a line in the
    // file.
    EXPECT_EQ(RecordLines(file).size(), 3u);
}

TEST_F(MailUIDLStore, ChangingAUniqueIDMovesItsRecord)
{
    CMailUIDLObjectList& list = Open();
    CMailUIDLObject* record = list.AddMessageID(4, "before");
    // The lookup has to follow the change at once, under the same record object, and the reopening
    // below shows that the file followed too.
    ASSERT_TRUE(record->SetMessageID("after"));
    EXPECT_EQ(list.FindByMessageID("before", 4), nullptr);
    EXPECT_EQ(list.FindByMessageID("after", 4), record);
    CMailUIDLObjectList::Close();
    EXPECT_NE(Open().FindByMessageID("after", 4), nullptr);
}

TEST_F(MailUIDLStore, DeletingAnAccountMarksInPlaceUpTo250AndRewritesAbove)
{
    // 250 records: each is marked deleted in place; no rewrite.
    WriteText(file, FileWithRecords(250));
    CMailUIDLObjectList& list = Open();
    list.DeleteAllForAccount(1);
    EXPECT_EQ(CountState('1'), 250u);
    // The marked records keep their lines: 250 of account 1 plus 2 of account 2.
    EXPECT_EQ(RecordLines(file).size(), 252u);
    EXPECT_EQ(list.FindByMessageID("uid-7", 0), nullptr);
    EXPECT_NE(list.FindByMessageID("other-2", 2), nullptr);
    CMailUIDLObjectList::Close();

    // 251 records: nothing is marked; the file is rewritten once without
    // them.
    WriteText(file, FileWithRecords(251));
    Open().DeleteAllForAccount(1);
    ASSERT_EQ(RecordLines(file).size(), 2u);
    EXPECT_EQ(Fields(RecordLines(file)[0]).at(6), "other-1");
    EXPECT_EQ(CountState('1'), 0u);
    CMailUIDLObjectList::Close();

    // ... which is seen best when the rewrite fails: no record was marked.
    WriteText(file, FileWithRecords(251));
    {
        // A local list, apart from the shared one that was closed just before. It gets its path
        // before the open count is raised.
        FailingUIDLList failing;
        failing.SetURL(file);
        failing.IncrementOpenCount();
        failing.DeleteAllForAccount(1);
        EXPECT_EQ(CountState('1'), 0u);
        // Memory has dropped the 251 records although the file was not replaced.
        EXPECT_EQ(failing.GetCount(), 2);
    }

    // Up to 250, a store that becomes empty is rewritten at once.
    WriteText(file, StoreHeader(1, 2, 2) + UIDLRecord(1, 5, "a") + UIDLRecord(2, 5, "b"));
    Open().DeleteAllForAccount(5);
    EXPECT_TRUE(RecordLines(file).empty());
}

TEST_F(MailUIDLStore, DamagedRecordsAndAFailedOpen)
{
    // The second record has a carriage return after its last tab and the third a flag of 2. Both
    // are passed over without a log entry, and the good record before them stays usable.
    WriteText(file, StoreHeader(1, 3, 3) + UIDLRecord(1, 1, "good") + "00000002\t0\t0\t0\t00000001\t2F000000\tcrlf\t\r\n" +
                        "00000003\t0\t0\t2\t00000001\t2F000000\tflag\t\n");
    CMailUIDLObjectList& list = Open();
    EXPECT_NE(list.FindByMessageID("good", 1), nullptr);
    EXPECT_EQ(list.FindByMessageID("crlf", 1), nullptr);
    EXPECT_EQ(list.FindByMessageID("flag", 1), nullptr);
    EXPECT_TRUE(errors.entries.empty());
    CMailUIDLObjectList::Close();

    // Without a readable header the open fails as a whole: it is logged, and the list exists but
    // finds nothing.
    WriteText(file, "1\n");
    Open();
    EXPECT_TRUE(Logged(526, "Problem reading Mail UIDL file"));
    EXPECT_EQ(CMailUIDLObjectList::GetUIDLList()->FindByMessageID("good", 0), nullptr);
}

TEST_F(MailUIDLStore, PropertiesAndTheirTypes)
{
    CMailUIDLObject* record = Open().AddMessageID(9, "uid");
    std::int32_t account = 0;
    EXPECT_TRUE(GetProperty(*record, kPropUIDLAccount, 'long', account));
    EXPECT_EQ(account, 9);
    const char* text = nullptr;
    EXPECT_TRUE(GetProperty(*record, kPropUIDLMessageID, 'strp', text));
    EXPECT_STREQ(text, "uid");
    // The unique ID is changed through SetMessageID, which keeps the lookup in step; the general
    // setter refuses it.
    EXPECT_FALSE(record->setValue(kPropUIDLMessageID, 'strp', &text));
    EXPECT_FALSE(GetProperty(*record, kPropUIDLAccount, 'shor', account));
    EXPECT_FALSE(record->setValue(kPropUIDLAccount, 'shor', &account));
    // One-character fields stay printable and the flag stays 0 or 1.
    const std::uint8_t tooLarge = 200, two = 2, one = 1;
    EXPECT_FALSE(record->setValue(kPropUIDLAction, 'TEXT', &tooLarge));
    EXPECT_FALSE(record->setValue(kPropUIDLFlag, 'TEXT', &two));
    EXPECT_TRUE(record->setValue(kPropUIDLFlag, 'TEXT', &one));
    // Five calls above are refused and leave one message each, in this order; the accepted ones
    // leave none.
    EXPECT_EQ(debug.messages, (std::vector<std::string>{
                                  "CMailUIDLObject::setValue: Can't set mMessageID",
                                  "CMailUIDLObject::getValue: Wrong tag",
                                  "CMailUIDLObject::setValue: Wrong type",
                                  "CMailUIDLObject::setValue: Bad action",
                                  "CMailUIDLObject::setValue: Bad flag",
                              }));
}

TEST_F(MailUIDLStore, TheMailCheckAndAnAccountDeletionShareTheStore)
{
    CMailUIDLObjectList& list = Open();
    for (int i = 0; i < 40; ++i)
        list.AddMessageID(1, "old-" + std::to_string(i));
    // Looking up and adding are two separate calls. No duplicate can slip in between, because this
    // thread alone adds these IDs.
    std::thread worker([&list] {
        for (int i = 0; i < 40; ++i) {
            const std::string uid = "new-" + std::to_string(i);
            if (list.FindByMessageID(uid.c_str(), 2) == nullptr)
                list.AddMessageID(2, uid);
        }
    });
    // Forty records stay below the limit of 250, so this marks records while the worker adds its
    // own. Whichever thread is ahead, the 40 records of account 2 must remain.
    list.DeleteAllForAccount(1);
    worker.join();
    EXPECT_EQ(list.GetCount(), 40);
    EXPECT_EQ(list.FindByMessageID("old-3", 0), nullptr);
    EXPECT_NE(list.FindByMessageID("new-39", 2), nullptr);
}
