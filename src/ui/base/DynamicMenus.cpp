/*
 * Rebuilds menus from current data each time they are about to show. DynamicMenus picks its menus
 * once, by object name or colour tag, and routes their aboutToShow to fill(), which asks the
 * source for data, passes it to the matching Fill function and then has the router validate the
 * result. The Fill functions need no DynamicMenus object, and the header menus for columns are
 * built with the same filler. A selector says what a chosen item does, and its tag says to which
 * object, column or colour.
 */
#include "ui/base/DynamicMenus.h"

#include "ui/base/MenuText.h"

#include "foundation/LocalizedStrings.h"
#include "store/TReadWriteMutex.h"
#include "store/CColorObject.h"
#include "store/CSignatureObject.h"
#include "store/CSnippetObject.h"
#include "ui/base/ActionRouter.h"
#include "ui/base/Selectors.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include <array>

namespace varn::ui {

DynamicMenuSource::~DynamicMenuSource() = default;

namespace {

QIcon swatch(const QColor& color)
{
    QPixmap pixmap(20, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// clear() deletes the items the menu owns (all of these).
void clear(QMenu* menu) { menu->clear(); }

// fill() takes 3200 to 3202 as background colours and 3300 to 3302 as text colours. The 0 that
// ColorKindOf() gives for a null menu falls in neither range.
bool isColorKind(int tag) { return (tag >= 3200 && tag <= 3202) || (tag >= 3300 && tag <= 3302); }

// Name and ID of every object of a list, in list order.
std::vector<DynamicMenuSource::Entry> namedEntries(CVarnObjectList* list)
{
    std::vector<DynamicMenuSource::Entry> entries;
    if (list == nullptr)
        return entries;
    // The lock is held over the whole loop so that the count and the objects belong to the same
    // state of the list. IDs and names are copied out, so the result can be used after the lock is
    // released.
    SReadLock lock(list->getReadWriteMutex());
    // The list counts from 1, so the last valid index is GetCount() itself. A null object is
    // skipped and leaves no gap in the result.
    for (ArrayIndexT index = 1; index <= list->GetCount(); ++index) {
        if (CVarnObject* object = list->GetObject(index))
            entries.push_back({object->GetID(), QString::fromUtf8(object->GetName().c_str())});
    }
    return entries;
}

}  // namespace

std::vector<DynamicMenuSource::Entry> EngineDynamicMenuSource::signatures()
{
    return namedEntries(CSignatureObjectList::GetSignatureList());
}

std::vector<DynamicMenuSource::Entry> EngineDynamicMenuSource::snippets()
{
    return namedEntries(CSnippetObjectList::GetSnippetList());
}

std::vector<ToolbarMenuSources::Archive> EngineDynamicMenuSource::archives()
{
    return EngineToolbarMenuSources().archives();
}

void FillColumnMenu(QMenu* menu, ColumnItems items, bool hideItems)
{
    static constexpr std::array<const char*, 8> kIncoming{"Author", "Flag", "Date", "Lines",
                                                          "Size", "Score", "Newsgroup", "Server"};
    static constexpr std::array<const char*, 8> kOutgoing{"To", "Flag", "Date", "Files",
                                                          "Size", "Score", "Alias", "Server"};
    static constexpr std::array<const char*, 2> kGroups{"Count", "Status"};
    clear(menu);
    const auto add = [menu](const char* title, int tag) {
        QAction* action = menu->addAction(QString::fromStdString(LocalizedString(title)));
        action->setCheckable(true);
        ActionRouter::setAction(action, sel::kColumnChanged, tag);
    };
    // Tags follow from array position, so reordering or inserting a title changes what the later
    // items switch. "Size" is fifth in both long lists and gets 5004; 5006 is "Newsgroup" for
    // incoming and "Alias" for outgoing lists.
    int tag = 5000;
    switch (items) {
    case ColumnItems::Incoming:
        for (const char* title : kIncoming)
            add(title, tag++);
        break;
    case ColumnItems::Outgoing:
        for (const char* title : kOutgoing)
            add(title, tag++);
        break;
    case ColumnItems::Groups:
        for (const char* title : kGroups)
            add(title, tag++);
        break;
    }
    if (hideItems) {
        menu->addSeparator();
        // The hide items have fixed tags just past 5007, the last one an eight-column list uses. A
        // longer list would collide with them.
        add("Hide Newsgroup column if only one", 5008);
        add("Hide Server column if only one", 5009);
    }
}

std::unique_ptr<QMenu> ColumnMenuForGroups()
{
    auto menu = std::make_unique<QMenu>(QStringLiteral("Configure Columns"));
    FillColumnMenu(menu.get(), ColumnItems::Groups, false);
    return menu;
}

std::unique_ptr<QMenu> ColumnMenuForSet(std::optional<int> setType)
{
    // Without a set there is no menu at all, so the caller must be ready for null.
    if (!setType)
        return nullptr;
    auto menu = std::make_unique<QMenu>(QStringLiteral("Configure Columns"));
    // Types 2 and 3 take the outgoing titles and all others the incoming ones. Type 3 thus gives
    // "To" to "Server" alone, while type 7 gives "Author" to "Server" followed by the two hide
    // items.
    const bool outgoing = *setType == 2 || *setType == 3;
    FillColumnMenu(menu.get(), outgoing ? ColumnItems::Outgoing : ColumnItems::Incoming, *setType == 7);
    return menu;
}

void FillEntryMenu(QMenu* menu, const std::vector<DynamicMenuSource::Entry>& entries, std::string_view selector)
{
    // This test must come before clear(), or an empty list would wipe the items the menu is meant
    // to keep. FillArchiveMenu() clears first because it has a placeholder to show instead.
    if (entries.empty())
        return;
    clear(menu);
    for (const DynamicMenuSource::Entry& entry : entries) {
        QAction* action = menu->addAction(entry.name);
        ActionRouter::setAction(action, selector, entry.id);
    }
}

void FillArchiveMenu(QMenu* menu, const std::vector<ToolbarMenuSources::Archive>& archives, std::string_view selector)
{
    clear(menu);
    if (archives.empty()) {
        QAction* none = menu->addAction(QString::fromStdString(GetLocalizedCText(6200, 50)));
        // The placeholder gets no selector or tag, as there is no archive it could name.
        none->setEnabled(false);
        return;
    }
    for (const ToolbarMenuSources::Archive& archive : archives)
        ActionRouter::setAction(menu->addAction(LiteralMenuText(archive.fullPathName)), selector, archive.id);
}

void FillColorMenu(QMenu* menu, bool forBackground, const std::optional<QColor>& other, std::int32_t otherID)
{
    static constexpr std::array<const char*, 7> kNames{"Green", "Yellow", "Orange", "Red", "Purple", "Blue", "Gray"};
    clear(menu);
    // The index is both the colour number and the background tag, and the text tags lie 7 higher.
    // "Red" is index 4, read from kNames[3], and gets tag 4 for backgrounds or 11 for text. A
    // colour without a default value keeps its item but has no swatch.
    for (int index = 1; index <= 7; ++index) {
        QAction* action = menu->addAction(QString::fromUtf8(kNames[static_cast<std::size_t>(index - 1)]));
        if (const RGBColor* color = CColorObjectList::GetDefaultColor(index, forBackground))
            action->setIcon(swatch(QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                                    static_cast<float>(color->blue), static_cast<float>(color->alpha))));
        ActionRouter::setAction(action, sel::kColorize, forBackground ? index : index + 7);
    }
    menu->addSeparator();
    QAction* otherItem = menu->addAction(QStringLiteral("Other..."));
    if (other)
        otherItem->setIcon(swatch(*other));
    // IDs below 20 become 19, so a custom colour cannot take a tag of the fixed items, 1 to 15. An
    // otherID of 4 gives 19, and 25 stays 25.
    ActionRouter::setAction(otherItem, sel::kColorize, otherID >= 20 ? otherID : 19);
    menu->addSeparator();
    ActionRouter::setAction(menu->addAction(QStringLiteral("Remove Color")), sel::kColorize, 15);
}

// A submenu has no tag of its own; it is read from the action that stands for it in the parent
// menu.
int ColorKindOf(const QMenu* menu)
{
    return menu != nullptr ? ActionRouter::tagOf(menu->menuAction()) : 0;
}

// The bar owns this object as its parent, while the source and router are held by reference and
// must stay alive as long as menus can show. The search runs only here, so names and colour tags
// must be set beforehand; a menu added to the bar later is not filled.
DynamicMenus::DynamicMenus(QMenuBar* bar, DynamicMenuSource& source, ActionRouter& router)
    : QObject(bar), fSource(source), fRouter(router)
{
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        const QString name = menu->objectName();
        const bool dynamic = name == QLatin1String("insertSignatureMenu") || name == QLatin1String("insertSnippetMenu") ||
                             name == QLatin1String("followupSnippetMenu") || name == QLatin1String("moveToMenu") ||
                             name == QLatin1String("copyToMenu") || name == QLatin1String("columnsMenu") ||
                             isColorKind(ColorKindOf(menu));
        if (dynamic)
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { fill(menu); });
    }
}

void DynamicMenus::fill(QMenu* menu)
{
    const QString name = menu->objectName();
    if (name == QLatin1String("insertSignatureMenu"))
        FillEntryMenu(menu, fSource.signatures(), sel::kInsertSignature);
    else if (name == QLatin1String("insertSnippetMenu"))
        FillEntryMenu(menu, fSource.snippets(), sel::kInsertSnippet);
    else if (name == QLatin1String("followupSnippetMenu"))
        FillEntryMenu(menu, fSource.snippets(), sel::kFollowupWithSnippet);
    else if (name == QLatin1String("moveToMenu"))
        FillArchiveMenu(menu, fSource.archives(), sel::kMoveTo);
    else if (name == QLatin1String("copyToMenu"))
        FillArchiveMenu(menu, fSource.archives(), sel::kCopyTo);
    else if (name == QLatin1String("columnsMenu")) {
        const DynamicMenuSource::ColumnChoice shown = fSource.columns();
        const ColumnItems items = shown.groupsView ? ColumnItems::Groups
                                  : shown.outgoing ? ColumnItems::Outgoing
                                                   : ColumnItems::Incoming;
        // The newsgroups view wins over the other two flags. With groupsView and subscription both
        // set, the menu holds "Count" and "Status" without the hide items.
        FillColumnMenu(menu, items, shown.subscription && !shown.groupsView);
    }
    else if (const int kind = ColorKindOf(menu); isColorKind(kind))
        FillColorMenu(menu, kind < 3300, fSource.otherColor(), fSource.otherColorID());
    // Validation has to follow the filling, since the items just created have not been validated
    // yet. It also covers the items an empty entry list left in place.
    fRouter.validateMenu(menu);
}

}  // namespace varn::ui
