// Varnholt program entry point.
//
//   varnholt [--no-auto-update] [FILE.nzb ...]
//   varnholt --version
//
// The first start of a user becomes the running program; a later start hands
// its files to it and ends.  --no-auto-update skips this launch's version
// check and automatic header updates.  SIGINT and SIGTERM quit in order.
#include "app/engine/ApplicationShell.h"
#include "app/engine/ControllerHooks.h"
#include "app/engine/EngineHooks.h"
#include "app/engine/EventLoop.h"
#include "app/engine/SingleInstance.h"
#include "foundation/TThread.h"
#include "network/MailCheck.h"
#include "network/VersionCheck.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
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
    varn::InstallEngineHooks();
    varn::InstallNetworkEngine();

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

    // SIGINT and SIGTERM become an orderly quit.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    const int signals = ::signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    varn::ApplicationShell::ClassSetUp();
    varn::EventLoop loop(varn::platform::MainThreadQueue::Shared(), varn::platform::MainLoopTimers::Shared());
    // The windows are not part of this build yet: the shell runs headless.
    varn::ControllerHooks controller;
    varn::ShellNetwork network;
    varn::ShellServices services;
    services.startVersionCheck = [] { varn::TVersionTask::CheckVersion(false, 0); };
    services.startMailCheckTimer = [] { varn::MailHandler::handler().scheduleMailCheck(); };
    varn::ApplicationShell shell(controller, services, network);

    shell.Init();
    shell.AwakeFromNib();
    shell.ApplicationDidFinishLaunching(options);
    shell.openNZBFiles(files);

    if (instance.GetRole() == varn::SingleInstance::Role::kPrimary)
        loop.Watch(instance.ListenDescriptor(), [&] {
            if (auto items = instance.AcceptHandOver())
                shell.openNZBFiles(*items);
        });
    loop.Watch(signals, [&] {
        signalfd_siginfo info;
        while (::read(signals, &info, sizeof info) == ssize_t(sizeof info)) {
        }
        switch (shell.ApplicationShouldTerminate([&](bool quit) {
            if (quit)
                loop.Quit();
        })) {
        case varn::TerminateReply::kNow: loop.Quit(); break;
        case varn::TerminateReply::kLater:
        case varn::TerminateReply::kCancel: break;
        }
    });

    std::printf("Varnholt %s is running; Ctrl-C quits.\n", VARNHOLT_VERSION);
    std::fflush(stdout);
    int watched = -1;
    while (!loop.QuitRequested()) {
        // The watch folder's descriptor changes when its settings do.
        const int current = shell.watchFolder() != nullptr ? shell.watchFolder()->EventDescriptor() : -1;
        if (current != watched) {
            loop.Unwatch(watched);
            watched = current;
            loop.Watch(watched, [&shell] {
                if (shell.watchFolder() != nullptr)
                    shell.watchFolder()->ProcessEvents();
            });
        }
        loop.RunOnce(std::chrono::milliseconds(60000));
    }
    loop.Unwatch(watched);
    shell.ApplicationWillTerminate();
    if (signals >= 0)
        ::close(signals);
    return 0;
}
