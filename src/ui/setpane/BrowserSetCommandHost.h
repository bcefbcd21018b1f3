// The browser window as the set commands see it: its window for the
// questions, the set it shows, the subscription editor, and the list-pane
// and program operations the commands and drops reach through hooks the
// window's owner fills (unset hooks do nothing and answer none).
#pragma once

#include "ui/setpane/SetCommandWorld.h"

#include <functional>

namespace varn::ui::browser {
class BrowserController;
class SetDisplay;
}  // namespace varn::ui::browser

namespace varn::ui::setpane {

class BrowserSetCommandHost final : public SetCommandHost {
public:
    struct Hooks {
        std::function<SetRef(std::int32_t sortID)> newSubscription;
        std::function<void()> refreshHeaderTable;
        std::function<void()> downloadSelectedSet;
        std::function<int(const QObject* source)> dragSourceRowCount;
        std::function<void(SetRef archive, const kit::IndexSet& rows, QObject* source)> archiveToSet;
        std::function<SetRef(const kit::IndexSet& rows, QObject* source, std::int32_t sortID, std::int32_t parentID)>
            subscribeGroups;
        std::function<bool(const std::string& path, std::int32_t sortID, std::int32_t parentID)> openNZBFile;
    };

    BrowserSetCommandHost(browser::BrowserController& browser, browser::SetDisplay& display)
        : fBrowser(browser), fDisplay(display)
    {
    }
    void setHooks(Hooks hooks) { fHooks = std::move(hooks); }

    QWidget* window() override;
    SetRef displayedSet() const override;
    bool showingSidebar() const override;
    SetRef shownOutgoingBox() const override;
    void editMessageSet(SetRef set, std::int32_t sortID, std::int32_t parentID, bool backToGroups) override;
    SetRef newSubscription(std::int32_t sortID) override;
    void refreshHeaderTable() override;
    void downloadSelectedSet() override;
    void messageSetGoingAway(SetRef set) override;
    int dragSourceRowCount(const QObject* source) const override;
    void archiveToSet(SetRef archive, const kit::IndexSet& rows, QObject* source) override;
    SetRef subscribeGroups(const kit::IndexSet& rows, QObject* source, std::int32_t sortID,
                           std::int32_t parentID) override;
    bool openNZBFile(const std::string& path, std::int32_t sortID, std::int32_t parentID) override;

private:
    browser::BrowserController& fBrowser;
    browser::SetDisplay& fDisplay;
    Hooks fHooks;
};

}  // namespace varn::ui::setpane
