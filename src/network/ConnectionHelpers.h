// Small helpers of the protocol sessions: wiping secrets from memory and
// turning a thrown error code into a returned one.
#pragma once

#include "foundation/VarnTypes.h"

#include <algorithm>
#include <string>

namespace varn::network {

// Overwrites a text that held a password, then empties it.
inline void Wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// The action's result, or the error code it threw.
template <class Action>
OSErr Catching(Action action)
{
    try {
        return action();
    } catch (OSErr code) {
        return code;
    }
}

}  // namespace varn::network
