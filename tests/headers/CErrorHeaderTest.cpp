/*
 * Checks error log entries from field to text: how a code is worded, how a record is written and
 * read back, which property keys and types are accepted, and how a caption is put together. A
 * small subscription list built here supplies set 5 and newsgroup 8, and NewEntry fills an entry
 * through its setters so that a test varies only what it examines. Two pieces of shared state need
 * care: the directory's message set list is replaced while a SubscriptionSetList lives, and
 * installed localized texts stay until they are removed again.
 */
#include "headers/CErrorHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/THeaderFileStream.h"
#include "foundation/LocalizedStrings.h"
#include "headers/SubscriptionGroups.h"
#include "store/CVarnObjectList.h"
#include "store/ObjectDirectory.h"

#include "headers/HeaderTestSupport.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// The program's set list with subscription 5, whose newsgroup 8 is
// "alt.binaries.test".
class NewsGroup : public CVarnObject {
public:
    using CVarnObject::CVarnObject;
    // Answers the newsgroup name from the plain name field, and only as 'cstr'. Another type for
    // that key returns false at once and does not reach the base class.
    bool getValue(PropertyKey key, TypeCode type, void* out, std::size_t size) const override
    {
        if (key == kPropNewsgroupName)
            return type == 'cstr' && GetStringValue(fName, type, out, size);
        return CVarnObject::getValue(key, type, out, size);
    }
};

// Has two faces: a listed object found by its ID, and a source of newsgroups that can be asked for
// one by group ID.
class Subscription : public CVarnObject, public SubscriptionGroups {
public:
    Subscription(CVarnObjectList* list, CVarnObjectList* groups) : CVarnObject(list), fGroups(groups) {}
    CVarnObject* GetGroupByID(std::int32_t groupID) override { return fGroups->GetObjectByID(groupID); }

private:
    // Borrowed, not owned. It points at the member list of SubscriptionSetList, which is destroyed
    // before that class's base part, so nothing may go through this pointer once teardown has
    // begun.
    CVarnObjectList* fGroups;
};

// Registers itself for its lifetime. The destructor sets the directory to null and does not
// restore an earlier list, so two instances must not overlap.
class SubscriptionSetList : public CVarnObjectList {
public:
    SubscriptionSetList()
    {
        // The pointer in parentheses goes to an operator new that takes a list; the object is not
        // constructed on top of the list.
        auto* group = new (&fGroups) NewsGroup(&fGroups);
        group->SetID(8);
        group->setValue(kPropName, 'cstr', "alt.binaries.test");
        fGroups.AddObjectNoWrite(group);
        auto* set = new (this) Subscription(this, &fGroups);
        set->SetID(5);
        AddObjectNoWrite(set);
        // Comes last, when set 5 and its newsgroup are in place, so that a lookup through the
        // directory finds a filled list.
        ObjectDirectory::SetMessageSetList(this);
    }
    ~SubscriptionSetList() override { ObjectDirectory::SetMessageSetList(nullptr); }

private:
    CVarnObjectList fGroups;
};

// The author field carries a set name as text. Captions use it when the set ID leads nowhere, as
// the case with set 9 further down shows.
CErrorHeader* NewEntry(CArticleHeaderList& list, OSErr code, std::int16_t area, std::int32_t setID,
                       std::int32_t accountID, std::int32_t groupID)
{
    auto* entry = new (&list) CErrorHeader(&list);
    entry->SetSubjectFields("Something failed");
    entry->SetAuthor("Old set name");
    entry->SetErrorCode(code);
    entry->SetErrorArea(area);
    entry->SetErrorSetID(setID);
    entry->SetAccountID(accountID);
    entry->SetErrorGroupID(groupID);
    // A fixed moment instead of the clock. Its wording still depends on date formatting, which is
    // why the caption test swaps it for a marker.
    entry->SetDate(ProgramDateFromUnix(1700000000));
    return entry;
}

}  // namespace

// 0x20000000 is the borderline case: its top byte is a space, but the other three are zero, so it
// must print as 536870912 and not as characters.
TEST(ErrorHeader, CodeTextIsDecimalOrFourCharacters)
{
    struct Case {
        OSErr code;
        const char* text;
    };
    const Case cases[] = {{-43, "-43"}, {0x20000000, "536870912"}, {'corr', "corr"}, {'NZBp', "NZBp"}, {0, "0"}};
    for (const Case& c : cases)
        EXPECT_EQ(CErrorHeader::CodeText(c.code), c.text);
}

TEST(ErrorHeader, RecordsKeepTheirPrefixAndRoundTrip)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeErrors);
    // Zero, both signs and both ends of the 16-bit range. Negating -32768 gives 32768 in int,
    // which narrows back to -32768, so in that pass argument and area hold the same value.
    const std::int16_t arguments[] = {0, 1, -1, -32768, 32767};
    for (std::int16_t argument : arguments) {
        CErrorHeader* entry = NewEntry(*f.list, -43, 2, 5, 6, 7);
        entry->SetID(3);
        entry->SetLogArgument(argument);
        entry->SetErrorArea(std::int16_t(-argument));
        THeaderFileStream file;
        // This mode empties the file on each pass, so the record read back is the only one in it.
        ASSERT_EQ(file.Open(folder / "e.lst", "w+"), kNoErr);
        ASSERT_TRUE(entry->WriteToFile(file, nullptr));
        // Closed before the file is read by path, so that no output is still waiting in a buffer.
        file.Close();
        std::string record = ReadText(folder / "e.lst");
        // The fields before the text take 79 characters with their tabs: 9 for the ID, three times
        // 2, twice 9, twice 5 and four times 9. A negative argument written with more than four
        // digits would shift the text and fail here.
        EXPECT_EQ(record.substr(79), "Something failed\tOld set name\t\n") << argument;
        EXPECT_EQ(record.substr(0, 9), "00000003\t") << argument;
        EXPECT_EQ(record.substr(13, 2), "4\t");

        auto* read = new (f.list.get()) CErrorHeader(f.list.get());
        // A separate writable copy with its own terminator, so the record stays as written
        // whatever the reader does to its buffer.
        std::vector<char> line(record.begin(), record.end());
        line.push_back(0);
        ASSERT_EQ(read->ReadFromBuffer(line.data(), f.list.get(), 40), 1);
        EXPECT_EQ(read->GetLogArgument(), argument);
        EXPECT_EQ(read->GetErrorArea(), std::int16_t(-argument));
        EXPECT_EQ(read->GetErrorCode(), -43);
        EXPECT_EQ(read->GetErrorSetID(), 5);
        EXPECT_EQ(read->GetAccountID(), 6);
        EXPECT_EQ(read->GetErrorGroupID(), 7);
        EXPECT_STREQ(read->GetSubject(), "Something failed");
        EXPECT_STREQ(read->GetFrom(), "Old set name");
    }
}

TEST(ErrorHeader, DeletedEntriesAreDroppedAndBadOnesCorrupt)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeErrors);
    // Has the layout of a written record, with two places left open for state and type. The code
    // is stored as hex digits: 2B is 43.
    const std::string prefix = "00000001\t0\t%c\t%c\t00000010\t00000000\t0000\t0002\t0000002B\t00000005\t"
                               "00000000\t00000000\t";
    struct Case {
        char state;
        char type;
        const char* tail;
        int kept;  // -1: corrupt
    };
    const Case cases[] = {
        {'0', '4', "Text\tFrom\t\n", 1}, {'5', '4', "Text\tFrom\t\n", 0}, {':', '4', "Text\tFrom\t\n", -1},
        {'0', '7', "Text\tFrom\t\n", -1}, {'0', '4', "Text without tab\n", -1},
    };
    for (const Case& c : cases) {
        char line[256];
        std::snprintf(line, sizeof line, prefix.c_str(), c.state, c.type);
        std::string text = std::string(line) + c.tail;
        auto* entry = new (f.list.get()) CErrorHeader(f.list.get());
        // Neither 0 nor 1, so a call that threw before returning a result cannot pass for a kept
        // or dropped entry.
        int kept = -2;
        OSErr err = Thrown([&] { kept = entry->ReadFromBuffer(text.data(), f.list.get(), 40); });
        // A dropped entry is a normal return of 0, while a malformed one throws. The ':' case is
        // the character right after '9', just beyond the digits.
        if (c.kept < 0)
            EXPECT_EQ(err, kCorruptErr) << text;
        else
            EXPECT_EQ(kept, c.kept) << text;
    }
}

TEST(ErrorHeader, PropertiesOfTheEntry)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeErrors);
    CapturedDebug debug;
    CErrorHeader* entry = NewEntry(*f.list, 'corr', 3, 5, 0, 0);
    std::int16_t argument = 9;
    ASSERT_TRUE(entry->setValue(kKeyErrorArgument, kTypeShort, &argument));
    std::int16_t value = 0;
    // The argument set under its own key comes back under the content key: both reach the same
    // value.
    EXPECT_TRUE(entry->getValue(kKeyContent, kTypeShort, &value));
    EXPECT_EQ(value, 9);
    std::int8_t byte = 0;
    EXPECT_FALSE(entry->getValue(kKeyContent, kTypeText, &byte));
    std::int32_t code = 0;
    EXPECT_TRUE(entry->getValue(kKeyErrorCode, kTypeLong, &code));
    EXPECT_EQ(code, OSErr('corr'));
    // The code needs 32 bits for its four-character form, so a short is refused and the stored
    // code stays as it was.
    EXPECT_FALSE(entry->setValue(kKeyErrorCode, kTypeShort, &argument));
    const char* subject = nullptr;
    EXPECT_TRUE(entry->getValue(kKeySubject, kTypeStringPtr, &subject));
    EXPECT_STREQ(subject, "Something failed");
    const std::vector<std::string> expected = {"CErrorHeader::getValue: Wrong tag",
                                               "CErrorHeader::setValue: Wrong type"};
    // One message for each of the two refused calls, in call order; the accepted calls leave none.
    EXPECT_EQ(debug.messages, expected);
    // Without a stored article there is no detail text; without a set, an error.
    EXPECT_EQ(entry->GetErrorURL(&f.set), std::nullopt);
    EXPECT_EQ(Thrown([&] { entry->GetErrorURL(nullptr); }), kNilPointerErr);
}

TEST(ErrorHeader, CaptionsFillTheirFormatsInOrder)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeErrors);
    TestServices services;
    TestMessageSet subscription(5, kSetTypeSubscription, folder / "s.lst");
    subscription.name = "My news";
    // Supplies the newsgroup name for group 8, while the name "My news" comes from services.sets.
    // A caption with both needs both to be set up.
    SubscriptionSetList setList;
    TestMessageSet nzb(6, kSetTypeNZB, folder / "n.lst");
    services.sets[5] = &subscription;
    services.accounts[2] = "News Server";
    services.smtpServer = "smtp.example.com";
    services.incomingServer = "pop.example.com";
    const std::string date = "DATE";

    struct Case {
        OSErr code;
        std::int16_t area;
        std::int32_t setID, accountID, groupID;
        HeaderMessageSet* shown;
        std::string expected;  // "DATE" stands for the date text
    };
    // The area picks the wording: 2 and 3 name a server and a set, 4 the outgoing server, 1 the
    // incoming one. With the NZB set shown, the newsgroup part goes away together with its space.
    // The 'NZBp' code reads the number fields differently: position 5 is the set ID, and the two
    // 2s match area and account.
    const Case cases[] = {
        {-43, 2, 5, 2, 8, nullptr,
         "Something failed (DATE; error -43; server News Server; My news alt.binaries.test)\n"},
        {-43, 3, 9, 0, 0, nullptr, "Something failed (DATE; error -43; server ; Old set name )\n"},
        {'corr', 4, 0, 0, 0, nullptr, "Something failed (DATE; error corr; smtp.example.com)\n"},
        {-1, 1, 0, 0, 0, nullptr, "Something failed (DATE; error -1; pop.example.com)\n"},
        {-36, 2, 5, 2, 0, &nzb, "Something failed (DATE; error -36; server News Server; My news)\n"},
        {'NZBp', 2, 5, 2, 0, &nzb, "Something failed (DATE; parser status 2, line 2, position 5)\n"},
    };
    for (const Case& c : cases) {
        CErrorHeader* entry = NewEntry(*f.list, c.code, c.area, c.setID, c.accountID, c.groupID);
        std::string caption = entry->GetCaption(c.shown);
        std::size_t open = caption.find('(');
        std::size_t semicolon = caption.find(';', open);
        // Must stop the test here, because substr further down throws when its start is npos.
        ASSERT_NE(semicolon, std::string::npos) << caption;
        EXPECT_GT(semicolon, open + 1) << "a date is shown";
        // Replaces what lies between the bracket and the first semicolon by the marker, so the
        // comparison does not depend on the date format.
        std::string normalised = caption.substr(0, open + 1) + date + caption.substr(semicolon);
        EXPECT_EQ(normalised, c.expected);
    }

    // A translation whose placeholders differ is refused; captions still work.
    const LocalizedEntry broken[] = {{"MailErrorFormatString", "%d %s"}};
    InstallLocalizedTexts(kDefaultStringTable, broken);
    CErrorHeader* entry = NewEntry(*f.list, -1, 1, 0, 0, 0);
    // rfind with position 0 finds the text only at the very start, which makes this a prefix
    // check.
    EXPECT_EQ(entry->GetCaption(nullptr).rfind("Something failed (", 0), 0u);
    // The installed table is shared by the whole program; left in place, it would reach tests that
    // run later.
    RemoveLocalizedTexts();

    // Nothing has been set on this entry, not even a subject, and the caption call reports that by
    // throwing.
    auto* empty = new (f.list.get()) CErrorHeader(f.list.get());
    EXPECT_EQ(Thrown([&] { empty->GetCaption(nullptr); }), kNilPointerErr);
}
