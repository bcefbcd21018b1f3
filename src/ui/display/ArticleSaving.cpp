/*
 * Turns a shown article into the bytes of a saved file, proposes that file's name and copies
 * decoded files next to it. The RTF helpers share no state beyond one output string, which each of
 * them appends to, so the order of calls is the order of the document. articleSaveContents opens
 * the RTF group, writes the header lines, sends each text part down the HTML or the plain text
 * path and closes the group last. Both paths end in AppendRTFText, where article text is escaped.
 */
#include "ui/display/ArticleSaving.h"

#include "bodies/MCOMessageParser.h"
#include "bodies/MessageHTMLRenderer.h"
#include "bodies/MessageParts.h"
#include "foundation/FileNames.h"
#include "bodies/HTMLSanitizer.h"
#include "ui/base/Guarded.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextFragment>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace varn::ui {

namespace fs = std::filesystem;

namespace {

// A document that answers every resource with nothing: no image, no sheet,
// nothing local or remote is read while converting.
class SaveClosedDocument final : public QTextDocument {
protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The outer group stays open, so a caller that starts with this must append the closing brace
// itself. The uc1 setting announces one fallback character after each Unicode escape, which is the
// question mark AppendRTFText writes. Font size counts in half points, so fs24 is 12 point.
constexpr const char* kRTFDocumentStart =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs24 ";
// One quote level or one step of a block's indentation, in twips.
constexpr int kRTFIndentStep = 360;

// Works on UTF-16 units, so a character beyond U+FFFF comes out as two escapes, one for each
// surrogate. U+00E9 is written as 233, while the surrogate 0xD83D is above 32767 and wraps to
// 55357 - 65536 = -10179. Characters below 0x20 other than newline and tab match no branch and are
// dropped.
void AppendRTFText(std::string& out, QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // These three are RTF syntax: an unescaped brace in a subject would open or close a group
        // and upset all that follows.
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == QChar::LineSeparator || u == '\n') {
            // The space ends the control word and is not shown; without it a following letter
            // would be read as part of the word.
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x20) {
            // RTF's \u takes a signed 16-bit value, then one fallback character.
            out += "\\u" + std::to_string(std::int16_t(u)) + "?";
        }
    }
}

// A paragraph's start: its left indent in twips.
void AppendRTFParagraphStart(std::string& out, int indent)
{
    // RTF carries an indent on to the next paragraph until it is reset, so the reset comes first
    // and an indent of 0 can be left out.
    out += "\\pard";
    if (indent > 0)
        out += "\\li" + std::to_string(indent);
    out += ' ';
}

// The paragraphs of HTML, through a document that loads nothing: bold and
// italic runs and each block's indentation (quotes) are kept.
void AppendRTFParagraphsOfHTML(std::string& out, const QString& html)
{
    SaveClosedDocument document;
    document.setHtml(html);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A left margin of 40 pixels gives 40 * 15 = 600 twips; one step of block indent adds 360,
        // making 960.
        const QTextBlockFormat paragraph = block.blockFormat();
        // Pixels at 96 dpi: 15 twips each.
        const int indent = int(paragraph.leftMargin() * 15) + paragraph.indent() * kRTFIndentStep;
        AppendRTFParagraphStart(out, indent);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const bool bold = format.fontWeight() >= QFont::Bold;
            const bool italic = format.fontItalic();
            // Each fragment gets its own group, so bold and italic end at its closing brace and
            // need no switching off.
            out += '{';
            if (bold)
                out += "\\b ";
            if (italic)
                out += "\\i ";
            AppendRTFText(out, fragment.text());
            out += '}';
        }
        out += "\\par\n";
    }
}

// Plain text written straight as paragraphs, one a line, each quote level
// indented one step: the same reading as the page's quotes, in one pass.
void AppendRTFParagraphsOfPlainText(std::string& out, std::string_view text)
{
    // Depth 0 starts at the margin and depth 2 at 720 twips. The line is a view without a
    // terminator, hence the explicit length.
    ForEachQuotedLine(text, [&out](int depth, std::string_view line) {
        AppendRTFParagraphStart(out, depth * kRTFIndentStep);
        AppendRTFText(out, QString::fromUtf8(line.data(), qsizetype(line.size())));
        out += "\\par\n";
    });
}

// The article's body text as RTF paragraphs: plain parts line by line,
// HTML parts made safe first (their images dropped); attachments are left
// out.
void AppendRTFParagraphsOfBody(std::string& out, const ParsedMessageParts& message)
{
    // Parts are written in message order, and each path finishes its own paragraphs, so plain and
    // HTML parts can follow one another.
    for (const MessagePart& part : message.parts) {
        if (!part.isText())
            continue;
        if (part.mimeType == "text/html") {
            const std::string safe = SanitizeHTMLPart(part.data, [](const HTMLImageReference&) { return std::string(); });
            AppendRTFParagraphsOfHTML(out, QString::fromStdString(safe));
        } else {
            AppendRTFParagraphsOfPlainText(out, part.data);
        }
    }
}

// Only the value is escaped; a label must be plain ASCII without braces or backslashes.
void AppendRTFHeaderLine(std::string& out, const char* label, const std::string& value)
{
    AppendRTFParagraphStart(out, 0);
    out += label;
    out += ": ";
    AppendRTFText(out, QString::fromStdString(value));
    out += "\\par\n";
}

}  // namespace

std::string proposedArticleSaveName(const std::string& subject, int format)
{
    std::string name = subject.substr(0, 1023);
    // Whole characters only, after the cut.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0)
        name.pop_back();
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
    // count as control characters and turn into dashes.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '-';
    // The name is handed over as a bare char pointer, so the terminator has to be in the buffer.
    // The resize afterwards takes the length up to the first NUL, which also removes the one added
    // here.
    name.push_back('\0');
    MakeMacFileNameC(name.data());
    name.resize(std::strlen(name.c_str()));
    if (name.empty() || name == "_" || name == "_.")
        name = "untitled";
    return name + (format == int(ArticleSaveFormat::kRTF) ? ".rtf" : ".txt");
}

// Compares the last three letters, case included: "notes.txt" becomes "notes.rtf" for RTF, but
// "NOTES.TXT" stays. Names with another ending, and unknown formats, come back unchanged.
QString renamedForSaveFormat(const QString& name, int format)
{
    if (format == int(ArticleSaveFormat::kRTF)) {
        if (name.endsWith(QLatin1String("txt")))
            return name.left(name.size() - 3) + QStringLiteral("rtf");
    } else if (format == int(ArticleSaveFormat::kText) || format == int(ArticleSaveFormat::kRaw)) {
        if (name.endsWith(QLatin1String("rtf")))
            return name.left(name.size() - 3) + QStringLiteral("txt");
    }
    return name;
}

std::string rtfFromHTML(const QString& html)
{
    std::string out = kRTFDocumentStart;
    AppendRTFParagraphsOfHTML(out, html);
    out += "}";
    return out;
}

// The format is a plain int, so values outside the enum can arrive; they end in the default case
// and give no contents.
std::optional<std::string> articleSaveContents(const MCOMessageParser& message, const ArticleSaveHeader& header,
                                               int format)
{
    switch (format) {
    case int(ArticleSaveFormat::kRaw):
        return message.data();
    case int(ArticleSaveFormat::kText):
        return "Subject: " + header.subject + "\nFrom: " + header.from + "\nDate: " + header.date + "\n\n" +
               message.plainTextBodyRenderingAndStripWhitespace(false);
    case int(ArticleSaveFormat::kRTF): {
        std::string out = kRTFDocumentStart;
        // Reserves the message size plus a quarter, 10,000 bytes for a message of 8,000. This only
        // saves reallocations; a longer result still fits.
        out.reserve(message.data().size() + message.data().size() / 4);
        AppendRTFHeaderLine(out, "Subject", header.subject);
        AppendRTFHeaderLine(out, "From", header.from);
        AppendRTFHeaderLine(out, "Date", header.date);
        // An empty paragraph parts the header from the body, as the blank line does in the text
        // format.
        AppendRTFParagraphStart(out, 0);
        out += "\\par\n";
        AppendRTFParagraphsOfBody(out, ParseMessageParts(message.data()));
        out += "}";
        return out;
    }
    default:
        return std::nullopt;
    }
}

// A file that could not be copied has no entry in the result, so positions in it need not match
// positions in the input.
std::vector<fs::path> copyFilesBeside(const std::vector<fs::path>& files, const fs::path& folder)
{
    std::vector<fs::path> copies;
    for (const fs::path& file : files) {
        std::string name = file.filename().string();
        if (name.empty() || name == "." || name == "..")
            name = "untitled";
        const fs::path plain(name);
        const std::string stem = plain.stem().string();
        const std::string extension = plain.extension().string();
        bool copied = false;
        // Round 0 tries the file's own name, later ones photo-1.jpg, photo-2.jpg and so on. Only
        // the last extension is split off: a.tar.gz becomes a.tar-1.gz. The copy itself finds out
        // that a name is taken, which leaves no gap between a check and the copy.
        for (int n = 0; n <= 999 && !copied; ++n) {
            const fs::path target = folder / (n == 0 ? name : stem + "-" + std::to_string(n) + extension);
            std::error_code error;
            // copy_options::none refuses a taken name: nothing is replaced.
            if (fs::copy_file(file, target, fs::copy_options::none, error)) {
                copies.push_back(target);
                copied = true;
            } else if (error != std::errc::file_exists) {
                // Another number helps only against a taken name. Other errors are reported and
                // end the tries for this file, while the remaining files still get their turn.
                ReportGuardedFailure(std::make_exception_ptr(std::system_error(error, target.string())),
                                     "A decoded file could not be copied beside the saved article");
                break;
            }
        }
    }
    return copies;
}

}  // namespace varn::ui
