// The errors window over the program's error log (the Errors box): the
// entries read from the box, and the one errors window the log and the
// menu commands bring up.  The window exists from its first request until
// it closes; while it exists the error log sends it its refresh
// notifications ("ErrorsUpdateAndSelect", "ErrorsUpdateNoSelect").
#pragma once

#include "foundation/VarnTypes.h"
#include "sets/CErrorSet.h"
#include "ui/shell/ErrorsWindowController.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace varn::ui {

// The text shown under an entry that has no stored text: the meaning of
// its code in words, on a line of its own; none for a code without a
// text of its own.
std::optional<QByteArray> codeExplanation(OSErr code);

// The Errors box as the errors window reads it; every call finds the box
// anew (it goes while the program quits).
class EngineErrorLog final : public ErrorLogSource {
public:
    EngineErrorLog();
    ~EngineErrorLog() override;

    void beginReading() override;
    void endReading() override;
    int count() override;
    QString caption(int entry) override;
    std::optional<QByteArray> storedText(int entry) override;
    void markAllReadAndRefreshBadge() override;
    void removeAll() override;

    // The longest stored text shown for one entry.
    static constexpr qint64 kStoredTextMax = 1 << 20;

private:
    CErrorHeader* entryAt(int entry);

    std::unique_ptr<SMessageSetOpen> fHold;
};

// The single errors window, made on first use; installed as the error
// log's window while it lives.
class ErrorsWindowOpener final : public ErrorsWindow {
public:
    // makeSource gives each new window its log (default: EngineErrorLog).
    explicit ErrorsWindowOpener(std::function<std::unique_ptr<ErrorLogSource>()> makeSource = {});
    ~ErrorsWindowOpener() override;
    ErrorsWindowOpener(const ErrorsWindowOpener&) = delete;
    ErrorsWindowOpener& operator=(const ErrorsWindowOpener&) = delete;

    // Shows the window (made when missing); bringToFront false: nothing
    // when it is already visible.
    void show(bool bringToFront);
    // The window, null when none exists.
    ErrorsWindowController* window() const { return fWindow.data(); }

    // ---- the error log's side ----
    bool IsLoadedAndVisible() override;
    void ShowAndFocus() override;
    void* Controller() override { return fWindow.data(); }

private:
    std::function<std::unique_ptr<ErrorLogSource>()> fMakeSource;
    QPointer<ErrorsWindowController> fWindow;
    ErrorsWindow* fPrevious = nullptr;
    // Lets a show posted from another thread see that the opener is gone.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

}  // namespace varn::ui
