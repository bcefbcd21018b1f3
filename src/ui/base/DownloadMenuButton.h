// The browser toolbar's download button.  A click downloads as usual; with
// two or more news accounts, holding it for 0.3 s opens a menu of "All
// Accounts" and every account, so one download may run from a chosen
// account.
#pragma once

#include "ui/base/ToolbarMenuSources.h"
#include "ui/kit/Responder.h"
#include "ui/kit/Timer.h"

#include <QMenu>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <string>

namespace varn::ui {

class DownloadMenuButton : public QPushButton {
public:
    static constexpr std::chrono::milliseconds kHoldInterval{300};

    DownloadMenuButton(ToolbarMenuSources& sources, QWidget* parent = nullptr,
                       platform::MainLoopTimers& timers = platform::MainLoopTimers::Shared());
    ~DownloadMenuButton() override;

    void setBrowserController(kit::Responder* browser) { fBrowser = browser; }
    // The ordinary click's action and target (the download command).
    void setAction(std::string selector, kit::Responder* target);

    // The account menu; null with fewer than two news accounts or no entry.
    std::unique_ptr<QMenu> menu();
    void showMenu();
    void menuDidEndTracking();
    void menuItemClick(std::int32_t tag);
    void killTimer();

    bool didShowMenu() const { return fDidShowMenu; }
    bool isTimerArmed() const { return fTimer.isActive(); }
    // The menu on screen (null when none) and where it was placed, in the
    // button's coordinates.
    QMenu* shownMenu() const { return fShownMenu.get(); }
    QPoint shownMenuPosition() const { return fShownMenuPosition; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void sendAction();

    ToolbarMenuSources& fSources;
    kit::Responder* fBrowser = nullptr;
    kit::Responder* fTarget = nullptr;
    std::string fAction;
    kit::Timer fTimer;
    bool fDidShowMenu = false;
    bool fTracking = false;
    std::unique_ptr<QMenu> fShownMenu;
    QPoint fShownMenuPosition;
};

}  // namespace varn::ui
