#include "headers/HeaderServices.h"

#include "bodies/PreferenceSource.h"
#include "headers/HeaderMessageSet.h"

#include <atomic>

namespace varn {

namespace {

HeaderServices gDefaultServices;
std::atomic<HeaderServices*> gServices{nullptr};

}  // namespace

HeaderServices::~HeaderServices() = default;

bool HeaderServices::GetBooleanPreference(std::int32_t number)
{
    bool value = false;
    if (!GetOldPreference(number, 'bool', &value))
        return false;
    return value;
}

bool HeaderServices::CollapseThreadsByDefault()
{
    return false;
}

std::string HeaderServices::NewsAccountName(std::int32_t)
{
    return {};
}

std::string HeaderServices::MailAccountSMTPServer()
{
    return {};
}

std::string HeaderServices::MailAccountIncomingServer()
{
    return {};
}

HeaderMessageSet* HeaderServices::FindMessageSet(std::int32_t)
{
    return nullptr;
}

std::filesystem::path HeaderServices::PartialFilesFolder()
{
    return {};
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
