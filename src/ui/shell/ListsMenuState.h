// The menu state the browser window's lists and set pane supply: whether
// the visible list has a selection, its first selected header, file-tree
// entry or collection (with the facts validation reads of them), the view
// index, whether the files pane shows the search or the newsgroup view,
// and the set pane's selected rows.  Only first items are read, never the
// whole selection.
#pragma once

#include "ui/shell/MenuStateProvider.h"

#include <functional>

namespace varn {
class CArticleHeader;
}

namespace varn::ui {

namespace browser {
class BrowserController;
}
namespace setpane {
class SetViewController;
}

// The facts of one header: its content state and the kind of file it is.
MenuHeaderFacts MenuFactsOfHeader(CArticleHeader& header);

class ListsMenuState final : public MenuStateProvider {
public:
    // setPane answers the set pane (null while there is none).
    ListsMenuState(browser::BrowserController& browser, std::function<setpane::SetViewController*()> setPane);

    void fillMenuState(MenuState& state) override;

private:
    void fillListState(MenuState& state);
    void fillSetPaneState(MenuState& state);

    browser::BrowserController& fBrowser;
    std::function<setpane::SetViewController*()> fSetPane;
};

}  // namespace varn::ui
