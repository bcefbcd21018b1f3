// The browser window's commands: downloads (the displayed set, the set
// pane's sets, the selection, one file type, everything queued, a handed
// header list), queue control and post-processing by hand, headers of one,
// several or all subscriptions, the set commands (rules, clearing,
// resetting, deleting, marking all read, expanding) and the article
// commands (marking, killing, flags, colours, archiving, NZB export,
// replies, snippets, files).  Questions are sheets on the browser window;
// the first download asks for the download folder and then replays the
// command.  It answers the actions under their selectors and validates the
// browser toolbar's items.
#pragma once

#include "ui/browser/CommandSeams.h"
#include "ui/kit/Responder.h"

#include <QColor>

#include <functional>
#include <map>
#include <string>

namespace varn::ui {
class UserDefaults;
}

namespace varn::ui::browser {

class BrowserCommands : public kit::Responder {
public:
    // Download-folder check numbers of the numbered commands.
    enum Command {
        kDownloadCommand = 1,
        kDownloadOneCommand = 2,
        kDownloadSelectedCommand = 3,
        kDownloadSelectedAgainCommand = 4,
        kDownloadThisSetOnlyCommand = 5,
        kDownloadTypeCommand = 6,
        kDownloadSelectedSetCommand = 7,
        kDownloadDisplayedCommand = 8,
        kDownloadSetAgainCommand = 9,
        kDownloadHeaderListCommand = 10,
        // A set's download the engine refused for want of a folder (the
        // sender's tag is the set's ID).
        kDownloadSetWithIDCommand = 11,
    };
    // Alert numbers and their buttons.
    static constexpr int kResetSubscriptionAlert = 20;
    static constexpr int kConfirmDeletingIgnoredAlert = 25;
    static constexpr int kConfirmDeletingReadAlert = 27;
    static constexpr int kDeleteAllArchiveAlert = 29;
    static constexpr int kClearSubscriptionAlert = 44;
    static constexpr int kClearDraftsAlert = 45;
    static constexpr int kClearSentAlert = 46;
    static constexpr int kClearMultipleSetsAlert = 48;
    static constexpr int kDeleteButton = 2;
    static constexpr int kResetButton = 7;
    static constexpr int kClearButton = 14;
    // The retrieve count a subscription asks for with -1.
    static constexpr std::int64_t kUnlimitedRetrieveCount = 10000;
    // The colour menus' tags: background 3200-3202, text 3300-3302.
    static constexpr std::int32_t kOtherColourID = 19;
    static constexpr std::int32_t kFirstCustomColourID = 20;
    static constexpr std::int32_t kNoColourID = 15;

    BrowserCommands(CommandHost& host, CommandWorld& world, UserDefaults& defaults);
    ~BrowserCommands() override;
    BrowserCommands(const BrowserCommands&) = delete;
    BrowserCommands& operator=(const BrowserCommands&) = delete;

    // The set pane's rows (none: no action rows, nothing selected).
    void setSetPane(SetPaneCommands* pane) { fSetPane = pane; }
    // The application's pause, resume and set pause commands (the
    // shell's); the colour menu a colour item belongs to (its tag 3200...).
    void setApplicationCommands(kit::Responder* application) { fApplication = application; }
    void setColourMenuOf(std::function<int(const kit::Sender&)> menuTag) { fColourMenuOf = std::move(menuTag); }
    // Opens the colour panel for "Other..." (default: a non-modal colour
    // dialog whose choice comes back through otherColorUpdated).
    void setColourPanelOpener(std::function<void(const QColor&)> opener) { fOpenColourPanel = std::move(opener); }
    // The preferences: a rule opened for editing as a new rule, a snippet
    // opened for editing.
    void setRuleEditor(std::function<void(std::int32_t)> editor) { fEditRule = std::move(editor); }
    void setSnippetEditor(std::function<void(std::int32_t)> editor) { fEditSnippet = std::move(editor); }
    // The file-type sheet (openFiletypeSheet:).
    void setFiletypeSheetOpener(std::function<void()> opener) { fOpenFiletypeSheet = std::move(opener); }
    // After a file type was downloaded by name it is added to the list.
    void setFiletypeAdder(std::function<void(const std::string&)> adder) { fAddFiletype = std::move(adder); }
    // Whether the Alt (Option) key is held (default: the keyboard's state).
    void setAltKeyState(std::function<bool()> held) { fAltHeld = std::move(held); }

    // ---- responder ----
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateToolbarItem(const kit::ToolbarItem& item) override;
    bool validateToolbarIdentifier(const QString& identifier) override;
    // Whether the toolbar identifier is enabled now.
    bool validateIdentifier(const QString& identifier);

    // ---- downloads ----
    bool checkDownloadFolderOK(int command, const kit::Sender& sender);
    // The download folder setting names an existing folder.
    bool downloadFolderUsable() const;
    // The engine did not start the set's download (an NZB that starts on
    // its own, a retry) because no download folder is chosen: the folder
    // is asked for as for a download command, then the set starts again.
    void downloadFolderNeeded(std::int32_t setID);
    void download(const kit::Sender& sender);
    void downloadDisplayed(const kit::Sender& sender);
    void downloadThisSetOnly(const kit::Sender& sender);
    void downloadOne(const kit::Sender& sender);
    void downloadSelected(const kit::Sender& sender);
    void downloadSelectedAgain(const kit::Sender& sender);
    void downloadSelectedSet(const kit::Sender& sender);
    void downloadSetAgain(const kit::Sender& sender);
    void downloadType(const kit::Sender& sender);
    void downloadOtherFiletype(const std::string& suffix);
    void downloadClicked(const kit::Sender& sender);
    void downloadAll(const kit::Sender& sender);
    // Takes the list on entry and frees it on every path.
    void downloadHeaderList(OwnedHeaderList list);
    void pauseResumeNZBClicked(const kit::Sender& sender);
    void pauseResumeClicked(const kit::Sender& sender);
    void queueUnqueueClicked(const kit::Sender& sender);
    void queueSelection(const kit::Sender& sender);
    void unqueueSelection(const kit::Sender& sender);
    void stopAll(const kit::Sender& sender);
    void assembleParts(const kit::Sender& sender);
    void postProcessAll(const kit::Sender& sender);
    void par2Check();
    void doProcess(const kit::Sender& sender);
    void postProcess(const kit::Sender& sender);

    // ---- headers and sets ----
    void latest(const kit::Sender& sender);
    void more(const kit::Sender& sender);
    void latestMoreClicked(const kit::Sender& sender);
    void latestAll(const kit::Sender& sender);
    void latestSelected(const kit::Sender& sender);
    void moreSelected(const kit::Sender& sender);
    void applyRules(const kit::Sender& sender);
    void newRuleBySubject(const kit::Sender& sender);
    void newRuleByAuthor(const kit::Sender& sender);
    void clear(const kit::Sender& sender);
    void clearSelectedSets(const kit::Sender& sender);
    void resetSubscription(const kit::Sender& sender);
    void deleteRead(const kit::Sender& sender);
    void deleteUnqueued(const kit::Sender& sender);
    void markAllRead(const kit::Sender& sender);
    void expandAllGroups(const kit::Sender& sender);
    void collapseAllGroups(const kit::Sender& sender);
    // The steps after the questions.
    void reallyClear();
    void reallyClearSets(std::vector<CMessageSet*> sets);
    void reallyReset();
    void deleteReadNC();
    void deleteUnqueuedNC();

    // ---- articles ----
    void mark(const kit::Sender& sender);
    void kill(const kit::Sender& sender);
    void flag(const kit::Sender& sender);
    void colorize(const kit::Sender& sender);
    void uncolor(const kit::Sender& sender);
    void otherColorUpdated(const QColor& colour);
    QColor lastOtherSwatchColor() const { return fLastOtherSwatchColor; }
    std::int32_t lastOtherSwatchID();
    void copyTo(const kit::Sender& sender);
    void moveTo(const kit::Sender& sender);
    void archive(std::int32_t archiveID, bool move);
    void archiveToSet(CMessageSet* archive, const std::vector<CArticleHeader*>* items, bool move);
    void exportnzb(const kit::Sender& sender);
    void saveSelectionsAsNZB(const std::string& path, OwnedHeaderList list, bool openAfter);
    void reply(const kit::Sender& sender);
    void followup(const kit::Sender& sender);
    void followupWithSnippet(const kit::Sender& sender);
    void forward(const kit::Sender& sender);
    void showRawSource(const kit::Sender& sender);
    void snippetFromSelection(const kit::Sender& sender);
    void showInFinder(const kit::Sender& sender);
    void openInFinder(const kit::Sender& sender);
    void deleteSelection(const kit::Sender& sender);
    void showLog(const kit::Sender& sender);
    void renameSet(const kit::Sender& sender);

    // The header the marking and rule commands act on (see the .cpp).
    CArticleHeader* anchorHeader();

private:
    using Handler = std::function<void(BrowserCommands&, const kit::Sender&)>;
    static const std::map<std::string, Handler, std::less<>>& handlers();

    ListController* list() const;
    ListCommands* listCommands() const;
    CMessageSet* displayedSet() const;
    CMessageSet* downloadableSet() const;
    bool listHasSelection() const;
    // The visible list's set and its download after the steps shared by
    // download:, downloadDisplayed:, downloadThisSetOnly: and downloadOne:.
    void downloadDisplayedSet(int command, const kit::Sender& sender);
    // Replays a numbered command once the folder was chosen.
    void replay(int command, const kit::Sender& sender, OwnedHeaderList list);
    void downloadHeaderListChecked(OwnedHeaderList list, const kit::Sender& sender);
    bool warn(const char* key) const;
    // Asks with a numbered alert, then runs step on the first button; the
    // suppression key (empty: none) turns false when ticked.
    void confirm(int alert, int button, const char* suppressionKey, std::function<void()> step);
    void headersOfSelected(bool newer, bool markUpdating);
    void scheduleHeaderJobs(const std::vector<CMessageSet*>& candidates, bool newer, bool markUpdating);
    void newRule(bool bySubject);
    void clearSets(std::vector<CMessageSet*> sets, bool one, std::function<void()> finished);
    void articleCommand(const std::function<void(CArticleHeader*)>& command);

    CommandHost& fHost;
    CommandWorld& fWorld;
    UserDefaults& fDefaults;
    SetPaneCommands* fSetPane = nullptr;
    kit::Responder* fApplication = nullptr;
    std::function<int(const kit::Sender&)> fColourMenuOf;
    std::function<void(const QColor&)> fOpenColourPanel;
    std::function<void(std::int32_t)> fEditRule;
    std::function<void(std::int32_t)> fEditSnippet;
    std::function<void()> fOpenFiletypeSheet;
    std::function<void(const std::string&)> fAddFiletype;
    std::function<bool()> fAltHeld;
    QColor fLastOtherSwatchColor;
    std::int64_t fLastOtherMask = 0;
    // A clear waiting for a set's threads.
    bool fClearing = false;
    bool fAskingForFolder = false;
};

}  // namespace varn::ui::browser
