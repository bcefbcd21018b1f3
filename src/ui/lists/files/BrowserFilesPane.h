// The files pane in the browser window: the pane over the program's sets,
// placed in the window's list pane and given to the window as its files
// list.
#pragma once

#include <QWidget>

#include <functional>

namespace varn::ui::browser {
class BrowserController;
}

namespace varn::ui {

class HeaderViewController;

struct FilesPaneWiring {
    // Closes the separate search window (the pane takes the view).
    std::function<void()> closeSearchWindow;
    // Makes the web search view (on first use only).
    std::function<QWidget*()> makeSearchView;
    // The newsgroup view or the search view came into the list pane (true)
    // or left it: the set pane's and the sidebar's buttons follow.
    std::function<void(bool)> groupsDisplayed;
    std::function<void(bool)> searchDisplayed;
};

// Builds the pane (owned by the window) and installs it; answers it.
HeaderViewController* InstallFilesPane(browser::BrowserController& browser, FilesPaneWiring wiring = {});

}  // namespace varn::ui
