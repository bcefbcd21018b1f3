// The numbered preferences this subsystem reads from the stored preference
// objects (the helper-application creators 3000-3005 of the MIME table, the
// default attachment encoding 3203).  The caller passes the source that
// answers them (the settings list); without one, and for numbers the source
// does not know, the built-in defaults apply.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstdint>

namespace varn {

constexpr std::int32_t kPrefTextCreator = 3000;
constexpr std::int32_t kPrefImageCreator = 3001;
constexpr std::int32_t kPrefAudioCreator = 3002;
constexpr std::int32_t kPrefVideoCreator = 3003;
constexpr std::int32_t kPrefArchiveCreator = 3004;
constexpr std::int32_t kPrefWebCreator = 3005;
constexpr std::int32_t kPrefDefaultAttachmentEncoding = 3203;

class PreferenceSource {
public:
    virtual ~PreferenceSource() = default;
    // Fills *value (of the representation named by type: 'magn' a 32-bit
    // unsigned, 'shor' a 16-bit signed) with the stored value of a numbered
    // preference and answers whether it could be had.
    virtual bool GetOldValue(std::int32_t number, OSType type, void* value) = 0;
};

// The stored value of a numbered preference through source (when given),
// falling back to the built-in default of 3000-3005 ('magn').  False when
// neither answers.
bool GetOldPreference(PreferenceSource* source, std::int32_t number, OSType type, void* value);

}  // namespace varn
