// The browser window's lists and panes as the set display reaches them:
// the list controllers the window has (any may be missing), its split
// views, title, sidebar and list state.  What other windows provide (the
// newsgroup and search views in the lists pane, their separate windows,
// the subscription editor) comes through hooks; an unset hook does
// nothing.
//
// While a set loads in the background, or while no list controller is
// there to take it, the panes remember the set themselves, so the window
// still answers the set it shows.
#pragma once

#include "ui/browser/SetDisplay.h"

#include <functional>
#include <memory>

namespace varn {
class CMessageSet;
}

namespace varn::ui::browser {

class BrowserController;
class ListController;

class BrowserSetDisplayPanes final : public SetDisplayPanes {
public:
    struct Hooks {
        std::function<void(bool in)> swapGroupsView;
        std::function<void(bool in)> swapSearchView;
        std::function<void()> showGroupsWindow;
        std::function<void()> showSearchWindow;
        std::function<std::unique_ptr<SubscriptionEditor>()> makeSubscriptionEditor;
        // The compact sidebar's count label.
        std::function<void()> updateUnreadLabel;
        // The thread tree window forgets the set before another is shown.
        std::function<void()> messageSetChanging;
        // The thread tree window: whether it exists, made, made to follow
        // the set the list shows and its selected thread, brought forward.
        std::function<bool()> threadTreeWindowExists;
        std::function<void()> makeThreadTreeWindow;
        std::function<void()> threadTreeFollowsList;
        std::function<void()> showThreadTreeWindow;
    };

    // browser outlives the panes.
    explicit BrowserSetDisplayPanes(BrowserController& browser, Hooks hooks = {});

    // The engine's set behind a displayed set (none for a folder); and back.
    static CMessageSet* messageSetOf(DisplaySet set);
    static DisplaySet displaySetOf(CMessageSet* set);

    void beginBackgroundProgress(const std::string& text) override;
    void endBackgroundProgress() override;
    void forgetArticlePaneState() override;
    void messageSetChanging() override;
    bool recordState(int action, bool saveState) override;
    void restoreState(bool flag) override;
    void ignoreState() override;
    void initializeForRestore(bool flag) override;
    void setupViewForSet(DisplaySet set) override;
    void setVisibleListSet(DisplaySet set, bool reload) override;
    DisplaySet visibleListSet() override;
    int mode() override;
    int viewIndex() override;
    void backgroundLoadBegin(DisplaySet set) override;
    void listBackgroundLoadComplete() override;
    void setWindowTitle(const QString& title) override;
    void showOutgoingList() override;
    bool showingOutgoing() override;
    void swapOutSearchAndGroupsViews() override;
    void swapInListForMode() override;
    void updateToolbarStatus() override;
    int listsHeight() override;
    bool articlePaneCollapsed() override;
    void setArticlePaneShown(bool shown) override;
    bool articleShown() override;
    void showTextModeAndFirstView() override;
    bool sidebarShown() override;
    void updateUnreadLabel() override;
    bool threadTreeWindowExists() override;
    void makeThreadTreeWindow() override;
    void setThreadTreeSet(DisplaySet set) override;
    void setThreadTreeThreadFromSelection() override;
    void showThreadTreeWindow() override;
    QWidget* window() override;
    bool altKeyDown() override;
    QWidget* sidebarView() override;
    QRect sidebarSetButtonRect() override;
    bool groupsSeparateWindow() override;
    bool searchSeparateWindow() override;
    void showGroupsWindow() override;
    void showSearchWindow() override;
    void swapGroupsView(bool in) override;
    void swapSearchView(bool in) override;
    void saveCurrentState() override;
    std::unique_ptr<SubscriptionEditor> makeSubscriptionEditor() override;

    // The set loading in the background for the window; null for none.
    DisplaySet loadingSet() const { return fLoading; }

private:
    BrowserController& fBrowser;
    Hooks fHooks;
    // The set shown when no list controller holds it.
    DisplaySet fShown = nullptr;
    DisplaySet fLoading = nullptr;
};

}  // namespace varn::ui::browser
