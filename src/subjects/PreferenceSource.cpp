#include "subjects/PreferenceSource.h"

#include <atomic>

namespace varn {

namespace {

std::atomic<PreferenceSource*> gPreferenceSource{nullptr};

// Helper applications a fresh installation opens each kind of file with.
bool DefaultOldValue(std::int32_t number, OSType type, void* value)
{
    if (type != 'magn' || value == nullptr) {
        return false;
    }
    OSType creator = 0;
    switch (number) {
    case kPrefTextCreator: creator = 'ttxt'; break;
    case kPrefImageCreator: creator = 'prvw'; break;
    case kPrefAudioCreator: creator = 'hook'; break;
    case kPrefVideoCreator: creator = 'TVOD'; break;
    case kPrefArchiveCreator: creator = 'SITx'; break;
    case kPrefWebCreator: creator = 'sfri'; break;
    default: return false;
    }
    *static_cast<std::uint32_t*>(value) = creator;
    return true;
}

}  // namespace

void SetPreferenceSource(PreferenceSource* source)
{
    gPreferenceSource.store(source, std::memory_order_release);
}

PreferenceSource* GetPreferenceSource()
{
    return gPreferenceSource.load(std::memory_order_acquire);
}

bool GetOldPreference(std::int32_t number, OSType type, void* value)
{
    if (PreferenceSource* source = GetPreferenceSource()) {
        if (source->GetOldValue(number, type, value)) {
            return true;
        }
    }
    return DefaultOldValue(number, type, value);
}

}  // namespace varn
