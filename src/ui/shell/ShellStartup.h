// The program with its windows: the platform choice and the root check
// before the application exists, then the application, the main loop, the
// engine's start-up with the shell controller, and the quit order on
// SIGINT, SIGTERM, SIGHUP or when the last window closes.
#pragma once

#include "app/engine/ApplicationShell.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QApplication;

namespace varn {
class SingleInstance;
}

namespace varn::ui {

// The platform plugin to ask for: "xcb" when none is asked for
// (QT_QPA_PLATFORM unset or empty) and an X display is set; else none (Qt
// chooses or the user's choice stands).
const char* ChooseQtPlatform(const char* qtPlatform, const char* display);

// Why the program refuses to start: as root (effective user 0) the web
// pages' sandbox cannot run, so it starts only with
// QTWEBENGINE_DISABLE_SANDBOX=1; nothing when it may start.
std::optional<std::string> RootRefusal(unsigned effectiveUser, const char* disableSandbox);

// The engine's sound hooks: plays the program's sound file of the title
// ("Sent News.oga" or ".wav" in the resource folder "Sounds") when there is
// one, else the desktop theme's nearest sound ("New News", "Sent News",
// "No News"), else the theme sound of that name.  programFile, when given,
// names the program's file ("Sounds/New News.aiff"): its name without the
// ending picks the shipped file; a name's own sound-file ending is passed
// over the same way, so stored choices such as "New News.aiff" still play.
void PlayEngineSound(const std::string& name, const std::string& programFile);

// Before anything else of the program: applies the platform choice and
// checks the user.  An exit status when the program must end (its reason
// has been written to standard error).
std::optional<int> PrepareStartup();

class ShellController;

// Before the application exists: registers our web scheme and the shared
// GL contexts that web pages need.
void PrepareApplication();

// After the application exists: its names and version.
void NameApplication(const char* version);

// The program between the application's making and its end, in three
// steps: the constructor starts it (main loop glue, engine, shell and
// windows, in the start-up order), the event loop runs until the quit
// order has finished (quitFinished()), and finish() ends it.  RunProgram
// runs the steps with QApplication::exec(); the acceptance tests run them
// in their own process, pumping the events themselves.
class StartedProgram {
public:
    // instance is the claimed single-instance lock (its hand-over socket is
    // watched); quitDescriptor, when not negative, is a signal descriptor
    // whose signals ask to quit.  version is the program's version text.
    StartedProgram(const char* version, const LaunchOptions& options, const std::vector<std::string>& files,
                   SingleInstance& instance, int quitDescriptor = -1);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Asks to quit, as the Quit command and the quit signals do: the
    // composers close, the engine may ask, then the quit order runs.
    void requestQuit();
    // The quit order has run (the event loop was asked to end).
    bool quitFinished() const;
    // Ends the program after its event loop: the quit order when it has not
    // run yet, then the glue is taken down.  Answers the exit status.
    int finish();

    ShellController& controller();

private:
    struct State;
    std::unique_ptr<State> fState;
};

// Runs the program until it quits; answers the exit status.  instance is
// the claimed single-instance lock (its hand-over socket is watched);
// version is the program's version text.
int RunProgram(int& argc, char** argv, const char* version, const LaunchOptions& options,
               const std::vector<std::string>& files, SingleInstance& instance);

}  // namespace varn::ui
