// Connects the foundation's seams to the engine code that answers them.
// The program calls InstallEngineHooks once at start-up, before anything
// asks the foundation questions only the engine can answer.
#pragma once

namespace varn {

void InstallEngineHooks();

// Puts the network engine behind the sets' downloads, the headers' and the
// collections' progress trackers: the download jobs on the news threads.
// The program calls it once after InstallEngineHooks.
void InstallNetworkEngine();

}  // namespace varn
