// The browser window's toolbar: the download, header, queue, view and set
// commands as items named by identifiers.  Its configuration (the item
// identifiers in order) is kept under "VHBrowserToolbar"; the
// customisation dialog picks from the allowed items.  Items target the
// browser's commands, which validate them; the view control and the
// action menu follow the mode, and the archive and copy menus the set
// list's archives.  Always regular size, never text only.
#pragma once

#include "ui/kit/Toolbar.h"

#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QMenu;

namespace varn::ui {
class ToolbarMenuSources;
class UserDefaults;
namespace kit {
class SegmentedControl;
}
}  // namespace varn::ui

namespace varn::ui::browser {

// The application's menus the action and flag pop-ups show (none: an
// empty menu).
struct BrowserToolbarMenus {
    std::function<QMenu*()> actionMenu;        // files mode
    std::function<QMenu*()> threadActionMenu;  // text mode
    std::function<QMenu*()> flagMenu;
};

class BrowserToolbar : public kit::Toolbar {
public:
    static constexpr const char* kIdentifier = "VHBrowserToolbar";
    static constexpr const char* kConfigurationKey = "VHBrowserToolbar";
    // The platform items: separator, space, flexible space.
    static constexpr const char* kSeparator = "Separator";
    static constexpr const char* kSpace = "Space";
    static constexpr const char* kFlexibleSpace = "FlexibleSpace";
    // Object name of an item's control inside its view.
    static constexpr const char* kControlName = "ToolbarItemControl";

    BrowserToolbar(kit::Responder& target, ToolbarMenuSources& sources, UserDefaults& defaults,
                   BrowserToolbarMenus menus = {}, QWidget* parent = nullptr);
    ~BrowserToolbar() override;

    static QStringList allowedItemIdentifiers();
    static QStringList defaultItemIdentifiers();

    // The item for an identifier (none for "Toolbar Search" and every
    // identifier not known); inserted tells a toolbar item from a palette
    // one.
    std::unique_ptr<kit::ToolbarItem> itemForIdentifier(const QString& identifier, bool inserted);

    // The saved configuration, or the default one.
    void loadConfiguration();
    QStringList itemIdentifiers() const { return fIdentifiers; }
    // Rebuilds the toolbar from the identifiers and saves them.
    void setItemIdentifiers(const QStringList& identifiers);
    // Removes one item (the customisation's removal).
    void removeItemWithIdentifier(const QString& identifier);
    // The customisation dialog (window-modal): the allowed items, the
    // default set; the choice is applied and saved when accepted.
    void runCustomizationDialog();

    void updateToolbarStatus();
    void updateArchiveMenu();
    void updateViewControlForMode(int mode);
    void updateActionMenuForMode(int mode);
    // Shows the view or the mode in their segmented controls.
    void showSegment(const char* identifier, int value);

    int mode() const { return fMode; }
    kit::SegmentedControl* viewToolbarControl() const { return fViewControl; }
    kit::ToolbarItem* actionPopupItem() const { return fActionItem; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void toolbarDidRemoveItem(const QString& identifier);
    void rebuild();
    // The Action pull-down's own menu for a mode (files mode 1, text
    // mode 0), used where the program supplies none.
    QMenu* ownActionMenu(int mode);

    kit::Responder& fTarget;
    ToolbarMenuSources& fSources;
    UserDefaults& fDefaults;
    BrowserToolbarMenus fMenus;
    QStringList fIdentifiers;
    int fMode = 0;
    kit::SegmentedControl* fViewControl = nullptr;
    kit::ToolbarItem* fViewItem = nullptr;
    kit::ToolbarItem* fActionItem = nullptr;
    // Menus made here (pop-ups without an application menu, menu forms).
    std::vector<std::unique_ptr<QMenu>> fOwnMenus;
    std::array<std::unique_ptr<QMenu>, 2> fActionMenus;
};

}  // namespace varn::ui::browser
