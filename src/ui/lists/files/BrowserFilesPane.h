// The files pane in the browser window: the pane over the program's sets,
// placed in the window's list pane and given to the window as its files
// list, with its commands and the lists it hosts.
#pragma once

#include "ui/lists/files/EngineFileTasks.h"

#include <QWidget>

#include <functional>

namespace varn::ui::browser {
class BrowserController;
class SetPaneSide;
}

namespace varn::ui::kit {
class Responder;
}

namespace varn::ui::setpane {
class SetViewController;
}

namespace varn::ui {

class FilesPaneGallery;
class FilesPaneThreads;
class HeaderViewController;

struct FilesPaneWiring {
    // Closes the separate search window (the pane takes the view).
    std::function<void()> closeSearchWindow;
    // Makes the web search view (on first use only).
    std::function<QWidget*()> makeSearchView;
    // The set pane: its buttons follow what the pane shows and its rename
    // ends when a view leaves (none before it is built).
    std::function<setpane::SetViewController*()> setPane;
    // The set pane's side of the window (the set pane's and the sidebar's
    // buttons, which follow what the list pane shows); unset: the set pane
    // alone.
    std::function<browser::SetPaneSide*()> paneSide;
    // The thread tree window loses the browser's article view.
    std::function<void()> articleViewGoingAway;
    // Quits when all work is done; true when quitting.  Unset: the
    // program's power events.
    std::function<bool()> autoQuitIfDone;
    // The article list the pane swaps in for text mode; it outlives the
    // pane.  Unset: none.
    std::function<FilesPaneThreads*(HeaderViewController&)> makeThreads;
    // The image gallery for view index 2; it outlives the pane.  Unset:
    // the program's gallery, which the window also gets as its gallery
    // list.
    std::function<FilesPaneGallery*(HeaderViewController&)> makeGallery;
    // Where the pane's and the program gallery's files fetched again go
    // (the browser window's download of a header list).  Unset: the set
    // downloads them.
    HeaderListDownload downloadHeaderList;
};

// Builds the pane (owned by the window) and installs it; answers it.
HeaderViewController* InstallFilesPane(browser::BrowserController& browser, FilesPaneWiring wiring = {});

// The responder of the application's Sort, Move to Top or Bottom, Save and
// Group as Collection menus for an installed pane (none for another
// widget); it lives as long as the pane.
kit::Responder* FilesPaneResponder(HeaderViewController* pane);
// What answers the pane's menus in text mode (the article list's file
// commands).
void SetFilesPaneTextModeCommands(HeaderViewController* pane, kit::Responder* commands);
// Where the gallery's context menu sends the window's actions (download
// again, export).
void SetGalleryWindowCommands(HeaderViewController* pane, kit::Responder* commands);

}  // namespace varn::ui
