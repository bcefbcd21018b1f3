/*
 * Prepares text for display as plain text: one function escapes it inside a rich-text wrapper, the
 * other blanks characters that would break or reorder a single line.
 */
#include "ui/common/PlainText.h"

namespace varn::ui {

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString OneLineText(QString text)
{
    // Each character is replaced in place, so the length and the positions of the others don't
    // change.
    for (QChar& c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text;
}

}  // namespace varn::ui
