// The menus whose items follow the data, filled just before they show:
// insert signature, insert snippet and follow-up with snippet, move to and
// copy to (one item per archive), and the colour submenus.
#pragma once

#include "ui/base/ToolbarMenuSources.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QMenu;
class QMenuBar;

namespace varn::ui {

class ActionRouter;

class DynamicMenuSource {
public:
    struct Entry {
        std::int32_t id = 0;
        QString name;
    };
    virtual ~DynamicMenuSource();
    virtual std::vector<Entry> signatures() = 0;
    virtual std::vector<Entry> snippets() = 0;
    virtual std::vector<ToolbarMenuSources::Archive> archives() = 0;
    // The browser's last custom swatch: its colour (none: no swatch) and ID.
    virtual std::optional<QColor> otherColor() = 0;
    virtual std::int32_t otherColorID() = 0;
    // What the browser shows, for the columns menu.
    struct ColumnChoice {
        bool groupsView = false;    // the newsgroups view
        bool outgoing = false;      // an outgoing set (types 2 and 3)
        bool subscription = false;  // a subscription (type 7)
    };
    virtual ColumnChoice columns() = 0;
};

// The program's source: the signature, snippet and set lists; the browser
// supplies the last custom colour and what it shows (none until it does).
class EngineDynamicMenuSource final : public DynamicMenuSource {
public:
    std::vector<Entry> signatures() override;
    std::vector<Entry> snippets() override;
    std::vector<ToolbarMenuSources::Archive> archives() override;
    std::optional<QColor> otherColor() override { return std::nullopt; }
    std::int32_t otherColorID() override { return 19; }
    ColumnChoice columns() override { return fColumns ? fColumns() : ColumnChoice{}; }
    void setColumnChoice(std::function<ColumnChoice()> columns) { fColumns = std::move(columns); }

private:
    std::function<ColumnChoice()> fColumns;
};

// The column switches a columns menu copies: those of the article list
// (Author, Flag, Date, Lines, Size, Score, Newsgroup, Server; tags 5000 to
// 5007), of an outgoing set's list (To, Flag, Date, Files, Size, Score,
// Alias, Server) and of the newsgroups view (Count, Status).
enum class ColumnItems { Incoming, Outgoing, Groups };
// Replaces the menu's items by copies of the items' switches (action
// columnChanged:), then, with hideItems, a separator and the two hide
// items of a subscription (tags 5008 and 5009).
void FillColumnMenu(QMenu* menu, ColumnItems items, bool hideItems);
// The "Configure Columns" menu of the newsgroups view's header.
std::unique_ptr<QMenu> ColumnMenuForGroups();
// The "Configure Columns" menu of a list showing a set of the type (none
// for no set).
std::unique_ptr<QMenu> ColumnMenuForSet(std::optional<int> setType);

// One item per entry (title its name, tag its ID, the action given); with
// no entries the menu keeps the items it has.
void FillEntryMenu(QMenu* menu, const std::vector<DynamicMenuSource::Entry>& entries, std::string_view selector);
// One item per archive (title its full path, tag its ID); without archives
// one disabled item saying so.
void FillArchiveMenu(QMenu* menu, const std::vector<ToolbarMenuSources::Archive>& archives,
                     std::string_view selector);
// The seven colours (tags 1 to 7 for backgrounds, 8 to 14 for text),
// "Other..." (tag 19, or otherID when it is 20 or more) and "Remove Color"
// (tag 15).
void FillColorMenu(QMenu* menu, bool forBackground, const std::optional<QColor>& other, std::int32_t otherID);
// A colour submenu's kind: the tag of the item that holds it (0: none).
int ColorKindOf(const QMenu* menu);

// Fills the bar's dynamic menus as they are about to show, then validates
// their items through the router.
class DynamicMenus : public QObject {
public:
    DynamicMenus(QMenuBar* bar, DynamicMenuSource& source, ActionRouter& router);

private:
    void fill(QMenu* menu);

    DynamicMenuSource& fSource;
    ActionRouter& fRouter;
};

}  // namespace varn::ui
