// A window and its controller in one: a QMainWindow that keeps its frame
// under a name in the user defaults ("NSWindow Frame <name>", the text
// "x y width height screenX screenY screenWidth screenHeight"), and tells
// when it becomes or stops being the key window (the active one) and the
// main window (the last active window that can be main).
//
// The frame is read when the autosave name is set and written when the
// window is hidden or closed, and on saveFrameUsingName.
#pragma once

#include <QMainWindow>
#include <QRect>
#include <QString>

#include <optional>

namespace varn::ui::kit {

class WindowController : public QMainWindow {
public:
    explicit WindowController(QWidget* parent = nullptr);
    ~WindowController() override;

    // Sets the name and, when a saved frame exists, applies it.
    void setFrameAutosaveName(const QString& name);
    QString frameAutosaveName() const { return fAutosaveName; }
    // The user-defaults key of a name's saved frame.
    static QString frameKey(const QString& name);
    // Whether a frame is saved under the autosave name.
    bool hasSavedFrame() const;
    // The saved frame, when there is one that can be read.
    static std::optional<QRect> savedFrame(const QString& name);
    void saveFrameUsingName();
    // Applies the saved frame; false when there is none.  A frame no
    // longer on any screen keeps its size and is centred.
    bool setFrameUsingName();

    // Centres the window (its frame) on its screen's available area.
    void center();
    // Shrinks the window to its screen's available area where it is
    // larger and moves it inside that area, so no edge is off screen.
    void fitOnScreen();
    // A frame fitted into an area: no larger than the area, moved the
    // least needed to lie inside it.
    static QRect fittedInto(const QRect& frame, const QRect& area);
    // The available area (without panels) of the window's screen.
    QRect availableArea() const;
    // Centres it now when shown, else when showWindow shows it.
    void centerWhenShown();

    // Shows the window, brings it to the front and makes it key.
    virtual void showWindow();

    bool isKeyWindow() const;
    bool isMainWindow() const;
    // Whether the window can be main (browser, article and composer
    // windows); off by default.
    void setCanBecomeMain(bool can) { fCanBecomeMain = can; }
    bool canBecomeMain() const { return fCanBecomeMain; }
    // The main window now, null for none.
    static WindowController* mainWindowController();

    // The desktop's close shortcut (Ctrl+W) closes the window, as its
    // close button does.  Windows that can be main have their own close
    // command (or none: the browser, which quits when closed).
    static void closeWithShortcut(QWidget* window);

protected:
    // Notifications of key and main changes, and of the window closing.
    virtual void windowDidBecomeKey() {}
    virtual void windowDidResignKey() {}
    virtual void windowDidBecomeMain() {}
    virtual void windowDidResignMain() {}
    virtual void windowWillClose() {}

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString fAutosaveName;
    bool fCanBecomeMain = false;
    bool fKey = false;
    bool fCenterWhenShown = false;
};

}  // namespace varn::ui::kit
