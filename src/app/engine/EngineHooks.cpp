#include "app/engine/EngineHooks.h"

#include "bodies/MimeTypes.h"
#include "foundation/URLUtilities.h"
#include "sets/CErrorSet.h"

namespace varn {

namespace {

bool NameIsNZBFile(std::string_view fileName)
{
    return AppearsToBeAnNZBFile(fileName);
}

}  // namespace

void InstallEngineHooks()
{
    SetNZBFileNameTest(&NameIsNZBFile);
    // Errors reported before the Errors box exists wait for it.
    CErrorSet::InstallSink();
}

}  // namespace varn
