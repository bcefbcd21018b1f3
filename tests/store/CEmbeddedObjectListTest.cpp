/*
 * Checks lists of references that have no file of their own and are stored inside the line of the
 * object owning them. Owners are read from and written to a host file by TestOwnerList, and each
 * owner's references are either account or message set references. The first tests compare the
 * host file's text after adding, editing and deleting references. The later ones use references
 * without a host file and look up their targets by ID in a TestTargets list, which has to exist
 * before a lookup can be made.
 */
#include "store/CEmbeddedObjectList.h"
#include "store/CReferenceObjectList.h"
#include "store/StoreTestKinds.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include "support/Thrown.h"

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

using varn::test::Thrown;

namespace {

// Header of a host file holding one owner with ID 1. References do not show in it: the tests
// expect the same text with reference IDs up to 7 in the owner's line.
const std::string kHeader = "1\n00000001\t00000001\n00000000\t00000000\n00000000\t00000000\t00000000\n";

// Answers "untouched" if getValue leaves the buffer alone, so an empty result means that an empty
// name was really written.
std::string NameOf(CVarnObject* object, PropertyKey key)
{
    char name[256] = "untouched";
    object->getValue(key, 'cstr', name, sizeof name);
    return name;
}

class EmbeddedLists : public ::testing::Test {
protected:
    // Opens a list of owners from the given file text.
    std::unique_ptr<TestOwnerList> Open(bool accounts, const std::string& text)
    {
        // The text must be in place before the open count rises, because that is when the list
        // reads its file.
        WriteText(file, text);
        // The flag decides which kind of reference the owners hold: account references if true,
        // message set references if false.
        auto list = std::make_unique<TestOwnerList>(accounts);
        list->SetURL(file);
        list->IncrementOpenCount();
        return list;
    }

    // Must stay declared before the path, which is initialized from it.
    ScratchFolder folder;
    fs::path file = folder / "Rules";
};

}  // namespace

TEST_F(EmbeddedLists, RecordsAreWrittenInsideTheParentsLine)
{
    struct Case {
        const char* what;
        bool accounts;
        std::vector<std::pair<std::int32_t, const char*>> references;
        std::string line;
    };
    // A reference adds its own ID, state, name and the ID it refers to. An account reference then
    // has a four-digit order, and an empty field ends either kind. Set 0x1F under reference ID 1
    // thus becomes 00000001, 0, S, 0000001F and the empty field.
    const Case cases[] = {
        {"no references: only the owner's fields", true, {}, "00000001\t0\tOwner\t\n"},
        {"account references", true, {{5, "A"}, {6, "B"}},
         "00000001\t0\tOwner\t00000001\t0\tA\t00000005\t0000\t\t00000002\t0\tB\t00000006\t0001\t\t\n"},
        {"set references", false, {{0x1F, "S"}}, "00000001\t0\tOwner\t00000001\t0\tS\t0000001F\t\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestOwnerList list(c.accounts);
        list.SetURL(file);
        // Removes the file of the previous case, so each case starts from an empty list.
        fs::remove(file);
        list.IncrementOpenCount();
        auto* owner = static_cast<TestOwner*>(list.NewObject());
        owner->setValue(kPropName, 'cstr', "Owner");
        std::int16_t order = 0;
        for (const auto& [id, name] : c.references) {
            CVarnObject* reference = owner->references->NewObject();
            if (c.accounts) {
                static_cast<CAccountIDObject*>(reference)->SetAccountID(id);
                reference->setValue(kPropAccountOrder, 'shor', &order);
                ++order;
            } else {
                static_cast<CMessageSetIDObject*>(reference)->SetMessageSetID(id);
            }
            reference->setValue(kPropName, 'cstr', name);
            // Only the list in memory changes here. The references are in place before the owner
            // is added, so they go out as part of its line.
            owner->references->AddObjectNoWrite(reference);
        }
        list.AddObject(owner);
        list.EndAddingObjects();
        EXPECT_EQ(ReadText(file), kHeader + c.line);

        // Each reference's offset is its own record inside the line.
        const std::string text = ReadText(file);
        for (ArrayIndexT i = 1; i <= owner->references->GetCount(); ++i) {
            CVarnObject* reference = owner->references->GetObject(i);
            // Eight hex digits and the terminating zero.
            char id[9];
            std::snprintf(id, sizeof id, "%08X", unsigned(reference->GetID()));
            // Offsets count from the start of the file. In the second case the header takes 65
            // characters and the owner's fields 17, so reference 1 starts at 82; its record has 28
            // characters, so reference 2 starts at 110.
            EXPECT_EQ(text.substr(std::size_t(reference->GetFileOffset()), 8), id);
        }
        list.DecrementOpenCount();
    }
}

TEST_F(EmbeddedLists, ReadingVersionOneAndTwoAccountReferences)
{
    // The first reference was written before references had an order.
    auto list = Open(true, kHeader + "00000001\t0\tOwner\t00000003\t0\tOld\t00000005\t\t"
                                     "00000004\t1\tGone\t00000006\t0002\t\t00000007\t0\tNew\t00000008\t0009\t\t\n");
    ASSERT_EQ(list->GetCount(), 1);
    CReferenceObjectList* references = list->Owner(1)->references;
    // The reference in state 1 is left out here and appears only in the deleted count.
    ASSERT_EQ(references->GetCount(), 2);
    auto* old = static_cast<CAccountIDObject*>(references->GetObject(1));
    auto* fresh = static_cast<CAccountIDObject*>(references->GetObject(2));
    EXPECT_EQ(old->GetReferencedID(), 5);
    // An empty field directly after the account ID means that no order was stored, and the order
    // becomes 0.
    EXPECT_EQ(old->GetOrder(), 0);
    EXPECT_EQ(fresh->GetOrder(), 9);
    EXPECT_EQ(references->GetDeletedCount(), 1);
    EXPECT_EQ(references->GetLastID(), 7);

    // A new ID is above every ID and the last ID.
    references->SetLastID(1);
    // The highest ID present is 7, so setting the last ID back to 1 still gives 8. With 20 set,
    // the last ID is the larger one and the result is 21. GetNewID also stores its result as the
    // last ID.
    EXPECT_EQ(references->GetNewID(), 8);
    EXPECT_EQ(references->GetLastID(), 8);
    references->SetLastID(20);
    EXPECT_EQ(references->GetNewID(), 21);

    // An edit of a reference is written with its owner.
    const std::int16_t order = 4;
    old->setValue(kPropAccountOrder, 'shor', &order);
    EXPECT_EQ(list->GetPendingChanges(), 1u);
    list->DecrementOpenCount();
    // The owner's line is written anew as a whole: the first reference gains its order field and
    // the deleted reference 4 is gone.
    EXPECT_EQ(ReadText(file), kHeader + "00000001\t0\tOwner\t00000003\t0\tOld\t00000005\t0004\t\t"
                                        "00000007\t0\tNew\t00000008\t0009\t\t\n");
}

TEST_F(EmbeddedLists, DamagedReferenceStopsTheOwnersReferences)
{
    // The second reference refers to 0000000G, which is not a hex number. The owner and the
    // reference before the damage are kept.
    auto list = Open(false, kHeader + "00000001\t0\tOwner\t00000002\t0\tS\t00000005\t\t00000003\t0\tT\t0000000G\t\t\n");
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(list->Owner(1)->damagedReferences);
    EXPECT_EQ(list->Owner(1)->references->GetCount(), 1);
}

TEST_F(EmbeddedLists, DeletionsAfterGetPointersLeaveTheHostFileAlone)
{
    TestTargets accounts(TestTargets::kAccounts);
    accounts.Add(5, "News");
    accounts.Add(7, "Mail");
    const std::string text = kHeader + "00000001\t0\tOwner\t00000001\t0\tr5\t00000005\t0000\t\t"
                                       "00000002\t0\tr6\t00000006\t0000\t\t00000003\t0\tr7\t00000007\t0000\t\t\n";
    auto list = Open(true, text);
    CReferenceObjectList* references = list->Owner(1)->references;
    // Taken before GetPointers, which removes the second reference from the list.
    const std::size_t offset5 = std::size_t(references->GetObject(1)->GetFileOffset());
    const std::size_t offset6 = std::size_t(references->GetObject(2)->GetFileOffset());

    // The reference to the missing account 6 is deleted and marked.
    references->GetPointers(false);
    std::string expected = text;
    // The state follows eight ID digits and a tab, so it is at offset + 9. Only this one character
    // changes in the file.
    expected[offset6 + 9] = '1';
    EXPECT_EQ(ReadText(file), expected);
    EXPECT_EQ(references->GetCount(), 2);
    EXPECT_TRUE(references->AreStateWritesSuppressed());

    // Now a deletion touches only memory ...
    references->DeleteObject(2, true);
    EXPECT_EQ(ReadText(file), expected);
    // ... unless it is asked to write now.
    references->RemoveObject(5, true);
    expected[offset5 + 9] = '1';
    EXPECT_EQ(ReadText(file), expected);
    EXPECT_EQ(references->GetCount(), 0);
    // The requested write was an exception; state writes stay suppressed afterwards.
    EXPECT_TRUE(references->AreStateWritesSuppressed());
}

TEST_F(EmbeddedLists, ReferencesResolveLazily)
{
    TestList host;
    CMessageSetIDObjectList sets(&host);
    auto* reference = static_cast<CMessageSetIDObject*>(sets.NewObject());
    reference->SetMessageSetID(3);
    sets.AddObjectNoWrite(reference);

    // Without the program's set list a lookup cannot be made.
    EXPECT_EQ(Thrown([&] { reference->ResolveID(); }), kNilPointerErr);

    // From here on the lookup can be made, so a missing set gives an empty name instead of an
    // error.
    TestTargets setList(TestTargets::kSets);
    EXPECT_EQ(NameOf(reference, kPropSetName), "");   // gone: an empty name
    // The reference resolves to nothing at this point, yet a null set does not count as a match.
    EXPECT_FALSE(sets.HasMessageSetInList(nullptr));
    CVarnObject* set = setList.Add(3, "Inbox");
    EXPECT_EQ(NameOf(reference, kPropSetName), "Inbox");
    EXPECT_TRUE(sets.HasMessageSetInList(set));

    // A cached set that was deleted since counts as gone.
    setList.DeleteObject(1, false);
    EXPECT_EQ(NameOf(reference, kPropSetName), "");
    setList.Add(3, "Archive");
    // Drops what the references have cached, so the next request looks up ID 3 again and finds the
    // new set.
    sets.InvalidatePointers();
    EXPECT_EQ(NameOf(reference, kPropSetName), "Archive");

    // The set ID is changed only through SetMessageSetID.
    CapturedDebugMessages debug;
    const std::int32_t other = 9;
    // The call answers true and marks the reference dirty, but logs a message and leaves the ID at
    // 3.
    EXPECT_TRUE(reference->setValue(kPropMessageSetID, 'long', &other));
    EXPECT_TRUE(reference->IsDirty());
    std::int32_t id = 0;
    EXPECT_TRUE(GetProperty(*reference, kPropMessageSetID, 'long', id));
    EXPECT_EQ(id, 3);
    std::int16_t shortID = 0;
    EXPECT_FALSE(GetProperty(*reference, kPropMessageSetID, 'shor', shortID));
    EXPECT_EQ(debug.messages, (std::vector<std::string>{"CMessageSetIDObject::setValue: use SetMessageSetID()",
                                                        "CMessageSetIDObject::getValue: Wrong type"}));

    // Account references answer their account's name.
    CAccountIDObjectList accountRefs(&host);
    auto* accountRef = static_cast<CAccountIDObject*>(accountRefs.NewObject());
    accountRef->SetAccountID(2);
    accountRefs.AddObjectNoWrite(accountRef);
    // There is no account list yet, so even a non-null argument ends in the error.
    EXPECT_EQ(Thrown([&] { accountRefs.HasAccountInList(accountRef); }), kNilPointerErr);
    TestTargets accounts(TestTargets::kAccounts);
    EXPECT_EQ(NameOf(accountRef, kPropName), "");
    accounts.Add(2, "Giganews");
    // The name comes from the account found by ID; none was set on the reference itself.
    EXPECT_EQ(NameOf(accountRef, kPropName), "Giganews");
    std::int16_t order = 0;
    // The order is a 16-bit value and cannot be read as a 'long'.
    EXPECT_FALSE(accountRef->getValue(kPropAccountOrder, 'long', &order, sizeof order));
}

TEST_F(EmbeddedLists, ReferencesBelongToTheirOwnKindOfList)
{
    TestList host;
    CAccountIDObjectList accountRefs(&host);
    CapturedDebugMessages debug;
    // Builds a set reference directly on an account list instead of through NewObject, which makes
    // the kind that suits its list. The mismatch must end in an exception, and without a debug
    // message.
    EXPECT_EQ(Thrown([&] { new (&accountRefs) CMessageSetIDObject(&accountRefs); }), kNilPointerErr);
    EXPECT_TRUE(debug.messages.empty());
}
