/*
 * Turns a menu action, its tag and a MenuState snapshot into an enabled flag and, for some items,
 * a title and a check mark. ValidateMenuAction walks a chain of tests on the action's selector,
 * and the first one that matches returns the answer. The helpers before it read settings or judge
 * the first selected item, whose place in the snapshot depends on the mode and the view. Nothing
 * is kept between calls; settings are read anew when an item needs them.
 */
#include "ui/shell/MenuValidation.h"

#include "ui/base/Selectors.h"
#include "ui/lists/ArticleListColumns.h"

#include <QVariant>

#include <cstddef>
#include <initializer_list>
#include <optional>

namespace varn::ui {

namespace {

bool isOneOf(std::string_view action, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names) {
        if (action == name)
            return true;
    }
    return false;
}

// A setting that was never stored reads as false.
bool boolDefault(const UserDefaults& defaults, const char* key)
{
    const QVariant value = defaults.objectForKey(QString::fromLatin1(key));
    return value.isValid() && value.toBool();
}

// Answers nothing when the setting is missing or does not convert to an integer, so callers can
// tell that apart from a stored 0.
std::optional<int> intDefault(const UserDefaults& defaults, const char* key)
{
    const QVariant value = defaults.objectForKey(QString::fromLatin1(key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return value.isValid() && ok ? std::optional<int>(number) : std::nullopt;
}

MenuValidation enabledIf(bool enabled) { return MenuValidation{enabled, std::nullopt, std::nullopt}; }

MenuValidation withTitle(bool enabled, const char* title)
{
    return MenuValidation{enabled, QString::fromUtf8(title), std::nullopt};
}

MenuValidation withCheck(bool enabled, bool checked) { return MenuValidation{enabled, std::nullopt, checked}; }

// The header the assemble and post-process items look at.
std::optional<MenuHeaderFacts> processHeader(const MenuState& s)
{
    return s.mode == 1 ? s.filesFirstHeader : s.firstHeader;
}

// Tests the first selected item, taken from the list that the mode and view index point to;
// without such an item the answer is false. Text mode asks for a content state above 3, the files
// mode views for one above 2, so content 3 passes in files mode but not in text mode.
bool fileTest(const MenuState& s)
{
    if (s.mode == 0)
        return s.firstHeader && s.firstHeader->content > 3;
    if (s.gallery())
        return s.galleryFirstContent && *s.galleryFirstContent > 2;
    if (s.viewIndex == 1)
        return s.firstCollection && s.firstCollection->content > 2;
    return s.filesFirstHeader && s.filesFirstHeader->content > 2;
}

bool postProcessAllTest(const MenuState& s)
{
    // A header decides alone when there is one: in files mode, a header with content 2 answers
    // false even if the first collection has content 3. The collection or the entry is consulted
    // only without a header.
    if (const auto header = processHeader(s))
        return header->content > (s.mode == 0 ? 3 : 2);
    if (s.mode == 1)
        return s.firstCollection && s.firstCollection->content > 2;
    return s.firstEntryContent && *s.firstEntryContent > 2;
}

bool postProcessTagTest(const MenuState& s, int tag)
{
    std::optional<MenuHeaderFacts> header = processHeader(s);
    // Here a collection takes precedence over the header of the files list. Tags 3 and 4 are
    // settled by its counts alone, while tags 1, 2 and 5 pick one of its headers, which must still
    // pass the content and kind tests below. With tag 2, a first volume of content 3 marked rar
    // gives true, and a missing first volume gives false.
    if (s.mode == 1 && s.firstCollection) {
        const MenuCollectionFacts& collection = *s.firstCollection;
        switch (tag) {
        case 1: header = collection.par2Index; break;
        case 2:
        case 5: header = collection.firstVolume; break;
        case 3: return collection.zipCount > 0;
        case 4: return collection.splitCount > 0;
        default: return false;
        }
    } else if (s.mode == 1 && !header) {
        return false;
    }
    if (!header || header->content <= 2)
        return false;
    switch (tag) {
    case 1: return header->par2;
    case 2:
    case 5: return header->rar;
    case 3: return header->zip;
    case 4: return header->split;
    default: return false;
    }
}

// The caller passes types 6 to 10 only, so the default case stands for type 10. deleteTitle
// follows the same scheme.
const char* renameTitle(int type)
{
    switch (type) {
    case 6: return "Rename Archive...";
    case 7: return "Rename Subscription...";
    case 8: return "Rename Folder...";
    case 9: return "Rename Search...";
    default: return "Rename NZB...";
    }
}

const char* deleteTitle(int type)
{
    switch (type) {
    case 6: return "Delete Archive...";
    case 7: return "Delete Subscription...";
    case 8: return "Delete Folder...";
    case 9: return "Delete Search...";
    default: return "Delete NZB...";
    }
}

std::optional<bool> columnState(int tag, const MenuState& state, const UserDefaults& defaults)
{
    // The tag minus 5000 is the column's index, so tag 5003 reads switch 3.
    if (tag >= 5000 && tag <= 5007) {
        const QVariantList columns = defaults.objectForKey(ColumnSettingsKey(state)).toList();
        const int index = tag - 5000;
        // The newsgroup list shows its two columns until told otherwise.
        if (state.groupsViewShown)
            return index < columns.size() ? columns[index].toBool() : index < 2;
        // The article list: its stored switches, else the ones it starts
        // with; outgoing sets never show Flag and Score.
        const std::optional<int> type = state.hasSet ? std::optional<int>(state.setType) : std::nullopt;
        // Stored switches replace the starting ones only if their number matches exactly; a
        // shorter or longer list is ignored as a whole.
        ArticleListColumns::Switches switches = ArticleListColumns::defaultSwitches(type);
        if (columns.size() == int(switches.size()))
            for (std::size_t i = 0; i < switches.size(); ++i)
                switches[i] = columns[int(i)].toBool();
        // The outgoing rule runs last so that stored switches cannot override it. The index
        // reaches 7, so Switches must keep at least eight entries.
        return ArticleListColumns::enforceOutgoing(switches, type)[std::size_t(index)];
    }
    if (tag == 5008)
        return boolDefault(defaults, "SuppressNewsgroupsColumn");
    if (tag == 5009)
        return boolDefault(defaults, "SuppressServerColumn");
    return std::nullopt;
}

}  // namespace

// The groups view wins over any set type, and without a set the "Sub" keys apply. The "File"
// variants need text mode with view index 1: a set of type 6 gives "ArchiveFileColumns" there, but
// "ArchiveThreadColumns" in files mode.
QString ColumnSettingsKey(const MenuState& state)
{
    if (state.setType == 2 && state.hasSet && !state.groupsViewShown)
        return QStringLiteral("DraftColumns");
    if (state.setType == 3 && state.hasSet && !state.groupsViewShown)
        return QStringLiteral("SentColumns");
    if (state.groupsViewShown)
        return QStringLiteral("GroupColumns");
    const bool fileColumns = state.mode == 0 && state.viewIndex == 1;
    if (state.hasSet && state.setType == 6)
        return fileColumns ? QStringLiteral("ArchiveFileColumns") : QStringLiteral("ArchiveThreadColumns");
    if (state.hasSet && state.setType == 10)
        return fileColumns ? QStringLiteral("NZBFileColumns") : QStringLiteral("NZBThreadColumns");
    return fileColumns ? QStringLiteral("SubFileColumns") : QStringLiteral("SubThreadColumns");
}

// The tag matters only to the column, sort and post-process items; the other actions are decided
// without it.
MenuValidation ValidateMenuAction(std::string_view action, int tag, const MenuState& s, const UserDefaults& defaults)
{
    using namespace sel;
    const bool shown = s.shown();
    // True without a set as well, so it is paired with shown, which requires one.
    const bool plain = s.plainSet();
    const bool noComposer = !s.composerFocus;
    const bool textMode = s.mode == 0;

    // The reader's commands without an article view to perform them.
    if (isOneOf(action, {kPrint, kMakeTextLarger, kMakeTextSmaller, kScrollPastQuotedText, kCollapseWhitespace,
                         kPerformFindPanelAction}))
        return enabledIf(false);
    // The groups view makes shown false, so it has to be admitted separately for its columns to be
    // switchable.
    if (action == kColumnChanged)
        return MenuValidation{s.groupsViewShown || (shown && textMode), std::nullopt, columnState(tag, s, defaults)};
    if (action == kApplyRules)
        return enabledIf(shown && plain);
    if (isOneOf(action, {kNewRuleBySubject, kNewRuleByAuthor}))
        return enabledIf(shown && plain && s.hasSelection);
    if (isOneOf(action, {kCopyTo, kMoveTo}))
        return enabledIf(shown && plain && s.hasSelection && noComposer);
    if (action == kOpenShowSheet)
        return enabledIf(!s.hasSheet);
    if (action == kResetSubscription)
        return enabledIf(shown && noComposer && s.setType == 7);
    if (action == kStopAll)
        return enabledIf(s.networkBusy);
    if (isOneOf(action, {kViewInFileMode, kViewInTextMode}))
        return enabledIf(shown);
    if (isOneOf(action, {kDeleteUnqueued, kDeleteRead, kMarkAllRead}))
        return enabledIf(shown && noComposer);
    if (isOneOf(action, {kMark, kFlag, kKill, kColorize}))
        return enabledIf(shown && plain && s.hasSelection);
    // For the three view items the title follows the mode and the check follows the view index,
    // even while the item is disabled.
    if (isOneOf(action, {kViewAsFiles, kViewAsFilesOrThreads}))
        return MenuValidation{shown, QString::fromUtf8(textMode ? "Group Threads" : "As Files"), s.viewIndex == 0};
    if (isOneOf(action, {kViewAsCollections, kViewAsCollectionsOrFiles}))
        return MenuValidation{shown, QString::fromUtf8(textMode ? "Group Files" : "As Collections"), s.viewIndex == 1};
    if (action == kViewAsImagesOrNoThreading)
        return MenuValidation{shown, QString::fromUtf8(textMode ? "No Groups" : "As Images"), s.viewIndex == 2};
    if (action == kToggleSidebar)
        return withTitle(s.visible, boolDefault(defaults, "ShowSetSidebar") ? "Expand Sidebar" : "Minimize Sidebar");
    if (action == kShowCompleteSubjectLines)
        return withCheck(shown && noComposer, boolDefault(defaults, "ShowCompleteSubject"));
    if (action == kWrapText)
        return withCheck(shown && noComposer, boolDefault(defaults, "WrapText"));
    if (isOneOf(action, {kEditSnippets, kSnippetFromSelection, kSnippetFromClipboard}))
        return enabledIf(true);
    if (isOneOf(action, {kDisplayDefaultHeaders, kShowDefaultHeaders, kDisplayAllHeaders, kDisplayNoHeaders})) {
        // With "HeadersShown" at 2, only kDisplayAllHeaders is checked. A missing or non-numeric
        // setting equals none of the wanted values, so no item is checked then.
        const int wanted = action == kDisplayAllHeaders ? 2 : action == kDisplayNoHeaders ? 1 : 0;
        return withCheck(s.articleFocus || shown, intDefault(defaults, "HeadersShown") == wanted);
    }
    if (action == kHideDownloadActivity)
        return withTitle(s.visible, s.downloadsViewHidden ? "Show Download Activity" : "Hide Download Activity");
    if (action == kToggleGoOnlineOffline)
        return withTitle(true, boolDefault(defaults, "GlobalOffline") ? "Go Online" : "Go Offline");
    if (isOneOf(action, {kShowLog, kUnrarPassword}))
        return enabledIf(shown && plain && noComposer);
    if (action == kDeleteSelections)
        return enabledIf(shown);
    // No outbox count at all disables the item just as a count of 0 does.
    if (action == kPostQueuedArticles)
        return enabledIf(s.outboxCount && *s.outboxCount != 0);
    if (isOneOf(action, {kMoveToTop, kMoveToBottom}))
        return enabledIf(s.mode == 1 && shown && !s.gallery() && noComposer);
    if (isOneOf(action, {kQueue, kUnQueue}))
        return enabledIf(shown && s.hasSelection && plain && noComposer);
    if (action == kGroupAsCollection)
        return enabledIf(s.hasSelection && shown && !s.gallery() && noComposer);
    if (isOneOf(action, {kDeleteSelection, kDelete})) {
        // In the gallery, kDelete follows the gallery's flag alone, without the selection test and
        // without a title. kDeleteSelection still takes the general rule below.
        if (action == kDelete && s.gallery())
            return enabledIf(s.galleryAllowsDelete);
        return withTitle(shown && s.hasSelection, "Delete");
    }
    if (action == kEditSet) {
        // The title is chosen apart from the enabled flag, so a disabled item can still name the
        // kind of set; types other than 9 and 7 set no title.
        const bool enabled = s.browserKey && s.hasSet && s.visible && shown && (s.setType == 9 || s.setType == 7);
        MenuValidation result = enabledIf(enabled);
        if (s.hasSet && s.setType == 9)
            result.title = QStringLiteral("Edit Search...");
        else if (s.hasSet && s.setType == 7)
            result.title = QStringLiteral("Edit Subscription...");
        return result;
    }
    if (isOneOf(action, {kRenameSet, kDeleteSet})) {
        // These act on the row selected in the set pane, not on the set shown, hence no test of
        // shown. With row type 8 and two rows selected, the rename item reads "Rename Folder..."
        // but is disabled.
        const bool rowOk = s.rowSetType && *s.rowSetType >= 6 && *s.rowSetType <= 10;
        MenuValidation result = enabledIf(s.browserKey && s.setRows == 1 && s.visible && rowOk);
        if (rowOk)
            result.title = QString::fromUtf8(action == kRenameSet ? renameTitle(*s.rowSetType) : deleteTitle(*s.rowSetType));
        return result;
    }
    if (action == kClearFinishedDownloads)
        return enabledIf(s.setListCount > 0);
    if (action == kPauseAll)
        return enabledIf(s.anyActiveConnection);
    if (action == kPauseSet)
        return enabledIf(shown && s.setHasActiveConnection);
    if (action == kResumeAll)
        return enabledIf(s.anyPausedConnection);
    // A set can be held by its own paused property or by paused connections; either one is enough
    // to resume.
    if (action == kResumeSet)
        return enabledIf(shown && (s.setPaused || s.setHasPausedConnection));
    if (isOneOf(action, {kShowInFinder, kOpenInFinder}))
        return enabledIf(shown && s.hasSelection && noComposer && fileTest(s));
    if (isOneOf(action, {kReply, kFollowup, kFollowupWithSnippet, kForward, kShowRawSource})) {
        // A focused article suffices by itself. Otherwise the browser must be key and the first
        // header's content above 2.
        if (s.articleFocus)
            return enabledIf(true);
        return enabledIf(s.firstHeader && s.browserKey && s.firstHeader->content > 2);
    }
    // Tag 4 is the one sort choice that view index 1 rules out.
    if (action == kSortBy)
        return enabledIf(s.mode == 1 && shown && s.browserKey && !(tag == 4 && s.viewIndex == 1));
    if (action == kExportnzb)
        return enabledIf(s.hasSelection && shown && plain && s.browserKey);
    if (action == kAssembleParts) {
        const auto header = processHeader(s);
        // Assembling needs content of exactly 1, unlike the post-process items, which need a
        // higher state.
        return enabledIf(!s.gallery() && s.hasSelection && shown && header && header->content == 1);
    }
    if (action == kPostProcessAll)
        return enabledIf(!s.gallery() && s.hasSelection && shown && postProcessAllTest(s));
    if (action == kPostProcess)
        return enabledIf(!s.gallery() && s.hasSelection && shown && postProcessTagTest(s, tag));
    // Queued articles can stand in for a selection here: with three queued and nothing selected
    // this is enabled, while kDownloadSelected is not.
    if (action == kDownload)
        return enabledIf(shown && plain && !s.setPaused && (s.setQueued > 0 || s.hasSelection));
    if (isOneOf(action, {kDownloadSelected, kDownloadSelectedAgain}))
        return enabledIf(shown && plain && !s.setPaused && s.hasSelection);
    if (isOneOf(action, {kDownloadOtherType, kDownloadType}))
        return enabledIf(shown && plain);
    if (action == kShowThreadTree) {
        if (s.browserKey)
            return enabledIf(textMode && shown && s.setType != 10);
        return enabledIf(s.articleFocus);
    }
    if (isOneOf(action, {kPasteAsQuotation, kROT13, kRewrapText}))
        return enabledIf(s.composerFocus);
    // The composer and the files table answer these before the shell does;
    // reaching here means no window in the chain can.
    if (isOneOf(action, {kAdjustQuoteLevel, kInsertLineBreakInQuote, kSaveDocument}))
        return enabledIf(false);
    // An action without a test above ends up enabled, so a new one that depends on the state needs
    // its own branch before this line.
    return enabledIf(true);
}

}  // namespace varn::ui
