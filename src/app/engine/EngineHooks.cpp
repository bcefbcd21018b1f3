#include "app/engine/EngineHooks.h"

#include "bodies/MimeTypes.h"
#include "foundation/URLUtilities.h"
#include "headers/HeaderTrees.h"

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
    InstallHeaderTrees();
}

}  // namespace varn
