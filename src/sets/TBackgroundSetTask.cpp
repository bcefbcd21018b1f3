/*
 * Binds a background task to its set and its own response.
 */
#include "sets/TBackgroundSetTask.h"

namespace varn {

TBackgroundSetTask::TBackgroundSetTask(HeaderMessageSet* set, OSType classID)
    : TTask(nullptr, &fBackgroundResponse, classID), fWorkSet(set)
{
}

}  // namespace varn
