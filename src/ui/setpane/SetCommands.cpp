/*
 * Carries out the set pane's commands as a link in the responder chain. perform runs a command
 * here, through the pane, the world (set list and network) and the host (browser window), or
 * passes it under another name to the next responder. Menu validation takes the same route:
 * menuFacts gathers the state, validateSetMenuItem judges it, and selectors it does not know go to
 * the next responder. Commands for several sets work on the pane's action rows, while renaming,
 * editing and the password take the clicked row or else the first selected one. Deletion is left
 * to fDeletion.
 */
#include "ui/setpane/SetCommands.h"

#include "foundation/LocalizedStrings.h"
#include "platform/UserDefaultsStore.h"
#include "ui/base/SetNames.h"
#include "ui/kit/Services.h"
#include "ui/setpane/SetPlacement.h"
#include "ui/setpane/SetTableView.h"
#include "ui/setpane/SetViewController.h"

#include <QVariant>
#include <QtGlobal>

#include <array>
#include <utility>

namespace varn::ui::setpane {

namespace {

using namespace std::string_view_literals;

// Commands that belong to the browser window or the program, and the names
// they are answered under there.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kSetForwardedCommands{{
    {"clearSelectedSet:"sv, "clearSelectedSets:"sv},
    {"markAllRead:"sv, "markAllRead:"sv},
    {"latestAll:"sv, "latestAll:"sv},
    {"latestSelected:"sv, "latestSelected:"sv},
    {"moreSelected:"sv, "moreSelected:"sv},
    {"downloadAll:"sv, "downloadAll:"sv},
    {"downloadSetAgain:"sv, "downloadSetAgain:"sv},
    {"download:"sv, "downloadDisplayed:"sv},
    {"downloadSelected:"sv, "downloadSelectedSet:"sv},
    {"showLog:"sv, "showLog:"sv},
    {"stopAll:"sv, "stopAll:"sv},
    {"pauseSet:"sv, "pauseSet:"sv},
    {"resumeSet:"sv, "resumeSet:"sv},
    {"showErrorsWindow:"sv, "showErrorsWindow:"sv},
    {"showPrefWindow:"sv, "showPrefWindow:"sv},
    {"addNZB:"sv, "openShowSheet:"sv},
}};

// respondsTo reads this table while perform has its own chain of comparisons, so a new command
// must be added to both. showLog: is missing here because the forwarding table already lists it,
// although perform handles it first.
constexpr std::array<std::string_view, 24> kSetOwnCommands{
    "newSub:"sv,          "newArchive:"sv,        "newFolder:"sv,           "renameSelectedSet:"sv,
    "editSelectedSet:"sv, "pauseSelections"sv,    "resumeSelections"sv,     "queue:"sv,
    "unQueue:"sv,         "applyRuleToSelections:"sv, "applyRulesToSelections"sv, "sortBy:"sv,
    "setTheme:"sv,        "unrarPassword:"sv,     "deleteSelectedSet:"sv,   "deleteSelectedSets:"sv,
    "deleteFinishedSets:"sv, "deleteFinishedNZBs"sv, "refreshProgressView"sv, "refreshDownloadsView"sv,
    // The Window menu's views of the browser.
    "showSearch"sv,       "showGroups"sv,         "showDrafts"sv,           "showSent"sv,
};

// The title of an item naming the kind of set it acts on; empty for a kind
// it does not name.
QString setKindTitle(std::string_view verb, std::int16_t type, bool folders, bool nzb)
{
    // The result is the translation of a key such as "Rename Folder...", from verb "Rename" and a
    // folder type with folders true. With folders false the same type gives an empty string, and
    // the caller leaves the title alone.
    const char* kind = nullptr;
    switch (type) {
    case kSetTypeArchive:
        kind = "Archive";
        break;
    case kSetTypeSubscription:
        kind = "Subscription";
        break;
    case kSetTypeFolder:
        kind = folders ? "Folder" : nullptr;
        break;
    case kSetTypeSearch:
        kind = "Search";
        break;
    case kSetTypeNZB:
        kind = nzb ? "NZB" : nullptr;
        break;
    default:
        break;
    }
    if (kind == nullptr)
        return {};
    const std::string key = std::string(verb) + " " + kind + "...";
    return QString::fromStdString(LocalizedString(key));
}

bool setTypeIn(const std::optional<std::int16_t>& type, std::initializer_list<std::int16_t> types)
{
    // No type means no target set, which matches nothing; items that depend on the type are thus
    // disabled when there is no target.
    if (!type)
        return false;
    for (const std::int16_t t : types)
        if (*type == t)
            return true;
    return false;
}

}  // namespace

// Decides from the facts alone and touches neither pane nor world, so the rules can be tried with
// made-up facts. Each selector has its own branch; an unknown one comes back with handled false,
// which tells the callers to ask the next responder.
SetMenuItemState validateSetMenuItem(std::string_view selector, int tag, const SetMenuFacts& facts)
{
    const auto& t = facts.targetType;
    SetMenuItemState state;
    state.handled = true;
    auto titled = [&](std::string_view verb, bool folders, bool nzb) {
        if (t) {
            const QString title = setKindTitle(verb, *t, folders, nzb);
            if (!title.isEmpty())
                state.title = title;
        }
    };
    // Depends on the displayed set, not on the target's type or the number of selected rows.
    if (selector == "deleteSelectedSets:") {
        state.enabled = !facts.outgoingMode && facts.hasDisplayed;
    } else if (selector == "setTheme:") {
        state.enabled = true;
        // Exactly the item whose tag equals the current theme is checked: with theme 1, tag 1 is
        // and tag 0 is not.
        state.checked = tag == facts.theme;
    } else if (selector == "clearSelectedSet:") {
        // Folders are left out of both the title and the enabled types, so over a folder the item
        // keeps its title and is disabled.
        titled("Clear", false, true);
        state.enabled = facts.selectedCount > 0 && facts.firstSelectedRow >= 0 &&
                        setTypeIn(t, {kSetTypeArchive, kSetTypeSubscription, kSetTypeSearch, kSetTypeNZB});
    } else if (selector == "latestSelected:" || selector == "moreSelected:") {
        state.enabled = setTypeIn(t, {kSetTypeSubscription});
    } else if (selector == "deleteSelectedSet:") {
        titled("Delete", true, true);
        // Allows one selected row at most, whereas clearing accepts several. A row must still be
        // selected, even when the target is the displayed set.
        state.enabled = facts.selectedCount <= 1 && facts.firstSelectedRow >= 0 &&
                        setTypeIn(t, {kSetTypeArchive, kSetTypeSubscription, kSetTypeFolder, kSetTypeSearch,
                                      kSetTypeNZB});
    } else if (selector == "editSelectedSet:") {
        // The kind title has switches for folders and NZB sets only. Without this check an archive
        // would be titled "Edit Archive..." on an item that is disabled for it.
        if (setTypeIn(t, {kSetTypeSubscription, kSetTypeSearch}))
            titled("Edit", false, false);
        state.enabled = setTypeIn(t, {kSetTypeSubscription, kSetTypeSearch});
    } else if (selector == "renameSelectedSet:") {
        titled("Rename", true, true);
        state.enabled = facts.selectedCount == 1 &&
                        setTypeIn(t, {kSetTypeArchive, kSetTypeSubscription, kSetTypeFolder, kSetTypeSearch,
                                      kSetTypeNZB});
    } else if (selector == "downloadSelected:") {
        state.enabled = facts.hasDisplayed && !facts.displayedPaused;
    } else if (selector == "downloadSetAgain:") {
        // Stricter than downloadSelected: above, since the target must also be an NZB set.
        state.enabled = facts.hasDisplayed && !facts.displayedPaused && setTypeIn(t, {kSetTypeNZB});
    } else if (selector == "downloadAll:" || selector == "download:") {
        state.enabled = true;
    } else if (selector == "markAllRead:") {
        // Disabled without a target as well as for an NZB set; every other type will do.
        state.enabled = facts.hasDisplayed && t && *t != kSetTypeNZB;
    } else if (selector == "deleteFinishedSets:") {
        state.enabled = facts.hasNZBSets;
    } else if (selector == "queue:" || selector == "unQueue:") {
        // One NZB set among the selected rows is enough, because queueSelections passes over the
        // other types.
        state.enabled = facts.nzbIsSelected;
    } else if (selector == "showLog:") {
        state.enabled = facts.hasDisplayed && setTypeIn(t, {kSetTypeNZB, kSetTypeSubscription});
    } else {
        state.handled = false;
    }
    return state;
}

SetCommands::SetCommands(SetViewController& pane, SetCommandWorld& world, SetCommandHost& host)
    : fPane(pane), fWorld(world), fHost(host), fDeletion(pane, world, host), fAlive(std::make_shared<bool>(true))
{
}

// A password sheet can be answered after this object is gone. Its handler holds fAlive weakly and
// also reads the flag, so it returns before touching a member.
SetCommands::~SetCommands() { *fAlive = false; }

// --- The responder.

bool SetCommands::respondsTo(const std::string& selector) const
{
    // Covers both tables, so a forwarded command counts as answered here even when no next
    // responder would take it.
    for (const std::string_view own : kSetOwnCommands)
        if (own == selector)
            return true;
    for (const auto& [action, target] : kSetForwardedCommands)
        if (action == selector)
            return true;
    return false;
}

bool SetCommands::forward(const std::string& selector, const kit::Sender& sender)
{
    // Translates the name on the way: "download:" goes on as "downloadDisplayed:" and "addNZB:" as
    // "openShowSheet:". The first match decides, and the result is that of the next responder, or
    // false when there is none.
    for (const auto& [action, target] : kSetForwardedCommands) {
        if (action != selector)
            continue;
        Responder* next = nextResponder();
        return next != nullptr && next->tryToPerform(std::string(target), sender);
    }
    return false;
}

bool SetCommands::perform(const std::string& selector, const kit::Sender& sender)
{
    // A command run here reports true even when it found nothing to do, such as newSub: without a
    // set list. Only showLog: and forwarded or unknown selectors can report false.
    // applyRulesToSelections names no rule and passes −1 in place of a tag.
    if (selector == "showSearch")
        fPane.showSearch();
    else if (selector == "showGroups")
        fPane.showGroups();
    else if (selector == "showDrafts")
        fPane.showDrafts();
    else if (selector == "showSent")
        fPane.showSent();
    else if (selector == "newSub:")
        newSub();
    else if (selector == "newArchive:")
        newArchive();
    else if (selector == "newFolder:")
        newFolder();
    else if (selector == "renameSelectedSet:")
        renameSelectedSet();
    else if (selector == "editSelectedSet:")
        editSelectedSet();
    else if (selector == "pauseSelections")
        pauseSelections();
    else if (selector == "resumeSelections")
        resumeSelections();
    else if (selector == "queue:" || selector == "unQueue:")
        queueSelections(selector == "queue:");
    else if (selector == "applyRuleToSelections:")
        applyRuleToSelections(sender.tag());
    else if (selector == "applyRulesToSelections")
        applyRuleToSelections(-1);
    else if (selector == "sortBy:")
        sortBy(sender.tag(), true);
    else if (selector == "setTheme:")
        setTheme(sender.tag());
    else if (selector == "unrarPassword:")
        unrarPassword();
    else if (selector == "deleteSelectedSet:")
        fDeletion.deleteSelectedSet();
    else if (selector == "deleteSelectedSets:")
        fDeletion.deleteSelectedSets();
    else if (selector == "deleteFinishedSets:" || selector == "deleteFinishedNZBs")
        fDeletion.deleteFinishedNZBs();
    else if (selector == "showLog:")
        return showLog(sender);
    else if (selector == "refreshProgressView")
        fHost.refreshProgressView();
    else if (selector == "refreshDownloadsView")
        ;  // The pane shows no downloads view.
    else
        return forward(selector, sender);
    return true;
}

bool SetCommands::validateMenuItem(const std::string& selector, const kit::Sender& item)
{
    // Selectors without a rule, among them newFolder: and sortBy:, are left to the next responder;
    // at the end of the chain they count as enabled.
    const SetMenuItemState state = menuItemState(selector, item.tag());
    if (state.handled)
        return state.enabled;
    Responder* next = nextResponder();
    return next == nullptr || next->validateMenuItem(selector, item);
}

// The richer form of validateMenuItem: besides enabled it can return a title and a check mark.
// Both rest on menuItemState, so they agree on what is enabled.
MenuValidation SetCommands::validateMenuEntry(std::string_view selector, int tag)
{
    const SetMenuItemState state = menuItemState(selector, tag);
    if (!state.handled) {
        Responder* next = nextResponder();
        // A next responder that knows this richer form answers in full. A plain one gives only yes
        // or no, which is wrapped in a result without title or check mark.
        if (auto* validating = dynamic_cast<MenuValidating*>(next))
            return validating->validateMenuEntry(selector, tag);
        MenuValidation result;
        result.enabled = next == nullptr || next->validateMenuItem(std::string(selector), kit::Sender::menuItem(tag));
        return result;
    }
    MenuValidation result;
    result.enabled = state.enabled;
    result.title = state.title;
    // Theme items report their mark even when it is off, so that the previously checked one is
    // cleared; other items leave checked at its default.
    if (selector == "setTheme:" || state.checked)
        result.checked = state.checked;
    return result;
}

// Collects what validateSetMenuItem needs. The target is the displayed set while the sidebar
// shows; otherwise it is the set of the first action row, or of the first selected row if that one
// has no set.
SetMenuFacts SetCommands::menuFacts()
{
    SetMenuFacts facts;
    SetTableView* table = fPane.tableView();
    const SetPaneSource& source = fPane.source();
    const SetRef displayed = fHost.displayedSet();
    facts.selectedCount = static_cast<int>(fPane.selectedRows().count());
    facts.firstSelectedRow = table != nullptr ? table->firstSelectedRow() : -1;
    facts.hasDisplayed = displayed != nullptr;
    facts.displayedPaused = displayed != nullptr && fWorld.isPaused(displayed);
    facts.hasNZBSets = fWorld.hasNZBSets();
    facts.nzbIsSelected = nzbIsSelected();
    facts.theme = SetViewController::theme();
    SetRef target = nullptr;
    if (fHost.showingSidebar()) {
        target = displayed;
    } else {
        const kit::IndexSet rows = fPane.indicesForTableAction();
        if (rows.count() > 0) {
            target = fPane.messageSetForRow(static_cast<int>(rows.firstIndex()));
            if (target == nullptr && facts.firstSelectedRow >= 0)
                target = fPane.messageSetForRow(facts.firstSelectedRow);
        }
        const SetRef outgoing = fHost.shownOutgoingBox();
        // With Drafts or Sent shown, the displayed set replaces the row's set, unless a row was
        // clicked: the click says more precisely what is meant.
        if (outgoing != nullptr && (table == nullptr || table->clickedRow() < 0))
            target = displayed;
        facts.outgoingMode = outgoing != nullptr && target == nullptr;
    }
    if (target != nullptr)
        facts.targetType = source.typeOf(target);
    return facts;
}

SetMenuItemState SetCommands::menuItemState(std::string_view selector, int tag)
{
    // The facts are gathered anew for each item, so none is judged by the state of an earlier
    // menu.
    return validateSetMenuItem(selector, tag, menuFacts());
}

// --- Creating.

void SetCommands::newSub()
{
    if (!fPane.source().hasSetList())
        return;
    // The set is not in the list yet; it is only handed to the editor. Its sort ID puts it at the
    // end: 42 after a last set with 41, or 20 in an empty list.
    const SetRef set = fHost.newSubscription(fWorld.lastSortID());
    if (set != nullptr)
        fHost.editMessageSet(set, -1, -1, false);
}

// Makes an archive or a folder near the last selected row and opens its name for editing. The
// other type decides the name too: everything but an archive is called "New Folder".
void SetCommands::newSetOfType(std::int16_t type)
{
    SetTableView* table = fPane.tableView();
    if (!fPane.source().hasSetList() || table == nullptr)
        return;
    // Must come before the place is worked out, since the place is read from sort IDs that making
    // room may change.
    makeSortRoom(fWorld, 1);
    const SetPlace place = newSetPlace(fPane.source(), fWorld, fPane.messageSetForRow(table->lastSelectedRow()));
    const bool archive = type == kSetTypeArchive;
    const std::string name = LocalizedString(archive ? "New Archive" : "New Folder");
    const SetRef set = fWorld.createSet(type, name, place.sortID, place.parentID);
    if (set == nullptr)
        return;
    // The table must know the new row before the set can be selected and its row looked up. The
    // set exists from here on, even if it has no row and the naming below is skipped.
    table->reload();
    fPane.selectSet(set);
    const int row = fPane.rowIndexForMessageSet(set);
    if (row < 0)
        return;
    table->scrollRowToVisible(row);
    // editTitle takes no row, so the edit row has to be set first; scrolling comes before both so
    // that the editor opens on a visible row.
    table->setEditRow(row);
    table->editTitle();
    // Only a new archive is announced; a folder changes nothing in the list of archives.
    if (archive)
        fWorld.post(SetDeletion::kArchivesChanged);
}

// --- Renaming and editing.

bool SetCommands::showLog(const kit::Sender& sender)
{
    // A right-clicked row shows its own set's log; otherwise the browser
    // shows the log of the set it displays.
    SetTableView* table = fPane.tableView();
    const int clicked = table != nullptr ? table->clickedRow() : -1;
    const SetRef set = clicked >= 0 ? fPane.messageSetForRow(clicked) : nullptr;
    // No clicked row, or one without a set, leaves the choice to the browser: the command goes on
    // with the sender unchanged.
    if (set == nullptr)
        return forward("showLog:", sender);
    // The sender is passed as const, so a copy carries the clicked set's ID as an int. The command
    // keeps its name and goes straight to the next responder.
    kit::Sender named = sender;
    named.setRepresentedObject(QVariant(static_cast<int>(fPane.source().idOf(set))));
    Responder* next = nextResponder();
    return next != nullptr && next->tryToPerform("showLog:", named);
}

int SetCommands::clickedOrFirstSelectedRow() const
{
    SetTableView* table = fPane.tableView();
    if (table == nullptr)
        return -1;
    // A clicked row wins over the selection, so a context menu acts on the row under the pointer;
    // −1 means neither exists.
    const int clicked = table->clickedRow();
    return clicked >= 0 ? clicked : table->firstSelectedRow();
}

void SetCommands::renameSelectedSet()
{
    SetTableView* table = fPane.tableView();
    const int row = clickedOrFirstSelectedRow();
    const SetRef set = fPane.messageSetForRow(row);
    if (set == nullptr || table == nullptr)
        return;
    // A clicked row that is not the first selected one is selected before its title opens, so that
    // the selection and the editor show the same set.
    if (row != table->firstSelectedRow())
        fPane.selectSet(set);
    table->scrollRowToVisible(row);
    table->setEditRow(row);
    table->editTitle();
}

void SetCommands::editSelectedSet()
{
    const SetRef set = fPane.messageSetForRow(clickedOrFirstSelectedRow());
    if (set != nullptr)
        fHost.editMessageSet(set, -1, -1, false);
}

// --- State.

void SetCommands::pauseSelections()
{
    const kit::IndexSet rows = fPane.indicesForTableAction();
    if (rows.count() == 0)
        return;
    rows.forEach([&](std::int64_t row) {
        // A row without a set is passed over. Each set is refreshed right after its change, the
        // header table only once after the loop.
        if (const SetRef set = fPane.messageSetForRow(static_cast<int>(row))) {
            fWorld.pause(set);
            fPane.refreshSet(set);
        }
    });
    fHost.refreshHeaderTable();
}

void SetCommands::resumeSelections()
{
    const kit::IndexSet rows = fPane.indicesForTableAction();
    if (rows.count() == 0)
        return;
    bool resumed = false;
    rows.forEach([&](std::int64_t row) {
        if (const SetRef set = fPane.messageSetForRow(static_cast<int>(row))) {
            fWorld.resume(set);
            fPane.refreshSet(set);
            resumed = true;
        }
    });
    // A download is started only if a set was really resumed and no connection is running; with
    // one running, nothing more is asked of the host.
    if (resumed && !fWorld.connectionRunning())
        fHost.downloadSelectedSet();
    fHost.refreshHeaderTable();
}

void SetCommands::queueSelections(bool queue)
{
    // Other types among the rows are skipped without notice, so a mixed selection can be queued as
    // a whole. With no rows the loop simply does nothing.
    fPane.indicesForTableAction().forEach([&](std::int64_t row) {
        const SetRef set = fPane.messageSetForRow(static_cast<int>(row));
        if (set != nullptr && fPane.source().typeOf(set) == kSetTypeNZB) {
            fWorld.autoQueue(set, queue);
            fPane.refreshSet(set);
        }
    });
}

void SetCommands::applyRuleToSelections(int ruleTag)
{
    const kit::IndexSet rows = fPane.indicesForTableAction();
    if (rows.count() == 0)
        return;
    rows.forEach([&](std::int64_t row) {
        const SetRef set = fPane.messageSetForRow(static_cast<int>(row));
        // Leaves only this row's turn of the loop; the remaining rows are still handled.
        if (set == nullptr)
            return;
        const std::int16_t type = fPane.source().typeOf(set);
        // Folders and search sets take no rules and are passed over, not replaced by the sets
        // inside them.
        if (type == kSetTypeArchive || type == kSetTypeSubscription || type == kSetTypeNZB) {
            fWorld.applyRules(set, ruleTag);
            fPane.refreshSet(set);
        }
    });
    fHost.refreshHeaderTable();
}

// Looks at the selected rows and not at a clicked one. Asking first whether the list holds an NZB
// set at all avoids walking the selection in vain.
bool SetCommands::nzbIsSelected()
{
    if (fPane.selectedRows().count() == 0 || !fWorld.hasNZBSets())
        return false;
    for (const SetRef set : fPane.selectedSets())
        if (fPane.source().typeOf(set) == kSetTypeNZB)
            return true;
    return false;
}

void SetCommands::sortBy(int tag, bool saveSelections)
{
    if (!fPane.source().hasSetList())
        return;
    // The accepted tags are those of the menu: 1 for name, 2 for status, 3 for reverse order.
    // Anything else is logged and leaves list and selection as they were.
    if (tag < 1 || tag > 3) {
        qWarning("Unknown sort in SetViewController sortBy: %ld", static_cast<long>(tag));
        return;
    }
    // Sorting moves sets to other rows, so the selection is saved before it and restored only
    // after the table has reloaded in the new order.
    if (saveSelections)
        fPane.saveSelections();
    fWorld.sortSets(tag);
    if (SetTableView* table = fPane.tableView())
        table->reload();
    if (saveSelections)
        fPane.restoreSelections();
}

void SetCommands::setTheme(int tag)
{
    // 0 is the dark theme and 1 the system look, as in the menu's entries; other tags are ignored
    // and never stored.
    if (tag != 0 && tag != 1)
        return;
    // Stored before the pane updates: updateForTheme gets no argument, so the new value has to be
    // in place when it runs.
    platform::UserDefaultsStore::Standard().SetObjectForKey(SetViewController::kThemeKey,
                                                            static_cast<std::int64_t>(tag));
    fPane.updateForTheme();
}

// --- The UnRAR password.

void SetCommands::unrarPassword()
{
    const int row = clickedOrFirstSelectedRow();
    if (row < 0)
        return;
    const SetRef set = fPane.messageSetForRow(row);
    // The handler keeps the ID and not the reference, which could dangle if the set is discarded
    // while the sheet is open. 0 stands for no set, and an answer for it saves nothing.
    const std::int32_t id = set != nullptr ? fPane.source().idOf(set) : 0;
    kit::AlertRequest request;
    request.message = LocalizedString("ALERTS_UnRARPassword", kAlertsStringTable);
    request.informative = LocalizedString("ALERTE_UnRARPassword", kAlertsStringTable);
    request.style = kit::AlertStyle::kInformational;
    request.buttons = {LocalizedString("Save", kAlertsStringTable), LocalizedString("Cancel", kAlertsStringTable)};
    request.accessory = kit::AlertAccessory::kSecureTextField;
    request.accessoryWidth = kPasswordFieldWidth;
    request.accessoryHeight = kPasswordFieldHeight;
    // The stored password fills the field, or an empty string when there is none. The limit counts
    // bytes, not characters, and is applied again to the answer, which the user may have
    // lengthened.
    if (set != nullptr)
        request.accessoryValue = cutUTF8(fWorld.unrarPassword(set).value_or(std::string()),
                                                    kUnrarPasswordMaxBytes);
    std::weak_ptr<bool> alive = fAlive;
    kit::Services::alerts().beginSheet(fHost.window(), request, [this, alive, id](const kit::AlertAnswer& answer) {
        const auto living = alive.lock();
        // The object must still exist, the first button (Save) must have been pressed and the
        // sheet must have been opened for a set; otherwise the stored password stays untouched.
        if (!living || !*living || answer.button != kit::kAlertFirstButtonReturn || id == 0)
            return;
        // The set may have gone while the sheet was open.
        const SetRef standing = fPane.source().setByID(id);
        // Saving an emptied field removes the stored password, so there is no separate command for
        // that.
        if (standing != nullptr)
            fWorld.saveUnrarPassword(standing, cutUTF8(answer.accessoryValue, kUnrarPasswordMaxBytes));
    });
}

}  // namespace varn::ui::setpane
