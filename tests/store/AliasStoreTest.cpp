/*
 * Drives the alias store through a file on disk and checks both what the objects answer and the
 * exact text left behind. The fixture's Open starts the store on that file, tests then reach
 * identities through the shared list by 1-based index, and the fixture's destructor closes the
 * store again. Because the list is global state, a restart is played by Close followed by a second
 * Open on the same path. Tests that need older, deleted or damaged records write the file before
 * calling Open.
 */
#include "store/CAliasObject.h"
#include "store/StoreKindsFixture.h"

using namespace varn;
using namespace varn::test;

namespace {

// A version-3 record with the given fields filled in, the rest empty.
std::string AliasRecord(unsigned id, const char* name, char state = '0', const char* email = "")
{
    // Yields 22 fields, each ended by a tab. FFFFFFFF is signature -1 and 0000004E is wrap width
    // 78, the values a new identity starts with. snprintf cuts at 255 characters, so the name and
    // address passed in have to stay short.
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "%08X\t%c\t%s\tFFFFFFFF\t0\t\t\t%s\t\t\t00000000\t0000004E\t0\t0\t0\t0\t0\t0\t\t\t\t\t\n", id, state,
                  name, email);
    return buffer;
}

class AliasStore : public StoreKindsTest {
protected:
    // Runs before the base fixture is torn down, and also after a failed ASSERT has left the test
    // early, so the shared list does not carry over into the next test.
    ~AliasStore() override { CAliasObject::Close(); }
    CAliasObjectList& Open()
    {
        // Init has to come first, since the next line dereferences the list.
        CAliasObject::Init(file);
        return *CAliasObjectList::GetAliasList();
    }
    // The cast is unchecked, so the index must name an existing entry; the first is 1.
    CAliasObject* Alias(ArrayIndexT index) { return static_cast<CAliasObject*>(CAliasObjectList::GetAliasList()->GetObject(index)); }
    std::filesystem::path file = File("Aliases");
};

void SetText(CAliasObject* alias, PropertyKey key, const char* text)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    ASSERT_TRUE(alias->setValue(key, 'cstr', text)) << key;
}

}  // namespace

TEST_F(AliasStore, AFirstStartMakesIdentityOneTheDefault)
{
    CAliasObjectList& list = Open();
    ASSERT_EQ(list.GetCount(), 1);
    CAliasObject* alias = Alias(1);
    EXPECT_EQ(alias->GetID(), 1);
    EXPECT_TRUE(alias->GetName().IsEmpty());
    std::int32_t signature = 0;
    std::int16_t wrap = 0;
    EXPECT_TRUE(GetProperty(*alias, kPropAliasSignature, 'long', signature));
    EXPECT_TRUE(GetProperty(*alias, kPropAliasWrapWidth, 'shor', wrap));
    EXPECT_EQ(signature, -1);
    EXPECT_EQ(wrap, 78);
    EXPECT_EQ(CAliasObjectList::GetDefaultAliasID(), 1);
    EXPECT_EQ(CAliasObjectList::GetDefaultAlias(), alias);
    // The new identity is already in the file, without a commit or a Close.
    EXPECT_EQ(ReadText(file), StoreHeader(3, 1, 1, 1) + AliasRecord(1, ""));
}

TEST_F(AliasStore, EveryFieldSurvivesARestart)
{
    Open();
    CAliasObject* alias = Alias(1);
    SetText(alias, kPropName, "Work");
    SetText(alias, kPropAliasFullName, "Jane Doe");
    SetText(alias, kPropAliasOrganization, "Example Org");
    SetText(alias, kPropAliasEmail, "jane@example.org");
    SetText(alias, kPropAliasReplyTo, "reply@example.org");
    SetText(alias, kPropAliasCopyAddress, "copy@example.org");
    SetText(alias, kPropAliasApprovedText, "moderator");
    SetText(alias, kPropAliasMailCopiesTo, "mct@example.org");
    SetText(alias, kPropAliasXFaceData, "X-Face: abc");
    SetText(alias, kPropAliasCustomHeader, "X-Custom: yes");
    // These differ from the starting values -1 and 78, so a field that was not saved shows up
    // after the restart.
    const std::int32_t signature = -2;
    const std::int16_t mode = 3, wrap = 998;
    ASSERT_TRUE(alias->setValue(kPropAliasSignature, 'long', &signature));
    ASSERT_TRUE(alias->setValue(kPropAliasMailCopiesMode, 'shor', &mode));
    ASSERT_TRUE(alias->setValue(kPropAliasWrapWidth, 'shor', &wrap));
    const bool on = true;
    for (PropertyKey key : {kPropAliasCopySelf, kPropAliasNoArchive, kPropAliasStored1, kPropAliasStored2,
                            kPropAliasApproved, kPropAliasXFace, kPropAliasUseCustomHeader})
        ASSERT_TRUE(alias->setValue(key, 'bool', &on)) << key;
    // The commit comes before Close, and the alias pointer taken earlier is fetched anew after the
    // second Open.
    CAliasObjectList::GetAliasList()->CommitChanges(true);
    CAliasObject::Close();

    Open();
    alias = Alias(1);
    // The expected texts equal the ones set, except the X-Face data, which comes back without its
    // "X-Face: " prefix.
    const struct {
        PropertyKey key;
        const char* text;
    } texts[] = {
        {kPropName, "Work"}, {kPropAliasFullName, "Jane Doe"}, {kPropAliasOrganization, "Example Org"},
        {kPropAliasEmail, "jane@example.org"}, {kPropAliasReplyTo, "reply@example.org"},
        {kPropAliasCopyAddress, "copy@example.org"}, {kPropAliasApprovedText, "moderator"},
        {kPropAliasMailCopiesTo, "mct@example.org"}, {kPropAliasXFaceData, "abc"},
        {kPropAliasCustomHeader, "X-Custom: yes"},
    };
    for (const auto& row : texts) {
        // A fresh zeroed buffer for each row keeps one row's text from passing for the next.
        char text[600] = {};
        EXPECT_TRUE(alias->getValue(row.key, 'cstr', text, sizeof text)) << row.key;
        EXPECT_STREQ(text, row.text) << row.key;
    }
    for (PropertyKey key : {kPropAliasCopySelf, kPropAliasNoArchive, kPropAliasStored1, kPropAliasStored2,
                            kPropAliasApproved, kPropAliasXFace, kPropAliasUseCustomHeader}) {
        bool flag = false;
        EXPECT_TRUE(GetProperty(*alias, key, 'bool', flag));
        EXPECT_TRUE(flag) << key;
    }
    // The results of these three reads are not checked, but a failed one would leave 0, which
    // matches none of the expected values.
    std::int32_t readSignature = 0;
    std::int16_t readMode = 0, readWrap = 0;
    GetProperty(*alias, kPropAliasSignature, 'long', readSignature);
    GetProperty(*alias, kPropAliasMailCopiesMode, 'shor', readMode);
    GetProperty(*alias, kPropAliasWrapWidth, 'shor', readWrap);
    EXPECT_EQ(readSignature, -2);
    EXPECT_EQ(readMode, 3);
    EXPECT_EQ(readWrap, 998);
    EXPECT_EQ(Fields(RecordLines(file).at(0)).size(), 22u);
}

TEST_F(AliasStore, HeaderTextsAreCutTo510AndTakeOnlyCStrings)
{
    Open();
    CAliasObject* alias = Alias(1);
    // The prefix has 8 characters, so the whole text has 600. It is cut to 510 first and loses the
    // prefix afterwards, which leaves 510 - 8 = 502; the other order would leave 510.
    const std::string longText = "X-Face: " + std::string(592, 'f');
    SetText(alias, kPropAliasXFaceData, longText.c_str());
    SetText(alias, kPropAliasCustomHeader, std::string(600, 'h').c_str());
    // Larger than the 510 limit, so a shortened text comes from the store and not from this
    // buffer.
    char text[1024] = {};
    EXPECT_TRUE(alias->getValue(kPropAliasXFaceData, 'cstr', text, sizeof text));
    EXPECT_EQ(std::string(text), std::string(502, 'f'));
    EXPECT_TRUE(alias->getValue(kPropAliasCustomHeader, 'cstr', text, sizeof text));
    EXPECT_EQ(std::strlen(text), 510u);

    // A CString is refused when reading one header text and when setting the other, and the 16-bit
    // wrap width refuses a 'long'. Each refusal returns false and logs one message, in call order.
    CString wrong;
    EXPECT_FALSE(alias->getValue(kPropAliasXFaceData, 'strC', &wrong, sizeof wrong));
    EXPECT_FALSE(alias->setValue(kPropAliasCustomHeader, 'strC', &wrong));
    const std::int32_t number = 5;
    EXPECT_FALSE(alias->setValue(kPropAliasWrapWidth, 'long', &number));
    EXPECT_EQ(debug.messages, (std::vector<std::string>{"CAliasObject::getValue: Wrong type",
                                                        "CAliasObject::setValue: Wrong type",
                                                        "CAliasObject::setValue: Wrong type"}));
}

TEST_F(AliasStore, OlderRecordsLoadWithTheirMissingFieldsEmpty)
{
    // Version 1: no copy address, no custom header and its flag (19 fields).
    WriteText(file, StoreHeader(1, 1, 1, 1) +
                        "00000001\t0\tOld\tFFFFFFFF\t1\tJane\tOrg\tjane@example.org\t\t00000000\t0000004E\t1\t0\t0\t0\t0\t"
                        "\t\tface\t\n");
    // Without the copy address, the fields from 00000000 onwards sit one place earlier than in
    // version 3, so loading has to go by the version in the header.
    Open();
    CAliasObject* alias = Alias(1);
    char text[64] = {};
    alias->getValue(kPropAliasCopyAddress, 'cstr', text, sizeof text);
    EXPECT_STREQ(text, "");
    alias->getValue(kPropAliasXFaceData, 'cstr', text, sizeof text);
    EXPECT_STREQ(text, "face");
    // Starts as true so that false has to come from the record; the next read needs the opposite
    // change.
    bool flag = true;
    GetProperty(*alias, kPropAliasUseCustomHeader, 'bool', flag);
    EXPECT_FALSE(flag);
    GetProperty(*alias, kPropAliasNoArchive, 'bool', flag);
    EXPECT_TRUE(flag);
    // Rewritten in the current version.
    EXPECT_EQ(ReadText(file).substr(0, 2), "3\n");
    EXPECT_EQ(Fields(RecordLines(file).at(0)).size(), 22u);
}

TEST_F(AliasStore, CopyToSelfRecipient)
{
    Open();
    CAliasObject* alias = Alias(1);
    // The address is the first usable one of copy address, reply-to and e-mail. In the first row
    // the copy text is no address and reply-to is empty, so the e-mail is taken. Quotes around the
    // full name are dropped, an empty name leaves the bare address, and "a@b" does not count as
    // usable.
    const struct {
        bool copySelf;
        const char* fullName;
        const char* copy;
        const char* replyTo;
        const char* email;
        bool answer;
        const char* recipient;
    } table[] = {
        {true, "Jane Doe", "not-an-address", "", "jane@example.org", true, "Jane Doe <jane@example.org>"},
        {true, "\"Jane Doe\"", "", "reply@example.org", "jane@example.org", true, "Jane Doe <reply@example.org>"},
        {true, "Jane Doe", "copy@example.org", "reply@example.org", "jane@example.org", true,
         "Jane Doe <copy@example.org>"},
        {true, "", "", "", "jane@example.org", true, "jane@example.org"},
        {true, "Jane Doe", "", "", "a@b", false, ""},
        {false, "Jane Doe", "", "", "jane@example.org", false, ""},
    };
    for (const auto& row : table) {
        // One identity serves all rows, so each row sets all five properties and nothing is left
        // from the row before.
        alias->setValue(kPropAliasCopySelf, 'bool', &row.copySelf);
        SetText(alias, kPropAliasFullName, row.fullName);
        SetText(alias, kPropAliasCopyAddress, row.copy);
        SetText(alias, kPropAliasReplyTo, row.replyTo);
        SetText(alias, kPropAliasEmail, row.email);
        // Filled beforehand, so the rows answering false also show that the buffer is emptied.
        char buffer[256] = "stale";
        EXPECT_EQ(alias->GetCopySelfRecipient(buffer), row.answer) << row.recipient;
        EXPECT_STREQ(buffer, row.recipient);
    }
}

TEST_F(AliasStore, DefaultsFollowTheIdentitiesThatExist)
{
    // The default names a deleted identity: the first one read takes its
    // place; then the list is sorted by name.
    WriteText(file, StoreHeader(3, 2, 5, 5) + AliasRecord(2, "Beta") + AliasRecord(5, "Gone", '1') +
                        AliasRecord(3, "Alpha", '0', "alpha@example.org"));
    CAliasObjectList& list = Open();
    // Identity 5 has state '1' and is left out of the count.
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(Alias(1)->GetName(), "Alpha");
    // Beta, ID 2, was read first and became the default, although sorting puts Alpha, ID 3, ahead
    // of it.
    EXPECT_EQ(CAliasObjectList::GetDefaultAliasID(), 2);
    EXPECT_NE(ReadText(file).find("\n00000002\t00000000\n"), std::string::npos);
    // Writes the new default ID to the file at once; no commit precedes the check below.
    CAliasObjectList::SetDefaultAlias(Alias(1));
    EXPECT_EQ(CAliasObjectList::GetDefaultAlias(), Alias(1));
    EXPECT_NE(ReadText(file).find("\n00000003\t00000000\n"), std::string::npos);
    // Only Alpha has an e-mail address, so Beta exists but does not count as valid.
    EXPECT_EQ(CAliasObjectList::NumberOfValidAliases(), 1);
    EXPECT_TRUE(CAliasObjectList::IsCapable(Alias(1)));
    EXPECT_FALSE(CAliasObjectList::IsCapable(Alias(2)));
    EXPECT_FALSE(CAliasObjectList::IsCapable(nullptr));
}

TEST_F(AliasStore, OneDamagedIdentityFailsTheOpen)
{
    // The second record stops after 5 of its 22 fields.
    const std::string text = StoreHeader(3, 2, 2, 1) + AliasRecord(1, "Good") + "00000002\t0\tBad\tFFFFFFFF\t1\t\n";
    WriteText(file, text);
    CAliasObjectList& list = Open();
    EXPECT_TRUE(Logged(512, "Problem reading Aliases file"));
    // The intact first record is not kept either.
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(CAliasObjectList::GetDefaultAlias(), nullptr);
    CAliasObject::Close();
    // Compared after Close, because closing must not write the empty list over the identities
    // still in the file.
    EXPECT_EQ(ReadText(file), text);
    EXPECT_THROW(CAliasObjectList::GetDefaultAliasID(), OSErr);
}
