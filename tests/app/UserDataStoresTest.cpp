/*
 * Exercises the opening and closing of the application's user data stores as a group. Opening
 * makes nine store files where none exist and logs an error for each damaged one; closing then
 * drops the account, alias, signature, color, rule and mail UIDL lists but leaves snippets and
 * locations open. The fixture swaps in a defaults store under the test's own home folder before
 * any store opens, and undoes that afterwards.
 */
#include "app/engine/UserDataStores.h"
#include "platform/UserDefaultsStore.h"
#include "rules/CFilterObject.h"
#include "rules/CLocationObject.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/CColorObject.h"
#include "store/CMailUIDLObject.h"
#include "store/CPreferenceObjectList.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "store/StoreKindsFixture.h"

using namespace varn;
using namespace varn::test;

namespace {

class UserDataStores : public StoreKindsTest {
protected:
    UserDataStores()
    {
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
    }
    ~UserDataStores() override
    {
        // The group close leaves snippets and locations open, so they are closed one by one here.
        // The standard defaults are reset last, while the member they point to still exists.
        CloseUserDataStores();
        CSnippetObjectList::Close();
        CLocationObject::Close();
        CPreferenceObjectList::Dispose();
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }
    platform::UserDefaultsStore defaults{home / "config" / "Varnholt" / "Varnholt.plist"};
};

}  // namespace

TEST_F(UserDataStores, AFirstStartMakesEveryStoreAndQuitClosesThem)
{
    OpenUserDataStores();
    for (const char* name : {"Accounts", "Settings", "Mail UIDL", "Signatures", "Aliases", "Colors", "Rules", "Locations", "Snippets"})
        EXPECT_TRUE(std::filesystem::exists(File(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(home / "data" / "Varnholt" / "SnippetFiles"));
    EXPECT_EQ(CAccountObject::GetAccountList()->GetCount(), 1);
    EXPECT_NE(CAliasObjectList::GetDefaultAlias(), nullptr);
    EXPECT_TRUE(errors.entries.empty());

    CloseUserDataStores();
    EXPECT_EQ(CAccountObject::GetAccountList(), nullptr);
    EXPECT_EQ(CAliasObjectList::GetAliasList(), nullptr);
    EXPECT_EQ(CSignatureObjectList::GetSignatureList(), nullptr);
    EXPECT_EQ(CColorObjectList::GetColorList(), nullptr);
    EXPECT_EQ(CFilterObject::GetMasterList(), nullptr);
    EXPECT_EQ(CMailUIDLObjectList::GetUIDLList(), nullptr);
    EXPECT_NE(CSnippetObjectList::GetSnippetList(), nullptr);
    EXPECT_NE(CLocationObject::GetMasterList(), nullptr);
}

TEST_F(UserDataStores, StoresOpenInStartUpOrderEachLoggingItsOwnCode)
{
    UserDataFolder(true);
    for (const char* name : {"Accounts", "Settings", "Mail UIDL", "Signatures", "Aliases", "Colors", "Rules", "Locations", "Snippets"})
        WriteText(File(name), "damaged\n");
    OpenUserDataStores();
    std::vector<OSErr> codes;
    for (const LoggedError& entry : errors.entries)
        codes.push_back(entry.code);
    // Comparing whole vectors also checks the count: a store that logged twice, or not at all,
    // would fail here.
    EXPECT_EQ(codes, (std::vector<OSErr>{513, 514, 526, 511, 512, 527, 509, 509, 521}));
}
