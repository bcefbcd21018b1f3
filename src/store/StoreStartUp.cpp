/*
 * Logs a store's failed read, putting the store's own code in place of kCorruptErr.
 */
#include "store/StoreStartUp.h"

#include "foundation/LocalizedStrings.h"
#include "store/ErrorLog.h"

namespace varn {

void LogStoreReadFailure(OSErr err, int textItem, OSErr corruptCode)
{
    LogDataFileError(err == kCorruptErr ? corruptCode : err, GetLocalizedCText(6201, textItem).c_str());
}

}  // namespace varn
