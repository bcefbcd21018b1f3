/*
 * Builds a bar of three pull-down buttons and the outline's context menu, and keeps their items,
 * pictures and check marks current. Set commands go to the target that targetFor returns; throttle
 * items come back to this widget's perform, which hands the choice to fChoose. The action and
 * outline menus are refilled from two contextual menus kept as patterns, while the throttle menu
 * follows notifications. The order in the constructor matters: the menus must exist before the
 * theme, bandwidth and contextual menu steps, which read their items.
 */
#include "ui/setpane/SetPaneButtonBar.h"

#include "app/engine/ApplicationShell.h"
#include "app/engine/BandwidthMenu.h"
#include "network/TRateTracker.h"
#include "platform/UserDefaultsStore.h"
#include "ui/base/ActionRouter.h"
#include "ui/setpane/SetPaneImages.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include <QHBoxLayout>
#include <QMenu>

namespace varn::ui::setpane {

namespace {

constexpr const char* kBarLimitOverall = "limitOverall:";
constexpr const char* kBarLimitConnection = "limitConnection:";
constexpr const char* kBarItemImageProperty = "itemImageName";

// Keeps the picture's name as a property beside the icon, so that throttleFaceImage can read it
// back and put the same picture on the button.
void setBarItemImage(QAction* item, const QString& name)
{
    item->setProperty(kBarItemImageProperty, name);
    item->setIcon(setPaneIcon(name));
}

// A limit submenu: the preset rates, the stored rate and no limit.
void fillBarLimitMenu(QMenu& menu, const char* selector, int currentTag, int offTag)
{
    for (int tag = 2; tag <= 17; ++tag) {
        // A tag for which no rate comes back is shown as 0 KB/s instead of being left out.
        const std::optional<std::int16_t> rate = BandwidthMenu::LimitForTag(tag);
        ActionRouter::setAction(menu.addAction(QObject::tr("%1 KB/s").arg(rate.value_or(0))), selector, tag);
    }
    menu.addSeparator();
    // The title stays empty here. updateBandwidthMenu finds this item by its tag and writes the
    // stored rate into it.
    QAction* current = menu.addAction(QString());
    current->setCheckable(true);
    ActionRouter::setAction(current, selector, currentTag);
    QAction* off = menu.addAction(QObject::tr("No Limit"));
    off->setCheckable(true);
    ActionRouter::setAction(off, selector, offTag);
}

// Returns the first item with the tag, or null. updateBandwidthMenu counts on fillBarLimitMenu
// having added both of a menu's tags, so a tag changed there must change here too.
QAction* barItemWithTag(const QMenu& menu, int tag)
{
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && ActionRouter::tagOf(action) == tag)
            return action;
    return nullptr;
}

}  // namespace

void chooseProgramBandwidth(int tag, bool overall)
{
    ShellNetwork network;
    BandwidthMenu::handleChooseBandwidth(tag, overall, network);
}

SetPaneButtonBar::SetPaneButtonBar(SetViewController& pane, QWidget* parent)
    : QWidget(parent), fPane(pane), fChoose(chooseProgramBandwidth), fScheduledNow(TRateTracker::LimitScheduledNow)
{
    setObjectName(QStringLiteral("SetPaneButtonBar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(4);
    fAdd = new SetPullDownButton(this);
    fThrottle = new SetPullDownButton(this);
    fAction = new SetPullDownButton(this);
    fAdd->setObjectName(QStringLiteral("SetPaneAddButton"));
    fThrottle->setObjectName(QStringLiteral("SetPaneThrottleButton"));
    fAction->setObjectName(QStringLiteral("SetPaneActionButton"));
    fThrottle->setToolTip(tr("Throttle bandwidth"));
    row->addWidget(fAdd);
    row->addWidget(fThrottle);
    row->addStretch(1);
    row->addWidget(fAction);

    fAddMenu = makePullDownMenu(this, setPaneAddEntries());
    fActionMenu = makePullDownMenu(this, generalSetEntries());
    // No button opens this menu. Its items are the pattern for the NZB contextual menu and,
    // through that, for the action button.
    fNZBMenu = makePullDownMenu(this, nzbSetEntries());
    fAddMenu->setObjectName(QStringLiteral("addSetMenu"));
    fActionMenu->setObjectName(QStringLiteral("actionSetMenu"));
    fNZBMenu->setObjectName(QStringLiteral("nzbSetMenu"));
    buildThrottleMenus();
    fAdd->setMenu(fAddMenu);
    fThrottle->setMenu(fThrottleMenu);
    fAction->setMenu(fActionMenu);
    // Item 0 of each pull-down menu is the button's face, not a command. This is why the
    // contextual copies start at item 1 and why fillActionMenu passes 1 when it refills.
    setBarItemImage(fAddMenu->actions().value(0), QStringLiteral("AddTemplate"));
    setBarItemImage(fThrottleMenu->actions().value(0), QStringLiteral("ThrottleTemplate"));
    setBarItemImage(fActionMenu->actions().value(0), QStringLiteral("ActionTemplate"));

    // The target is looked up through this object at each use, not captured as a value: fCommands
    // is still null here and setCommandTarget may set it later.
    auto commandTarget = [this](const QAction* action) { return targetFor(action); };
    new TargetedMenu(fAddMenu, commandTarget);
    new TargetedMenu(fActionMenu, commandTarget, [this](QMenu& menu) { fillActionMenu(menu); });
    new TargetedMenu(fThrottleMenu, [this](const QAction*) -> kit::Responder* { return this; });

    applyTheme(SetViewController::theme());
    updateBandwidthMenu();
    buildContextualMenu();

    fObservers.add(TRateTracker::kUpdateBandwidthMenuNotification, nullptr,
                   [this](const platform::Notification&) { updateBandwidthMenu(); });
    fObservers.add("ThemeDidChange", nullptr,
                   [this](const platform::Notification&) { applyTheme(SetViewController::theme()); });
}

SetPaneButtonBar::~SetPaneButtonBar()
{
    // The observer callbacks capture this, so they are removed before anything else is torn down.
    fObservers.removeAll();
    // The outline may already be gone with the pane's view.
    if (fTable != nullptr && fTable->menu() == fOutlineMenu.get())
        fTable->setMenu(nullptr);
}

void SetPaneButtonBar::buildThrottleMenus()
{
    fThrottleMenu = new QMenu(this);
    fThrottleMenu->setObjectName(QStringLiteral("throttleSetMenu"));
    // An invisible item takes place 0 as the face, which puts the submenus after it. Its picture
    // is set later by updateBandwidthMenu.
    fThrottleMenu->addAction(QString())->setVisible(false);
    fOverallMenu = fThrottleMenu->addMenu(tr("Overall Limit"));
    fOverallMenu->setObjectName(QStringLiteral("overallThrottleMenu"));
    fConnectionMenu = fThrottleMenu->addMenu(tr("Limit per Connection"));
    fConnectionMenu->setObjectName(QStringLiteral("connectionThrottleMenu"));
    fillBarLimitMenu(*fOverallMenu, kBarLimitOverall, kOverallCurrentTag, kOverallOffTag);
    fillBarLimitMenu(*fConnectionMenu, kBarLimitConnection, kConnectionCurrentTag, kConnectionOffTag);
}

void SetPaneButtonBar::buildContextualMenu()
{
    fActionContextual = std::make_unique<QMenu>();
    fNZBContextual = std::make_unique<QMenu>();
    // fActionMenu gets other items when it is refilled, so the general commands are copied out of
    // it now. From then on the refills read fActionContextual and never the menu they are
    // changing.
    appendCopiesOfItems(*fActionMenu, 1, *fActionContextual);
    appendCopiesOfItems(*fNZBMenu, 1, *fNZBContextual);
    fOutlineMenu = std::make_unique<QMenu>();
    fOutlineMenu->setObjectName(QStringLiteral("SetOutlineMenu"));
    new TargetedMenu(
        fOutlineMenu.get(), [this](const QAction* action) { return targetFor(action); },
        [this](QMenu& menu) { fillOutlineMenu(menu); });
    // This is a QPointer and turns null when the outline is destroyed, which the destructor relies
    // on.
    fTable = fPane.tableView();
    if (fTable != nullptr)
        fTable->setMenu(fOutlineMenu.get());
}

kit::Responder* SetPaneButtonBar::targetFor(const QAction*) { return fCommands; }

void SetPaneButtonBar::applyTheme(int theme)
{
    const bool dark = theme == 0;
    fAdd->setNormalImage(dark ? QStringLiteral("SetSBAddMed") : QStringLiteral("AddTemplate"));
    fAdd->setPushedImage(dark ? QStringLiteral("SetSBAddLight") : QString());
    fAction->setNormalImage(dark ? QStringLiteral("SetSBActionMed") : QStringLiteral("ActionTemplate"));
    fAction->setPushedImage(dark ? QStringLiteral("SetSBActionLight") : QString());
    // Only the system look's action button shows the pull-down arrow.
    fAction->setArrowAtBottom(!dark);
    // The system look shows the picture that item 0 carries, so the turtle survives a theme change
    // while a limit is in force. The dark look has one fixed picture whether or not a limit
    // applies.
    fThrottle->setNormalImage(dark ? QStringLiteral("SetViewThrottleMed") : throttleFaceImage());
    fThrottle->setPushedImage(dark ? QStringLiteral("SetViewThrottleLight") : QString());
    setButtonImageRole(fAdd, kAlternateImageRole, dark ? QStringLiteral("SetSBAddLight") : QString());
    setButtonImageRole(fAction, kAlternateImageRole, dark ? QStringLiteral("SetSBActionLight") : QString());
    setButtonImageRole(fThrottle, kAlternateImageRole, dark ? QStringLiteral("SetViewThrottleLight") : QString());
    if (QAction* face = fAddMenu->actions().value(0))
        setBarItemImage(face, dark ? QStringLiteral("SetSBAddMed") : QStringLiteral("AddTemplate"));
    if (QAction* face = fActionMenu->actions().value(0))
        setBarItemImage(face, dark ? QStringLiteral("SetSBActionMed") : QStringLiteral("ActionTemplate"));
}

QString SetPaneButtonBar::throttleFaceImage() const
{
    const QAction* face = fThrottleMenu->actions().value(0);
    return face != nullptr ? face->property(kBarItemImageProperty).toString() : QString();
}

void SetPaneButtonBar::updateBandwidthMenu()
{
    const platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::Standard();
    bool overallOn = defaults.BoolForKey(BandwidthMenu::kOverallOnKey);
    bool connectionOn = defaults.BoolForKey(BandwidthMenu::kConnectionOnKey);
    const std::int64_t overallRate = defaults.IntegerForKey(BandwidthMenu::kOverallLimitKey);
    const std::int64_t connectionRate = defaults.IntegerForKey(BandwidthMenu::kConnectionLimitKey);
    // Unless a limit was picked by hand, the schedule decides while it is
    // in use.
    if (!defaults.BoolForKey(BandwidthMenu::kOverriddenKey) && defaults.BoolForKey("LimitBandwidthTime")) {
        // One answer from the schedule replaces both flags: with both limits stored as on but the
        // schedule idle, both show as off. An empty function counts as no limit now.
        const bool now = fScheduledNow ? fScheduledNow() : false;
        overallOn = connectionOn = now;
    }
    const QString format = tr("Limit (%1 KB/s)");
    struct Side {
        QMenu* menu;
        int current;
        int off;
        std::int64_t rate;
        bool on;
    };
    for (const Side& side : {Side{fOverallMenu, kOverallCurrentTag, kOverallOffTag, overallRate, overallOn},
                             Side{fConnectionMenu, kConnectionCurrentTag, kConnectionOffTag, connectionRate,
                                  connectionOn}}) {
        QAction* current = barItemWithTag(*side.menu, side.current);
        QAction* off = barItemWithTag(*side.menu, side.off);
        // The stored rate is shown even while its limit is off. A stored 500 reads "Limit (500
        // KB/s)".
        current->setText(format.arg(side.rate));
        setBarItemImage(current, QStringLiteral("turtlem"));
        // The two items are checked as opposites, so exactly one of them is marked: the rate while
        // the limit is on, "No Limit" otherwise.
        current->setChecked(side.on);
        off->setChecked(!side.on);
    }
    // Either limit alone is enough for the turtle.
    if (QAction* face = fThrottleMenu->actions().value(0))
        setBarItemImage(face, overallOn || connectionOn ? QStringLiteral("TurtleTemplate")
                                                     : QStringLiteral("ThrottleTemplate"));
    // Must follow the change of item 0 above, since the button copies its picture from there.
    if (SetViewController::theme() != 0)
        fThrottle->setNormalImage(throttleFaceImage());
}

QMenu& SetPaneButtonBar::contextualMenuFor(const void* set) const
{
    // The null test comes first, so the source is never asked for the type of a missing set.
    const bool nzb = set == nullptr || fPane.source().typeOf(set) == kSetTypeNZB;
    return nzb ? *fNZBContextual : *fActionContextual;
}

void SetPaneButtonBar::fillActionMenu(QMenu& menu)
{
    refillWithCopies(menu, 1, contextualMenuFor(fPane.host().displayedSet()));
}

void SetPaneButtonBar::fillOutlineMenu(QMenu& menu)
{
    SetRef set = nullptr;
    if (SetTableView* table = fPane.tableView()) {
        int row = table->clickedRow();
        if (row < 0)
            row = table->selectedRowIndexes().firstIndex();
        // A negative row, or a row without a set, leaves set null and falls through to the
        // displayed set below.
        set = row >= 0 ? fPane.messageSetForRow(row) : nullptr;
    }
    if (set == nullptr)
        set = fPane.host().displayedSet();
    // This menu has no face item, so it passes 0 where the action menu passes 1.
    refillWithCopies(menu, 0, contextualMenuFor(set));
}

bool SetPaneButtonBar::respondsTo(const std::string& selector) const
{
    return selector == kBarLimitOverall || selector == kBarLimitConnection;
}

bool SetPaneButtonBar::perform(const std::string& selector, const kit::Sender& sender)
{
    if (!respondsTo(selector))
        return false;
    // The check marks are not touched here; they follow the notification that comes after the
    // choice is stored. Tag 201 sent with the overall selector becomes fChoose(201, true). Without
    // a chooser the command still counts as handled.
    if (fChoose)
        fChoose(sender.tag(), selector == kBarLimitOverall);
    return true;
}

}  // namespace varn::ui::setpane
