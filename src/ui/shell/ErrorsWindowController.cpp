/*
 * Shows the error log as one read-only text and lets the user empty it after a confirmation. The
 * constructor, both notifications and a clear end in updateText, which reads the log afresh
 * instead of adding to what is shown. Calls into the log run inside swallowed, so a failing log
 * costs some text or a badge refresh, not an exception in an event handler. Gaining activation is
 * what marks the entries read.
 */
#include "ui/shell/ErrorsWindowController.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/Services.h"
#include "ui/kit/WindowController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace varn::ui {

ErrorLogSource::~ErrorLogSource() = default;

namespace {

std::string alertText(const char* key) { return LocalizedString(key, "Alerts"); }

// Failures here are logged and swallowed: reporting them the usual way
// would open this very window again while it is being filled.
template <class Fn>
void swallowed(Fn&& fn, const char* what) noexcept
{
    try {
        fn();
    } catch (const std::exception& error) {
        qWarning("%s: %s", what, error.what());
    } catch (...) {
        qWarning("%s", what);
    }
}

}  // namespace

// Delegates with *log while the parameter still owns the source, so the other constructor can
// already fill the text from it. Only then does ownership move to fOwnedLog; the object stays
// where it is, and fLog remains valid.
ErrorsWindowController::ErrorsWindowController(std::unique_ptr<ErrorLogSource> log, QWidget* parent)
    : ErrorsWindowController(*log, parent)
{
    fOwnedLog = std::move(log);
}

ErrorsWindowController::~ErrorsWindowController() { fObservers.removeAll(); }

ErrorsWindowController::ErrorsWindowController(ErrorLogSource& log, QWidget* parent)
    : QMainWindow(parent),
      fLog(log),
      fText(new QPlainTextEdit),
      fCount(new QLabel),
      fClear(new QPushButton(QString::fromStdString(alertText("Clear"))))
{
    setObjectName(QStringLiteral("Errors"));
    kit::WindowController::closeWithShortcut(this);
    setWindowTitle(QString::fromStdString(LocalizedString("Errors")));
    fText->setReadOnly(true);
    // Each rebuild replaces the whole text, so an undo history would serve nothing here.
    fText->setUndoRedoEnabled(false);
    QFont font = fText->font();
    font.setPixelSize(13);
    fText->setFont(font);
    fCount->setTextFormat(Qt::PlainText);
    auto* content = new QWidget;
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(fCount);
    bottom->addStretch();
    bottom->addWidget(fClear);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(fText);
    layout->addLayout(bottom);
    setCentralWidget(content);
    resize(560, 420);
    connect(fClear, &QPushButton::clicked, this, [this] { clear(); });
    connect(fText, &QPlainTextEdit::textChanged, this, [this] { clearButtonEnabled(); });
    // Registered with this window as the object, unlike a registration for any sender.
    fObservers.add("ErrorsUpdateAndSelect", this, [this](const platform::Notification&) { updateAndSelect(); });
    fObservers.add("ErrorsUpdateNoSelect", this, [this](const platform::Notification&) { updateNoSelect(); });
    updateText();
}

void ErrorsWindowController::updateAndSelect()
{
    // The text is rebuilt before the window appears, so it comes up current. The activation at the
    // end then leads to changeEvent, which marks the entries read.
    updateText();
    show();
    raise();
    activateWindow();
}

void ErrorsWindowController::updateNoSelect() { updateText(); }

void ErrorsWindowController::updateText()
{
    QString text;
    int count = 0;
    // Each call is guarded on its own: count stays 0 when it cannot be read, and endReading still
    // runs after a failed step.
    swallowed([&] { fLog.beginReading(); }, "Opening the error log failed");
    swallowed([&] { count = fLog.count(); }, "Reading the error log failed");
    // With a count of 2500 this gives 500, so entries 2500 down to 500 are shown, 2001 in all.
    // With a count of 0 it gives 1 and the loop does not run.
    const int oldest = std::max(1, count - kShownBeforeLast);
    for (int entry = count; entry >= oldest; --entry) {
        // A failure of one entry skips only that entry.
        swallowed(
            [&] {
                const QString caption = fLog.caption(entry);
                if (caption.isEmpty())
                    return;
                // Built apart from text, so a stored text that throws leaves no half entry behind.
                QString part = caption;
                if (const auto stored = fLog.storedText(entry))
                    part += QString::fromUtf8(*stored);
                text += part;
                text += QStringLiteral("\n--\n\n");
            },
            "Reading an error entry failed");
    }
    swallowed([&] { fLog.endReading(); }, "Closing the error log failed");
    fText->setPlainText(text);
    // The label counts the whole log, not just the entries shown; 0 takes the plural.
    const char* label = count == 1 ? "Error_label" : "Errors_label";
    fCount->setText(QStringLiteral("%1 %2").arg(count).arg(QString::fromStdString(LocalizedString(label))));
    clearButtonEnabled();
}

void ErrorsWindowController::clearButtonEnabled() { fClear->setEnabled(!fText->document()->isEmpty()); }

void ErrorsWindowController::clear()
{
    kit::AlertRequest request;
    request.message = alertText("ALERTS_ClearAllErrors");
    request.informative = alertText("ALERTE_ClearAllErrors");
    request.style = kit::AlertStyle::kWarning;
    // The order matters: the answer is tested against the first button, which must stay Clear.
    request.buttons = {alertText("Clear"), alertText("Cancel")};
    kit::Services::alerts().beginSheet(this, request, [this](const kit::AlertAnswer& answer) {
        if (answer.button == kit::kAlertFirstButtonReturn)
            clearNoConfirm();
    });
}

void ErrorsWindowController::clearNoConfirm()
{
    swallowed([&] { fLog.removeAll(); }, "Clearing the error log failed");
    // Runs even after a failed removal, so the window shows what the log still holds.
    updateText();
}

void ErrorsWindowController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange on losing activation too; the second test keeps only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        swallowed([&] { fLog.markAllReadAndRefreshBadge(); }, "Marking the errors read failed");
}

}  // namespace varn::ui
