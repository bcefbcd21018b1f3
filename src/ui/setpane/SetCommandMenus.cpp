/*
 * Holds the set command menus as tables of title, selector and tag, and turns them into Qt menus.
 * The tables become actions that carry their selector and tag through ActionRouter, and the copy
 * helpers read those back to rebuild the same items in another menu. A TargetedMenu joins a menu
 * to its responder: aboutToShow fills and validates it, and a triggered item goes out through
 * perform. The pull-down button stands apart from that path and deals only with its look: a named
 * picture and an optional arrow.
 */
#include "ui/setpane/SetCommandMenus.h"

#include "ui/base/ActionRouter.h"
#include "ui/base/Guarded.h"
#include "ui/setpane/SetPaneImages.h"

#include <QPainter>
#include <QStyleOptionToolButton>

#include <algorithm>
#include <cmath>

namespace varn::ui::setpane {

namespace {

// Dynamic property on a refilled menu holding the address of the menu its items were last copied
// from.
constexpr const char* kSetMenuCopiedFromProperty = "copiedFrom";

const std::vector<SetMenuEntry> kSetPaneAddItems = {
    {"New Subscription...", "newSub:", 0},
    {"New Archive", "newArchive:", 0},
    {"New Folder", "newFolder:", 0},
    {"Open NZB...", "addNZB:", 0},
};

// One selector serves all four items here, so the tag alone tells the receiver which kind to make;
// the pane's own table uses a selector for each kind and leaves the tag at 0.
const std::vector<SetMenuEntry> kSidebarAddItems = {
    {"New Subscription...", "newItem:", 0},
    {"New Archive...", "newItem:", 1},
    {"New Folder...", "newItem:", 2},
    {"Open NZB...", "newItem:", 3},
};

// The sort and theme items every command menu ends with.
#define VARN_SET_MENU_TAIL                                                                                         \
    {nullptr, nullptr, 0}, {"Sort by Name", "sortBy:", 1}, {"Sort by Status", "sortBy:", 2}, {"Reverse Order", "sortBy:", 3}, {nullptr, nullptr, 0},     \
        {"Dark Theme", "setTheme:", 0}, {"System Look", "setTheme:", 1}

// The tail macro opens with its own separator, so a list must not end with one before it.
const std::vector<SetMenuEntry> kGeneralSetItems = {
    {"Get Latest Headers", "latestSelected:", 0},
    {"Get More Headers", "moreSelected:", 0},
    {"Get Latest Headers for All", "latestAll:", 0},
    {"Mark All Read", "markAllRead:", 0},
    {nullptr, nullptr, 0},
    {"Edit Subscription...", "editSelectedSet:", 0},
    {"Rename...", "renameSelectedSet:", 0},
    {"Clear...", "clearSelectedSet:", 0},
    {"Delete...", "deleteSelectedSet:", 0},
    {nullptr, nullptr, 0},
    {"Show Log", "showLog:", 0},
    VARN_SET_MENU_TAIL,
};

const std::vector<SetMenuEntry> kNZBSetItems = {
    {"Download", "download:", 0},
    {"Download Selected", "downloadSelected:", 0},
    {"Download All", "downloadAll:", 0},
    {"Download Again", "downloadSetAgain:", 0},
    {nullptr, nullptr, 0},
    {"Pause", "pauseSet:", 0},
    {"Resume", "resumeSet:", 0},
    {"Stop All", "stopAll:", 0},
    {"Queue", "queue:", 0},
    {"Unqueue", "unQueue:", 0},
    {nullptr, nullptr, 0},
    {"Unrar Password...", "unrarPassword:", 0},
    {"Rename...", "renameSelectedSet:", 0},
    {"Delete...", "deleteSelectedSet:", 0},
    {"Delete Finished Sets", "deleteFinishedSets:", 0},
    {nullptr, nullptr, 0},
    {"Show Log", "showLog:", 0},
    {"Errors", "showErrorsWindow:", 0},
    {"Preferences...", "showPrefWindow:", 0},
    VARN_SET_MENU_TAIL,
};

#undef VARN_SET_MENU_TAIL

}  // namespace

// The tables are built during static initialisation and live as long as the program. Callers may
// keep the references, but must not ask for them from another static initialiser, whose order is
// not fixed.
const std::vector<SetMenuEntry>& setPaneAddEntries() { return kSetPaneAddItems; }
const std::vector<SetMenuEntry>& sidebarAddEntries() { return kSidebarAddItems; }
const std::vector<SetMenuEntry>& generalSetEntries() { return kGeneralSetItems; }
const std::vector<SetMenuEntry>& nzbSetEntries() { return kNZBSetItems; }

void appendSetMenuEntries(QMenu& menu, const std::vector<SetMenuEntry>& entries)
{
    for (const SetMenuEntry& entry : entries) {
        // Only the title marks a separator; a real entry therefore needs one, even if it is
        // replaced later during validation.
        if (entry.title == nullptr) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QObject::tr(entry.title));
        ActionRouter::setAction(action, entry.selector, entry.tag);
    }
}

QMenu* makePullDownMenu(QWidget* parent, const std::vector<SetMenuEntry>& entries)
{
    // The parent owns the menu. The entries start at index 1, so callers that copy or replace them
    // pass 1 as first or keep to leave the hidden face alone.
    auto* menu = new QMenu(parent);
    // The face: what the button shows, never an item the user picks.
    menu->addAction(QString())->setVisible(false);
    appendSetMenuEntries(*menu, entries);
    return menu;
}

void appendCopiesOfItems(const QMenu& from, int first, QMenu& into)
{
    // The list is a snapshot, so adding to into does not disturb the loop.
    const QList<QAction*> actions = from.actions();
    for (qsizetype i = std::max(0, first); i < actions.size(); ++i) {
        const QAction* item = actions[i];
        if (item->isSeparator()) {
            into.addSeparator();
            continue;
        }
        if (const QMenu* submenu = item->menu()) {
            QMenu* copy = into.addMenu(item->text());
            // first applies to the outermost menu only; a submenu is copied whole, from its item
            // 0.
            appendCopiesOfItems(*submenu, 0, *copy);
            continue;
        }
        QAction* copy = into.addAction(item->icon(), item->text());
        // Enabled and checked states are not carried over; the copy has the defaults until its own
        // menu is validated. Visibility is copied, so a hidden face stays hidden.
        ActionRouter::setAction(copy, ActionRouter::selectorOf(item), ActionRouter::tagOf(item));
        copy->setVisible(item->isVisible());
    }
}

void removeItemsFrom(QMenu& menu, int first)
{
    // Indexes refer to this snapshot and do not shift as items leave the menu: with four items and
    // first 1, the loop takes items 1, 2 and 3 and leaves item 0.
    const QList<QAction*> actions = menu.actions();
    for (qsizetype i = std::max(0, first); i < actions.size(); ++i) {
        QAction* item = actions[i];
        menu.removeAction(item);
        // Only actions the menu itself owns are deleted; one with another parent is just taken
        // out, since its owner still refers to it.
        if (item->parent() == &menu)
            delete item;
    }
}

void refillWithCopies(QMenu& menu, int keep, const QMenu& source)
{
    // The source is recognised by its address, not its contents. A menu never filled has no such
    // property, so its first call always copies.
    const QVariant from = QVariant::fromValue(static_cast<const void*>(&source));
    if (menu.property(kSetMenuCopiedFromProperty) == from)
        return;
    removeItemsFrom(menu, keep);
    appendCopiesOfItems(source, 0, menu);
    menu.setProperty(kSetMenuCopiedFromProperty, from);
}

// The menu is the parent, so this object ends with it and needs no other owner.
TargetedMenu::TargetedMenu(QMenu* menu, TargetFor target, std::function<void(QMenu&)> fill)
    : QObject(menu), fMenu(menu), fTarget(std::move(target)), fFill(std::move(fill))
{
    connect(menu, &QMenu::aboutToShow, this, [this] { prepare(); });
    listenTo(menu);
}

void TargetedMenu::listenTo(QMenu* menu)
{
    // A submenu's item also passes through its parents' signal; only the
    // menu that holds the item sends it.
    connect(menu, &QMenu::triggered, this, [this, menu](QAction* action) {
        if (menu->actions().contains(action))
            send(action);
    });
    // Each submenu gets its own connection, since the check above ignores an item that sits deeper
    // than the menu listened to.
    for (QAction* action : menu->actions())
        if (QMenu* submenu = action->menu())
            listenTo(submenu);
}

void TargetedMenu::prepare()
{
    // Filling comes first so that the items it adds are validated in the same pass, before the
    // user sees them.
    if (fFill)
        guarded([&] { fFill(*fMenu); });
    validate(*fMenu);
}

void TargetedMenu::validate(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        // The whole tree is validated when the top menu shows, not as each submenu opens.
        // Separators and items without a selector, such as a pull-down's face, are passed over.
        if (QMenu* submenu = action->menu())
            validate(*submenu);
        else if (!action->isSeparator() && !ActionRouter::selectorOf(action).empty())
            validateItem(*action, fTarget(action));
    }
}

void TargetedMenu::validateItem(QAction& action, kit::Responder* target)
{
    ActionRouter::validateWithTarget(action, target);
}

bool TargetedMenu::send(QAction* action)
{
    const std::string selector = ActionRouter::selectorOf(action);
    // The target is looked up again at the time of sending, so it may differ from the one that
    // validated the item.
    kit::Responder* target = selector.empty() ? nullptr : fTarget(action);
    if (target == nullptr)
        return false;
    // Stays false unless perform returns true, so a call that does not finish counts as not taken.
    bool done = false;
    const kit::Sender sender = kit::Sender::menuItem(ActionRouter::tagOf(action), action->text());
    guarded([&] { done = target->perform(selector, sender); });
    return done;
}

SetPullDownButton::SetPullDownButton(QWidget* parent) : QToolButton(parent)
{
    // The menu opens on the press itself, and without focus policy a click leaves the keyboard
    // focus where it was, for example in the outline.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(28, 22);
}

void SetPullDownButton::setNormalImage(const QString& name)
{
    fNormal = name;
    setButtonImage(this, name);
    update();
}

void SetPullDownButton::setPushedImage(const QString& name)
{
    fPushed = name;
    setButtonImageRole(this, kPushedImageRole, name);
    update();
}

QString SetPullDownButton::currentImage() const
{
    // Without a pushed picture the normal one also serves while the button is down.
    return isDown() && !fPushed.isEmpty() ? fPushed : fNormal;
}

void SetPullDownButton::setArrowAtBottom(bool atBottom)
{
    if (atBottom == fArrowAtBottom)
        return;
    fArrowAtBottom = atBottom;
    update();
}

QRect SetPullDownButton::arrowRect() const
{
    if (!fArrowAtBottom)
        return {};
    // In the default 28 by 22 button this is x (28 − 7) / 2 = 10 and y 22 − 4 − 1 = 17, which
    // leaves one pixel free below the arrow.
    return QRect((width() - kArrowWidth) / 2, height() - kArrowHeight - 1, kArrowWidth, kArrowHeight);
}

void SetPullDownButton::paintEvent(QPaintEvent* event)
{
    const QImage image = setPaneImage(currentImage());
    // A name without a picture falls back to the style's drawing; the arrow is not painted then.
    if (image.isNull()) {
        QToolButton::paintEvent(event);
        return;
    }
    // The picture stands in for the bezel; the arrow, when asked for, sits
    // under it.
    QPainter painter(this);
    // The picture is centred in the height the arrow leaves. In a 22 high button with the arrow, a
    // 16 high picture gets (22 − 5 − 16) / 2 = 0.5, rounded to y 1; a taller one would go negative
    // and is held at 0.
    const int arrowSpace = fArrowAtBottom ? kArrowHeight + 1 : 0;
    const int x = static_cast<int>(std::lround((width() - image.width()) / 2.0));
    const int y = static_cast<int>(std::lround((height() - arrowSpace - image.height()) / 2.0));
    painter.drawImage(QPoint(x, std::max(y, 0)), image);
    if (fArrowAtBottom) {
        // The conversion matters: QRectF's bottom is y plus height, here 17 + 4 = 21, while
        // QRect's is one less and would flatten the triangle.
        const QRectF arrow(arrowRect());
        const QPointF points[] = {arrow.topLeft(), arrow.topRight(), QPointF(arrow.center().x(), arrow.bottom())};
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        painter.drawPolygon(points, 3);
    }
}

}  // namespace varn::ui::setpane
