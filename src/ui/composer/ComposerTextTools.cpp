/*
 * Stateless text rules with no window and no member data: each function works on its arguments
 * alone and hands back a value, so they can be called in any order. The transforms return a new
 * string or column. The two checks only answer yes or no and leave the text as typed.
 */
#include "ui/composer/ComposerTextTools.h"

#include <QStringDecoder>

#include <array>
#include <string_view>

namespace varn::ui {

QString ComposerTextTools::rot13(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        // The modulo wraps the second half of the alphabet: 'n' is offset 13, 13 + 13 = 26, and 26
        // % 26 = 0 gives 'a'.
        if (u >= u'a' && u <= u'z')
            c = QChar(u'a' + (u - u'a' + 13) % 26);
        else if (u >= u'A' && u <= u'Z')
            c = QChar(u'A' + (u - u'A' + 13) % 26);
    }
    return result;
}

QString ComposerTextTools::decode(const char* text)
{
    if (text == nullptr)
        return {};
    const QByteArray bytes(text);
    // Stateless makes a sequence cut off at the end count as an error, so such bytes take the
    // Latin-1 path too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? QString::fromLatin1(bytes) : decoded;
}

std::int16_t ComposerTextTools::storedWrapColumn(bool wrap, int column)
{
    if (!wrap)
        return kNoWrap;
    return column >= 45 && column <= 78 ? std::int16_t(column) : kDefaultWrap;
}

bool ComposerTextTools::headerValueAcceptable(const QString& value)
{
    return !value.trimmed().isEmpty() && !value.contains(u'\r') && !value.contains(u'\n');
}

bool ComposerTextTools::customHeaderAcceptable(const QString& line)
{
    if (line.contains(u'\r') || line.contains(u'\n') || line.contains(QChar(0)))
        return false;
    // In "X-A: b" the separator is at 3 and the value starts at 5; position 0 would mean an empty
    // name.
    const qsizetype separator = line.indexOf(QStringLiteral(": "));
    if (separator <= 0 || line.mid(separator + 2).trimmed().isEmpty())
        return false;
    const QString name = line.left(separator);
    for (const QChar c : name)
        if (c.unicode() < 33 || c.unicode() > 126 || c == u':')
            return false;
    static constexpr std::array<std::string_view, 9> kReserved{
        "from", "newsgroups", "message-id", "references", "mime-version", "control", "supersedes", "path", "date"};
    const QByteArray lower = name.toLower().toLatin1();
    const std::string_view key(lower.constData(), std::size_t(lower.size()));
    if (key.starts_with("content-"))
        return false;
    for (std::string_view reserved : kReserved)
        if (key == reserved)
            return false;
    return true;
}

}  // namespace varn::ui
