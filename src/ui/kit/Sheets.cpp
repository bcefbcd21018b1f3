/*
 * Keeps a queue of dialogs for each window so that one is up at a time. begin makes the dialog a
 * window-modal child, then shows it or puts it behind the others. When the shown one finishes, its
 * handler clears the slot, runs the completion and pulls in the next. The state is one map keyed
 * by the window's address, and an entry goes when its window is destroyed.
 */
#include "ui/kit/Sheets.h"

#include "ui/kit/WindowController.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <deque>
#include <map>

namespace varn::ui::kit {

namespace {

// A dialog deleted before its turn leaves a null pointer here, and ShowNext then drops the entry,
// completion included.
struct Pending {
    QPointer<QDialog> dialog;
    std::function<void(int)> completion;
};

struct WindowSheets {
    QPointer<QDialog> current;
    std::deque<Pending> waiting;
};

std::map<const QWidget*, WindowSheets>& All()
{
    static std::map<const QWidget*, WindowSheets> all;
    return all;
}

void ShowNext(QWidget* window);

}  // namespace

void placeOverWindow(const QWidget* window, QWidget* sheet)
{
    // A sheet hangs from the top of its window, centred across it, and
    // stays on the window's screen.
    if (!sheet->testAttribute(Qt::WA_Resized))
        sheet->adjustSize();
    const QRect frame = window->geometry();
    // With a window at (100, 50) and 800 wide, a sheet 400 wide lands at x = 499 - 200 = 299 and y
    // = 50 + 40 = 90.
    QRect placed(QPoint(frame.center().x() - sheet->width() / 2, frame.top() + kSheetTopInset), sheet->size());
    if (const QScreen* screen = window->screen())
        placed = WindowController::fittedInto(placed, screen->availableGeometry());
    sheet->move(placed.topLeft());
}

namespace {

void Show(QWidget* window, QDialog* dialog, std::function<void(int)> completion)
{
    All()[window].current = dialog;
    QObject::connect(dialog, &QDialog::finished, window,
                     [window, dialog, completion = std::move(completion)](int result) {
                         auto found = All().find(window);
                         if (found != All().end() && found->second.current == dialog)
                             found->second.current = nullptr;
                         // The window the sheet was on takes the keyboard
                         // back; the sheet's widgets go with it.
                         if (window->isVisible())
                             window->activateWindow();
                         // Deletion waits for the event loop: the dialog is still emitting
                         // finished, and completion may yet read its fields.
                         dialog->deleteLater();
                         if (completion)
                             completion(result);
                         ShowNext(window);
                     });
    placeOverWindow(window, dialog);
    dialog->open();
    // Shown, the sheet has its final size (its layout and style applied):
    // placed again on that.
    placeOverWindow(window, dialog);
}

void ShowNext(QWidget* window)
{
    auto found = All().find(window);
    // With nothing waiting, the completion that just ran may have begun a sheet that already holds
    // the slot.
    if (found == All().end() || found->second.current)
        return;
    while (!found->second.waiting.empty()) {
        Pending next = std::move(found->second.waiting.front());
        found->second.waiting.pop_front();
        if (next.dialog) {
            Show(window, next.dialog, std::move(next.completion));
            return;
        }
    }
}

}  // namespace

void Sheets::begin(QWidget* window, QDialog* dialog, std::function<void(int)> completion)
{
    if (dialog == nullptr)
        return;
    window = window != nullptr ? window->window() : nullptr;
    if (window == nullptr) {
        // No window: an application-modal dialog instead.
        dialog->setWindowModality(Qt::ApplicationModal);
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion = std::move(completion)](int result) {
            dialog->deleteLater();
            if (completion)
                completion(result);
        });
        dialog->open();
        return;
    }
    // Passing the flags again keeps the dialog a top-level window; setParent alone would turn it
    // into a plain child widget.
    dialog->setParent(window, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    auto [entry, added] = All().try_emplace(window);
    // Connected once per window. A stale entry could otherwise be taken for that of a new window
    // at the same address.
    if (added)
        QObject::connect(window, &QObject::destroyed, [window] { All().erase(window); });
    // While a completion runs, current is already null but older sheets may still wait; checking
    // the queue too keeps a new one behind them.
    if (entry->second.current || !entry->second.waiting.empty()) {
        entry->second.waiting.push_back({dialog, std::move(completion)});
        return;
    }
    Show(window, dialog, std::move(completion));
}

QDialog* Sheets::attachedSheet(const QWidget* window)
{
    auto found = All().find(window);
    return found == All().end() ? nullptr : found->second.current.data();
}

std::size_t Sheets::waitingCount(const QWidget* window)
{
    auto found = All().find(window);
    return found == All().end() ? 0 : found->second.waiting.size();
}

}  // namespace varn::ui::kit
