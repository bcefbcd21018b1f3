#include "ui/lists/ListText.h"

#include "foundation/StringExtensions.h"

#include <string>

namespace varn::ui {

std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    // Back over continuation bytes (10xxxxxx) to the lead byte, then drop
    // the lead byte when its character does not fit.
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && end - lead < 4)
        --lead;
    if (lead < end && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0xC0)
        end = lead;
    return text.substr(0, end);
}

QString MakePlainLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029) {
            out += QLatin1Char(' ');
            continue;
        }
        // Embeddings, overrides, isolates and marks of text direction.
        if ((u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f ||
            u == 0x061c)
            continue;
        out += c;
    }
    return out;
}

QString PlainListText(std::string_view bytes, std::size_t limit)
{
    const std::string cut(CutAtCharacterBoundary(bytes, limit));
    // Embedded NULs end the text as they end a C string.
    std::optional<std::string> text = stringWithCStringGuessEncoding(cut.c_str(), StringEncoding::kUTF8);
    return MakePlainLine(QString::fromStdString(text.value_or(std::string())));
}

}  // namespace varn::ui
