#include "ui/lists/files/SetTableStateSaver.h"

#include "sets/CMessageSet.h"
#include "sets/SetViews.h"

namespace varn::ui {

namespace {

// A window that answers one table state and shows no lists.
class TableStateBrowser final : public SetBrowser {
public:
    // Must be filled before the set is asked to save, since the view mode, the view index and the
    // table state are all answered from it.
    HeaderTableState state;
    std::int16_t ViewMode() const override { return state.viewMode; }
    std::int16_t ViewIndex() const override { return state.viewIndex; }
    SetListView* ArticleList() override { return nullptr; }
    SetListView* FileList() override { return nullptr; }
    SetListView* ImageList() override { return nullptr; }
    CArticleHeaderList* DisplayedHeaders() override { return nullptr; }
    bool GetTableState(HeaderTableState& answer) override
    {
        answer = state;
        return true;
    }
    bool RecordState(std::int32_t) override { return false; }
    void RestoreState() override {}
    void ClearMessageSet() override {}
    void ClearArticleOfSet(CMessageSet*) override {}
    void RefreshSetTable() override {}
    void RefreshSet(CMessageSet*, std::int32_t) override {}
    void RefreshSetID(std::int32_t) override {}
    void EstablishProgress() override {}
    void StartProgress() override {}
    void UpdateToolbarStatus() override {}
};

}  // namespace

// Defined here, as is the destructor, because unique_ptr needs the complete SetBrowser to delete
// it and the header only declares that class.
SetTableStateSaver::SetTableStateSaver() = default;

SetTableStateSaver::~SetTableStateSaver() = default;

void SetTableStateSaver::save(CMessageSet* set, const HeaderTableState& state)
{
    if (set == nullptr)
        return;
    if (!fStandIn)
        fStandIn = std::make_unique<TableStateBrowser>();
    // The cast holds because fStandIn is filled only just above, with a TableStateBrowser.
    auto& standIn = static_cast<TableStateBrowser&>(*fStandIn);
    standIn.state = state;
    SetBrowser* shownIn = set->GetBrowserController();
    if (shownIn != nullptr && shownIn != &standIn) {
        // The window showing the set answers for itself.
        set->SaveTableState(shownIn);
        return;
    }
    set->SetBrowserController(&standIn);
    try {
        set->SaveTableState(&standIn);
    } catch (...) {
        // Detached on failure as well as on success, so the set doesn't keep a pointer to an
        // object the saver owns.
        set->SetBrowserController(nullptr);
        throw;
    }
    set->SetBrowserController(nullptr);
}

}  // namespace varn::ui
