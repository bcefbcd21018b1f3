/*
 * Supplies the set outline with its rows and carries user actions and notifications between the
 * set source, the outline and the host. loadView() must run first: it builds the widgets and
 * registers the observers, and when the view is destroyed the handler set up there clears them
 * again. Outside that span fTableView is null, which the row and selection methods check. Sets are
 * identified by reference and looked up as rows when needed, because a reload or a re-sort can
 * move them. Clicks on the display buttons only ask the host; the on state is set through the
 * searchDisplayed() family.
 */
#include "ui/setpane/SetViewController.h"

#include "ui/kit/Services.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "ui/base/SetNames.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetThemedViews.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <any>

namespace varn::ui::setpane {

namespace {

// Names are stored in at most this many bytes.
constexpr std::size_t kSetNameMaxBytes = 255;

QAbstractButton* makeSetPaneButton(QWidget* parent, int tag, const QString& text, const QString& tip)
{
    auto* button = new SetSearchButtonCell(tag, text, parent);
    button->setToolTip(tip);
    return button;
}

}  // namespace

SetViewController::SetViewController(SetPaneSource& source, SetPaneHost& host) : fSource(source), fHost(host) {}

SetViewController::~SetViewController()
{
    // The timer and the observers stop first, so neither can call into widgets that are being
    // deleted. Deleting the view then runs the destroyed handler from loadView(), which still
    // finds all members alive because this is the destructor's body.
    fThemeTimer.stop();
    fObservers.reset();
    delete fView.data();
}

void SetViewController::loadView()
{
    // A second call keeps the existing view; building again would register every observer twice.
    if (fView != nullptr)
        return;
    fView = new SetView;
    fView->setObjectName(QStringLiteral("SetView"));
    auto* column = new QVBoxLayout(fView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 4);
    fSearchButton =
        makeSetPaneButton(fView, SetSearchButtonCell::kSearch, QObject::tr("Search"), QObject::tr("Search"));
    fGroupsButton =
        makeSetPaneButton(fView, SetSearchButtonCell::kGroups, QObject::tr("Groups"), QObject::tr("Newsgroups"));
    fDraftsButton =
        makeSetPaneButton(fView, SetSearchButtonCell::kDrafts, QObject::tr("Drafts"), QObject::tr("Drafts"));
    fSentButton = makeSetPaneButton(fView, SetSearchButtonCell::kSent, QObject::tr("Sent"), QObject::tr("Sent"));
    for (QAbstractButton* button : {fSearchButton, fGroupsButton, fDraftsButton, fSentButton})
        buttons->addWidget(button);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(new SetSearchView(fView));
    // fView is the context object of these connections, so they end with the view.
    QObject::connect(fSearchButton, &QAbstractButton::clicked, fView, [this] { showSearch(); });
    QObject::connect(fGroupsButton, &QAbstractButton::clicked, fView, [this] { showGroups(); });
    QObject::connect(fDraftsButton, &QAbstractButton::clicked, fView, [this] { showDrafts(); });
    QObject::connect(fSentButton, &QAbstractButton::clicked, fView, [this] { showSent(); });

    // The view is the parent of the outline, as of the buttons and the progress slot, so deleting
    // the view deletes them all.
    fTableView = new SetTableView(*this, fSource, fView);
    column->addWidget(fTableView, 1);

    // The progress area goes here; hidden until it has views.
    fProgressSlot = new QWidget(fView);
    fProgressSlot->setObjectName(QStringLiteral("SetProgressAreaSlot"));
    auto* slotLayout = new QVBoxLayout(fProgressSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    fProgressSlot->hide();
    column->addWidget(fProgressSlot);

    fTableView->setSelectionDidChange([this] { setTableViewSelectionDidChange(); });

    fObservers = std::make_unique<kit::Observers>();
    // Both data notifications re-sort and reload; they differ only in whether the source commits
    // its changes afterwards.
    fObservers->add(kDataChangedSet, nullptr, [this](const platform::Notification&) { dataChanged(true, true); });
    fObservers->add(kDataChangedNoCommitSet, nullptr,
                    [this](const platform::Notification&) { dataChanged(true, false); });
    fObservers->add(kSetNeedsRefresh, nullptr, [this](const platform::Notification& note) { setNeedsRefresh(note); });
    fObservers->add(kSetAdded, nullptr, [this](const platform::Notification& note) { setAdded(note); });
    fObservers->add("RedrawSetTable", nullptr, [this](const platform::Notification&) { fTableView->refresh(); });
    fObservers->add("ReloadSetTable", nullptr, [this](const platform::Notification&) {
        fTableView->reload();
    });
    fObservers->add("ThemeExpandedChanged", nullptr, [this](const platform::Notification&) { updateForTheme(); });

    // When the window deletes the view, the pane stops listening and
    // forgets its widgets.
    QObject::connect(fView, &QObject::destroyed, [this] {
        // This handler captures the controller without a context object. That holds because the
        // controller deletes the view in its own destructor and so outlives it. With fTableView
        // null, later calls on the controller return early instead of reaching deleted widgets.
        fThemeTimer.stop();
        fObservers.reset();
        fTableView = nullptr;
        fSearchButton = fGroupsButton = fDraftsButton = fSentButton = nullptr;
        fProgressSlot = nullptr;
    });

    // The theme's row height and spacing are in place before the first reload.
    fTableView->applyTheme(theme() == 0);
    fTableView->reload();
    fLastClickedRow = -1;
}

// --- Data source.

int SetViewController::numberOfChildrenOfItem(Item item) const
{
    // Without a set list the outline is simply empty. A null item stands for the top level, and
    // anything but a folder reports no children.
    if (!fSource.hasSetList())
        return 0;
    if (item == nullptr)
        return fSource.rootCount();
    return fSource.typeOf(item) == kSetTypeFolder ? fSource.childCount(item) : 0;
}

kit::OutlineView::Item SetViewController::child(int index, Item item) const
{
    if (!fSource.hasSetList())
        return nullptr;
    // The index is not checked here; it must be below what numberOfChildrenOfItem() returned for
    // the same item.
    return item == nullptr ? fSource.root(index) : fSource.child(item, index);
}

bool SetViewController::isItemExpandable(Item item) const
{
    // The type alone decides, so a folder with no sets in it is expandable too.
    return item != nullptr && fSource.typeOf(item) == kSetTypeFolder;
}

// The status column's value is the name of a picture, not the picture itself. The group column has
// no value, since it holds only the triangle.
QVariant SetViewController::objectValue(int column, Item item) const
{
    if (item == nullptr)
        return {};
    switch (column) {
    case SetTableView::kGroupColumn:
        return {};
    case SetTableView::kStatusColumn:
        return statusImageName(fSource.typeOf(item), fSource.takesPartInLatestAll(item), theme() == 0);
    default:
        return displayName(fSource.nameBytes(item));
    }
}

// Takes the text typed into a row. A rejected name leaves the source untouched, and the host hears
// only of a name that really changed.
void SetViewController::setObjectValueForItem(const QString& text, Item item)
{
    if (item == nullptr)
        return;
    const int row = fTableView != nullptr ? fTableView->rowForItem(item) : -1;
    // A set that is downloading keeps its name. The refresh redraws the row with the stored name
    // in place of the typed text.
    if (row >= 0 && rowIsDownloading(row)) {
        kit::Services::sound().beep();
        refreshSet(item);
        return;
    }
    const std::string trimmed = text.trimmed().toStdString();
    // Lengths are UTF-8 bytes, not characters, so an "é" counts as two. Surrounding spaces are
    // gone by now, which makes a name of spaces alone count as empty.
    if (trimmed.empty() || trimmed.size() > kSetNameLimitBytes) {
        kit::Services::sound().beep();
        return;
    }
    const std::string name = cutUTF8(trimmed, kSetNameMaxBytes);
    // The comparison uses the trimmed and cut name because that is what would be stored. Adding a
    // space at the end is therefore no change.
    if (name == fSource.nameBytes(item))
        return;
    // The source is renamed before the row is redrawn, so the redraw reads the new name.
    fSource.rename(item, name);
    refreshSet(item);
    fHost.setRenamed(item);
}

// Drafts and Sent have one picture for both themes, and takesPartInLatestAll matters for
// subscriptions only. An unknown type yields an empty name.
QString SetViewController::statusImageName(std::int16_t type, bool takesPartInLatestAll, bool darkTheme)
{
    switch (type) {
    case kSetTypeDrafts:
        return QStringLiteral("DraftSet1Template");
    case kSetTypeSent:
        return QStringLiteral("SentSet1Template");
    case kSetTypeArchive:
        return darkTheme ? QStringLiteral("ArchiveSetDARK2") : QStringLiteral("ArchiveSet2Template");
    case kSetTypeSubscription:
        if (takesPartInLatestAll)
            return darkTheme ? QStringLiteral("SubSetDARK2") : QStringLiteral("SubSetTemplate");
        return darkTheme ? QStringLiteral("SubSetAltDARK2") : QStringLiteral("SubSetDAltTemplate");
    case kSetTypeFolder:
        return darkTheme ? QStringLiteral("GroupSetDARKB") : QStringLiteral("GroupSetAlt");
    case kSetTypeNZB:
        return darkTheme ? QStringLiteral("NZBSetDark") : QStringLiteral("NZBSetAltTemplate");
    default:
        return {};
    }
}

int SetViewController::theme()
{
    // The setting is read on every call and not cached, so painters pick up a new theme at their
    // next repaint.
    return int(platform::UserDefaultsStore::Standard().IntegerForKey(kThemeKey));
}

// --- Rows.

SetRef SetViewController::messageSetForRow(int row) const
{
    if (fTableView == nullptr || row < 0)
        return nullptr;
    return fTableView->itemAtRow(row);
}

std::int16_t SetViewController::messageSetTypeForRow(int row) const
{
    const SetRef set = messageSetForRow(row);
    // A row without a set reports the subscription type, not an error. Callers that must tell the
    // two apart need messageSetForRow().
    return set != nullptr ? fSource.typeOf(set) : std::int16_t(kSetTypeSubscription);
}

bool SetViewController::hasDeleteButtonForRow(int row) const
{
    const SetRef set = messageSetForRow(row);
    return set != nullptr && fSource.typeOf(set) == kSetTypeNZB;
}

// A folder never counts as downloading, even when a set inside it is.
bool SetViewController::rowIsDownloading(int row) const
{
    const SetRef set = messageSetForRow(row);
    if (set == nullptr || fSource.typeOf(set) == kSetTypeFolder)
        return false;
    return fSource.isDownloading(set);
}

int SetViewController::rowIndexForMessageSetID(std::int32_t id) const
{
    // ID 0 means no set and is not looked up.
    if (id == 0 || fTableView == nullptr)
        return -1;
    const SetRef set = fSource.setByID(id);
    return set != nullptr ? fTableView->rowForItem(set) : -1;
}

int SetViewController::rowIndexForMessageSet(SetRef set) const
{
    if (set == nullptr || fTableView == nullptr)
        return -1;
    return fTableView->rowForItem(set);
}

// Finds the row that stands for a set at the moment: its own, or that of the nearest ancestor that
// has one. For a set in closed folder B inside open folder A, the set has no row, the next step
// reaches B, and B's row is returned.
int SetViewController::rowIndexForMessageSetOrParent(SetRef set) const
{
    if (set == nullptr || fTableView == nullptr)
        return -1;
    // A damaged folder chain stops after as many steps as a deep tree has.
    for (int step = 0; set != nullptr && step < 256; ++step) {
        const int row = fTableView->rowForItem(set);
        if (row >= 0)
            return row;
        set = fSource.parentOf(set);
    }
    return -1;
}

SetRef SetViewController::selectedSet() const
{
    return fTableView != nullptr ? messageSetForRow(fTableView->selectedRow()) : nullptr;
}

const kit::IndexSet& SetViewController::selectedRows() const
{
    // The method returns a reference, so the case without an outline needs an empty set that
    // outlives the call.
    static const kit::IndexSet kNoRows;
    return fTableView != nullptr ? fTableView->selectedRowIndexes() : kNoRows;
}

std::vector<SetRef> SetViewController::selectedSets() const
{
    std::vector<SetRef> sets;
    if (fTableView == nullptr)
        return sets;
    fTableView->selectedRowIndexes().forEach([&](int row) {
        if (const SetRef set = messageSetForRow(row))
            sets.push_back(set);
    });
    return sets;
}

// Picks the rows a menu command applies to. With rows 2 and 5 selected, a click on 5 gives both, a
// click on 3 gives row 3 alone and leaves the selection as it is, and no clicked row gives the
// selection. The clicked row is remembered in fLastClickedRow.
kit::IndexSet SetViewController::indicesForTableAction()
{
    if (fTableView == nullptr)
        return {};
    const int clicked = fTableView->clickedRow();
    if (clicked < 0)
        return fTableView->selectedRowIndexes();
    fLastClickedRow = clicked;
    if (!fTableView->isRowSelected(clicked))
        return kit::IndexSet(clicked);
    return fTableView->selectedRowIndexes();
}

// --- Selection and visibility.

void SetViewController::selectSet(SetRef set)
{
    if (set == nullptr || fTableView == nullptr)
        return;
    const std::int16_t type = fSource.typeOf(set);
    // Sent and Drafts are shown through the host and their buttons, not by selecting a row in the
    // outline.
    if (type == kSetTypeSent) {
        fHost.showSent();
        sentDisplayed(true);
        return;
    }
    if (type == kSetTypeDrafts) {
        fHost.showDrafts();
        draftsDisplayed(true);
        return;
    }
    const int row = fTableView->rowForItem(set);
    // A set hidden in a closed folder has no row, so the selection stays as it was; exposeSet()
    // opens the folders when the set must be reachable. The sidebar is updated either way.
    if (row >= 0) {
        fTableView->selectRowIndexes(kit::IndexSet(row), false);
        fTableView->scrollRowToVisible(row);
    }
    fHost.updateSidebar();
}

SetRef SetViewController::setForID(std::int32_t id) const
{
    return id != 0 ? fSource.setByID(id) : nullptr;
}

// The set must not be null; callers check that before they ask.
bool SetViewController::isOutgoingBox(SetRef set) const
{
    const std::int16_t type = fSource.typeOf(set);
    return type == kSetTypeSent || type == kSetTypeDrafts;
}

void SetViewController::selectSetID(std::int32_t id)
{
    const SetRef set = setForID(id);
    if (set == nullptr || fTableView == nullptr)
        return;
    if (isOutgoingBox(set)) {
        selectSet(set);
        return;
    }
    const int row = fTableView->rowForItem(set);
    // A row that is already selected is reported as a click, so the host acts even though the
    // selection does not change. selectSet() makes no such distinction.
    if (row >= 0 && fTableView->isRowSelected(row)) {
        // Show the set again.
        fHost.setTableClicked();
    } else if (row >= 0) {
        fTableView->selectRowIndexes(kit::IndexSet(row), false);
        fTableView->scrollRowToVisible(row);
    }
    fHost.updateSidebar();
}

void SetViewController::exposeSet(SetRef set)
{
    if (set == nullptr || fTableView == nullptr)
        return;
    // The parents are gathered from the inside out but opened from the outside in, since an inner
    // folder has no row until the outer one is open. For a set in B inside A the list is B, A, and
    // A opens first. The limit of 256 ends a chain that loops; the set itself is not expanded.
    std::vector<SetRef> ancestors;
    for (SetRef parent = fSource.parentOf(set); parent != nullptr && ancestors.size() < 256;
         parent = fSource.parentOf(parent))
        ancestors.push_back(parent);
    // From the outermost folder inwards.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        if (!fTableView->isItemExpanded(*it))
            fTableView->expandItem(*it);
}

// Sets are saved, not row numbers, so the selection can be found again after a reload has moved
// the rows.
void SetViewController::saveSelections()
{
    fSavedSelections.clear();
    for (SetRef set : selectedSets())
        fSavedSelections.insert(set);
}

void SetViewController::restoreSelections()
{
    if (fTableView == nullptr)
        return;
    kit::IndexSet rows;
    for (SetRef set : fSavedSelections) {
        const int row = fTableView->rowForItem(set);
        if (row >= 0)
            rows.add(row);
    }
    // When none of the saved sets has a row any more, the selection is cleared, so that no
    // unrelated row stays selected.
    if (rows.empty())
        fTableView->deselectAll();
    else
        fTableView->selectRowIndexes(rows, false);
}

void SetViewController::setTableViewSelectionDidChange()
{
    fHost.setTableViewSelectionDidChange();
}

void SetViewController::setTableClicked()
{
    fHost.setTableClicked();
}

// --- Refreshing.

void SetViewController::refreshSet(SetRef set)
{
    if (set == nullptr || fTableView == nullptr)
        return;
    // Sent and Drafts are represented by their buttons, so the button is repainted instead of a
    // row.
    const std::int16_t type = fSource.typeOf(set);
    if (type == kSetTypeSent) {
        fSentButton->update();
        return;
    }
    if (type == kSetTypeDrafts) {
        fDraftsButton->update();
        return;
    }
    int row = rowIndexForMessageSet(set);
    // A set inside a closed folder is represented by the folder's row, whose badge sums the sets
    // within, so that row is redrawn.
    if (row < 0)
        row = rowIndexForMessageSetOrParent(set);
    if (row < 0)
        return;
    fTableView->refreshRow(row);
    if (set == fHost.displayedSet())
        fHost.updateSidebar();
}

// Same fallback to an ancestor's row as refreshSet(), but only the cell in the given column is
// redrawn.
void SetViewController::refreshSetForColumn(SetRef set, int column)
{
    if (set == nullptr || fTableView == nullptr)
        return;
    if (isOutgoingBox(set)) {
        refreshSet(set);
        return;
    }
    const int row = rowIndexForMessageSetOrParent(set);
    if (row < 0)
        return;
    fTableView->refreshCell(row, column);
    if (set == fHost.displayedSet())
        fHost.updateSidebar();
}

void SetViewController::refreshSetID(std::int32_t id)
{
    const SetRef set = setForID(id);
    if (set == nullptr || fTableView == nullptr)
        return;
    if (isOutgoingBox(set)) {
        refreshSet(set);
        return;
    }
    // Unlike refreshSet(), this redraws only the set's own row and no ancestor's. The sidebar is
    // still updated for the displayed set when no row is found.
    const int row = rowIndexForMessageSet(set);
    if (row >= 0)
        fTableView->refreshRow(row);
    if (set == fHost.displayedSet())
        fHost.updateSidebar();
}

void SetViewController::refreshView()
{
    if (fTableView != nullptr)
        fTableView->refresh();
}

// Reloads the outline while keeping the user's place. A set is chosen as anchor beforehand and
// scrolled to afterwards: if a re-sort moves it from row 10 to row 4, row 4 is brought into view.
void SetViewController::dataChanged(bool resort, bool commit)
{
    if (fTableView == nullptr)
        return;
    SetRef anchor = nullptr;
    // The anchor is the last selected row in view, else the first selected row, else the last
    // visible row. Each lookup has to happen before the reload, while the row numbers still match
    // what is on screen.
    if (fTableView->numberOfSelectedRows() > 0) {
        anchor = messageSetForRow(fTableView->lastVisibleSelectedRow());
        if (anchor == nullptr)
            anchor = messageSetForRow(fTableView->firstSelectedRow());
    }
    if (anchor == nullptr)
        anchor = messageSetForRow(fTableView->lastVisibleRow());
    // Sorting precedes the reload so that the outline reads the new order.
    if (resort)
        fSource.sortBySortID();
    fTableView->reload();
    if (commit)
        fSource.commitChanges();
    const int row = rowIndexForMessageSet(anchor);
    if (row >= 0)
        fTableView->scrollRowToVisible(row);
}

SetRef SetViewController::setOfNote(const platform::Notification& note)
{
    const auto found = note.userInfo.find(kSetPointerKey);
    if (found == note.userInfo.end())
        return nullptr;
    // std::any_cast matches the exact stored type only, so both ways of storing the pointer are
    // tried. The pointer form returns null on a mismatch instead of throwing, and any other
    // content counts as no set.
    if (const auto* pointer = std::any_cast<SetRef>(&found->second))
        return *pointer;
    if (const auto* pointer = std::any_cast<void*>(&found->second))
        return *pointer;
    return nullptr;
}

void SetViewController::setNeedsRefresh(const platform::Notification& note)
{
    const SetRef set = setOfNote(note);
    if (set == nullptr)
        return;
    // A folder has only sums of its sets, so recounting applies to the other types. It comes
    // before the redraw, which then shows the new numbers.
    if (fSource.typeOf(set) != kSetTypeFolder)
        fSource.recalculateCounts(set);
    refreshSet(set);
    // Every folder up the chain redraws its row and its summed badge.
    if (const SetRef parent = fSource.parentOf(set)) {
        // Posting for the parent brings the same notification back to this method, one level
        // higher. For a set in B inside A the rounds handle the set, then B, then A, and end there
        // because A has no parent. Other observers hear of each folder as well.
        platform::UserInfo info;
        info[kSetPointerKey] = parent;
        platform::NotificationCenter::Default().Post(kSetNeedsRefresh, nullptr, info);
    }
}

void SetViewController::setAdded(const platform::Notification& note)
{
    if (fTableView == nullptr)
        return;
    // The reload comes first: before it the new set has no row that selectSet() could find. A
    // notification without a set only reloads.
    fTableView->reload();
    if (const SetRef set = setOfNote(note)) {
        selectSet(set);
        const int row = rowIndexForMessageSet(set);
        if (row >= 0)
            fTableView->scrollRowToVisible(row);
    }
}

// --- Buttons.

void SetViewController::showSearch()
{
    fHost.showSearch();
}

void SetViewController::showGroups()
{
    fHost.showGroups();
}

void SetViewController::showDrafts()
{
    fHost.showDrafts();
}

void SetViewController::showSent()
{
    fHost.showSent();
}

// Switching one button on switches the others off, so at most one stays on. Switching one off
// leaves the rest alone, so all may be off, as when a set from the outline is displayed.
void SetViewController::setButtonState(QAbstractButton* button, bool displayed)
{
    if (button == nullptr)
        return;
    // setChecked() does not emit clicked(), so a state reported by the host does not start another
    // show request.
    button->setChecked(displayed);
    if (!displayed)
        return;
    for (QAbstractButton* other : {fSearchButton, fGroupsButton, fDraftsButton, fSentButton})
        if (other != button && other != nullptr)
            other->setChecked(false);
}

void SetViewController::searchDisplayed(bool displayed)
{
    setButtonState(fSearchButton, displayed);
}

void SetViewController::groupsDisplayed(bool displayed)
{
    setButtonState(fGroupsButton, displayed);
}

void SetViewController::draftsDisplayed(bool displayed)
{
    setButtonState(fDraftsButton, displayed);
}

void SetViewController::sentDisplayed(bool displayed)
{
    setButtonState(fSentButton, displayed);
}

// --- Theme and actions.

void SetViewController::updateForTheme()
{
    if (fTableView == nullptr)
        return;
    // The new row metrics must be set before themeChanged() reloads the outline with them.
    fTableView->applyTheme(theme() == 0);
    themeChanged();
    platform::NotificationCenter::Default().Post("RefreshDownloadView");
    // The buttons need no null check here: they are created and cleared together with fTableView,
    // which was checked above.
    for (QAbstractButton* button : {fSearchButton, fGroupsButton, fDraftsButton, fSentButton})
        button->update();
    fView->update();
    // Once more when the theme's other views have followed.
    fThemeTimer.startOneShot(kThemeSettleDelay, [this] { themeChanged(); });
}

// The outline is used without a null check. updateForTheme() checks it before the direct call, and
// the destroyed handler stops the timer that makes the delayed one. The RedrawSetTable post also
// comes back to this controller's own observer, which refreshes the outline.
void SetViewController::themeChanged()
{
    fTableView->reload();
    platform::NotificationCenter::Default().Post("ThemeDidChange");
    platform::NotificationCenter::Default().Post("RedrawSetTable");
}

void SetViewController::deleteClickedForSet(SetRef set)
{
    if (set != nullptr)
        fHost.deleteClickedForSet(set);
}

void SetViewController::badgeClicked()
{
    auto& defaults = platform::UserDefaultsStore::Standard();
    // The setting is flipped and stored first, so that the outline's redraw and the badge update
    // that follow both work from the new value.
    defaults.SetObjectForKey(kRemainingShowSizeKey, !defaults.BoolForKey(kRemainingShowSizeKey));
    if (fTableView != nullptr)
        fTableView->queuedDisplayChanged();
    fSource.updateBadge();
}

void SetViewController::establishFirstResponder()
{
    fHost.establishFirstResponder();
}

}  // namespace varn::ui::setpane
