#include "ui/shell/ShellStartup.h"

#include "app/engine/ControllerHooks.h"
#include "app/engine/PowerEvents.h"
#include "ui/browser/ActivityWindowController.h"
#include "ui/browser/ProgressRelay.h"
#include "ui/browser/ProgressWorld.h"
#include "ui/browser/SetDownloadView.h"
#include "app/engine/ShellServiceHooks.h"
#include "app/engine/SingleInstance.h"
#include "network/MailCheck.h"
#include "network/NetworkServices.h"
#include "network/VersionCheck.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "platform/LauncherBadge.h"
#include "platform/UserNotifications.h"
#include "foundation/LocalizedStrings.h"
#include "platform/ProgramResources.h"
#include "platform/UserDefaultsStore.h"
#include "ui/kit/DesktopBus.h"
#include "ui/kit/MainLoop.h"
#include "ui/kit/Services.h"
#include "ui/kit/WindowController.h"
#include "store/ObjectDirectory.h"
#include "sets/CGroupList.h"
#include "sets/CMessageSetList.h"
#include "ui/shell/EngineCommandTargets.h"
#include "ui/base/Guarded.h"
#include "ui/shell/ShellBadge.h"
#include "ui/shell/ShellCommands.h"
#include "ui/shell/ShellController.h"
#include "ui/shell/SystemPowerService.h"
#include "ui/shell/WindowNetworkServices.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/kit/web/WebScheme.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

namespace varn::ui {

namespace {

const auto kProcessStart = std::chrono::steady_clock::now();

// The network engine's services for the rest of the process: network
// threads left running at exit may still call them.
WindowNetworkServices& ProgramNetworkServices()
{
    static WindowNetworkServices services(browser::ProgressRelay::shared());
    return services;
}

}  // namespace

void PlayEngineSound(const std::string& title, const std::string& programFile)
{
    kit::Sound& sound = kit::Services::sound();
    // The engine names the program's sounds as "Sounds/<name>.aiff" and
    // stored choices may carry a file ending; the files shipped are Ogg
    // Vorbis or WAV, so only the name without its ending counts.
    auto withoutEnding = [](const std::string& text) {
        const std::filesystem::path file(text);
        std::string ending = file.extension().string();
        for (char& c : ending)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        for (const char* known : {".aiff", ".aif", ".aifc", ".wav", ".oga", ".ogg"})
            if (ending == known)
                return file.stem().string();
        return text;
    };
    std::string name = withoutEnding(title);
    if (!programFile.empty())
        if (const std::string stem = withoutEnding(std::filesystem::path(programFile).filename().string());
            !stem.empty())
            name = stem;
    // A translated title of one of the program's sounds names its file.
    for (const char* own : {"New News", "No News", "Sent News"})
        if (name == LocalizedString(own))
            name = own;
    // The program's sounds are Ogg Vorbis or WAV files in the resource
    // folder "Sounds"; a name never leaves that folder.
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
        const std::filesystem::path folder = platform::ResourcePath("Sounds");
        for (const char* extension : {".oga", ".wav"}) {
            std::error_code ec;
            const std::filesystem::path file = folder / (name + extension);
            if (!folder.empty() && std::filesystem::is_regular_file(file, ec)) {
                sound.playFile(file.string());
                return;
            }
        }
    }
    // Otherwise a sound of the desktop's theme of that name, or the
    // nearest one for the program's own.
    if (name == "New News")
        sound.play("message-new-email");
    else if (name == "Sent News")
        sound.play("message-sent-email");
    else if (name == "No News")
        sound.play("dialog-information");
    else
        sound.play(name);
}

namespace {

// Tells when the browser window draws its first frame, and writes the time
// from the program's start to it when VARNHOLT_STARTUP_TIMING is set.
class FirstFrameProbe final : public QObject {
public:
    std::function<void()> drawn;
    bool timing = false;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint || event->type() == QEvent::Expose) {
            watched->removeEventFilter(this);
            if (timing) {
                const auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
                std::fprintf(stderr, "varnholt: first frame after %.3f s\n",
                             std::chrono::duration<double>(elapsed).count());
            }
            if (drawn)
                std::exchange(drawn, nullptr)();
        }
        return false;
    }
};

}  // namespace

const char* ChooseQtPlatform(const char* qtPlatform, const char* display)
{
    if ((qtPlatform == nullptr || *qtPlatform == 0) && display != nullptr && *display != 0)
        return "xcb";
    return nullptr;
}

std::optional<std::string> RootRefusal(unsigned effectiveUser, const char* disableSandbox)
{
    if (effectiveUser != 0)
        return std::nullopt;
    if (disableSandbox != nullptr && std::strcmp(disableSandbox, "1") == 0)
        return std::nullopt;
    return std::string(
        "Varnholt does not run as root: the sandbox that keeps web pages away from your files cannot run "
        "for the root user.  Start it as a normal user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run it "
        "without that sandbox.");
}

std::optional<int> PrepareStartup()
{
    if (std::optional<std::string> refusal = RootRefusal(::geteuid(), std::getenv("QTWEBENGINE_DISABLE_SANDBOX"))) {
        std::fprintf(stderr, "varnholt: %s\n", refusal->c_str());
        return 1;
    }
    if (const char* platform = ChooseQtPlatform(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY")))
        ::setenv("QT_QPA_PLATFORM", platform, 1);
    return std::nullopt;
}

void PrepareApplication()
{
    // Web pages need our scheme and shared GL contexts before the
    // application exists.
    kit::web::registerScheme();
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void NameApplication(const char* version)
{
    QApplication::setApplicationName(QStringLiteral("Varnholt"));
    QApplication::setApplicationDisplayName(QStringLiteral("Varnholt"));
    QApplication::setDesktopFileName(QStringLiteral("varnholt"));
    QApplication::setApplicationVersion(QString::fromUtf8(version));
}

// Everything the running program holds, made in the start-up order and
// taken down in the reverse one.
struct StartedProgram::State {
    // The main loop's glue and its error handler; a start after an earlier
    // run in the same process waits on the main thread again.  Made first,
    // so it goes last: what the run still left queued for the main thread
    // names objects the run has freed (a job's closing update names its set
    // by ID, which a later run in the same process gives to its own set), so
    // it is thrown away, as the end of the process would.
    struct LoopGlue {
        LoopGlue()
        {
            platform::MainThreadQueue::Shared().EndQuitting();
            kit::MainLoop::install();
            kit::MainLoop::setErrorHandler(
                [](std::exception_ptr error) { ReportGuardedFailure(error, "Work on the main thread failed"); });
        }
        ~LoopGlue() { platform::MainThreadQueue::Shared().DropPending(); }
        LoopGlue(const LoopGlue&) = delete;
        LoopGlue& operator=(const LoopGlue&) = delete;
    } loopGlue;
    kit::CanberraSound sound;
    // Notifications and the launcher badge go to the desktop over the
    // session bus; a sink installed before (a test's recorder) stays.
    struct DesktopSinks {
        DesktopSinks()
        {
            if (platform::UserNotificationSink* before = platform::SetUserNotificationSink(&notes))
                platform::SetUserNotificationSink(before);
            else
                ownNotes = true;
            if (platform::LauncherBadgeSink* before = platform::SetLauncherBadgeSink(&badge))
                platform::SetLauncherBadgeSink(before);
            else
                ownBadge = true;
        }
        ~DesktopSinks()
        {
            if (ownNotes)
                platform::SetUserNotificationSink(nullptr);
            if (ownBadge)
                platform::SetLauncherBadgeSink(nullptr);
        }
        DesktopSinks(const DesktopSinks&) = delete;
        DesktopSinks& operator=(const DesktopSinks&) = delete;
        kit::DesktopNotificationSink notes;
        kit::SessionBusBadgeSink badge;
        bool ownNotes = false;
        bool ownBadge = false;
    } desktopSinks;
    struct SoundHooks {
        explicit SoundHooks(kit::Sound& sound)
        {
            kit::Services::setSound(&sound);
            ApplicationShell::ClassSetUp();
        }
    } soundHooks{sound};
    ShellController controller;
    ShellNetwork network;
    ShellServices services;
    // Quit and sleep when done, the schedules and the power events; a quit
    // they ask for takes the normal quit order.
    std::function<void()> quitFromPower;
    PowerEvents power{network, platform::MainLoopTimers::Shared(),
                      [this] {
                          if (quitFromPower)
                              quitFromPower();
                      },
                      SystemPowerService()};
    struct ProgressPower {
        ProgressPower(ShellServices& services, PowerEvents& power)
        {
            services.startVersionCheck = [] { TVersionTask::CheckVersion(false, 0); };
            services.startMailCheckTimer = [] { MailHandler::handler().scheduleMailCheck(); };
            // The network engine's services: the shell's, and the windows'
            // part (sounds, the remaining-time estimate) until the finish.
            SetNetworkServices(&ProgramNetworkServices());
            ProgramNetworkServices().setWindowsOpen(true);
            ConnectScheduleAndPowerServices(services, power);
            // The progress areas hold off naps while work runs and quit or
            // sleep when it is done.
            browser::SetProgressPowerEvents(&power);
            // The trackers' rows go to the activity window while the
            // windows run.
            activityViews.emplace();
            // The remaining-time estimate is fed while downloads run and
            // read by the e-mail status reply.
            browser::GlobalRemainingFeeder::shared().watchTransfers();
        }
        ~ProgressPower()
        {
            ProgramNetworkServices().setWindowsOpen(false);
            browser::GlobalRemainingFeeder::shared().stopWatching();
            activityViews.reset();
            browser::SetProgressPowerEvents(nullptr);
        }
        std::optional<browser::InstalledActivityViews> activityViews;
    } progressPower{services, power};
    ApplicationShell shell{controller, services, network};
    ShellBadge badge;
    CMessageSetList* setList = nullptr;
    bool quitPending = false;
    bool terminated = false;
    bool finished = false;
    FirstFrameProbe probe;
    // The settings start-up changes (a dozen or more, each of which would
    // rewrite and flush the settings file) are saved together once the
    // first window is drawn, or at the quit when that comes first.
    std::optional<platform::UserDefaultsStore::Batch> startupSettings{std::in_place,
                                                                      platform::UserDefaultsStore::Standard()};
    QTimer startupSettingsLimit;
    SingleInstance& instance;
    int quitDescriptor = -1;
    std::unique_ptr<QSocketNotifier> handOver;
    std::unique_ptr<QSocketNotifier> signalNotifier;
    // The watch folder's descriptor changes when its settings do.
    int watched = -1;
    std::unique_ptr<QSocketNotifier> watchNotifier;
    QTimer watchCheck;

    State(SingleInstance& instance, int quitDescriptor) : instance(instance), quitDescriptor(quitDescriptor) {}

    // The quit order: the engine asks (and may wait for a sheet); once it
    // may quit, the main-thread waits of workers are released, the engine
    // shuts down and the event loop ends.
    void finishQuit()
    {
        if (terminated)
            return;
        terminated = true;
        startupSettings.reset();
        platform::MainThreadQueue::Shared().BeginQuitting();
        // The set list goes away with the quit; the badge stops with it.
        if (setList != nullptr && setList->GetApplication() == &badge.application())
            setList->SetApplication(nullptr);
        setList = nullptr;
        guarded([&] { shell.ApplicationWillTerminate(); }, "The quit did not finish");
        QApplication::quit();
    }

    void askEngineToQuit()
    {
        TerminateReply reply = TerminateReply::kCancel;
        const bool asked = guarded([&] {
            reply = shell.ApplicationShouldTerminate([this](bool quit) {
                quitPending = false;
                if (quit)
                    finishQuit();
            });
        }, "The quit could not ask its questions");
        if (!asked)
            reply = TerminateReply::kNow;
        switch (reply) {
        case TerminateReply::kNow: finishQuit(); break;
        case TerminateReply::kCancel: quitPending = false; break;
        case TerminateReply::kLater: break;
        }
    }

    void requestQuit()
    {
        if (quitPending || terminated)
            return;
        quitPending = true;
        // The composers close first, each by the user's close rules;
        // "Cancel" in any of them stops the quit.
        controller.composers().closeAllForQuit([this](bool proceed) {
            if (!proceed) {
                quitPending = false;
                return;
            }
            askEngineToQuit();
        });
    }

    void followWatchFolder()
    {
        const int current = shell.watchFolder() != nullptr ? shell.watchFolder()->EventDescriptor() : -1;
        if (current == watched)
            return;
        watchNotifier.reset();
        watched = current;
        if (watched < 0)
            return;
        watchNotifier = std::make_unique<QSocketNotifier>(watched, QSocketNotifier::Read);
        QObject::connect(watchNotifier.get(), &QSocketNotifier::activated, [this] {
            guarded([&] {
                if (shell.watchFolder() != nullptr)
                    shell.watchFolder()->ProcessEvents();
            }, "The watch folder could not be read");
        });
    }
};

StartedProgram::StartedProgram(const char* version, const LaunchOptions& options,
                               const std::vector<std::string>& files, SingleInstance& instance, int quitDescriptor)
    : fState(std::make_unique<State>(instance, quitDescriptor))
{
    State& s = *fState;
    s.controller.commandTargets().setApplicationShell(&s.shell);
    s.controller.setQuitRequest([&s] { s.requestQuit(); });
    s.quitFromPower = [&s] { s.requestQuit(); };

    guarded([&] { s.shell.Init(); }, "The program's data could not be opened");
    // Cleared group lists reach the newsgroups view through the commands.
    CGroupList::SetAppController(&s.controller.commands());
    guarded([&] { s.shell.AwakeFromNib(); }, "The browser window could not be made");
    s.setList = dynamic_cast<CMessageSetList*>(ObjectDirectory::GetMessageSetList());
    if (s.setList != nullptr)
        s.setList->SetApplication(&s.badge.application());
    s.badge.setBadgeWindow(s.controller.browserWindow());
    s.probe.timing = std::getenv("VARNHOLT_STARTUP_TIMING") != nullptr;
    s.probe.drawn = [&s] {
        s.startupSettingsLimit.stop();
        s.startupSettings.reset();
    };
    if (s.controller.browserWindow() != nullptr)
        s.controller.browserWindow()->installEventFilter(&s.probe);
    guarded([&] { s.shell.ApplicationDidFinishLaunching(options); }, "The program did not finish starting");
    guarded([&] { s.shell.openNZBFiles(files); }, "The files could not be opened");

    if (instance.GetRole() == SingleInstance::Role::kPrimary && instance.ListenDescriptor() >= 0) {
        s.handOver = std::make_unique<QSocketNotifier>(instance.ListenDescriptor(), QSocketNotifier::Read);
        QObject::connect(s.handOver.get(), &QSocketNotifier::activated, [&s] {
            guarded([&] {
                if (auto items = s.instance.AcceptHandOver())
                    s.shell.openNZBFiles(*items);
            }, "Files handed over could not be opened");
        });
    }
    if (quitDescriptor >= 0) {
        s.signalNotifier = std::make_unique<QSocketNotifier>(quitDescriptor, QSocketNotifier::Read);
        QObject::connect(s.signalNotifier.get(), &QSocketNotifier::activated, [&s] {
            signalfd_siginfo info;
            while (::read(s.quitDescriptor, &info, sizeof info) == ssize_t(sizeof info)) {
            }
            s.requestQuit();
        });
    }
    // Without a window drawn (none shown, or a platform that draws none)
    // the settings are saved a moment after start-up.
    if (s.controller.browserWindow() == nullptr) {
        s.startupSettings.reset();
    } else {
        s.startupSettingsLimit.setSingleShot(true);
        QObject::connect(&s.startupSettingsLimit, &QTimer::timeout, [&s] { s.startupSettings.reset(); });
        s.startupSettingsLimit.start(5000);
    }
    s.followWatchFolder();
    QObject::connect(&s.watchCheck, &QTimer::timeout, [&s] { s.followWatchFolder(); });
    s.watchCheck.start(1000);

    std::printf("Varnholt %s is running.\n", version);
    std::fflush(stdout);
}

StartedProgram::~StartedProgram()
{
    finish();
}

void StartedProgram::requestQuit()
{
    fState->requestQuit();
}

bool StartedProgram::quitFinished() const
{
    return fState->terminated;
}

ShellController& StartedProgram::controller()
{
    return fState->controller;
}

int StartedProgram::finish()
{
    State& s = *fState;
    if (s.finished)
        return 0;
    s.finished = true;
    s.watchCheck.stop();
    s.watchNotifier.reset();
    s.signalNotifier.reset();
    s.handOver.reset();
    if (!s.terminated)
        s.finishQuit();
    s.quitFromPower = nullptr;
    kit::MainLoop::uninstall();
    ProgramNetworkServices().setWindowsOpen(false);
    kit::Services::setSound(nullptr);
    return 0;
}

int RunProgram(int& argc, char** argv, const char* version, const LaunchOptions& options,
               const std::vector<std::string>& files, SingleInstance& instance)
{
    // The quit signals are read from a descriptor; blocked before any
    // thread starts, so that every thread inherits the mask.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    const int quitDescriptor = ::signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    PrepareApplication();
    QApplication app(argc, argv);
    NameApplication(version);

    int status = 0;
    {
        StartedProgram program(version, options, files, instance, quitDescriptor);
        QApplication::exec();
        status = program.finish();
    }
    if (quitDescriptor >= 0)
        ::close(quitDescriptor);
    return status;
}

}  // namespace varn::ui
