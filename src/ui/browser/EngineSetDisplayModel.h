// The sets the set display shows, over the program's set list, its sets
// and the error log.  Main thread only.
#pragma once

#include "ui/browser/EngineUpdateModel.h"
#include "ui/browser/SetDisplay.h"

namespace varn::ui::browser {

// Implements SetDisplayModel without keeping any set of its own: calls about a set name it by its
// handle, and the set list is looked up when needed. The one member is an EngineUpdateModel, so
// errors logged from the display take the same path as those of the update executor.
class EngineSetDisplayModel final : public SetDisplayModel {
public:
    bool hasSetList() override;
    std::int16_t typeOf(DisplaySet set) override;
    std::int32_t idOf(DisplaySet set) override;
    std::string nameBytes(DisplaySet set) override;
    DisplaySet setByID(std::int32_t id) override;
    DisplaySet outbox() override;
    DisplaySet sentBox() override;
    DisplaySet firstSet() override;
    bool isLoading(DisplaySet set) override;
    bool shouldLoadInBackground(DisplaySet set) override;
    void loadInBackground(DisplaySet set) override;
    // Gives 0 or a non-zero error code, and no OSErr leaves it. EngineUpdateModel::openSet differs
    // in that it lets the exception through.
    std::int32_t openSet(DisplaySet set) override;
    void closeSet(DisplaySet set) override;
    bool nzbFolderConfirmed() override;
    void confirmNZBFolder() override;
    bool getsLatestOnOpen(DisplaySet set) override;
    void setUpdatingQuietly(DisplaySet set, bool quietly) override;
    void updateSelf(DisplaySet set, bool latest, bool userRequest) override;
    void saveModeAndViewIndex(DisplaySet set, int mode, int viewIndex) override;
    void logError(const std::string& text, std::int32_t setID, std::int32_t error) override;
    void showErrors() override;
    bool globalOffline() override;
    void getBrowserState(BrowserPersistentState& state) override;
    void saveBrowserState(const BrowserPersistentState& state) override;
    std::int16_t browserListHeightState() override;

private:
    // The error log's calls are the update executor's.
    EngineUpdateModel fUpdates;
};

}  // namespace varn::ui::browser
