// The browser window as the set commands see it: its window for the
// questions, the set it shows, the subscription editor, and the list-pane
// and program operations the commands and drops reach through hooks the
// window's owner fills.  Without a hook: the window's lists are redrawn,
// rows dragged from them are counted by their own controllers, NZB files
// open through the running application shell, and anything else does
// nothing and answers none.
#pragma once

#include "ui/setpane/SetCommandWorld.h"

#include <functional>
#include <vector>

namespace varn {
class CArticleHeader;
}

namespace varn::ui::browser {
class BrowserController;
class ListController;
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
        // Archives (moves) the headers into the archive.
        std::function<void(SetRef archive, const std::vector<CArticleHeader*>& headers)> archiveHeaders;
        std::function<SetRef(const kit::IndexSet& rows, QObject* source, std::int32_t sortID, std::int32_t parentID)>
            subscribeGroups;
        std::function<bool(const std::string& path, std::int32_t sortID, std::int32_t parentID)> openNZBFile;
    };

    BrowserSetCommandHost(browser::BrowserController& browser, browser::SetDisplay& display)
        : fBrowser(browser), fDisplay(display)
    {
    }
    void setHooks(Hooks hooks) { fHooks = std::move(hooks); }
    // Redraws the pane's progress area (and the sidebar's); set by the pane.
    void setProgressRefresher(std::function<void()> refresh) { fRefreshProgress = std::move(refresh); }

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
    void refreshProgressView() override;

    // The window's list (the article list, the files table, the gallery)
    // whose view a drag started in; null for none.
    browser::ListController* dragSourceList(const QObject* source) const;

private:
    browser::BrowserController& fBrowser;
    browser::SetDisplay& fDisplay;
    Hooks fHooks;
    std::function<void()> fRefreshProgress;
};

}  // namespace varn::ui::setpane
