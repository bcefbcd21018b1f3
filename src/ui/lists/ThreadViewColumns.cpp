// The article list's columns and sorting: which columns the set's kind and
// the view show, the layout each kind keeps, switching columns from the
// header menu, the width tiers and the sort descriptors.
#include "ui/lists/ThreadViewController.h"

#include "platform/NotificationCenter.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/DynamicMenus.h"
#include "ui/base/Guarded.h"
#include "ui/browser/CommandSeams.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/lists/ArticleListColumns.h"
#include "ui/lists/ArticleListSets.h"
#include "ui/lists/ThreadFilterController.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>

#include <memory>

namespace varn::ui {

namespace {

// The switchable columns in switch order: the identifier for other sets
// and for outgoing ones.
struct ArtlistSwitchColumn {
    const char* identifier;
    const char* outgoing;
};
// The position of an entry is its number everywhere else: entry i is switch i in the stored array,
// menu tag 5000 + i and table column 4 + i. Score, entry 5, is therefore tag 5005 and column 9.
// Changing the order here would give stored switches a different meaning.
constexpr ArtlistSwitchColumn kArtlistSwitchColumns[8] = {
    {"Author", "To"}, {"Flag", "Flag"},   {"Date", "Date"},           {"Lines", "Files"},
    {"Size", "Size"}, {"Score", "Score"}, {"Newsgroup", "Alias"}, {"Server", "Server"},
};

// The least width a shown column is widened to.
int ArtlistMinimumShownWidth(int index)
{
    // Cases 3 and 4 are the Lines or Files and the Size columns, 5 is Score. The 0 for the others
    // leaves their fitted width as it is.
    switch (index) {
    case 3:
    case 4: return 35;
    case 5: return 25;
    default: return 0;
    }
}

}  // namespace

// ---- sorting -------------------------------------------------------------------------------------

void ThreadViewController::setSortField(std::int16_t field, bool descending)
{
    // Field and direction are kept even when the field has no sort key; fHasSort then tells that
    // no sort is in force.
    fSortField = field;
    fSortDescending = descending;
    const std::optional<std::string_view> key = ArticleListColumns::sortKeyForField(field);
    fHasSort = key.has_value();
    // While the flag is set, sortDescriptorsDidChange returns at once, so a sort set from code is
    // neither saved nor followed by a reload from there. The earlier value is put back afterwards,
    // which keeps a call made under suppression suppressed.
    const bool suppressed = std::exchange(fSuppressSort, true);
    if (key)
        fTable->setSortDescriptors({{std::string(*key), !descending}});
    else
        fTable->setSortDescriptors({});
    fSuppressSort = suppressed;
}

// Takes over a sort changed in the table: reads the first descriptor, saves the ordering under the
// layout's name, then rebuilds the list inside a recorded state. Further descriptors are saved but
// do not set the sort field.
void ThreadViewController::sortDescriptorsDidChange()
{
    if (fSuppressSort)
        return;
    const auto& descriptors = fTable->sortDescriptors();
    const int field = descriptors.empty() ? -1 : ArticleListColumns::sortFieldForKey(descriptors.front().key);
    // Field 12 is treated as no sort, like a missing or unknown key. In those cases fSortField and
    // fSortDescending keep their last values, so fHasSort must be tested before they are used.
    fHasSort = field >= 0 && field != 12;
    if (fHasSort) {
        fSortField = static_cast<std::int16_t>(field);
        fSortDescending = !descriptors.front().ascending;
    }
    saveSortOrdering();
    withRecordedState(kSortAction, [this] { dataChanged(true, false); });
}

QString ThreadViewController::sortOrderingKey(const QString& name)
{
    return QStringLiteral("NSTableView Sort Ordering v2 ") + name;
}

QString ThreadViewController::supportsKey(const QString& name) { return QStringLiteral("NSTableView Supports v2 ") + name; }

void ThreadViewController::saveSortOrdering()
{
    // Kept beside the layout's columns, under the layout's own name: a
    // layout switched away from is never written again.
    const QString name = fTable->autosaveName();
    // Without a layout name there is no key to save under.
    if (name.isEmpty())
        return;
    QVariantList ordering;
    // Each descriptor becomes a map of its key and direction. With no descriptors an empty list is
    // stored, so a cleared sort replaces the earlier one.
    for (const auto& descriptor : fTable->sortDescriptors())
        ordering.append(QVariantMap{{QStringLiteral("key"), QString::fromStdString(descriptor.key)},
                                    {QStringLiteral("ascending"), descriptor.ascending}});
    PlatformUserDefaults store;
    store.setObjectForKey(sortOrderingKey(name), ordering);
    store.setObjectForKey(supportsKey(name), true);
}

// ---- columns -------------------------------------------------------------------------------------

std::optional<int> ThreadViewController::boundType() const
{
    // No set gives no type at all, so callers test the optional before comparing it with a set
    // type.
    if (!fSet)
        return std::nullopt;
    return fSets.setType(fSet);
}

// The switches are kept by set type and by whether the view index is 1, so switching a column in
// one view leaves the other view's choice alone.
QString ThreadViewController::columnKey() const { return ArticleListColumns::switchKey(boundType(), fViewIndex == 1); }

// Tells whether a column stays hidden even though its switch is on. The question arises for 6, the
// newsgroup, and 7, the server; the other columns follow their switches alone.
bool ThreadViewController::suppressedColumn(int index) const
{
    if (index != 6 && index != 7)
        return false;
    const std::optional<int> type = boundType();
    if (type && *type == browser::kNZBSetTypeForCommands)
        return true;
    if (!type || *type != browser::kSubscriptionSetType)
        return false;
    // The setting hides the column only while it would repeat one value: a subscription with
    // different newsgroups still shows them. The server column works the same way with several
    // accounts.
    if (index == 6)
        return fDefaults.objectForKey(QString::fromLatin1(kSuppressNewsgroupsKey)).toBool() &&
               !fSets.hasDifferentNewsgroups(fSet);
    return fDefaults.objectForKey(QString::fromLatin1(kSuppressServerKey)).toBool() && !fSets.hasMultipleAccounts(fSet);
}

// Keeps one menu per set type and builds a new one when the type changes. If no menu is made for a
// type, the pointer stays null and the next call asks again.
void ThreadViewController::installHeaderMenu()
{
    const std::optional<int> type = boundType();
    if (fHeaderMenu && fHeaderMenuType == type)
        return;
    // The menu may be the sender of the item being handled: it goes later.
    if (QMenu* old = fHeaderMenu.data()) {
        fHeaderMenu = nullptr;
        old->deleteLater();
    }
    fHeaderMenuType = type;
    std::unique_ptr<QMenu> menu = ColumnMenuForSet(type);
    if (!menu)
        return;
    QHeaderView* header = fTable->horizontalHeader();
    fHeaderMenu = menu.release();
    // The header becomes the owner. The window flags are passed along because setParent with a
    // parent alone clears them, and the menu would then be an embedded child widget instead of a
    // popup.
    fHeaderMenu->setParent(header, fHeaderMenu->windowFlags());
    // The items carry the application's column action; here they reach this
    // list directly, and their marks follow the columns shown.
    for (QAction* item : fHeaderMenu->actions()) {
        const int tag = ActionRouter::tagOf(item);
        // Tags 5000 to 5007 switch columns, 5008 and 5009 flip the two suppress settings. The menu
        // is the context of the connection, so the connections end with it.
        if (tag >= 5000 && tag <= 5009)
            QObject::connect(item, &QAction::triggered, fHeaderMenu.data(),
                             [this, tag] { guarded([&] { adjustColumn(tag); }, "Changing the columns failed"); });
    }
    // The marks are worked out each time the menu opens, so changes made elsewhere need not reach
    // it before then.
    QObject::connect(fHeaderMenu.data(), &QMenu::aboutToShow, fHeaderMenu.data(), [this] { updateHeaderMenuMarks(); });
}

void ThreadViewController::updateHeaderMenuMarks()
{
    if (!fHeaderMenu)
        return;
    const ArticleListColumns::Switches switches = columnSwitches();
    for (QAction* item : fHeaderMenu->actions()) {
        const int tag = ActionRouter::tagOf(item);
        // The mark shows the switch, not the column: a newsgroup column that is switched on but
        // suppressed is still checked.
        if (tag >= 5000 && tag <= 5007)
            item->setChecked(switches[std::size_t(tag - 5000)]);
        else if (tag == 5008 || tag == 5009)
            item->setChecked(
                fDefaults.objectForKey(QString::fromLatin1(tag == 5008 ? kSuppressNewsgroupsKey : kSuppressServerKey))
                    .toBool());
    }
}

// Starts from the defaults for the type and lets a stored array replace them only if it holds
// exactly eight values. enforceOutgoing runs last, so its rules hold for defaults and stored
// choices alike.
ArticleListColumns::Switches ThreadViewController::columnSwitches() const
{
    const std::optional<int> type = boundType();
    ArticleListColumns::Switches switches = ArticleListColumns::defaultSwitches(type);
    const QVariantList stored = fDefaults.objectForKey(columnKey()).toList();
    if (stored.size() == 8)
        for (int i = 0; i < 8; ++i)
            switches[std::size_t(i)] = stored[i].toBool();
    return ArticleListColumns::enforceOutgoing(switches, type);
}

// Brings the table into line with the bound set. The type comes from fSet and not from the
// argument, so fSet must be in place before the call. The order is header menu, identifiers,
// suppression flags, layout name, hidden columns and last the widths, which depend on what is
// shown.
void ThreadViewController::initColumnsForSet(CMessageSet* set)
{
    (void)set;
    installHeaderMenu();
    const std::optional<int> type = boundType();
    const bool outgoing = fShowingOutgoing || (type && (*type == browser::kDraftsSetType || *type == browser::kSentSetType));
    const bool subscription = type && *type == browser::kSubscriptionSetType;
    // These four come before the switchable columns, which is why the other methods compute a
    // column as 4 plus the switch number.
    std::vector<std::string> identifiers = {"State", "Content", "Thread", "Subject"};
    for (const ArtlistSwitchColumn& column : kArtlistSwitchColumns)
        identifiers.emplace_back(outgoing ? column.outgoing : column.identifier);
    // Columns that already match are left alone; the comparison includes hidden ones.
    if (identifiers != visibleColumnsAll())
        fTable->setColumnIdentifiers(identifiers);

    const ArticleListColumns::Switches switches = columnSwitches();

    // Only a subscription's columns are marked suppressed in the layout's
    // name; NZB sets never show them.
    fNewsgroupSuppressed = subscription && switches[6] && suppressedColumn(6);
    fServerSuppressed = subscription && switches[7] && suppressedColumn(7);
    // Without a set the identifiers are in place, but there is no layout to name and no switch to
    // apply.
    if (!fSet)
        return;
    // The new layout's name first: the old layout's entries are never
    // written again once the name changed.
    const QString name =
        ArticleListColumns::autosaveName(type, fViewIndex == 1, fNewsgroupSuppressed, fServerSuppressed);
    // The table keeps its layouts in the program's store.
    const bool hadLayout = PlatformUserDefaults().objectForKey(kit::TableView::columnStateKey(name)).isValid() ||
                           fTable->autosaveName() == name;
    if (fTable->autosaveName() != name)
        fTable->setAutosaveName(name);
    if (outgoing) {
        // These two lie before the switchable columns, so applyColumnSwitches does not reach them
        // and they are hidden here. It happens before the widths are worked out, since hidden
        // columns take no part in them.
        fTable->setColumnHidden(fTable->columnWithIdentifier("State"), true);
        fTable->setColumnHidden(fTable->columnWithIdentifier("Thread"), true);
    }
    applyColumnSwitches(switches);
    if (!hadLayout)
        establishDefaultColumnWidths();
    adjustColumnResizing();
}

std::vector<std::string> ThreadViewController::visibleColumnsAll() const
{
    std::vector<std::string> identifiers;
    const auto& columns = fTable->rowModel().columns();
    for (const auto& column : columns)
        identifiers.push_back(column.identifier);
    return identifiers;
}

std::vector<std::string> ThreadViewController::visibleColumns() const
{
    std::vector<std::string> identifiers;
    const auto& columns = fTable->rowModel().columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!fTable->isColumnHidden(static_cast<int>(i)))
            identifiers.push_back(columns[i].identifier);
    return identifiers;
}

void ThreadViewController::applyColumnSwitches(const std::array<bool, 8>& switches)
{
    const auto& columns = fTable->rowModel().columns();
    for (int index = 0; index < 8; ++index) {
        const int column = 4 + index;
        // Stops early if the table has fewer columns than there are switches.
        if (column >= static_cast<int>(columns.size()))
            break;
        const bool shown = switches[std::size_t(index)] && !suppressedColumn(index);
        // Hidden and shown being equal means the table disagrees with the switch; a column already
        // right is not touched.
        if (fTable->isColumnHidden(column) == shown)
            fTable->setColumnHidden(column, !shown);
    }
}

void ThreadViewController::adjustColumn(int tag)
{
    // These two settings are not tied to one set or view. The setting is flipped and a
    // notification posted; the columns are not changed in this branch.
    if (tag == 5008 || tag == 5009) {
        const QString key = QString::fromLatin1(tag == 5008 ? kSuppressNewsgroupsKey : kSuppressServerKey);
        fDefaults.setObjectForKey(key, !fDefaults.objectForKey(key).toBool());
        platform::NotificationCenter::Default().Post(kColumnsChangedNotification, this);
        return;
    }
    if (tag < 5000 || tag > 5007 || !fSet)
        return;
    const int index = tag - 5000;
    const std::optional<int> type = boundType();
    ArticleListColumns::Switches switches = columnSwitches();
    switches[std::size_t(index)] = !switches[std::size_t(index)];
    // The rules for outgoing sets may undo the flip. The result is what gets stored, and the
    // column's visibility is read from it too.
    switches = ArticleListColumns::enforceOutgoing(switches, type);
    QVariantList array;
    for (bool on : switches)
        array.append(on);
    fDefaults.setObjectForKey(columnKey(), array);
    const int column = 4 + index;
    const bool show = switches[std::size_t(index)] && !suppressedColumn(index);
    if (fTable->isColumnHidden(column) == show) {
        fTable->setColumnHidden(column, !show);
        // A column just shown gets its fitted width or its minimum, whichever is greater: Lines
        // fitted at 28 becomes 35. Hiding leaves the width as it was.
        if (show) {
            const int fitted = fTable->sizeToFitWidthOfColumn(column);
            fTable->setColumnWidth(column, std::max(fitted, ArtlistMinimumShownWidth(index)));
        }
    }
    adjustColumnResizing();
}

void ThreadViewController::establishDefaultColumnWidths()
{
    std::vector<ArticleListColumns::ShownColumn> shown;
    const auto& columns = fTable->rowModel().columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!fTable->isColumnHidden(static_cast<int>(i)))
            shown.push_back({columns[i].identifier, fTable->columnWidth(static_cast<int>(i))});
    // The tiers work from the width of the viewport and the shown columns with their present
    // widths. No answer leaves the widths unchanged.
    const std::optional<std::vector<int>> widths =
        ArticleListColumns::tierWidths(fTable->viewport()->width(), shown);
    if (!widths)
        return;
    // The widths follow the order of shown, which skips hidden columns, so each column is found
    // again by its identifier and not by i.
    for (std::size_t i = 0; i < shown.size(); ++i)
        fTable->setColumnWidth(fTable->columnWithIdentifier(shown[i].identifier), (*widths)[i]);
}

void ThreadViewController::adjustColumnResizing()
{
    // The image columns keep their width; the text columns are the user's
    // to resize, and the last shown column takes the rest of the width.
    QHeaderView* header = fTable->horizontalHeader();
    const auto& columns = fTable->rowModel().columns();
    // Bounded by the header's section count as well as the column count, since asking for the mode
    // of a section that is not there is not allowed.
    for (std::size_t i = 0; i < columns.size() && i < static_cast<std::size_t>(header->count()); ++i) {
        const std::string& id = columns[i].identifier;
        const bool fixed = id == "State" || id == "Content" || id == "Thread" || id == "Flag";
        const QHeaderView::ResizeMode mode = fixed ? QHeaderView::Fixed : QHeaderView::Interactive;
        if (header->sectionResizeMode(static_cast<int>(i)) != mode)
            header->setSectionResizeMode(static_cast<int>(i), mode);
    }
    header->setStretchLastSection(true);
}

}  // namespace varn::ui
