// Panes that answer nothing and do nothing: the start for a window whose
// panes are not all there, and for measurements of the executor alone.
#pragma once

#include "ui/browser/UpdateExecutor.h"

namespace varn::ui::browser {

class NullBrowserPanes : public BrowserPanes {
public:
    CMessageSet* displayedSet() override { return nullptr; }
    bool recordState(int, bool) override { return false; }
    void initializeForRestore(bool) override {}
    void restoreState(bool) override {}
    void updateToolbarStatus() override {}
    void backgroundLoadComplete() override {}
    void refreshSetTable() override {}
    void establishProgress() override {}
    void startHeaderProgressTimer() override {}
    void showNoNewNews(bool) override {}
    void refreshThreadTreeEntry(CArticleHeader*) override {}
    void rebuildThreadTreeForSet(CMessageSet*) override {}
    bool errorsWindowVisible() override { return false; }
    void* applicationDelegate() override { return nullptr; }
    void newVersionAvailable(bool, bool) override {}
    void chooseBandwidth(int, bool) override {}
    void openNZBFile(const std::string&, std::int32_t, std::int32_t) override {}
    void groupTaskComplete(std::int32_t, bool, bool) override {}
    void saveBrowserState() override {}
};

}  // namespace varn::ui::browser
