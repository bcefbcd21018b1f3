#include "app/engine/EngineHooks.h"

#include "foundation/URLUtilities.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderServices.h"
#include "network/DownloadJobEngine.h"
#include "network/DownloadTrackerServices.h"
#include "sets/CErrorSet.h"
#include "subjects/MimeTypes.h"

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

void InstallNetworkEngine()
{
    static DownloadJobEngine engine;
    static NetworkHeaderDownloads headerDownloads;
    static NetworkFileSetServices fileSetServices;
    InstallDownloadEngine(&engine);
    SetHeaderDownloads(&headerDownloads);
    SetFileSetServices(&fileSetServices);
}

}  // namespace varn
