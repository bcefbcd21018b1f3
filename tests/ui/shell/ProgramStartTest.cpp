// The program itself: started with fresh folders it makes its data
// folders, shows its window and quits in order on SIGTERM; as root it
// needs the sandbox variable.  Plus the start-up's pure decisions.
#include "ui/kit/Services.h"
#include "foundation/LocalizedStrings.h"
#include "platform/ProgramResources.h"
#include "ui/shell/ShellStartup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs the built program as a child process and judges it from outside by its output, its exit
// status and the folders it leaves, while the remaining tests call start-up decisions and the
// sound lookup directly. ProgramRun starts the child in its constructor, and WaitFor and Wait both
// feed the child's output through Read into two strings. Those strings grow only during such a
// call, so a check that needs the whole output has to come after Wait has seen the exit. The sound
// tests lend a recorder to kit::Services and take it back before it goes away.
extern char** environ;

namespace varn::ui {
namespace {

namespace fs = std::filesystem;

TEST(ProgramStartTest, PlatformAndRootDecisions)
{
    // An empty string counts as unset for both arguments: xcb is chosen only when no platform is
    // named and a display is, and null means that no choice is made.
    EXPECT_STREQ(ChooseQtPlatform(nullptr, ":0"), "xcb");
    EXPECT_STREQ(ChooseQtPlatform("", ":1"), "xcb");
    EXPECT_EQ(ChooseQtPlatform("wayland", ":0"), nullptr);
    EXPECT_EQ(ChooseQtPlatform(nullptr, nullptr), nullptr);
    EXPECT_EQ(ChooseQtPlatform(nullptr, ""), nullptr);

    EXPECT_FALSE(RootRefusal(1000, nullptr).has_value());
    EXPECT_FALSE(RootRefusal(0, "1").has_value());
    // The cast gives the list one element type, since nullptr and string literals alone could not
    // be deduced together. Of the values tried, only "1" lifts the refusal for user id 0.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "yes"}) {
        const auto refusal = RootRefusal(0, value);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos);
    }
}

// One run of the program with its own fresh folders and the given extra
// environment; output is collected from pipes.
class ProgramRun {
public:
    explicit ProgramRun(std::vector<std::string> extraEnvironment)
    {
        char pattern[] = "/tmp/varnholt-run-XXXXXX";
        fRoot = ::mkdtemp(pattern);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            // The user's own folders must not reach the child, or the run would touch a real
            // profile. The sandbox variable is dropped too, so that extraEnvironment alone decides
            // it, which the refusal test depends on. The search at position 0 is a prefix test:
            // XDG_DATA_HOME matches, MY_XDG_ does not.
            if (name == "HOME" || name.rfind("XDG_", 0) == 0 || name == "QTWEBENGINE_DISABLE_SANDBOX" ||
                name == "QT_QPA_PLATFORM" || name == "DISPLAY")
                continue;
            env.push_back(entry);
        }
        for (const char* folder : {"home", "config", "data", "cache", "state", "runtime"}) {
            fs::create_directories(fRoot / folder);
            // The XDG rules want the runtime folder open to its owner alone.
            fs::permissions(fRoot / folder, fs::perms::owner_all);
        }
        env.push_back("HOME=" + (fRoot / "home").string());
        env.push_back("XDG_CONFIG_HOME=" + (fRoot / "config").string());
        env.push_back("XDG_DATA_HOME=" + (fRoot / "data").string());
        env.push_back("XDG_CACHE_HOME=" + (fRoot / "cache").string());
        env.push_back("XDG_STATE_HOME=" + (fRoot / "state").string());
        env.push_back("XDG_RUNTIME_DIR=" + (fRoot / "runtime").string());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("VARNHOLT_STARTUP_TIMING=1");
        for (auto& extra : extraEnvironment)
            env.push_back(extra);

        int out[2];
        int err[2];
        // Close-on-exec keeps the original descriptors out of the program; dup2 clears the flag on
        // the copies at 1 and 2, so those are the only write ends it holds.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // These pointers lead into the strings of env, so env must stay unchanged until the spawn.
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = VARNHOLT_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        EXPECT_EQ(posix_spawn(&fPid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent's write ends are closed by now; with one still open, the pipes would never
        // report their end to Read.
        fOut = out[0];
        fErr = err[0];
    }

    ~ProgramRun()
    {
        // Once Wait has reaped the child, its pid may belong to another process, so it must not be
        // signalled again.
        if (fPid > 0 && !fExited) {
            ::kill(fPid, SIGKILL);
            ::waitpid(fPid, nullptr, 0);
        }
        ::close(fOut);
        ::close(fErr);
        // With an error code the removal does not throw on a file system error, which would end
        // the test program from inside a destructor.
        std::error_code ec;
        fs::remove_all(fRoot, ec);
    }

    // Reads output until text appears on standard output or stderr, the
    // program ends or the time is up.
    bool WaitFor(const std::string& text, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Each pass searches everything collected so far, so a text split over two reads is found,
        // and one that came during an earlier call counts at once.
        while (std::chrono::steady_clock::now() < end) {
            if (fStdout.find(text) != std::string::npos || fStderr.find(text) != std::string::npos)
                return true;
            if (!Read(200))
                return fStdout.find(text) != std::string::npos || fStderr.find(text) != std::string::npos;
        }
        return false;
    }

    // Waits for the end; the exit status, or -1 after a signal or time-out.
    int Wait(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // WNOHANG returns 0 while the child runs, and the Read below serves as the pause
            // between tries. It also empties the pipes: a child blocked on a full pipe would never
            // reach its exit.
            const pid_t done = ::waitpid(fPid, &status, WNOHANG);
            if (done == fPid) {
                fExited = true;
                // Output written just before the exit may still sit in the pipes; it is taken
                // until both have ended.
                while (Read(0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            Read(100);
        }
        return -1;
    }

    void Signal(int signal) { ::kill(fPid, signal); }
    const fs::path& Root() const { return fRoot; }
    const std::string& Stdout() const { return fStdout; }
    const std::string& Stderr() const { return fStderr; }

private:
    // Reads what is there (waiting up to ms); false once both pipes ended.
    bool Read(int ms)
    {
        pollfd fds[2] = {{fOut, POLLIN, 0}, {fErr, POLLIN, 0}};
        if (::poll(fds, 2, ms) <= 0)
            return true;
        bool open = false;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A pipe without news is still open. An ended one shows up through POLLHUP, which poll
            // reports unasked, and read then gives 0. If standard output has ended and stderr
            // delivers 10 bytes, the result is still true.
            if (fds[i].revents == 0) {
                open = true;
                continue;
            }
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? fStdout : fStderr).append(buffer, std::size_t(got));
                open = true;
            }
        }
        return open;
    }

    fs::path fRoot;
    pid_t fPid = -1;
    int fOut = -1;
    int fErr = -1;
    bool fExited = false;
    std::string fStdout;
    std::string fStderr;
};

TEST(ProgramStartTest, StartsWithFreshFoldersShowsItsWindowAndQuitsInOrderOnSIGTERM)
{
    ProgramRun run({::geteuid() == 0 ? "QTWEBENGINE_DISABLE_SANDBOX=1" : "VARNHOLT_UNUSED=1"});
    ASSERT_TRUE(run.WaitFor("is running", std::chrono::seconds(120))) << run.Stdout() << run.Stderr();
    ASSERT_TRUE(run.WaitFor("first frame after", std::chrono::seconds(60))) << run.Stderr();
    EXPECT_TRUE(fs::is_directory(run.Root() / "data" / "Varnholt"));
    EXPECT_TRUE(fs::is_directory(run.Root() / "cache" / "Varnholt"));
    // The settings start-up changed are saved once the window is drawn,
    // not held until the quit.
    const fs::path settings = run.Root() / "config" / "Varnholt" / "Varnholt.plist";
    for (int wait = 0; wait < 600 && !fs::exists(settings); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(settings));

    run.Signal(SIGTERM);
    // Zero shows that the program handled the signal itself, since Wait gives -1 for a child the
    // signal killed.
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.Stderr();
    // In a sanitizer build the reports go to stderr, and some leave the exit status at 0.
    EXPECT_EQ(run.Stderr().find("Sanitizer"), std::string::npos) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("runtime error"), std::string::npos) << run.Stderr();
    // The quit stored what was shown and the window's frame.
    ASSERT_TRUE(fs::exists(settings));
    std::string text;
    {
        FILE* file = std::fopen(settings.c_str(), "r");
        ASSERT_NE(file, nullptr);
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
    }
    EXPECT_NE(text.find("NSWindow Frame VarnholtBrowserWindow"), std::string::npos);
    EXPECT_NE(text.find("BrowserShown"), std::string::npos);
}

TEST(ProgramStartTest, AsRootWithoutTheSandboxVariableItRefusesWithItsReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to run as root";
    ProgramRun run({});
    EXPECT_NE(run.Wait(std::chrono::seconds(60)), 0);
    // Wait gives -1 for a crash or time-out as well, so the message is what proves the refusal.
    EXPECT_NE(run.Stderr().find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << run.Stderr();
    EXPECT_FALSE(fs::exists(run.Root() / "data" / "Varnholt")) << "refused before touching any data";
}

}  // namespace
}  // namespace varn::ui

namespace varn::ui {
namespace {

// One list takes all three calls, which keeps their order across kinds; the "file " prefix tells a
// path from a theme name.
class RecordingSound final : public kit::Sound {
public:
    void beep() override { played.push_back("beep"); }
    void play(const std::string& name) override { played.push_back(name); }
    void playFile(const std::string& path) override { played.push_back("file " + path); }
    std::vector<std::string> played;
};

TEST(ProgramStartTest, EngineSoundsPlayTheProgramsFilesElseTheDesktopThemesSound)
{
    RecordingSound sound;
    kit::Services::setSound(&sound);
    PlayEngineSound("New News", "Sounds/New News.aiff");
    PlayEngineSound("Sent News", "Sounds/Sent News.aiff");
    PlayEngineSound("No News", "Sounds/No News.aiff");
    PlayEngineSound("complete", "");
    PlayEngineSound("../Warning", "");   // never outside the sounds folder
    kit::Services::setSound(nullptr);
    const std::filesystem::path folder = platform::ResourcePath("Sounds");
    // The engine names its files .aiff while the shipped ones end in .wav; the two names without a
    // shipped file go to play unchanged.
    EXPECT_EQ(sound.played, (std::vector<std::string>{"file " + (folder / "New News.wav").string(),
                                                      "file " + (folder / "Sent News.wav").string(),
                                                      "file " + (folder / "No News.wav").string(), "complete",
                                                      "../Warning"}));
}

TEST(ProgramStartTest, EngineSoundNamesWithFileEndingsFindTheShippedFiles)
{
    const std::filesystem::path folder = platform::ResourcePath("Sounds");
    ASSERT_TRUE(std::filesystem::is_regular_file(folder / "New News.wav"));
    struct Case {
        std::string name;
        std::string programFile;
        std::string played;
    };
    const std::vector<Case> cases = {
        // A stored choice with the engine's ending, in any case.
        {"New News.aiff", "", "file " + (folder / "New News.wav").string()},
        {"Sent News.AIFF", "", "file " + (folder / "Sent News.wav").string()},
        {"No News.wav", "", "file " + (folder / "No News.wav").string()},
        // The engine's program file decides over a translated title.
        {LocalizedString("New News"), "Sounds/New News.aiff", "file " + (folder / "New News.wav").string()},
        // Other names keep their theme name, without a file ending.
        {"complete.oga", "", "complete"},
        {"bell.aiff.txt", "", "bell.aiff.txt"},
        // An ending never lets a name out of the sounds folder.
        {"../../Sent News.aiff", "", "file " + (folder / "Sent News.wav").string()},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so the list must hold exactly one entry.
        RecordingSound sound;
        kit::Services::setSound(&sound);
        PlayEngineSound(c.name, c.programFile);
        kit::Services::setSound(nullptr);
        EXPECT_EQ(sound.played, std::vector<std::string>{c.played}) << c.name;
    }
}

}  // namespace
}  // namespace varn::ui
