/*
 * Turns the set list's menu description into a live QMenu and hands the chosen set back to the set
 * pane. A left press builds a fresh menu through menu(), which fills it recursively; each entry
 * without a submenu passes its tag to menuItemClick. The sources are held by reference, so they
 * must outlive the button.
 */
#include "ui/base/SetMenuButton.h"

#include "platform/ProgramResources.h"
#include "ui/base/MenuText.h"
#include "ui/common/UEventUtils.h"

#include <QMouseEvent>

#include <string>
#include <unordered_map>

namespace varn::ui {

SetMenuButton::SetMenuButton(ToolbarMenuSources& sources, QWidget* parent) : QPushButton(parent), fSources(sources) {}

void SetMenuButton::fill(QMenu& menu, const std::vector<SetMenuItem>& items)
{
    for (const SetMenuItem& item : items) {
        // Set names are shown as they are: "&" is no shortcut mark.
        const QString title = LiteralMenuText(QString::fromStdString(item.title));
        if (item.hasSubmenu) {
            QMenu* submenu = menu.addMenu(title);
            fill(*submenu, item.submenu);
            continue;
        }
        QAction* entry = menu.addAction(title);
        if (!item.imageName.empty()) {
            // A set menu names a few pictures hundreds of times: each is
            // looked up and loaded once.
            static std::unordered_map<std::string, QIcon> icons;
            auto found = icons.find(item.imageName);
            if (found == icons.end()) {
                const auto path = platform::ResourcePath(item.imageName + ".png");
                // A name without a resource is stored too, as a null icon, so it is not looked up
                // again.
                found = icons.emplace(item.imageName,
                                      path.empty() ? QIcon() : QIcon(QString::fromStdString(path.string()))).first;
            }
            if (!found->second.isNull())
                entry->setIcon(found->second);
        }
        entry->setData(item.tag);
        entry->setEnabled(item.enabled);
        // The tag is copied because item belongs to the SetMenu that menu() destroys on return,
        // long before the entry is triggered.
        const std::int32_t tag = item.tag;
        connect(entry, &QAction::triggered, this, [this, tag] { menuItemClick(tag); });
    }
}

std::unique_ptr<QMenu> SetMenuButton::menu()
{
    std::optional<SetMenu> setMenu = fSources.setMenu(UEventUtils::OptionKeyIsDown());
    if (!setMenu)
        return nullptr;
    auto menu = std::make_unique<QMenu>(QString::fromStdString(setMenu->title));
    fill(*menu, setMenu->items);
    return menu;
}

void SetMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // popup() returns at once, so the menu must live on in the member. Assigning it also
        // deletes the menu of the previous press.
        fShownMenu = menu();
        if (fShownMenu) {
            fShownMenu->popup(mapToGlobal(QPoint(0, height())));
            return;
        }
    }
    QPushButton::mousePressEvent(event);
}

void SetMenuButton::menuItemClick(std::int32_t tag)
{
    if (tag < 1)
        return;
    // The set may have been deleted while the menu was open, so its ID is looked up again before
    // it is selected.
    if (fBrowser != nullptr && fSources.setExists(tag))
        fBrowser->selectSetWithID(tag);
}

}  // namespace varn::ui
