// Connects the foundation's seams to the engine code that answers them.
// The program calls InstallEngineHooks once at start-up, before anything
// asks the foundation questions only the engine can answer.
#pragma once

namespace varn {

void InstallEngineHooks();

}  // namespace varn
