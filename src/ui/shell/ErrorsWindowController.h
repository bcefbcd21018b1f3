// The errors window: the error log, newest first (the last entry and the
// 2,000 before it), a count label and a Clear button that asks first.
// Becoming key marks every entry read and refreshes the badge at once.
#pragma once

#include "ui/kit/Observers.h"

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace varn::ui {

// What the window reads of the error log; entries are numbered 1 to count.
class ErrorLogSource {
public:
    virtual ~ErrorLogSource();
    // Around one rebuild of the text: the log is held open meanwhile.
    virtual void beginReading() {}
    virtual void endReading() {}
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
    // A window that owns its log.
    explicit ErrorsWindowController(std::unique_ptr<ErrorLogSource> log, QWidget* parent = nullptr);
    ~ErrorsWindowController() override;

    void updateText();
    // Asks (Clear / Cancel) as a sheet, then clears.
    void clear();
    void clearNoConfirm();
    // The error log's notifications (with this window as their object):
    // both rebuild the text; the first also brings the window to the front.
    void updateAndSelect();
    void updateNoSelect();

    QPlainTextEdit* textView() const { return fText; }
    QLabel* countLabel() const { return fCount; }
    QPushButton* clearButton() const { return fClear; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void clearButtonEnabled();

    std::unique_ptr<ErrorLogSource> fOwnedLog;
    ErrorLogSource& fLog;
    QPlainTextEdit* fText;
    QLabel* fCount;
    QPushButton* fClear;
    kit::Observers fObservers;
};

}  // namespace varn::ui
