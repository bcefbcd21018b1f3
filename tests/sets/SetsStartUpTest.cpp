/*
 * Opens the user data stores over damaged files and checks that errors raised before the set list
 * exists are still found in the Errors box afterwards, and that closing the stores leaves no list
 * or box behind but does leave the list file.
 */
#include "app/engine/UserDataStores.h"
#include "platform/SecretStore.h"
#include "rules/CLocationObject.h"
#include "sets/SetsFixture.h"
#include "store/CPreferenceObjectList.h"
#include "store/CSnippetObject.h"

#include <gtest/gtest.h>

using namespace varn;
using namespace varn::test;

namespace {

class SetsStartUp : public SetsTest {
protected:
    // The in-memory secret store is shared before the test opens the stores; the destructor puts
    // the old one back after they have closed.
    SetsStartUp() : fPreviousSecrets(platform::SecretStore::SetShared(&secrets)) {}
    ~SetsStartUp() override
    {
        CloseUserDataStores();
        CSnippetObjectList::Close();
        CLocationObject::Close();
        CPreferenceObjectList::Dispose();
        platform::SecretStore::SetShared(fPreviousSecrets);
    }
    platform::MemorySecretStore secrets;

private:
    platform::SecretStore* fPreviousSecrets;
};

}  // namespace

TEST_F(SetsStartUp, ErrorsOfTheStoresOpenedBeforeTheSetListReachTheErrorsBox)
{
    WriteText(UserDataFileURL("Accounts"), "damaged\n");
    WriteText(UserDataFileURL("Colors"), "damaged\n");
    OpenUserDataStores();
    ASSERT_NE(gMessageSets, nullptr);
    std::vector<std::string> subjects;
    for (const Entry& entry : ErrorEntries())
        subjects.push_back(entry.subject);
    EXPECT_EQ(subjects,
              (std::vector<std::string>{"Problem reading Accounts file", "Problem reading custom colors defined in Rules"}));

    CloseUserDataStores();
    EXPECT_EQ(gMessageSets, nullptr);
    EXPECT_EQ(CErrorSet::sErrorSet.load(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(ListFile()));
}
