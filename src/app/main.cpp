// Varnholt program entry point.
//
//   varnholt [--no-auto-update] [FILE.nzb ...]
//   varnholt --version
//
// The first start of a user becomes the running program; a later start hands
// its files to it and ends.  --no-auto-update skips this launch's version
// check and automatic header updates.  SIGINT and SIGTERM quit in order, as
// does closing the last window.  As root the program starts only with
// QTWEBENGINE_DISABLE_SANDBOX=1.
#include "app/engine/ApplicationShell.h"
#include "app/engine/EngineContext.h"
#include "app/engine/SingleInstance.h"
#include "foundation/TThread.h"
#include "platform/AllocatorArenas.h"
#include "ui/shell/ShellStartup.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

void PrintUsage()
{
    std::printf("Usage: varnholt [--no-auto-update] [FILE.nzb ...]\n"
                "       varnholt --version\n");
}

// The argument as an absolute path, as the running program expects it.
std::string AbsolutePath(const char* argument)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(argument, ec);
    return ec ? std::string(argument) : path.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv)
{
    varn::TThread::SetMainThread();
    // Before any thread of the program starts.
    varn::platform::LimitAllocatorArenas();
    // The engine's collaborators, for the life of the process: threads
    // left running at exit may still call them.
    static varn::EngineContext* engine = new varn::EngineContext();
    (void)engine;

    varn::LaunchOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("Varnholt %s\n", VARNHOLT_VERSION);
            return 0;
        }
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argument, "--no-auto-update") == 0) {
            options.noAutoUpdate = true;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            for (++i; i < argc; ++i)
                files.push_back(AbsolutePath(argv[i]));
            break;
        }
        if (argument[0] == '-') {
            std::fprintf(stderr, "varnholt: unknown option %s\n", argument);
            PrintUsage();
            return 2;
        }
        files.push_back(AbsolutePath(argument));
    }

    if (std::optional<int> status = varn::ui::PrepareStartup())
        return *status;

    varn::SingleInstance instance;
    if (instance.Claim() == varn::SingleInstance::Role::kSecondary) {
        if (files.empty()) {
            std::fprintf(stderr, "Varnholt is already running.\n");
            return 0;
        }
        if (instance.HandOver(files))
            return 0;
        std::fprintf(stderr, "varnholt: the running program did not take the files.\n");
        return 1;
    }

    return varn::ui::RunProgram(argc, argv, VARNHOLT_VERSION, options, files, instance);
}
