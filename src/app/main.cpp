// Varnholt program entry point.  The windows come later; for now the program
// starts, reports its version and exits.
#include "app/engine/EngineHooks.h"
#include "foundation/TThread.h"

#include <cstdio>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    varn::TThread::SetMainThread();
    varn::InstallEngineHooks();
    std::printf("Varnholt %s\n", VARNHOLT_VERSION);
    return 0;
}
