#include "headers/HeaderServices.h"

#include "bodies/PreferenceSource.h"
#include "headers/HeaderMessageSet.h"

#include <atomic>
#include <cstdio>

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

void HeaderServices::PostHeaderStateChanged(std::int32_t, std::int32_t) {}

void HeaderServices::RefreshThreadTreeEntry(CThreadTreeEntry*) {}

void HeaderServices::LogError(std::int16_t, std::int16_t, OSErr, std::string_view, std::int32_t,
                              std::int32_t, std::int32_t)
{
}

void HeaderServices::DebugMessage(std::string_view text)
{
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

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
