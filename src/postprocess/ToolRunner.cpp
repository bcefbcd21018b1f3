#include "postprocess/ToolRunner.h"

#include "platform/ProgramResources.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <cstdlib>
#include <termios.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varn {

std::string gUNRAR_FullPath;
std::string gPAR2_FullPath;

namespace fs = std::filesystem;

namespace {

bool IsExecutable(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable among the candidates, or empty.
std::string FindTool(const std::vector<fs::path>& candidates)
{
    for (const fs::path& path : candidates)
        if (IsExecutable(path))
            return path.string();
    return {};
}

void CloseIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writes "errno = N\n" with only async-signal-safe calls.
void WriteErrno(int error)
{
    char text[32] = "errno = ";
    std::size_t length = 8;
    char digits[12];
    std::size_t count = 0;
    unsigned value = error < 0 ? 0u : unsigned(error);
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value && count < sizeof digits);
    while (count)
        text[length++] = digits[--count];
    text[length++] = '\n';
    ssize_t ignored = ::write(1, text, length);
    (void)ignored;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const char* path, char* const* argv, int inRead, int outWrite, int errWrite,
                           int highestDescriptor, bool ownGroup, bool newSession)
{
    // A new session also makes the child lead a group of its own, and it
    // has no controlling terminal to prompt on.
    if (newSession)
        ::setsid();
    else if (ownGroup)
        ::setpgid(0, 0);
    // Standard input and the mixed output.  dup2 onto the same number
    // leaves the close-on-exec flag set, so clear it by hand then.
    const int wanted[3] = {inRead, outWrite, errWrite};
    for (int target = 0; target < 3; ++target) {
        if (wanted[target] == target)
            ::fcntl(target, F_SETFD, 0);
        else if (::dup2(wanted[target], target) < 0)
            ::_exit(255);
    }
    // A terminal on standard input becomes the new session's controlling
    // terminal.
    if (newSession && ::isatty(0))
        ::ioctl(0, TIOCSCTTY, 0);
    // Nothing else reaches the tool.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd <= highestDescriptor; ++fd)
            ::close(fd);
    // The tool starts with default signal handling and nothing blocked.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(path, argv);
    WriteErrno(errno);
    ::_exit(255);
}

// Writes all of text to fd without letting a closed pipe kill the program
// with SIGPIPE.
void WriteWithoutSigpipe(int fd, std::string_view text)
{
    sigset_t pipeSet, old;
    ::sigemptyset(&pipeSet);
    ::sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    bool broken = false;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            broken = errno == EPIPE;
            break;
        }
        text.remove_prefix(std::size_t(written));
    }
    if (broken && !::sigismember(&old, SIGPIPE)) {
        // Take the pending SIGPIPE of this thread before unblocking it.
        const struct timespec zero {};
        ::sigtimedwait(&pipeSet, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Waits for the child.  With stop it is asked to end at once (with its
// process group when it leads one) and killed when it does not within a
// grace period; otherwise it may take until the deadline (none: as long as
// it likes) or until the stop flag is set, and is then stopped so.
void Reap(pid_t pid, bool stop, bool ownGroup, const ToolRunOptions& options,
          std::optional<std::chrono::steady_clock::time_point> deadline, ToolRunResult& result)
{
    auto signalChild = [&](int signal) {
        if (ownGroup)
            ::kill(-pid, signal);
        ::kill(pid, signal);
    };
    int status = 0;
    bool ended = false;
    auto poll = [&]() {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            ended = true;
        return ended;
    };
    if (!stop && (deadline || options.stop)) {
        while (!poll()) {
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                result.timedOut = stop = true;
                break;
            }
            if (options.stop && options.stop->load()) {
                result.stopped = stop = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!ended && stop) {
        signalChild(SIGTERM);
        const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!poll()) {
            if (std::chrono::steady_clock::now() >= grace) {
                signalChild(SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (!ended) {
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return;
        }
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitStatus = -1;
        result.signal = WTERMSIG(status);
    }
}

// A pseudo-terminal for a tool that asks on a terminal: master (for
// reading the tool's output and typing answers) and two descriptors of the
// terminal (its standard input, its output), all close-on-exec.  Echo is
// off, so nothing typed comes back in the output, and lines end in "\n".
int OpenTerminal(int& input, int& master, int& output)
{
    input = master = output = -1;
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return errno;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0 ||
        (input = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 ||
        (output = ::fcntl(input, F_DUPFD_CLOEXEC, 0)) < 0) {
        const int error = errno ? errno : EIO;
        for (int* fd : {&input, &master, &output})
            CloseIfOpen(*fd);
        return error;
    }
    struct termios mode {};
    if (::tcgetattr(input, &mode) == 0) {
        mode.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        mode.c_oflag &= ~tcflag_t(OPOST);
        ::tcsetattr(input, TCSANOW, &mode);
    }
    return 0;
}

}  // namespace

bool InitRARPrograms()
{
    std::vector<fs::path> folders;
    const fs::path resources = platform::ResourceFolder();
    if (!resources.empty())
        folders.push_back(resources / "rar");
#ifdef VARNHOLT_BUILD_RAR_FOLDER
    folders.emplace_back(VARNHOLT_BUILD_RAR_FOLDER);
#endif
    std::vector<fs::path> unrar, par2;
    for (const fs::path& folder : folders) {
        unrar.push_back(folder / "unrar");
        par2.push_back(folder / "par2");
    }
    par2.emplace_back("/usr/bin/par2");
    gUNRAR_FullPath = FindTool(unrar);
    gPAR2_FullPath = FindTool(par2);
    return !gUNRAR_FullPath.empty() && !gPAR2_FullPath.empty();
}

int Set_Cloexec_Flag(int descriptor, bool on)
{
    const int flags = ::fcntl(descriptor, F_GETFD);
    if (flags < 0)
        return errno;
    const int wanted = on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    if (wanted != flags && ::fcntl(descriptor, F_SETFD, wanted) < 0)
        return errno;
    return 0;
}

int Get_Descriptors(int& inRead, int& inWrite, int& outRead, int& outWrite, int& spare, int& errWrite)
{
    inRead = inWrite = outRead = outWrite = spare = errWrite = -1;
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return errno;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        return error;
    }
    inRead = input[0];
    inWrite = input[1];
    outRead = output[0];
    outWrite = output[1];
    errWrite = outWrite;
    return 0;
}

int Launch_Child_Process(const std::string& path, const std::vector<std::string>& arguments, int inRead,
                         int inWrite, int outRead, int outWrite, int spare, int errWrite, pid_t& processID,
                         bool ownGroup, bool newSession)
{
    processID = -1;
    // Everything the child needs is prepared before the fork.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (argv.size() == 1)
        argv.insert(argv.begin(), const_cast<char*>(path.c_str()));
    struct rlimit limit {};
    int highest = 1023;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
        highest = int(limit.rlim_cur) - 1;
    else if (limit.rlim_cur >= 65536)
        highest = 65535;

    const pid_t pid = ::fork();
    if (pid < 0)
        return errno;
    if (pid == 0)
        RunChild(path.c_str(), argv.data(), inRead, outWrite, errWrite, highest, ownGroup, newSession);
    // (setsid fails in a process that leads a group already, so the parent
    // leaves a new session's child alone.)
    if (ownGroup && !newSession)
        ::setpgid(pid, pid);  // also done by the child; whichever comes first
    // The child's ends are the child's alone now.
    ::close(inRead);
    if (errWrite != outWrite && errWrite >= 0)
        ::close(errWrite);
    ::close(outWrite);
    if (spare >= 0)
        ::close(spare);
    (void)inWrite;
    (void)outRead;
    processID = pid;
    return 0;
}

bool LineSplitter::Add(std::string_view bytes, const std::function<bool(std::string_view)>& onLine)
{
    for (char c : bytes) {
        if (c == '\n' || (fCR && c == '\r')) {
            // "\r\n" ends one line, not two.
            const bool pairEnd = c == '\n' && fLastWasCR;
            fLastWasCR = c == '\r';
            if (pairEnd)
                continue;
            if (!fCR && !fLine.empty() && fLine.back() == '\r')
                fLine.pop_back();  // the CR of a CRLF ending
            std::string line;
            line.swap(fLine);
            if (!onLine(line))
                return false;
            continue;
        }
        fLastWasCR = false;
        fLine.push_back(c);
        if (fLine.size() >= fMax) {
            std::string line;
            line.swap(fLine);
            if (!onLine(line))
                return false;
        }
    }
    return true;
}

bool LineSplitter::Finish(const std::function<bool(std::string_view)>& onLine)
{
    if (fLine.empty())
        return true;
    std::string line;
    line.swap(fLine);
    return onLine(line);
}

ToolRunResult RunTool(const std::string& path, const std::vector<std::string>& arguments,
                      const std::function<bool(std::string_view line)>& onLine, const ToolRunOptions& options)
{
    ToolRunResult result;
    int inRead, inWrite, outRead, outWrite, spare, errWrite;
    const bool terminal = !options.terminalPrompt.empty();
    if (terminal)
        result.error = OpenTerminal(inRead, outRead, outWrite);
    else
        result.error = Get_Descriptors(inRead, inWrite, outRead, outWrite, spare, errWrite);
    if (result.error != 0)
        return result;
    if (terminal) {
        inWrite = spare = -1;
        errWrite = outWrite;
    }
    if (options.discardStandardError) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) {
            result.error = errno;
            for (int* fd : {&inRead, &inWrite, &outRead, &outWrite})
                CloseIfOpen(*fd);
            return result;
        }
        errWrite = null;
    }
    pid_t pid = -1;
    if ((result.error = Launch_Child_Process(path, arguments, inRead, inWrite, outRead, outWrite, spare, errWrite,
                                             pid, options.ownProcessGroup, options.newSession || terminal)) != 0) {
        for (int* fd : {&inRead, &inWrite, &outRead, &outWrite})
            CloseIfOpen(*fd);
        return result;
    }
    if (!terminal && !options.input.empty())
        WriteWithoutSigpipe(inWrite, options.input);
    CloseIfOpen(inWrite);
    int prompts = 0;
    std::string recent;  // the output since the last answer, for the prompt

    const auto start = std::chrono::steady_clock::now();
    LineSplitter splitter(options.carriageReturnEndsLine, options.maxLineLength);
    bool stop = false;
    char buffer[8192];
    for (;;) {
        if (options.stop && options.stop->load()) {
            result.stopped = stop = true;
            break;
        }
        int wait = 100;
        if (options.timeLimit.count() > 0) {
            const auto left = options.timeLimit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - start);
            if (left.count() <= 0) {
                result.timedOut = stop = true;
                break;
            }
            wait = int(std::min<long long>(wait, left.count()));
        }
        struct pollfd ready {outRead, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            stop = true;
            break;
        }
        if (polled == 0)
            continue;
        const ssize_t got = ::read(outRead, buffer, sizeof buffer);
        if (got < 0 && terminal && errno == EIO) {
            // The terminal's last user has gone: the tool has ended.
            splitter.Finish(onLine);
            break;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            result.error = errno;
            stop = true;
            break;
        }
        if (got == 0) {
            splitter.Finish(onLine);
            break;
        }
        if (terminal) {
            recent.append(buffer, std::size_t(got));
            if (recent.find(options.terminalPrompt) != std::string::npos) {
                recent.clear();
                // A prompt repeated after the answer ends the tool's input.
                WriteWithoutSigpipe(outRead, ++prompts == 1 ? options.terminalAnswer + "\n" : std::string("\x04"));
            } else if (recent.size() > 4 * options.terminalPrompt.size() + 256) {
                recent.erase(0, recent.size() - options.terminalPrompt.size());
            }
        }
        if (!splitter.Add(std::string_view(buffer, std::size_t(got)), onLine)) {
            result.stopped = stop = true;
            break;
        }
    }
    CloseIfOpen(outRead);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.timeLimit.count() > 0)
        deadline = start + options.timeLimit;
    Reap(pid, stop, options.ownProcessGroup || options.newSession || terminal, options, deadline, result);
    return result;
}

}  // namespace varn
