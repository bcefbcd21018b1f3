/*
 * Runs real commands through RunTool and checks what comes back: the output lines, and a result
 * that tells an exit status from a signal, a time limit or a stop. Output reaches a callback line
 * by line, and a false answer from it ends the run; the options carry input, a terminal prompt
 * with its answer, a time limit and a stop flag. The line splitting is also tested alone, with
 * bytes fed in by hand. The last tests look up the unrar command and check how a file's first
 * bytes change what its name suggests.
 */
#include "headers/FileNameAttributes.h"
#include "postprocess/ToolRunner.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace varn;
using namespace varn::test;

namespace {

struct ShellRun {
    std::vector<std::string> lines;
    ToolRunResult result;
};

// Runs the script to its end, since the callback never answers false. The argument list begins
// with the program's own name, as exec expects.
ShellRun RunShell(const std::string& script, const ToolRunOptions& options = {})
{
    ShellRun run;
    run.result = RunTool("/bin/sh", {"/bin/sh", "-c", script},
                         [&](std::string_view line) {
                             // Copied, because the view need not stay valid after the callback
                             // returns.
                             run.lines.emplace_back(line);
                             return true;
                         },
                         options);
    return run;
}

}  // namespace

TEST(ToolRunner, StandardOutputAndErrorArriveInOneStream)
{
    const ShellRun run = RunShell("echo first; echo second >&2; printf 'third'; exit 4");
    EXPECT_EQ(run.result.error, 0);
    EXPECT_EQ(run.result.exitStatus, 4);
    // The line from standard error keeps its place between the others, and "third" arrives
    // although no line end follows it.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(ToolRunner, MissingToolPrintsItsErrnoAndExits255)
{
    std::vector<std::string> lines;
    const ToolRunResult result = RunTool("/nonexistent/varn-tool", {"/nonexistent/varn-tool", "x"},
                                         [&](std::string_view line) {
                                             lines.emplace_back(line);
                                             return true;
                                         });
    // The launch itself counts as a success. The failed exec shows up as a line of output, with
    // errno 2 (no such file), and as the exit status.
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(lines, std::vector<std::string>{"errno = 2"});
}

TEST(ToolRunner, OnlyTheStandardDescriptorsReachTheTool)
{
    // Descriptors opened without close-on-exec, as a library might.
    const int file = ::open("/dev/null", O_RDONLY);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The shell looks at each descriptor up to beyond the highest open one.
    const int highest = std::max({file, pair[0], pair[1]}) + 8;
    const ShellRun run = RunShell("n=0; while [ $n -le " + std::to_string(highest) +
                                  " ]; do [ -e /proc/$$/fd/$n ] && echo $n; n=$((n+1)); done");
    ::close(file);
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ToolRunner, InputReachesTheToolAndIsClosed)
{
    ToolRunOptions options;
    // read takes this one line; cat then reads until the input ends. If the input were left open,
    // cat would not return and "end" would never be printed.
    options.input = "secret\n";
    const ShellRun run = RunShell("read word; echo \"got $word\"; cat; echo end", options);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"got secret", "end"}));
}

// A tool that asks only on a terminal gets one, and the answer is typed
// when its prompt shows: not echoed, not in its arguments, asked once.
TEST(ToolRunner, TerminalPromptIsAnsweredOnce)
{
    ToolRunOptions options;
    // The script prints this without a line end, so the prompt has to be recognised in an
    // unfinished line.
    options.terminalPrompt = "Password (will not be shown):";
    // No line end is given here, yet the script's read waits for one, so the runner has to send it
    // after the answer.
    options.terminalAnswer = "s3cr3t";
    // Exit status 3 means there was no terminal. The second, identical prompt must get no answer,
    // so its read fails at the end of input. The last command prints the shell's own arguments,
    // which would show the answer if it had been passed there.
    const ShellRun run = RunShell(
        "[ -t 0 ] && [ -t 1 ] || { echo 'no terminal'; exit 3; }; stty -echo; "
        "printf 'Password (will not be shown): '; read p; echo; echo \"got <$p>\"; "
        "printf 'Password (will not be shown): '; read q || echo 'input ended'; "
        "tr '\\0' ' ' < /proc/$$/cmdline; echo",
        options);
    EXPECT_EQ(run.result.exitStatus, 0);
    ASSERT_GE(run.lines.size(), 4u);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "got <s3cr3t>"), run.lines.end());
    // Searched for within the line, because the prompt before it ends without a line break and
    // shares that line.
    EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(),
                            [](const std::string& line) { return line.find("input ended") != std::string::npos; }));
    // The one line is the script's own "got <s3cr3t>". An echo by the terminal or a copy among the
    // arguments would make it two.
    EXPECT_EQ(std::count_if(run.lines.begin(), run.lines.end(),
                            [](const std::string& line) { return line.find("s3cr3t") != std::string::npos; }),
              1);
}

TEST(ToolRunner, StopsOnTimeLimitFlagOrReader)
{
    ToolRunOptions limited;
    limited.timeLimit = std::chrono::milliseconds(100);
    // exec puts sleep in the shell's place, so the signal reported is the one that ended sleep
    // itself.
    const ShellRun timed = RunShell("echo started; exec sleep 30", limited);
    EXPECT_TRUE(timed.result.timedOut);
    EXPECT_EQ(timed.result.signal, SIGTERM);

    // The limit holds while a tool runs on with its output closed.
    const ShellRun closed = RunShell("exec >&- 2>&-; exec sleep 30", limited);
    EXPECT_TRUE(closed.result.timedOut);

    std::atomic<bool> stop{false};
    ToolRunOptions flagged;
    flagged.stop = &stop;
    // RunShell blocks the test's thread, so the flag has to be set from another one; it is joined
    // before the flag goes out of scope.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop = true;
    });
    // The tool's own child is stopped with it (one process group).
    const ShellRun stopped = RunShell("sleep 30 & wait", flagged);
    stopper.join();
    EXPECT_TRUE(stopped.result.stopped);

    std::vector<std::string> lines;
    const ToolRunResult early = RunTool("/bin/sh", {"/bin/sh", "-c", "echo one; echo two; exec sleep 30"},
                                        [&](std::string_view line) {
                                            lines.emplace_back(line);
                                            // Answering false at the first line ends the run.
                                            // "two" may already have been read by then, but must
                                            // not be delivered.
                                            return false;
                                        });
    EXPECT_TRUE(early.stopped);
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
}

TEST(ToolRunner, LinesSplitOnCarriageReturnsWhenAskedAndAtTheirLengthLimit)
{
    struct Case {
        bool cr;
        std::size_t max;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // A CRLF is one line end in either mode. A lone CR stays in the text unless splitting on it is
    // asked for, as "50%\r60%" shows. With a limit of 3, "abcdefg" is cut into "abc", "def" and
    // "g".
    const Case cases[] = {
        {false, 100, "a\r\nb\nc", {"a", "b", "c"}},
        {false, 100, "50%\r60%\n", {"50%\r60%"}},
        {true, 100, "Loading: 5%\rLoading: 9%\r\nDone\n", {"Loading: 5%", "Loading: 9%", "Done"}},
        {false, 3, "abcdefg\n", {"abc", "def", "g"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        LineSplitter splitter(c.cr, c.max);
        auto add = [&](std::string_view line) {
            lines.emplace_back(line);
            return true;
        };
        // Byte by byte: a CRLF split across reads is still one line end.
        for (char byte : c.bytes)
            splitter.Add(std::string_view(&byte, 1), add);
        // Hands over what no line end has closed, such as the "c" of the first case. The other
        // cases end with a line end, and no empty line may be added for them.
        splitter.Finish(add);
        EXPECT_EQ(lines, c.lines) << c.bytes;
    }
}

TEST(ToolRunner, FindsOurUnrarCommand)
{
    InitRARPrograms();
    EXPECT_FALSE(gUNRAR_FullPath.empty());
    // Just the file name is compared, as the folder depends on where the program is installed.
    EXPECT_EQ(std::filesystem::path(gUNRAR_FullPath).filename(), "unrar");
}

TEST(FileNameAttributes, TheRARSignatureOnDiskDecidesSplitAndFirst)
{
    ScratchFolder folder;
    WriteText(folder / "movie.rar.001", "Rar!\x1A\x07\x00 rest");
    WriteText(folder / "movie.rar.002", "Rar!\x1A\x07\x00 rest");
    WriteText(folder / "movie.avi.001", "RIFF....");
    WriteText(folder / "movie.par2", "PAR2\0PKT");
    WriteText(folder / "movie.part01.rar", "not a rar");

    // Reused from file to file, so each call has to overwrite what the one before left behind.
    FileAttributes a;
    GetFileAttributesByFileRef(folder / "movie.rar.001", a);
    EXPECT_FALSE(a.splitPart);
    EXPECT_TRUE(a.firstVolume);
    // What the name alone gives, as the measure for the call below: the signature must not change
    // firstVolume for a second volume.
    FileAttributes byName;
    GetFileAttributesByFileName("movie.rar.002", 0, byName);
    GetFileAttributesByFileRef(folder / "movie.rar.002", a);
    EXPECT_FALSE(a.splitPart);
    EXPECT_EQ(a.firstVolume, byName.firstVolume) << "first unchanged";
    // The number is still reported although the file no longer counts as a split part.
    EXPECT_EQ(a.splitPartNumber, 2);
    GetFileAttributesByFileRef(folder / "movie.avi.001", a);
    EXPECT_TRUE(a.splitPart);
    EXPECT_FALSE(a.firstVolume);
    GetFileAttributesByFileRef(folder / "movie.par2", a);
    EXPECT_TRUE(a.firstVolume) << "a PAR2 index keeps its flag without the signature";
    GetFileAttributesByFileRef(folder / "movie.part01.rar", a);
    // The kind stays although the content is no RAR archive; only firstVolume is lost.
    EXPECT_EQ(a.fileKind, 64);
    EXPECT_FALSE(a.firstVolume);
    GetFileAttributesByFileRef(folder / "missing.rar", a);
    // The file before left 64 here, so a missing file must reset the kind even though its name
    // ends in .rar.
    EXPECT_EQ(a.fileKind, 0);
    EXPECT_TRUE(IsRARFile(folder / "movie.rar.001"));
    EXPECT_FALSE(IsRARFile(folder / "movie.avi.001"));
}
