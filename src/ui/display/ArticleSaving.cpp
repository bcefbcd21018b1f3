#include "ui/display/ArticleSaving.h"

#include "bodies/MCOMessageParser.h"
#include "bodies/MessageHTMLRenderer.h"
#include "bodies/MessageParts.h"
#include "foundation/FileNames.h"
#include "bodies/HTMLTemplate.h"
#include "ui/shell/Guarded.h"

#include <QTextBlock>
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

// The body alone, without header, sender images or part images.
class SaveBodyDelegate final : public HTMLRendererDelegate {
public:
    std::optional<std::string> templateForMessage() override { return std::string("{{BODY}}"); }
    std::optional<std::string> templateForMainHeader() override { return std::string(); }
    std::optional<std::string> templateForImage(const MessagePart&) override { return std::string(); }
    std::optional<std::string> templateForAttachment(const MessagePart&) override { return std::string(); }
    std::string urlForPart(const MessagePart&) override { return {}; }
};

void AppendRTFText(std::string& out, const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == QChar::LineSeparator || u == '\n') {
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

}  // namespace

std::string proposedArticleSaveName(const std::string& subject, int format)
{
    std::string name = subject.substr(0, 1023);
    // Whole characters only, after the cut.
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
        name.pop_back();
    if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0)
        name.pop_back();
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '-';
    name.push_back('\0');
    MakeMacFileNameC(name.data());
    name.resize(std::strlen(name.c_str()));
    if (name.empty() || name == "_" || name == "_.")
        name = "untitled";
    return name + (format == int(ArticleSaveFormat::kRTF) ? ".rtf" : ".txt");
}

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
    SaveClosedDocument document;
    document.setHtml(html);
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Helvetica;}}\\f0\\fs24 ";
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const bool bold = format.fontWeight() >= QFont::Bold;
            const bool italic = format.fontItalic();
            out += '{';
            if (bold)
                out += "\\b ";
            if (italic)
                out += "\\i ";
            AppendRTFText(out, fragment.text());
            out += '}';
        }
        if (block.next().isValid())
            out += "\\par\n";
    }
    out += "}";
    return out;
}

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
        SaveBodyDelegate delegate;
        const std::string body = RenderMessageHTML(ParseMessageParts(message.data()), delegate);
        const std::string html = "Subject: " + EscapeHTML(header.subject) + "<br>From: " + EscapeHTML(header.from) +
                                 "<br>Date: " + EscapeHTML(header.date) + "<br><br>" + body;
        return rtfFromHTML(QString::fromStdString(html));
    }
    default:
        return std::nullopt;
    }
}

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
        for (int n = 0; n <= 999 && !copied; ++n) {
            const fs::path target = folder / (n == 0 ? name : stem + "-" + std::to_string(n) + extension);
            std::error_code error;
            // copy_options::none refuses a taken name: nothing is replaced.
            if (fs::copy_file(file, target, fs::copy_options::none, error)) {
                copies.push_back(target);
                copied = true;
            } else if (error != std::errc::file_exists) {
                ReportGuardedFailure(std::make_exception_ptr(std::system_error(error, target.string())),
                                     "A decoded file could not be copied beside the saved article");
                break;
            }
        }
    }
    return copies;
}

}  // namespace varn::ui
