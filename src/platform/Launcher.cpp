/*
 * Hands a URL, file or folder to an external opener program and reports whether that program could
 * be started, not what it did afterwards. The public calls check their argument and then meet in
 * StartOpener, which looks up the program and starts it as a detached grandchild. Files and
 * folders travel as file URLs, so they bypass the scheme check that OpenURL applies. The opener
 * override is shared state, guarded by a mutex that is released before a program is started.
 */
#include "platform/Launcher.h"

#include "foundation/URLUtilities.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varn::platform {

namespace {

std::mutex gOpenerMutex;
std::string gOpenerProgram;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

// xdg-open found through PATH (absolute folders only).
std::string FindOpener()
{
    {
        std::lock_guard lock(gOpenerMutex);
        if (!gOpenerProgram.empty())
            return gOpenerProgram;
    }
    const char* pathVariable = std::getenv("PATH");
    // The fallback applies only when PATH is unset; a PATH that is set but empty skips the loop
    // and finds nothing.
    std::string_view path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    while (!path.empty()) {
        std::size_t colon = path.find(':');
        std::string_view folder = path.substr(0, colon);
        // For "/a:/b" the passes see "/a" and then "/b"; without a colon the whole remainder is
        // taken and the loop ends.
        path.remove_prefix(colon == std::string_view::npos ? path.size() : colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;
        std::string candidate = std::string(folder) + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

}  // namespace

bool IsOpenableURL(std::string_view url)
{
    if (url.empty() || url.size() > 32768)
        return false;
    // The unsigned cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and
    // being refused as controls.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    for (std::string_view scheme : {"http://", "https://", "ftp://"})
        if (StartsWithIgnoringCase(url, scheme)) {
            std::string_view rest = url.substr(scheme.size());
            return !rest.empty() && rest.front() != '/';
        }
    for (std::string_view scheme : {"news:", "nntp:", "mailto:"})
        if (StartsWithIgnoringCase(url, scheme))
            return url.size() > scheme.size();
    return false;
}

namespace {

// Starts the opener on one argument without waiting for it.
int StartOpener(std::string_view url)
{
    std::string program = FindOpener();
    if (program.empty())
        return ENOENT;
    // A view need not end in a null byte, and execv wants writable pointers, so the text is
    // copied; this happens before the fork because a child of a multithreaded process should not
    // allocate.
    std::string argument(url);
    std::array<char*, 3> argv{program.data(), argument.data(), nullptr};

    // Started through an intermediate child that exits at once, so the
    // opener is never our child to wait for; a pipe closed on exec tells
    // whether the program could be started.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    pid_t child = ::fork();
    if (child < 0) {
        int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return err;
    }
    if (child == 0) {
        pid_t opener = ::fork();
        if (opener == 0) {
            ::setsid();
            int devNull = ::open("/dev/null", O_RDONLY);
            if (devNull >= 0)
                ::dup2(devNull, STDIN_FILENO);
            ::execv(argv[0], argv.data());
            int err = errno;
            [[maybe_unused]] ssize_t n = ::write(report[1], &err, sizeof err);
            ::_exit(127);
        }
        ::_exit(opener < 0 ? 1 : 0);
    }
    ::close(report[1]);
    // The parent's own write end had to be closed above, or the read below would never see end of
    // file.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int result = 0;
    // A non-zero exit means that the second fork failed, so no opener exists to report.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result = EAGAIN;
    } else {
        int err = 0;
        ssize_t n;
        while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
        // A full int is the errno of a failed exec; a successful exec closes the pipe and the read
        // gives 0 bytes.
        if (n == ssize_t(sizeof err))
            result = err;
    }
    ::close(report[0]);
    return result;
}

}  // namespace

int OpenURL(std::string_view url)
{
    if (!IsOpenableURL(url))
        return EINVAL;
    return StartOpener(url);
}

bool IsRunnableFile(const std::filesystem::path& file)
{
    // Names the desktop or an emulator would run rather than show.
    static constexpr std::string_view kRunnableSuffixes[] = {
        ".desktop", ".sh",  ".bash", ".zsh", ".csh", ".ksh", ".fish", ".py",  ".pyw",     ".pl",  ".rb",
        ".php",     ".lua", ".tcl",  ".run", ".bin", ".jar", ".appimage", ".exe", ".com", ".bat", ".cmd",
        ".msi",     ".scr", ".pif",  ".vbs", ".vbe", ".jse", ".wsf", ".ps1", ".lnk", ".command", ".x86_64",
        ".flatpakref", ".snap",
    };
    // The name it is opened by and, for a link, the name of what it names.
    std::error_code error;
    // On failure this path is empty and matches no suffix, leaving the check to the given name and
    // the contents.
    const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
    for (const std::filesystem::path& path : {file, target}) {
        std::string name = path.filename().string();
        // Lowered so that "Setup.EXE" matches ".exe".
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (std::string_view suffix : kRunnableSuffixes)
            if (name.size() >= suffix.size()
                && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
    }
    // Opened without blocking (a FIFO has no writer) and checked once open,
    // so the checks and the read see the same file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    bool runnable = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A "#!" line, or a desktop entry whatever its name.
        constexpr std::string_view kDesktopEntry = "[Desktop Entry]";
        // Sized to the 15 characters of the marker, so a desktop entry is recognised only when the
        // file begins with it exactly.
        char start[kDesktopEntry.size()] = {};
        const ssize_t length = ::read(fd, start, sizeof start);
        const std::string_view head(start, length > 0 ? static_cast<std::size_t>(length) : 0);
        runnable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || head.substr(0, 2) == "#!"
                   || head == kDesktopEntry;
    }
    ::close(fd);
    return runnable;
}

int OpenFile(const std::filesystem::path& file)
{
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error))
        return ENOENT;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error || (!std::filesystem::is_regular_file(status) && !std::filesystem::is_directory(status)))
        return EPERM;
    // A folder is exempt, since a name such as "tools.sh" would otherwise match a suffix.
    if (!std::filesystem::is_directory(status) && IsRunnableFile(file))
        return EPERM;
    return StartOpener(URL::FileURLWithPath(std::filesystem::absolute(file, error)).String());
}

int RevealFile(const std::filesystem::path& file, const std::function<bool(const std::string&)>& showInFileManager)
{
    std::error_code error;
    if (file.empty() || !std::filesystem::exists(file, error))
        return ENOENT;
    // Made absolute first: the parent of a bare "a.txt" would be an empty path.
    const std::filesystem::path absolute = std::filesystem::absolute(file, error);
    bool opener = false;
    {
        std::lock_guard lock(gOpenerMutex);
        opener = !gOpenerProgram.empty();
    }
    // A test's opener stands in for every program, the file manager too.
    if (!opener && showInFileManager && showInFileManager(URL::FileURLWithPath(absolute).String()))
        return 0;
    return StartOpener(URL::FileURLWithPath(absolute.parent_path()).String());
}

void SetURLOpenerProgram(const std::string& program)
{
    std::lock_guard lock(gOpenerMutex);
    gOpenerProgram = program;
}

}  // namespace varn::platform
