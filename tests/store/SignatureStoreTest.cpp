/*
 * Writes signatures through the one shared CSignatureObjectList, then checks either the objects
 * after a reopen or the raw bytes of the file. Open starts the list on a file in the fixture's own
 * home, and it must run before Add and Named, which dereference the shared list pointer at once.
 * Close drops the list, so the next Open has to read everything back from the file. Damage is
 * judged by three things together: the object count, the logged error and the unchanged file text.
 */
#include "store/CSignatureObject.h"
#include "store/StoreKindsFixture.h"


using namespace varn;
using namespace varn::test;

namespace {

class SignatureStore : public StoreKindsTest {
protected:
    // The derived destructor runs before the base members go, so the list closes while the
    // isolated home and the log sinks still exist. Tests that end with their own Close make this a
    // second one.
    ~SignatureStore() override { CSignatureObjectList::Close(); }
    CSignatureObjectList& Open()
    {
        CSignatureObjectList::Init(file);
        return *CSignatureObjectList::GetSignatureList();
    }
    CSignatureObject* Add(const char* name, const std::string& text)
    {
        CSignatureObjectList& list = *CSignatureObjectList::GetSignatureList();
        // The list goes both to operator new and to the constructor, so the object is made for the
        // list it is then added to.
        auto* signature = new (&list) CSignatureObject(&list);
        signature->setValue(kPropName, 'cstr', name);
        // The length is passed on its own because a text may hold NUL bytes.
        signature->setSignature(text.data(), std::uint32_t(text.size()));
        list.AddObject(signature);
        return signature;
    }
    CSignatureObject* Named(const char* name)
    {
        CSignatureObjectList& list = *CSignatureObjectList::GetSignatureList();
        // Positions in an object list run from 1 to GetCount(), both included.
        for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
            if (list.GetObject(i)->GetName() == name)
                return static_cast<CSignatureObject*>(list.GetObject(i));
        // The callers dereference the result directly, so they must ask for a name they have
        // added.
        return nullptr;
    }
    // Base classes are built first, so the path is worked out inside the isolated home.
    std::filesystem::path file = File("Signatures");
};

}  // namespace

TEST_F(SignatureStore, TextsReadBackByteForByte)
{
    Open();
    // The text holds the TAB and line break that also separate records, so only the stored length
    // can tell where it ends.
    const std::string multiLine = "-- \r\nName\tTitle\nhttp://example.org/\n";
    Add("Work", multiLine);
    Add("Empty", "");
    // The explicit 3 keeps the NUL and the b. Without it the string would end up as "a".
    const std::string withNul("a\0b", 3);
    Add("Binary", withNul);
    CSignatureObjectList::Close();

    CSignatureObjectList& list = Open();
    ASSERT_EQ(list.GetCount(), 3);
    // Sorted by name.
    EXPECT_EQ(list.GetObject(1)->GetName(), "Binary");
    EXPECT_EQ(list.GetObject(3)->GetName(), "Work");
    CSignatureObject* work = Named("Work");
    EXPECT_EQ(std::string(work->GetText(), work->GetTextLength()), multiLine);
    CSignatureObject* empty = Named("Empty");
    EXPECT_EQ(empty->GetTextLength(), 0u);
    // An empty text reads back as a null pointer, not as "", so callers must go by the length.
    EXPECT_EQ(empty->GetText(), nullptr);
    CSignatureObject* binary = Named("Binary");
    EXPECT_EQ(std::string(binary->GetText(), binary->GetTextLength()), withNul);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%08X\t0\t0\tEmpty\t00000000\t\t\n", unsigned(empty->GetID()));
    // With no text, the TAB after the length and the TAB after the text stand side by side.
    EXPECT_NE(ReadText(file).find(expected), std::string::npos);
}

TEST_F(SignatureStore, AVersionOneFileIsRewrittenAsVersionTwo)
{
    // Version 1 has one number between ID and name, version 2 has two. The second text, "a\tb", is
    // 3 bytes long and holds a TAB, so the conversion too must go by length.
    WriteText(file, StoreHeader(1, 2, 2) + "00000001\t0\tFirst\t00000005\thello\t\n" +
                        "00000002\t0\tSecond\t00000003\ta\tb\t\n");
    CSignatureObjectList& list = Open();
    ASSERT_EQ(list.GetCount(), 2);
    // Opening alone rewrites the file: it is compared before anything is changed or closed.
    EXPECT_EQ(ReadText(file), StoreHeader(2, 2, 2) + "00000001\t0\t0\tFirst\t00000005\thello\t\n" +
                                  "00000002\t0\t0\tSecond\t00000003\ta\tb\t\n");
    // Starts as true, so the false below must have been written by GetProperty.
    bool flag = true;
    EXPECT_TRUE(GetProperty(*list.GetObject(1), kPropSignatureFlag, 'bool', flag));
    EXPECT_FALSE(flag);
}

TEST_F(SignatureStore, OneDamagedSignatureFailsTheWholeOpen)
{
    // Each record follows a good one and breaks one rule. In the first, 000000FF promises 255
    // bytes where only a few are left. In the second, length 2 ends after "ab", and the next byte
    // is c instead of a TAB.
    const struct {
        const char* why;
        std::string record;
    } table[] = {
        {"text longer than the file", "00000002\t0\t0\tLong\t000000FF\tshort\t\n"},
        {"no TAB after the text", "00000002\t0\t0\tNoTab\t00000002\tabc\t\n"},
        {"no line break after the text", "00000002\t0\t0\tNoBreak\t00000002\tab\tx"},
        {"bad state", "00000002\t7\t0\tState\t00000002\tab\t\n"},
        {"bad length", "00000002\t0\t0\tLength\tzz\tab\t\n"},
    };
    for (const auto& row : table) {
        const std::string text = StoreHeader(2, 2, 2) + "00000001\t0\t0\tGood\t00000002\tok\t\n" + row.record;
        WriteText(file, text);
        // An entry left from the row before would satisfy Logged for this one.
        errors.entries.clear();
        CSignatureObjectList& list = Open();
        // The good first record is dropped too: the count is 0, not 1.
        EXPECT_EQ(list.GetCount(), 0) << row.why;
        EXPECT_TRUE(Logged(511, "Problem reading Signatures file")) << row.why;
        CSignatureObjectList::Close();
        // Neither the failed open nor the close may write the empty list over the user's file.
        EXPECT_EQ(ReadText(file), text) << row.why;
    }
}

TEST_F(SignatureStore, RandomPicks)
{
    // No list is open yet. The answer is 0, the same as for an empty list below.
    EXPECT_EQ(CSignatureObjectList::GetRandomSignatureID(), 0);
    Open();
    EXPECT_EQ(CSignatureObjectList::GetRandomSignatureID(), 0);
    const std::int32_t only = Add("Only", "x")->GetID();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(CSignatureObjectList::GetRandomSignatureID(), only);
    const std::int32_t second = Add("Second", "y")->GetID();
    // Only membership is checked, not that both IDs turn up, so the test cannot fail by chance.
    for (int i = 0; i < 50; ++i) {
        const std::int32_t id = CSignatureObjectList::GetRandomSignatureID();
        EXPECT_TRUE(id == only || id == second) << id;
    }
}

TEST_F(SignatureStore, PropertiesAndTheirTypes)
{
    Open();
    CSignatureObject* signature = Add("Sig", "text");
    const char* text = nullptr;
    EXPECT_TRUE(GetProperty(*signature, kPropSignatureText, 'strp', text));
    EXPECT_STREQ(text, "text");
    std::uint32_t length = 0;
    EXPECT_TRUE(GetProperty(*signature, kPropSignatureLength, 'magn', length));
    EXPECT_EQ(length, 4u);
    // Text and length change only together.
    const std::uint32_t other = 99;
    EXPECT_FALSE(signature->setValue(kPropSignatureLength, 'magn', &other));
    EXPECT_FALSE(signature->setValue(kPropSignatureText, 'strp', &text));
    EXPECT_FALSE(GetProperty(*signature, kPropSignatureFlag, 'long', length));
    const bool on = true;
    EXPECT_TRUE(signature->setValue(kPropSignatureFlag, 'bool', &on));
    // Three refusals leave three messages in call order: the two sets, then the read of the flag
    // as 'long'. The successful calls add none.
    EXPECT_EQ(debug.messages, (std::vector<std::string>{"CSignatureObject::setValue: Wrong type",
                                                        "CSignatureObject::setValue: Wrong type",
                                                        "CSignatureObject::getValue: Wrong type"}));
    signature->SetDefaultName();
    EXPECT_EQ(signature->GetName(), "New Signature");
}
