/*
 * Answers a numbered preference in two steps: the caller's source is asked first, and the built-in
 * table of creator codes is used only when there is no source or it declines.
 */
#include "subjects/PreferenceSource.h"

namespace varn {

namespace {

// Helper applications a fresh installation opens each kind of file with.
bool DefaultOldValue(std::int32_t number, OSType type, void* value)
{
    // The table stores 32 bits through value, so a 'shor' request must stop here, even for
    // 3000-3005; *value stays untouched.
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

bool GetOldPreference(PreferenceSource* source, std::int32_t number, OSType type, void* value)
{
    if (source != nullptr) {
        if (source->GetOldValue(number, type, value)) {
            return true;
        }
    }
    return DefaultOldValue(number, type, value);
}

}  // namespace varn
