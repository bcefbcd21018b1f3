// The browser window as a set shown in the files pane reaches it: the set's
// view updates, row refreshes, progress and toolbar calls (made by the
// engine while downloads and post-processing run) come to the files pane,
// the set pane's row and the window's progress areas, so that they follow
// the work without the set being shown again.
#pragma once

#include "sets/SetViews.h"

#include <cstdint>
#include <memory>

namespace varn::ui::browser {
class BrowserController;
}

namespace varn::ui {

class HeaderViewController;

class FilesPaneSetBrowser final : public SetBrowser {
public:
    explicit FilesPaneSetBrowser(browser::BrowserController& browser);
    ~FilesPaneSetBrowser() override;

    // The pane the set's views reach (none before it is made).
    void setPane(HeaderViewController* pane);

    std::int16_t ViewMode() const override;
    std::int16_t ViewIndex() const override;
    SetListView* ArticleList() override { return nullptr; }
    SetListView* FileList() override;
    SetListView* ImageList() override { return nullptr; }
    CArticleHeaderList* DisplayedHeaders() override;
    bool GetTableState(HeaderTableState& state) override;
    bool RecordState(std::int32_t action) override;
    void RestoreState() override;
    void ClearMessageSet() override;
    void ClearArticleOfSet(CMessageSet* set) override;
    void RefreshSetTable() override;
    void RefreshSet(CMessageSet* set, std::int32_t column) override;
    void RefreshSetID(std::int32_t setID) override;
    void EstablishProgress() override;
    void StartProgress() override;
    void UpdateToolbarStatus() override;

private:
    class PaneView;

    browser::BrowserController& fBrowser;
    HeaderViewController* fPane = nullptr;
    std::unique_ptr<PaneView> fView;
};

// What the set pane's row of a set shows is redrawn (one column, or the
// whole row for column 0).
void RefreshSetRow(CMessageSet* set, std::int32_t column);

}  // namespace varn::ui
