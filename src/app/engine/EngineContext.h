// The engine's context: the one object the program builds at start-up
// (main.cpp) that hands each subsystem what it calls through the interfaces
// the lower folders own:
//   - the foundation: the test for NZB file names (the file-kind table) and
//     the network's clocks;
//   - the store: the error log's sink (the Errors box, which holds errors
//     reported before it exists);
//   - the headers: their downloads (progress trackers, the assembly
//     decoder, queued headers, the global counts) and the collections'
//     services, both answered by the network engine;
//   - the sets: the download engine (the network's download jobs);
//   - the network: the connection makers of the program's network manager.
// A test builds its own context, giving doubles through EngineParts where
// it needs them.  Destroying a context takes back the clocks, the makers,
// the download engine and the header and collection services; the program
// never destroys its own, since threads left running at exit may still
// call them.  The NZB name test and the error sink stay.
#pragma once

#include "foundation/NetworkClock.h"
#include "network/ConnectionMakers.h"

#include <memory>

namespace varn {

class DownloadEngine;
class DownloadJobEngine;
class FileSetServices;
class HeaderDownloads;
class NetworkFileSetServices;
class NetworkHeaderDownloads;

// What a context is built with; the empty defaults are the program's.
struct EngineParts {
    // The network's clocks (empty ones: the system's).
    network::NetworkClocks clocks{};
    // The program network manager's connection makers (empty ones: real
    // connections).
    ConnectionMakers connections{};
};

class EngineContext {
public:
    explicit EngineContext(EngineParts parts = {});
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    DownloadEngine& Downloads();
    HeaderDownloads& HeaderTransfers();
    FileSetServices& Collections();

private:
    std::unique_ptr<DownloadJobEngine> fDownloadEngine;
    std::unique_ptr<NetworkHeaderDownloads> fHeaderDownloads;
    std::unique_ptr<NetworkFileSetServices> fFileSetServices;
    network::NetworkClocks fPreviousClocks;
    DownloadEngine* fPreviousEngine = nullptr;
    HeaderDownloads* fPreviousHeaderDownloads = nullptr;
    FileSetServices* fPreviousFileSetServices = nullptr;
};

}  // namespace varn
