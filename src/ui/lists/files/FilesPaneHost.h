// The files pane's neighbours: the browser window that holds it, and the
// views it puts in its table's place (the article list, the image gallery,
// the newsgroup view, the web search view).  Each is reached through a
// small interface so the pane is tested with doubles and the window wires
// the real ones.
#pragma once

class QWidget;

namespace varn::ui::kit {
class Responder;
}

namespace varn::ui {

// What the pane asks of the browser window.
class FilesPaneHost {
public:
    virtual ~FilesPaneHost();

    // 0 text mode, 1 files mode.
    virtual int mode() = 0;
    virtual void updateViewControlForView(int index) = 0;
    virtual void updateModeControlForMode(int mode) = 0;
    // The set pane ends any rename in progress.
    virtual void endSetRenameEditing() = 0;
    // The article pane below the lists.
    virtual bool articleViewHidden() = 0;
    virtual void showArticleView(bool show) = 0;
    virtual void saveArticleViewCollapsed() = 0;
    virtual bool savedArticleViewCollapsedValid() = 0;
    virtual bool savedArticleViewCollapsed() = 0;
    // The thread-tree window loses the browser's article view.
    virtual void articleViewGoingAway() = 0;
    virtual void closeGroupsWindow() = 0;
    virtual void closeSearchWindow() = 0;
    virtual void groupsDisplayed(bool shown) = 0;
    virtual void searchDisplayed(bool shown) = 0;
    virtual void draftsDisplayed(bool shown) = 0;
    virtual void sentDisplayed(bool shown) = 0;
    // The files table's selection changed.
    virtual void headerTableViewSelectionDidChange() = 0;
    virtual void establishProgress() = 0;
    virtual void updateToolbarStatus() = 0;
    // True when the program is quitting because all work is done.
    virtual bool autoQuitIfDone() = 0;
    // The user default "ThreadFilterView": the filter strips are shown.
    virtual bool filterViewShown() = 0;
};

// The article list, as the pane swaps it in and out.
class FilesPaneThreads {
public:
    virtual ~FilesPaneThreads();
    virtual QWidget* view() = 0;
    virtual void showFilterView(bool show, bool animate) = 0;
    virtual void setViewIndex(int index, bool reload) = 0;
};

// The newsgroup view of a news account.
class FilesPaneGroups {
public:
    virtual ~FilesPaneGroups();
    virtual QWidget* view() = 0;
    virtual void groupsWillBeDisplayed() = 0;
    virtual void groupsAreDisplayed() = 0;
    virtual void groupsNoLongerNeeded() = 0;
    virtual void focusSearchField() = 0;
    virtual void askRetrieveIfNoGroups() = 0;
    virtual void deleteSelections() = 0;
    // What answers the group lists' changes ("accountGoingAway:",
    // "allGroupsClearedForAccount:", "newGroupsClearedForList:"); none:
    // they are dropped.
    virtual kit::Responder* listEvents() { return nullptr; }
};

// A view shown as it is: the image gallery.
class FilesPaneGallery {
public:
    virtual ~FilesPaneGallery();
    virtual QWidget* view() = 0;
    // The gallery's menu commands while it shows (none: it has none).
    virtual kit::Responder* responder() { return nullptr; }
};

}  // namespace varn::ui
