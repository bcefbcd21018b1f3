// The text view of the signatures and snippets editors: plain text in the
// 13-px system font, Return starts a new line, Tab moves to the next
// control.
#pragma once

#include <QPlainTextEdit>

namespace varn::ui::prefs {

class PrefsTextEdit : public QPlainTextEdit {
public:
    explicit PrefsTextEdit(QWidget* parent = nullptr);
};

}  // namespace varn::ui::prefs
