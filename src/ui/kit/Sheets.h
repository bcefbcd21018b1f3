// Sheets: dialogs shown window-modal on one window.  A window shows one
// sheet at a time; a sheet begun while another is up waits and is shown
// when the ones before it have ended, in the order they were begun.
#pragma once

#include <cstddef>
#include <functional>

class QDialog;
class QWidget;

namespace varn::ui::kit {

// How far below its window's top edge a sheet's top is placed.
inline constexpr int kSheetTopInset = 40;
// Moves sheet (sized on its contents if not sized yet) to hang from the
// top of window, centred across it, inside the window's screen.
void placeOverWindow(const QWidget* window, QWidget* sheet);

class Sheets {
public:
    // Shows dialog as window's sheet (now, or after the waiting ones).
    // When it finishes, completion (may be empty) gets its result and the
    // dialog is deleted later.  Dialogs still waiting when the window goes
    // away go with it, without their completions.
    static void begin(QWidget* window, QDialog* dialog, std::function<void(int result)> completion);
    // The sheet shown on window now, null for none.
    static QDialog* attachedSheet(const QWidget* window);
    // Sheets waiting behind it.
    static std::size_t waitingCount(const QWidget* window);
};

}  // namespace varn::ui::kit
