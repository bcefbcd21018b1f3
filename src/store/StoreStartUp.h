// The start-up step every store of the UserData folder shares: open its
// master list (and whatever the store does right after), and when that
// fails, log the store's own problem-reading text with its corrupt-file
// code.  Start-up goes on with the store open and empty; should the store
// write to its file later, the damaged original is kept beside it first.
#pragma once

#include "foundation/VarnTypes.h"

#include <exception>
#include <new>

namespace varn {

// Logs a store's read failure in the data-files area of the error log: the
// text is entry textItem of string list 6201; the code is corruptCode for
// 'corr' and err itself otherwise.
void LogStoreReadFailure(OSErr err, int textItem, OSErr corruptCode);

// Runs step; an integer code it raises is logged as above, anything else
// as corruptCode.  Answers whether the step ran through.
template <class Step>
bool RunStoreStartUp(int textItem, OSErr corruptCode, Step&& step)
{
    try {
        step();
        return true;
    } catch (OSErr err) {
        LogStoreReadFailure(err, textItem, corruptCode);
    } catch (...) {
        LogStoreReadFailure(corruptCode, textItem, corruptCode);
    }
    return false;
}

}  // namespace varn
