// Which main-menu items are enabled, and the check marks and titles some of
// them carry, decided from a snapshot of the browser window, the set it
// shows and the key window.  The snapshot holds only flags, counts and the
// first selected items, never row lists, so a menu validates in constant
// time however large the shown set is.
#pragma once

#include "ui/base/MenuValidating.h"
#include "ui/common/UserDefaultsExtensions.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

namespace varn::ui {

// What validation needs of one header: its content state and file kind.
struct MenuHeaderFacts {
    int content = 0;
    bool par2 = false;
    bool rar = false;
    bool zip = false;
    bool split = false;
};

// What validation needs of one collection of the downloads list.
struct MenuCollectionFacts {
    int content = 0;
    std::optional<MenuHeaderFacts> par2Index;
    std::optional<MenuHeaderFacts> firstVolume;
    std::int64_t zipCount = 0;
    std::int64_t splitCount = 0;
};

struct MenuState {
    // The browser window.
    bool visible = false;
    bool browserKey = false;
    bool hasSheet = false;
    int mode = 0;       // 0 text mode (articles), 1 files mode (downloads)
    int viewIndex = 0;  // 0, 1 or 2
    bool searchViewShown = false;
    bool groupsViewShown = false;
    bool downloadsViewHidden = false;

    // The set shown by the current list.
    bool hasSet = false;
    int setType = 0;
    bool setPaused = false;             // set property 8201
    std::int64_t setQueued = 0;         // set property 8120
    bool setHasActiveConnection = false;
    bool setHasPausedConnection = false;

    // The current list.
    bool hasSelection = false;
    std::optional<MenuHeaderFacts> firstHeader;       // text mode
    std::optional<int> firstEntryContent;             // text mode, no first header
    std::optional<MenuHeaderFacts> filesFirstHeader;  // files mode, header list
    std::optional<MenuCollectionFacts> firstCollection;  // files mode
    std::optional<int> galleryFirstContent;           // image gallery
    bool galleryAllowsDelete = false;                 // the gallery's own rule

    // The set pane.
    int setRows = 0;
    std::optional<int> rowSetType;
    std::int64_t setListCount = 0;

    // The key window's chain (filled by the action router).
    bool composerFocus = false;
    bool articleFocus = false;

    // The network and the outbox.
    bool networkBusy = false;
    bool anyActiveConnection = false;
    bool anyPausedConnection = false;
    std::optional<std::int64_t> outboxCount;  // set property 8104; none without outbox

    bool gallery() const { return viewIndex == 2 && mode == 1; }
    bool shown() const { return hasSet && visible && !searchViewShown && !groupsViewShown; }
    bool plainSet() const { return !hasSet || (setType != 2 && setType != 3); }
};

// The decision for one item (its action and tag).  defaults is read for
// the check marks and titles that follow the user's settings.
MenuValidation ValidateMenuAction(std::string_view action, int tag, const MenuState& state,
                                  const UserDefaults& defaults);

// The user-defaults key of the column settings the columns menu shows.
QString ColumnSettingsKey(const MenuState& state);

}  // namespace varn::ui
