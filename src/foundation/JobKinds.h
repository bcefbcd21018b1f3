// The kinds of job that the network threads, the network manager and the
// message sets tell apart (TJob::GetType): download jobs, posting jobs and
// header jobs.  The jobs themselves are the network engine's.
#pragma once

#include "foundation/VarnTypes.h"

namespace varn {

inline constexpr OSType kDownloadJobType = 'dnld';
inline constexpr OSType kPostJobType = 'Post';
inline constexpr OSType kHeaderJobType = 'hJob';

}  // namespace varn
