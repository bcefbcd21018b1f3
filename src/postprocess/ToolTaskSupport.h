// What the tool-running post-processing steps (PAR2, RAR, ZIP) share: the
// command block they write to the set's log, reading names out of the
// tools' report lines, and the test that keeps a reported file inside the
// folder it was extracted into.
#pragma once

#include "postprocess/ToolRunner.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varn {

class TPostProcessingTask;

// The line break of the set's log.
inline constexpr std::string_view kLogLineBreak = "\r\n";

// "<title>", two line breaks, every argument followed by a blank, two line
// breaks.  The caller passes the arguments as they may be shown (a
// password option without its password).
std::string CommandLogText(std::string_view title, const std::vector<std::string>& shownArguments);

// "<tool> exited with status N" (or "... ended by signal N") and a line
// break.
std::string ExitStatusLogText(std::string_view tool, const ToolRunResult& result);

// Leading blanks and tabs skipped.
std::string_view SkipLeadingWhiteSpace(std::string_view text);
bool StartsWith(std::string_view text, std::string_view start);
bool Contains(std::string_view text, std::string_view part);

// The text after the first skip characters of line, leading white space
// skipped and trailing blanks, tabs, CRs and LFs removed.
std::string TextAfter(std::string_view line, std::size_t skip);

// Whether a file a tool reported may be listed: an absolute path that,
// with the links of its folders resolved, lies below the resolved folder
// (the folder itself is not inside it), exists, and is no symbolic link.
bool IsExtractedFileInside(const std::filesystem::path& file, const std::filesystem::path& folder);

// The parts of a "/"-separated path, empty ones included.
std::vector<std::string> PathComponents(const std::string& path);

// Makes the folders below root, one component each, never passing through
// a link or a file.  Answers false when that is impossible.
bool MakeFoldersInside(const std::filesystem::path& root, const std::vector<std::string>& folders);

// Run options for a task's tool: stopped when the task's thread is asked
// to end.
ToolRunOptions ToolOptionsFor(const TPostProcessingTask& task);

}  // namespace varn
