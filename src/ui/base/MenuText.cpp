/*
 * Escapes a stored name for use as a menu title, one character at a time: "R&D" becomes "R&&D",
 * and a tab becomes U+FFFD.
 */
#include "ui/base/MenuText.h"

namespace varn::ui {

QString LiteralMenuText(const QString& text)
{
    QString shown;
    shown.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            shown += QStringLiteral("&&");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            shown += QChar(0xFFFD);
        else
            shown += c;
    }
    return shown;
}

}  // namespace varn::ui
