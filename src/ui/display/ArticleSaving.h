// Saving a shown article: the proposed file name, the name change when the
// format changes, the three formats (0 RTF of the body: plain text parts
// written line by line with their quote levels indented, HTML parts
// through a document that loads nothing; 1 plain text with Subject, From
// and Date lines; 2 the stored bytes unchanged), and
// copying the decoded files beside the saved file without replacing
// anything.  The RTF conversion loads no resources, remote or local.
#pragma once

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varn {
class MCOMessageParser;
}

namespace varn::ui {

enum class ArticleSaveFormat { kRTF = 0, kText = 1, kRaw = 2 };

// The subject (at most 1,023 bytes) as a plain file name: no folders, no
// leading dot, no control characters; "untitled" when nothing is left;
// ".rtf" for RTF, ".txt" otherwise.
std::string proposedArticleSaveName(const std::string& subject, int format);

// The name field after the format pop-up changed: a name ending in "txt"
// gets "rtf" for RTF; one ending in "rtf" gets "txt" for text or raw.
QString renamedForSaveFormat(const QString& name, int format);

struct ArticleSaveHeader {
    std::string subject;
    std::string from;
    std::string date;   // already written in the short date and time styles
};

// The bytes of a saved article; nothing for an unknown format or when the
// body cannot be made.
std::optional<std::string> articleSaveContents(const MCOMessageParser& message, const ArticleSaveHeader& header,
                                               int format);

// HTML as RTF, through a document that loads nothing.
std::string rtfFromHTML(const QString& html);

// Copies each file into folder under its own name, or a numbered one when
// the name is taken ("name-1.ext"); names "." and ".." and empty ones are
// never used.  Answers the copies made; failures are logged.
std::vector<std::filesystem::path> copyFilesBeside(const std::vector<std::filesystem::path>& files,
                                                   const std::filesystem::path& folder);

}  // namespace varn::ui
