#include "ui/prefs/PrefsTextEdit.h"

#include <QFontDatabase>

namespace varn::ui::prefs {

PrefsTextEdit::PrefsTextEdit(QWidget* parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(13);
    setFont(font);
    // The text sits 2 points in from the top and bottom and 2 points
    // further out at the sides than the frame's own margin.
    document()->setDocumentMargin(2);
    setViewportMargins(-2, 0, -2, 0);
}

}  // namespace varn::ui::prefs
