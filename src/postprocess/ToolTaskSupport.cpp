/*
 * These helpers shape log text, pick names out of tool report lines, and keep file work inside one
 * folder. IsExtractedFileInside judges a file that already exists by resolving the links above it,
 * while MakeFoldersInside creates folders step by step and turns back at a link. PathComponents
 * cuts a name into the parts that such a walk takes. No state is kept between calls.
 */
#include "postprocess/ToolTaskSupport.h"

#include "headers/HeaderFileNames.h"
#include "postprocess/TPostProcessingTask.h"
#include "postprocess/TPostProcessingThread.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace varn {

std::string CommandLogText(std::string_view title, const std::vector<std::string>& shownArguments)
{
    std::string text(title);
    text += kLogLineBreak;
    text += kLogLineBreak;
    for (const std::string& argument : shownArguments) {
        text += argument;
        text += ' ';
    }
    text += kLogLineBreak;
    text += kLogLineBreak;
    return text;
}

std::string ExitStatusLogText(std::string_view tool, const ToolRunResult& result)
{
    std::string text(tool);
    // Reap leaves exitStatus at -1 for a tool ended by a signal, so the signal must be tested
    // first.
    if (result.signal)
        text += " ended by signal " + std::to_string(result.signal);
    else
        text += " exited with status " + std::to_string(result.exitStatus);
    text += kLogLineBreak;
    return text;
}

std::string_view SkipLeadingWhiteSpace(std::string_view text)
{
    // The result is a view into the caller's text and is valid only as long as that text.
    const std::size_t start = text.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

std::string TextAfter(std::string_view line, std::size_t skip)
{
    // A skip beyond the end would make substr throw, so it yields an empty text. With "
    // inflating: /a/b  " and skip 12, " /a/b  " remains and "/a/b" is returned.
    std::string_view rest = skip < line.size() ? line.substr(skip) : std::string_view();
    rest = SkipLeadingWhiteSpace(rest);
    const std::size_t end = rest.find_last_not_of(" \t\r\n");
    return end == std::string_view::npos ? std::string() : std::string(rest.substr(0, end + 1));
}

bool IsExtractedFileInside(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    if (!file.is_absolute() || folder.empty())
        return false;
    // "<folder>/" names the folder itself: a trailing separator is dropped
    // before the last component is taken.
    std::filesystem::path named = file.lexically_normal();
    if (!named.has_filename())
        named = named.parent_path();
    // The root "/" still has no file name at this point and is refused.
    if (!named.has_filename() || named.filename() == "..")
        return false;
    // The folders above the file are resolved through any links among
    // them, and so is the destination; the file itself must be no link.
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return false;
    const std::filesystem::path parent = std::filesystem::weakly_canonical(named.parent_path(), ec);
    if (ec)
        return false;
    // Only the parent was resolved. Resolving the last component too would follow a link there and
    // hide it from symlink_status below.
    const std::filesystem::path resolved = parent / named.filename();
    if (resolved == base || !PathStaysUnder(resolved, base))
        return false;
    const std::filesystem::file_status status = std::filesystem::symlink_status(resolved, ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_symlink(status);
}

std::vector<std::string> PathComponents(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The "<=" allows a last round at the end of the text, so "a//b/" gives "a", "", "b", "" and
    // an empty path gives one empty part.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// A ".." part is not refused here, so callers must reject it first, as SafeComponents does.
// Folders made before a failure stay.
bool MakeFoldersInside(const std::filesystem::path& root, const std::vector<std::string>& folders)
{
    std::filesystem::path at = root;
    for (const std::string& part : folders) {
        if (part.empty() || part == ".")
            continue;
        at /= part;
        struct stat info {};
        // lstat does not follow links, so a link to a folder fails the S_ISDIR test.
        if (::lstat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

ToolRunOptions ToolOptionsFor(const TPostProcessingTask& task)
{
    ToolRunOptions options;
    // Without a running thread the stop pointer stays null, which RunTool takes as having no stop
    // flag.
    if (TPostProcessingThread* thread = task.GetRunningThread())
        options.stop = thread->GetToolStopFlag();
    return options;
}

}  // namespace varn
