// Test helper: runs an action and answers the error code it threw, or
// kNoErr when it threw nothing.
#pragma once

#include "foundation/VarnTypes.h"

#include <functional>

namespace varn::test {

inline OSErr Thrown(const std::function<void()>& action)
{
    try {
        action();
    } catch (OSErr err) {
        return err;
    }
    return kNoErr;
}

}  // namespace varn::test
