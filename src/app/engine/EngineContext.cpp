/*
 * Connects the engine's parts to the program-wide hooks for as long as the context lives. The
 * constructor installs its own download engine and header services and the clocks and connection
 * makers it is given, remembering most of what it replaces; the destructor puts that back.
 */
#include "app/engine/EngineContext.h"

#include "foundation/URLUtilities.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderServices.h"
#include "network/DownloadJobEngine.h"
#include "network/DownloadTrackerServices.h"
#include "network/NetworkManager.h"
#include "sets/CErrorSet.h"
#include "sets/SetDownloadSpreader.h"
#include "subjects/MimeTypes.h"

#include <utility>

namespace varn {

namespace {

bool NameIsNZBFile(std::string_view fileName)
{
    return AppearsToBeAnNZBFile(fileName);
}

}  // namespace

EngineContext::EngineContext(EngineParts parts)
    : fDownloadEngine(std::make_unique<DownloadJobEngine>()),
      fHeaderDownloads(std::make_unique<NetworkHeaderDownloads>()),
      fFileSetServices(std::make_unique<NetworkFileSetServices>())
{
    // A free function, so the installed test does not depend on this object's lifetime.
    SetNZBFileNameTest(&NameIsNZBFile);
    // Errors reported before the Errors box exists wait for it.
    CErrorSet::InstallSink();
    fPreviousClocks = network::UseNetworkClocks(std::move(parts.clocks));
    NetworkManager::sharedNetworkManager().UseConnectionMakers(std::move(parts.connections));
    fPreviousEngine = InstallDownloadEngine(fDownloadEngine.get());
    // The current context is copied and only two of its fields are replaced, so that other
    // services, such as the redraws, stay installed.
    HeaderContext headers = CurrentHeaderContext();
    fPreviousHeaderDownloads = headers.downloads;
    fPreviousFileSetServices = headers.fileSets;
    headers.downloads = fHeaderDownloads.get();
    headers.fileSets = fFileSetServices.get();
    UseHeaderContext(headers);
}

EngineContext::~EngineContext()
{
    // Read afresh for the same reason: changes made to other fields since construction survive.
    HeaderContext headers = CurrentHeaderContext();
    headers.downloads = fPreviousHeaderDownloads;
    headers.fileSets = fPreviousFileSetServices;
    UseHeaderContext(headers);
    // Runs before the members are destroyed, so the installed pointer never refers to a deleted
    // engine.
    InstallDownloadEngine(fPreviousEngine);
    // The makers are reset to an empty set, not to earlier ones.
    NetworkManager::sharedNetworkManager().UseConnectionMakers({});
    network::UseNetworkClocks(std::move(fPreviousClocks));
}

DownloadEngine& EngineContext::Downloads()
{
    return *fDownloadEngine;
}

HeaderDownloads& EngineContext::HeaderTransfers()
{
    return *fHeaderDownloads;
}

FileSetServices& EngineContext::Collections()
{
    return *fFileSetServices;
}

}  // namespace varn
