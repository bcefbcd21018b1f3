/*
 * Describes the main menu and two context menus as trees of items and turns them into Qt menus.
 * The trees are built once, on first use, and kept; fill walks one recursively into a QMenu, which
 * then goes to the router. An item's fields tell its kind: no title is a separator, a title
 * without a selector is a submenu, and the rest are commands whose selector and tag go to
 * ActionRouter. MainMenuSelectors walks the same trees to list the selectors in use.
 */
#include "ui/shell/MainMenu.h"

#include "ui/base/ActionRouter.h"
#include "ui/base/Selectors.h"
#include "ui/display/ArticleViewCommands.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <memory>

namespace varn::ui {

namespace {

using namespace sel;

// The null title is the mark of a separator, so code that walks the items must test the title
// before reading it as a string.
MainMenuItem separator() { return MainMenuItem{nullptr, {}}; }

// The empty selector is what makes fill treat the item as a submenu, even when the list of items
// is empty too.
MainMenuItem submenu(const char* title, std::vector<MainMenuItem> items)
{
    return MainMenuItem{title, {}, 0, nullptr, std::move(items)};
}

std::vector<MainMenuItem> colourItems()
{
    // The colour kinds: each item carries a submenu rebuilt before it shows.
    MainMenuItem background = submenu("Background", {});
    // A nonzero tag on a submenu is passed on by fill to the submenu's own action, so the two
    // colour menus can be told apart there.
    background.tag = 3201;
    MainMenuItem text = submenu("Text", {});
    text.tag = 3301;
    return {background, text};
}

// The reader's entries: the part before its separator (text size, quoted
// text, white space) goes to the View menu, the find commands after it to
// the Edit menu.
std::vector<MainMenuItem> readerItems(bool findPart)
{
    const std::vector<MainMenuItem>& items = ArticleViewCommands::menuItems();
    // The first item without a title divides the list; separators after it stay inside the find
    // part.
    const auto split =
        std::find_if(items.begin(), items.end(), [](const MainMenuItem& item) { return item.title == nullptr; });
    // Stepping past the separator is allowed only when one was found. Without one, all the items
    // go to the View part and the find part has none.
    const auto findStart = split == items.end() ? split : split + 1;
    std::vector<MainMenuItem> part(findPart ? findStart : items.begin(), findPart ? items.end() : split);
    // A separator of its own sets the part off from the item it is inserted after; it is added
    // even when the part is empty.
    part.insert(part.begin(), separator());
    return part;
}

// Marking: read states of the selection (tags 0, 1), and queueing the
// articles that share the selection's subject, author, thread or series
// (tags 4 to 7).
std::vector<MainMenuItem> markItems()
{
    // Used by both the Articles menu and the article list's context menu, so a change here shows
    // in both.
    return {{"As Read", kMark, 0},
            {"As Unread", kMark, 1},
            separator(),
            {"Queue Same Subject", kMark, 4},
            {"Queue Same Author", kMark, 5},
            {"Queue Thread", kMark, 6},
            {"Queue Series", kMark, 7}};
}

// Killing removes the articles that share the selection's subject, author,
// thread or series (tags 0 to 3).
std::vector<MainMenuItem> killItems()
{
    // These tags count from 0, while the queueing entries for the same four choices under Mark
    // count from 4; the two sets cannot be swapped.
    return {{"Same Subject", kKill, 0}, {"Same Author", kKill, 1}, {"Thread", kKill, 2}, {"Series", kKill, 3}};
}

// Inserts the items right behind the first one titled after, or at the end when no title matches.
// Only the top level is searched, not the submenus, and the title must match exactly, so renaming
// the anchor item silently moves the insertion to the end.
void append(std::vector<MainMenuItem>& items, std::vector<MainMenuItem> more, const char* after)
{
    auto at = std::find_if(items.begin(), items.end(), [after](const MainMenuItem& item) {
        // The null test has to come first: a string_view cannot be made from a null pointer, and
        // separators have one.
        return item.title != nullptr && std::string_view(item.title) == after;
    });
    // The end iterator must not be stepped past, hence the two cases.
    items.insert(at == items.end() ? at : at + 1, more.begin(), more.end());
}

// Builds the menus in the order they appear in the bar. An item is written as title, selector,
// tag, shortcut, so one with a shortcut must spell out its tag, 0 if it has none. Entries that
// share a selector differ only by tag.
std::vector<MainMenuDefinition> buildDefinitions()
{
    std::vector<MainMenuDefinition> menus;
    // The ampersand in a menu title makes the next letter its keyboard mnemonic in Qt.
    menus.push_back({"&File",
                     {{"New Subscription...", kNewSub},
                      {"New Search...", kNewSearch},
                      {"New Archive...", kNewArchive},
                      {"New Folder...", kNewFolder},
                      {"New Post", kNewPost, 0, "Ctrl+N"},
                      separator(),
                      {"Open NZB...", kOpenShowSheet, 0, "Ctrl+O"},
                      {"Export NZB...", kExportnzb},
                      {"Send Queued Articles", kPostQueuedArticles},
                      separator(),
                      {"Edit...", kEditSet},
                      {"Rename...", kRenameSet},
                      {"Delete...", kDeleteSet},
                      separator(),
                      {"Save", kSaveDocument, 0, "Ctrl+S"},
                      {"Save As...", kSaveAs},
                      {"Print...", kPrint, 0, "Ctrl+P"},
                      {"Close All", kCloseAll},
                      separator(),
                      {"Quit", kTerminate, 0, "Ctrl+Q"}}});
    // The two quote level entries share one selector: tag 0 increases, tag 1 decreases. The
    // signature and snippet submenus get no items here; they can be found by the object names that
    // menuObjectName gives them.
    menus.push_back({"&Edit",
                     {{"Undo", kUndo, 0, "Ctrl+Z"},
                      {"Redo", kRedo, 0, "Ctrl+Shift+Z"},
                      separator(),
                      {"Cut", kCut, 0, "Ctrl+X"},
                      {"Copy", kCustomcopy, 0, "Ctrl+C"},
                      {"Paste", kCustompaste, 0, "Ctrl+V"},
                      {"Paste As Quotation", kPasteAsQuotation},
                      {"Increase Quote Level", kAdjustQuoteLevel, 0},
                      {"Decrease Quote Level", kAdjustQuoteLevel, 1},
                      {"Insert Line Break in Quote", kInsertLineBreakInQuote},
                      {"Delete", kDelete, 0, "Del"},
                      {"Select All", kSelectAll, 0, "Ctrl+A"},
                      separator(),
                      {"ROT13", kROT13},
                      {"Rewrap Text", kRewrapText},
                      submenu("Insert Signature", {}),
                      submenu("Insert Snippet", {}),
                      {"Edit Snippets...", kEditSnippets},
                      {"Snippet From Selection", kSnippetFromSelection},
                      {"Snippet From Clipboard", kSnippetFromClipboard},
                      separator(),
                      {"Preferences...", kShowPrefWindow, 0, "Ctrl+,"}}});
    // Sort By sends one selector with tags 1 to 5, so the tag alone carries the chosen order.
    // Columns is left empty and reached by its object name.
    menus.push_back({"&View",
                     {{"Group Threads", kViewAsFilesOrThreads, 0, "Ctrl+1"},
                      {"Group Files", kViewAsCollectionsOrFiles, 0, "Ctrl+2"},
                      {"No Groups", kViewAsImagesOrNoThreading, 0, "Ctrl+3"},
                      separator(),
                      {"Articles", kViewInTextMode},
                      {"Downloads", kViewInFileMode},
                      separator(),
                      submenu("Sort By",
                              {{"State", kSortBy, 1},
                               {"Content", kSortBy, 2},
                               {"File Name", kSortBy, 3},
                               {"File Type", kSortBy, 4},
                               {"Queue Order", kSortBy, 5}}),
                      submenu("Columns", {}),
                      separator(),
                      {"Default Headers", kDisplayDefaultHeaders},
                      {"All Headers", kDisplayAllHeaders},
                      {"No Headers", kDisplayNoHeaders},
                      {"Show Complete Subject Lines", kShowCompleteSubjectLines},
                      {"Wrap Text", kWrapText},
                      separator(),
                      {"Thread Tree", kShowThreadTree},
                      {"Minimize Sidebar", kToggleSidebar},
                      {"Hide Download Activity", kHideDownloadActivity},
                      {"Expand All Groups", kExpandAllGroups},
                      {"Collapse All Groups", kCollapseAllGroups}}});
    // Indices 1 and 2 are Edit and View because of the pushes above; a menu put before them would
    // send the reader's items to the wrong place. In Edit the order becomes Select All, separator,
    // find commands, then the separator before ROT13.
    append(menus[1].items, readerItems(true), "Select All");
    append(menus[2].items, readerItems(false), "Wrap Text");
    // Flag uses tag 0 for no flag and 1 to 7 for the colours in the order shown. The snippet, Move
    // To and Copy To submenus are empty here, while Colorize holds two items that are empty
    // submenus themselves.
    menus.push_back({"&Articles",
                     {{"Get Latest", kLatest, 0, "Ctrl+L"},
                      {"Get More", kMore},
                      {"Reset Subscription", kResetSubscription},
                      separator(),
                      {"Reply", kReply, 0, "Ctrl+R"},
                      {"Follow Up", kFollowup, 0, "Ctrl+Shift+F"},
                      submenu("Followup with snippet", {}),
                      {"Forward", kForward},
                      {"Show Raw Source", kShowRawSource, 0, "Ctrl+U"},
                      separator(),
                      submenu("Mark", markItems()),
                      submenu("Flag",
                              {{"No Flag", kFlag, 0},
                               separator(),
                               {"Red", kFlag, 1},
                               {"Orange", kFlag, 2},
                               {"Yellow", kFlag, 3},
                               {"Green", kFlag, 4},
                               {"Blue", kFlag, 5},
                               {"Purple", kFlag, 6},
                               {"Gray", kFlag, 7}}),
                      submenu("Kill", killItems()),
                      submenu("Colorize", colourItems()),
                      {"Remove Color", kUncolor},
                      separator(),
                      {"Mark All Read", kMarkAllRead},
                      {"Delete Read", kDeleteRead},
                      {"Delete Unqueued", kDeleteUnqueued},
                      separator(),
                      {"Apply Rules", kApplyRules},
                      {"New Rule by Subject...", kNewRuleBySubject},
                      {"New Rule by Author...", kNewRuleByAuthor},
                      submenu("Move To", {}),
                      submenu("Copy To", {})}});
    // The Post-Process submenu sends kPostProcess with a tag from 1 to 5 for the step, while
    // Post-Process All has a selector of its own.
    menus.push_back({"&Download",
                     {{"Download", kDownload, 0, "Ctrl+D"},
                      {"Download Selected", kDownloadSelected},
                      {"Download Selected Again", kDownloadSelectedAgain},
                      {"Download Other Type...", kDownloadOtherType},
                      separator(),
                      {"Queue", kQueue},
                      {"Unqueue", kUnQueue},
                      {"Move to Top", kMoveToTop},
                      {"Move to Bottom", kMoveToBottom},
                      {"Group as Collection", kGroupAsCollection},
                      {"Assemble Parts", kAssembleParts},
                      separator(),
                      {"Post-Process All", kPostProcessAll},
                      submenu("Post-Process",
                              {{"Check PAR2", kPostProcess, 1},
                               {"Unpack RAR", kPostProcess, 2},
                               {"Unpack ZIP", kPostProcess, 3},
                               {"Join Split Files", kPostProcess, 4},
                               {"Unpack RAR with Password...", kPostProcess, 5}}),
                      {"Unrar Password...", kUnrarPassword},
                      separator(),
                      {"Show in File Manager", kShowInFinder},
                      {"Open", kOpenInFinder},
                      {"Show Log", kShowLog},
                      separator(),
                      {"Pause Set", kPauseSet},
                      {"Resume Set", kResumeSet},
                      {"Pause All", kPauseAll},
                      {"Resume All", kResumeAll},
                      {"Stop All", kStopAll},
                      {"Clear Finished Downloads", kClearFinishedDownloads},
                      {"Go Offline", kToggleGoOnlineOffline}}});
    menus.push_back({"&Window",
                     {{"Browser", kShowBrowserWindow, 0, "Ctrl+Shift+B"},
                      {"Activity", kShowActivityWindow},
                      {"Errors", kShowErrorsWindow},
                      {"Search", kShowSearch},
                      {"Newsgroups", kShowNewsgroups},
                      {"Drafts", kShowDrafts},
                      {"Sent", kShowSent},
                      {"Snippets", kShowSnippetWindow},
                      {"Downloads Folder", kOpenDownloadsFolder}}});
    menus.push_back({"&Help",
                     {{"Check for New Version...", kCheckForNewVersion},
                      {"Send Feedback...", kShowFeedbackWindow},
                      {"Ask for Support...", kShowSupportWindow},
                      {"About Varnholt", kShowAboutWindow}}});
    return menus;
}

// The article list's context menu: the commands on the selected articles.
std::vector<MainMenuItem> articleListItems()
{
    // Mark as Read and Mark as Unread repeat the first two entries of the Mark submenu with the
    // same selector and tags, so either way runs the same command.
    return {{"Reply", kReply},
            {"Follow Up", kFollowup},
            {"Forward", kForward},
            {"Show Raw Source", kShowRawSource},
            separator(),
            {"Mark as Read", kMark, 0},
            {"Mark as Unread", kMark, 1},
            submenu("Mark", markItems()),
            submenu("Kill", killItems()),
            separator(),
            {"Download Selected", kDownloadSelected},
            {"Download Selected Again", kDownloadSelectedAgain},
            {"Queue", kQueue},
            {"Unqueue", kUnQueue},
            separator(),
            {"New Rule by Subject...", kNewRuleBySubject},
            {"New Rule by Author...", kNewRuleByAuthor},
            {"Export NZB...", kExportnzb},
            separator(),
            {"Delete", kDelete}};
}

// The files list's context menu: the commands on the selected files or
// collections.
std::vector<MainMenuItem> filesListItems()
{
    // The read marks stand alone here, without the queueing entries that the article list offers
    // in its Mark submenu.
    return {{"Download Selected", kDownloadSelected},
            {"Download Selected Again", kDownloadSelectedAgain},
            {"Queue", kQueue},
            {"Unqueue", kUnQueue},
            {"Move to Top", kMoveToTop},
            {"Move to Bottom", kMoveToBottom},
            {"Group as Collection", kGroupAsCollection},
            separator(),
            {"Mark as Read", kMark, 0},
            {"Mark as Unread", kMark, 1},
            separator(),
            {"Post-Process All", kPostProcessAll},
            {"Show in File Manager", kShowInFinder},
            {"Open", kOpenInFinder},
            {"Export NZB...", kExportnzb},
            separator(),
            {"Delete", kDelete}};
}

// Gives a submenu a fixed object name by which it can be looked up, or null for those that need
// none, such as Sort By. The comparison is exact, including case, so a title changed in the
// definitions must be changed here too or the submenu loses its name.
const char* menuObjectName(const char* title)
{
    const std::string_view name(title);
    if (name == "Insert Signature")
        return "insertSignatureMenu";
    if (name == "Insert Snippet")
        return "insertSnippetMenu";
    if (name == "Followup with snippet")
        return "followupSnippetMenu";
    if (name == "Columns")
        return "columnsMenu";
    if (name == "Move To")
        return "moveToMenu";
    if (name == "Copy To")
        return "copyToMenu";
    if (name == "Colorize")
        return "colorizeMenu";
    return nullptr;
}

// Adds the items to the menu in order and calls itself for submenus. The shortcuts flag goes down
// with it, so a menu built without shortcuts has none at any depth.
void fill(QMenu* menu, const std::vector<MainMenuItem>& items, bool shortcuts = true)
{
    for (const MainMenuItem& item : items) {
        // Tested before the selector, because a separator has an empty selector as well and would
        // otherwise be taken for a submenu with a null title.
        if (item.title == nullptr) {
            menu->addSeparator();
            continue;
        }
        if (item.selector.empty()) {
            QMenu* sub = menu->addMenu(QString::fromUtf8(item.title));
            if (const char* name = menuObjectName(item.title))
                sub->setObjectName(QString::fromLatin1(name));
            // Only a tagged submenu is registered, with an empty selector: Background passes on
            // 3201, while Sort By, with tag 0, is left alone.
            if (item.tag != 0)
                ActionRouter::setAction(sub->menuAction(), {}, item.tag);
            fill(sub, item.submenu, shortcuts);
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.title));
        // The tag travels with the selector because several actions share one: As Read and As
        // Unread are both kMark, with 0 and 1.
        ActionRouter::setAction(action, item.selector, item.tag);
        // A key should occur only once among the main menu's items, since Qt treats a shortcut
        // shared by two active actions as ambiguous.
        if (shortcuts && item.shortcut != nullptr)
            action->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
    }
}

// Adds each selector once, in the order first met, by searching what out already holds. All six
// entries of Mark together add a single kMark, since tags are not compared.
void collect(const std::vector<MainMenuItem>& items, std::vector<std::string_view>& out)
{
    for (const MainMenuItem& item : items) {
        if (!item.selector.empty() && std::find(out.begin(), out.end(), item.selector) == out.end())
            out.push_back(item.selector);
        // Commands and separators have no subitems, so the recursion ends there; a submenu adds
        // nothing itself, only what it contains.
        collect(item.submenu, out);
    }
}

}  // namespace

const std::vector<MainMenuDefinition>& MainMenuDefinitions()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<MainMenuDefinition> definitions = buildDefinitions();
    return definitions;
}

void BuildMainMenuBar(QMenuBar* bar, ActionRouter& router)
{
    for (const MainMenuDefinition& definition : MainMenuDefinitions()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(definition.title));
        fill(menu, definition.items);
    }
    // The router gets the bar once its menus are filled, so their actions already carry selectors
    // and tags.
    router.attachMenuBar(bar);
}

const std::vector<MainMenuItem>& ArticleListContextMenuItems()
{
    // Like the main menu's definitions, this list is made once and shared by later calls.
    static const std::vector<MainMenuItem> items = articleListItems();
    return items;
}

const std::vector<MainMenuItem>& FilesListContextMenuItems()
{
    static const std::vector<MainMenuItem> items = filesListItems();
    return items;
}

std::unique_ptr<QMenu> BuildContextMenu(const std::vector<MainMenuItem>& items, ActionRouter& router)
{
    // The menu has no parent widget, so the returned pointer is its sole owner and the caller must
    // keep it for as long as the menu is in use.
    auto menu = std::make_unique<QMenu>();
    // The main menu carries the shortcuts; a second action with the same
    // key would make both ambiguous.
    fill(menu.get(), items, false);
    router.attachMenu(menu.get());
    return menu;
}

// Lists the selectors of the main menu first, then those found only in a context menu. Each
// appears once across all three sources, because the calls share one output vector.
std::vector<std::string_view> MainMenuSelectors()
{
    std::vector<std::string_view> selectors;
    for (const MainMenuDefinition& definition : MainMenuDefinitions())
        collect(definition.items, selectors);
    // At present both context menus use only commands that the main menu has too, so these two
    // calls add nothing; they matter as soon as a command is put in a context menu alone.
    collect(ArticleListContextMenuItems(), selectors);
    collect(FilesListContextMenuItems(), selectors);
    return selectors;
}

}  // namespace varn::ui
