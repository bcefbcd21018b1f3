// The unrar command the RAR task runs; see UnrarCommand.h.
#include "postprocess/unrar/UnrarCommand.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // A reader that stops early must not leave unar waiting on a full pipe
    // behind a command that died of SIGPIPE before cleaning up.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return varn::unrar::RunUnrarCommand(arguments, stdin, stdout);
}
