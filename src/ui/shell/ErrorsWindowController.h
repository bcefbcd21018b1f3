// The errors window: the error log, newest first (the last entry and the
// 2,000 before it), a count label and a Clear button that asks first.
// Becoming key marks every entry read and refreshes the badge at once.
#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varn::ui {

// What the window reads of the error log; entries are numbered 1 to count.
class ErrorLogSource {
public:
    virtual ~ErrorLogSource();
    virtual int count() = 0;
    // The entry's caption (its text, date, code, account and set); empty
    // skips it.  May throw: that entry is skipped.
    virtual QString caption(int entry) = 0;
    // The contents of the entry's stored text, when it has one.
    virtual std::optional<QByteArray> storedText(int entry) = 0;
    // Marks every entry read, recounts and refreshes the badge at once.
    virtual void markAllReadAndRefreshBadge() = 0;
    virtual void removeAll() = 0;
};

class ErrorsWindowController : public QMainWindow {
public:
    static constexpr int kShownBeforeLast = 2000;

    explicit ErrorsWindowController(ErrorLogSource& log, QWidget* parent = nullptr);

    void updateText();
    // Asks (Clear / Cancel) as a sheet, then clears.
    void clear();
    void clearNoConfirm();

    QPlainTextEdit* textView() const { return fText; }
    QLabel* countLabel() const { return fCount; }
    QPushButton* clearButton() const { return fClear; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void clearButtonEnabled();

    ErrorLogSource& fLog;
    QPlainTextEdit* fText;
    QLabel* fCount;
    QPushButton* fClear;
};

}  // namespace varn::ui
