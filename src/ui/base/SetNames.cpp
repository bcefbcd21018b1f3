#include "ui/base/SetNames.h"

#include "foundation/StringExtensions.h"

#include <QList>

namespace varn::ui::setpane {

namespace {

bool isUnsafeNameCharacter(char32_t c)
{
    if (c < 0x20 || (c >= 0x7f && c < 0xa0))
        return true;
    // Line and paragraph separators, bidirectional embeddings, overrides
    // and isolates, and the byte-order mark.
    return c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
           || c == 0x200e || c == 0x200f || c == 0x061c || c == 0xfeff;
}

}  // namespace

QString displayName(const std::string& bytes)
{
    // Bytes after a NUL are not part of a C string name.
    const std::string name(bytes.c_str());
    const std::optional<std::string> text = stringWithCStringGuessEncoding(name.c_str(), StringEncoding::kUTF8);
    if (!text)
        return {};
    const QString decoded = QString::fromStdString(*text);
    QString out;
    out.reserve(decoded.size());
    for (char32_t c : decoded.toUcs4())
        out.append(isUnsafeNameCharacter(c) ? QString(QChar(0xfffd)) : QString::fromUcs4(&c, 1));
    return out;
}

std::string cutUTF8(std::string text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

}  // namespace varn::ui::setpane
