#include "headers/HeaderServices.h"

#include "platform/UserDefaultsStore.h"
#include "store/CPreferenceObjectList.h"
#include "store/PrefsAccessor.h"
#include "headers/HeaderMessageSet.h"
#include "store/CVarnObject.h"
#include "store/CVarnObjectList.h"
#include "store/ObjectDirectory.h"

#include <atomic>

namespace varn {

namespace {

HeaderServices gDefaultServices;
// The name property of an account.
constexpr std::uint32_t kAccountNameProperty = 7002;
// The folder of the part files.
constexpr std::uint32_t kPrefPartialFolder = 3134;
std::atomic<HeaderServices*> gServices{nullptr};

}  // namespace

HeaderServices::~HeaderServices() = default;

bool HeaderServices::GetBooleanPreference(std::int32_t number)
{
    std::uint8_t value = 0;
    if (!CPreferenceObjectList::GetOldValue(std::uint32_t(number), 'bool', &value))
        return false;
    return value != 0;
}

bool HeaderServices::CollapseThreadsByDefault()
{
    return platform::UserDefaultsStore::Standard().BoolForKey(kCollapseThreadsByDefaultKey);
}

std::string HeaderServices::NewsAccountName(std::int32_t accountID)
{
    CVarnObjectList* accounts = ObjectDirectory::GetAccountList();
    CVarnObject* account = accounts ? accounts->GetObjectByID(accountID) : nullptr;
    char name[256] = {};
    if (!account || !account->getValue(kAccountNameProperty, 'cstr', name, sizeof name))
        return {};
    return name;
}

std::string HeaderServices::MailAccountSMTPServer()
{
    return {};
}

std::string HeaderServices::MailAccountIncomingServer()
{
    return {};
}

HeaderMessageSet* HeaderServices::FindMessageSet(std::int32_t setID)
{
    CVarnObjectList* sets = ObjectDirectory::GetMessageSetList();
    return sets ? dynamic_cast<HeaderMessageSet*>(sets->GetObjectByID(setID)) : nullptr;
}

std::filesystem::path HeaderServices::PartialFilesFolder()
{
    std::filesystem::path folder;
    if (!getCocoaPrefValue(kPrefPartialFolder, 'fsrf', &folder))
        return {};
    return folder;
}

void HeaderServices::RefreshThreadTreeEntry(CThreadTreeEntry*) {}

HeaderServices& GetHeaderServices()
{
    HeaderServices* services = gServices.load(std::memory_order_acquire);
    return services ? *services : gDefaultServices;
}

HeaderServices* SetHeaderServices(HeaderServices* services)
{
    return gServices.exchange(services, std::memory_order_acq_rel);
}

}  // namespace varn
