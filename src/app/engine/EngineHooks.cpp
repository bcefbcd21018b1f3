#include "app/engine/EngineHooks.h"

#include "bodies/MimeTypes.h"
#include "foundation/URLUtilities.h"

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
}

}  // namespace varn
