/*
 * Builds the text pieces of a reader page: the filled style sheet, the header and page templates,
 * and the blocks for decoded files. Bracketed placeholders are replaced here at once, while names
 * in double braces stay in the returned text for a later template pass. The file blocks hold real
 * values instead of names and escape them on the spot. No state is kept between calls; stored
 * settings enter through the defaults given to prepareArticleStyleSheet.
 */
#include "ui/display/ArticleStyle.h"

#include "bodies/HTMLTemplate.h"
#include "ui/common/ColorExtensions.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <QFontDatabase>
#include <QLocale>

namespace varn::ui {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the placeholder
// cannot loop. The placeholder must not be empty, since an empty one is found at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

// Levels other than 1 and 2 share the third colour, so no level is without one.
QColor DefaultQuoteColor(int level)
{
    switch (level) {
    case 1: return QColor::fromRgbF(0.05f, 0.38f, 0.78f, 1.0f);
    case 2: return QColor::fromRgbF(0.0f, 0.45f, 0.09f, 1.0f);
    default: return QColor::fromRgbF(0.41f, 0.03f, 0.0f, 1.0f);
    }
}

// A font family as CSS text: quoted, with nothing that could end the
// string, the rule or the style element.
std::string CSSFamily(const QString& family)
{
    std::string out = "\"";
    for (QChar c : family) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char('{') || c == QLatin1Char('}') || c == QLatin1Char(';') || c.unicode() < 0x20)
            continue;
        out += QString(c).toStdString();
    }
    return out + "\"";
}

}  // namespace

QString defaultQuoteColorHex(int level)
{
    return hexStringValue(DefaultQuoteColor(level)).value_or(QStringLiteral("#000"));
}

// The sheet is taken by value, so the caller's text keeps its placeholders and can be prepared
// again after a setting changes.
std::string prepareArticleStyleSheet(std::string sheet, const UserDefaults& defaults, bool quoteLevelView)
{
    const bool colorQuoted = defaults.objectForKey(QStringLiteral("ColorQuotedText")).toBool();
    // The system family at 12 points is the fallback; a stored font replaces it whole, family and
    // size together.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    if (std::optional<QFont> stored = fontForKey(defaults, QStringLiteral("ArticleFont")))
        font = *stored;
    // Qt answers -1 for the point size of a font that was set in pixels; 12 stands in then, as a
    // negative size would spoil the rule.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    const std::string size = quoteLevelView ? std::string("12") : QString::number(points).toStdString();
    // The closing bracket belongs to the search text, so this does not touch "[ARTICLE_FONT_SIZE]"
    // and the two calls could change places.
    ReplaceAll(sheet, "[ARTICLE_FONT]", CSSFamily(font.family()));
    ReplaceAll(sheet, "[ARTICLE_FONT_SIZE]", size);
    // The colour falls back in steps: the stored one, the level's default, then the default's own
    // text. With ColorQuotedText off, the text placeholders get #000 while the QUOTE_COLOR ones
    // still get the level's colour.
    for (int level = 1; level <= 3; ++level) {
        const QString key = QStringLiteral("QuoteColor%1").arg(level);
        const std::optional<QColor> stored = colorForKey(defaults, key);
        const QString hex = hexStringValue(stored.value_or(DefaultQuoteColor(level))).value_or(defaultQuoteColorHex(level));
        ReplaceAll(sheet, "[QUOTE_COLOR_" + std::to_string(level) + "]", hex.toStdString());
        ReplaceAll(sheet, "[QUOTE_TEXT_COLOR_" + std::to_string(level) + "]", colorQuoted ? hex.toStdString() : "#000");
    }
    // Matches the literal text, so the sheet has to spell the margin exactly like this for the
    // preview to become tighter.
    if (quoteLevelView)
        ReplaceAll(sheet, "margin: 8px", "margin: 4px");
    return sheet;
}

// Numbers outside 0 to 2, including negative ones, give the plain form.
HeaderForm headerFormFromSetting(std::int64_t value)
{
    switch (value) {
    case 0: return HeaderForm::kNormal;
    case 1: return HeaderForm::kNone;
    case 2: return HeaderForm::kFull;
    default: return HeaderForm::kPlain;
    }
}

// The image and face markup goes in as it is, so it must be finished HTML. The normal form uses
// SUBJECT beside an image and EXTRACTEDSUBJECT without one; the plain form equals the normal form
// without an image.
std::string headerTemplate(HeaderForm form, const std::string& imageElement, const std::string& faceElement)
{
    const char* tab = "\t\t";
    auto normal = [&](const char* subjectKey) {
        return std::string("<div class=\"message-header\">") + tab + "{{#HASSUBJECT}}" + tab +
               "<div style=\"font-weight:bold;\">{{" + subjectKey + "}}</div>" + tab + "{{/HASSUBJECT}}" + tab +
               "{{#HASFROM}}" + tab + "<div style=\"color:#000\">{{FROM}}</div>" + tab + "{{/HASFROM}}" + tab +
               "<div style=\"color:#777\">{{LONGDATE}}</div>" + tab + "<div class=\"line-separator\"></div>" + tab +
               "</div>";
    };
    switch (form) {
    case HeaderForm::kNone:
        return {};
    case HeaderForm::kNormal:
        return imageElement.empty() ? normal("EXTRACTEDSUBJECT") : imageElement + normal("SUBJECT");
    case HeaderForm::kFull:
        return faceElement +
               "<div class=\"message-header\">{{#HASSUBJECT}}<div style=\"font-weight:bold;\">{{EXTRACTEDSUBJECT}}</div>"
               "{{/HASSUBJECT}}{{#HASFROM}}<div style=\"color:#000\">{{FROM}}</div>{{/HASFROM}}{{FULLHEADERS}}"
               "<div class=\"line-separator\"></div></div>";
    case HeaderForm::kPlain:
        break;
    }
    return normal("EXTRACTEDSUBJECT");
}

// The quote-level preview is tested first and so overrides the form: its header padding is 0,
// against 5px for no header and 20px otherwise.
std::string pageTemplate(HeaderForm form, bool quoteLevelView)
{
    std::string header;
    if (quoteLevelView)
        header = "<body><div style=\"padding: 0px; margin: 0px;\">{{HEADER}}</div>";
    else if (form == HeaderForm::kNone)
        header = "<body><div style=\"padding-bottom: 5px;\">{{HEADER}}</div>";
    else
        header = "<body><div style=\"padding-bottom: 20px;\">{{HEADER}}</div>";
    return "<html> <head><style> {{STYLE}} </style></head> " + header + "{{FILES}}<div>{{BODY}}</div></body> </html>";
}

std::string imageFileBlock(int index, const QString& url)
{
    return "<div data-vh-file=\"" + std::to_string(index) + "\"><img src=\"" + EscapeHTML(url.toStdString()) +
           "\" style=\"max-width:100%\"/></div>";
}

// The name is cut before it is escaped; the other way round, the cut could split an entity such as
// &amp;. Without a size, the comma is left out too.
std::string attachmentFileBlock(int index, const QString& url, const std::string& name, std::optional<std::uint64_t> size)
{
    std::string block = "<div class=\"attachment\" tabindex=\"0\" data-vh-file=\"" + std::to_string(index) +
                        "\"><a href=\"" + EscapeHTML(url.toStdString()) + "\"><img src=\"x-varnholt://res/htmlAttachment.png\"/>" +
                        EscapeHTML(cutUTF8(name, 511));
    if (size)
        block += ", " + EscapeHTML(fileSizeText(*size));
    return block + "</a></div>";
}

std::string fileSizeText(std::uint64_t size)
{
    // SI units count in thousands, so 1,200,000 bytes show as 1.2 MB; the decimal mark follows the
    // system locale.
    return QLocale::system().formattedDataSize(qint64(size), 1, QLocale::DataSizeSIFormat).toStdString();
}

std::string cutUTF8(const std::string& text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // Looks at the first byte to be dropped and steps back while it continues a character. For the
    // bytes 61 C3 A9 and a limit of 2, A9 moves the cut to 1, where C3 starts a character, leaving
    // "a".
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

}  // namespace varn::ui
