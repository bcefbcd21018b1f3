// External tools (par2, unzip and our unrar command) run as child processes
// with their standard output and standard error mixed into one pipe that
// the caller reads line by line.
//
// The child gets exactly three descriptors: the input pipe as standard
// input and the output pipe as standard output and standard error.  Every
// pipe made here is close-on-exec, and the child closes whatever else the
// program holds open above 2 before it executes the tool, so sockets, TLS
// links and open files never leak into the tools.  The child leads a
// process group of its own, so stopping a run also stops whatever the tool
// started itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace varn {

// The paths of the unrar and par2 tools; empty until InitRARPrograms finds
// them.  Written once at start-up, only read afterwards.
extern std::string gUNRAR_FullPath;
extern std::string gPAR2_FullPath;

// Looks up "unrar" and "par2" in the resource folder "rar" (and, for a
// program run from its build tree, in the build's "rar" folder; par2 also
// as Debian's /usr/bin/par2) and stores their paths.  Answers whether both
// were found.
bool InitRARPrograms();

// Creates the input pipe (the child's standard input) and the output pipe;
// the error descriptor is the output pipe's write end, so both streams of
// the child arrive mixed.  All four descriptors are close-on-exec.  Answers
// 0 or the system error number.
int Get_Descriptors(int& inRead, int& inWrite, int& outRead, int& outWrite, int& spare, int& errWrite);

// Starts the tool at path (no search path) with the argument vector (the
// tool path first) and the caller's environment.  Answers 0 with the
// child's process ID once it runs, or the system error number.  When the
// tool cannot be executed the child writes "errno = N" to its output and
// exits with status 255.  The parent closes the child's ends of the pipes.
// With ownGroup the child leads a new process group; with newSession it
// leads a new session (and so a group) without a controlling terminal.
int Launch_Child_Process(const std::string& path, const std::vector<std::string>& arguments, int inRead,
                         int inWrite, int outRead, int outWrite, int spare, int errWrite, pid_t& processID,
                         bool ownGroup = true, bool newSession = false);

// Sets or clears the close-on-exec flag of a descriptor; answers 0 or the
// system error number.
int Set_Cloexec_Flag(int descriptor, bool on);

// One run of a tool, read to its end.
struct ToolRunOptions {
    // Written to the tool's standard input before its output is read, then
    // the input is closed (keep it small: a password line).
    std::string input;
    // Zero for none: after it the run is abandoned and the tool stopped.
    std::chrono::milliseconds timeLimit{0};
    // When set by another thread the tool is stopped and reading ends.
    const std::atomic<bool>* stop = nullptr;
    // par2 rewrites its progress in place: a carriage return ends a line
    // too when set.
    bool carriageReturnEndsLine = false;
    // Longer lines arrive as several lines.
    std::size_t maxLineLength = 2047;
    // Standard error goes nowhere instead of into the output (for tools
    // whose standard output is data, not messages).
    bool discardStandardError = false;
    // The tool leads a process group of its own, stopped as a whole.  A
    // tool run by another tool stays in that tool's group instead, so that
    // stopping the outer one stops both.
    bool ownProcessGroup = true;
    // The tool leads a new session: without a controlling terminal it
    // cannot open /dev/tty to ask the user anything (unzip asks there for
    // a missing password).  Stopped as a whole like a group of its own.
    bool newSession = false;
    // A tool that asks for a secret only on a terminal gets one: its
    // standard input and output are a pseudo-terminal (echo off, lines end
    // in "\n"), it leads a new session with that terminal, and when its
    // output shows terminalPrompt the answer and a line break are typed to
    // it (once; a second prompt gets an end of input).  The answer never
    // appears in the argument vector or the environment.  input is not
    // used then.
    std::string terminalPrompt;
    std::string terminalAnswer;
};

struct ToolRunResult {
    int error = 0;          // pipe, fork or poll failure (system error number)
    int exitStatus = -1;    // the tool's exit status; -1 when it ended by a signal
    int signal = 0;         // the signal that ended it, if one did
    bool timedOut = false;
    bool stopped = false;   // by the stop flag or because the reader asked
};

// Runs the tool and hands every line of its mixed output, without its line
// end, to onLine; onLine answers false to stop reading (the tool is then
// stopped).  Answers when the tool has ended and been waited for; the time
// limit and the stop flag also hold while the tool runs on after closing
// its output.
ToolRunResult RunTool(const std::string& path, const std::vector<std::string>& arguments,
                      const std::function<bool(std::string_view line)>& onLine,
                      const ToolRunOptions& options = {});

// Splits a stream of bytes into lines as the runner does; the bytes come in
// pieces, Finish hands on a last line without a line end.
class LineSplitter {
public:
    LineSplitter(bool carriageReturnEndsLine, std::size_t maxLineLength)
        : fCR(carriageReturnEndsLine), fMax(maxLineLength ? maxLineLength : 1)
    {
    }
    // Answers false once onLine asked to stop.
    bool Add(std::string_view bytes, const std::function<bool(std::string_view)>& onLine);
    bool Finish(const std::function<bool(std::string_view)>& onLine);

private:
    bool fCR;
    std::size_t fMax;
    bool fLastWasCR = false;
    std::string fLine;
};

}  // namespace varn
