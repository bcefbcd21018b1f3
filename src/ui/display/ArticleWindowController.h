// Article windows: an article read in a window of its own.  The window
// shows one article at a time through its own reader, downloads a missing
// body at once, steps to the previous or next article or thread of the set
// in the order the article list shows, follows up, replies, forwards,
// flags, deletes, shows the raw source, moves or copies the article into
// an archive and makes a snippet of the selection.  One shared window is
// reused ("ReuseMessageWindow"); any number of others may be open.
//
// ArticleWindow routes Escape (close) and the bare arrow keys (previous,
// next) before the page sees them.  Main thread only.
#pragma once

#include "ui/kit/Observers.h"
#include "ui/kit/Responder.h"
#include "ui/kit/Timer.h"
#include "ui/kit/WindowController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMenu;
class QMenuBar;
class QWidget;

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CMessageSet;
class HeaderStoredArticle;
}  // namespace varn

namespace varn::ui {

class ArticleReader;
class ToolbarMenuSources;
namespace kit {
class Toolbar;
}

// The reader embedded in an article window.
class ArticleWindowReader {
public:
    virtual ~ArticleWindowReader();
    virtual QWidget* view() = 0;
    // Shows the article (none: empties), marking it read when its body is
    // there.
    virtual void setArticle(HeaderStoredArticle* article) = 0;
    virtual void loadExpiredHTML() = 0;
    // The download strip: the article's download was scheduled (shows the
    // strip now or later); the download was cancelled (the strip goes).
    virtual void downloadScheduled() = 0;
    virtual void downloadCancelled() = 0;
    // The reader as the thread tree window follows it.
    virtual ArticleReader* articleReader() = 0;
    // The selection as plain text, quotations kept (empty without one).
    virtual std::string selectionText() { return {}; }
    // The reader shows this window's articles (the article is told).
    virtual void becameKey() {}
    // The find commands of the page (1 the find bar, 2 next, 3 previous,
    // 7 the selection for find).
    virtual void performFindPanelAction(int tag) { (void)tag; }
};

// The program around an article window: sets, stored articles, downloads,
// the browser window and the commands of stored articles.
class ArticleWindowWorld {
public:
    virtual ~ArticleWindowWorld();
    virtual CMessageSet* setOf(HeaderStoredArticle* article) = 0;
    virtual CArticleHeaderList* fullList(CMessageSet* set) = 0;
    virtual std::string setName(CMessageSet* set) = 0;
    virtual HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header) = 0;
    // Keeps the set open while the window shows one of its articles: the
    // set stays open as long as the answer is kept.
    virtual std::shared_ptr<void> holdSetOpen(CMessageSet* set) = 0;
    // A header became queued: the set recounts, redraws its counts and its
    // row, and commits its list.
    virtual void queued(CMessageSet* set) = 0;
    virtual void updateGlobalProgressTotals() = 0;
    virtual bool hasPartsAvailable(CArticleHeader* header) = 0;
    // Schedules the body's download; false when it could not be.
    virtual bool scheduleDownload(HeaderStoredArticle* article) = 0;
    virtual void stopDownload(HeaderStoredArticle* article) = 0;
    // Whether the browser lists the set now.
    virtual bool sameSetDisplayedInBrowser(CMessageSet* set) = 0;
    // The browser's article list moves to the header (directly, never
    // posted).
    virtual void headerChangedArticleWindow(std::int32_t headerID) = 0;
    // The browser's list state around a change (action 9 archive, 10
    // delete); restoring or dropping it.
    virtual bool recordState(int action) = 0;
    virtual void restoreState() = 0;
    virtual void ignoreState() = 0;
    // Removes the header from its set and brings counts, the set list and
    // the set's views up to date.
    virtual void removeHeader(CMessageSet* set, CArticleHeader* header) = 0;
    // Whether an archive (set type 6) with that ID exists.
    virtual bool archiveExists(std::int32_t archiveID) = 0;
    // Archives the article (moving or copying); begin runs first (a move
    // steps on there), then the archive.  False on failure (both sets
    // unchanged).  On success both sets' counts and views are brought up
    // to date.
    virtual bool archive(HeaderStoredArticle* article, std::int32_t archiveID, bool move,
                         const std::function<void()>& begin) = 0;
    // The stored article's commands.
    virtual void reply(HeaderStoredArticle* article, bool followup, std::int32_t snippetID) = 0;
    virtual void forward(HeaderStoredArticle* article) = 0;
    virtual void showRawSource(HeaderStoredArticle* article) = 0;
    // A new snippet of the text; the preferences open at it.
    virtual void makeSnippet(const std::string& text) = 0;
    // "GlobalOffline".
    virtual bool offline() = 0;
    // The application's flag menu the toolbar's flag pull-down shows (none:
    // an empty menu), and the archives the Move and Copy pull-downs list
    // (none: plain buttons).
    virtual QMenu* flagMenu() { return nullptr; }
    virtual ToolbarMenuSources* toolbarMenuSources() { return nullptr; }
    // The toolbar's saved configuration (its item identifiers in order;
    // nothing when none is saved) and saving a new one.
    virtual std::optional<QStringList> toolbarConfiguration() { return std::nullopt; }
    virtual void saveToolbarConfiguration(const QStringList& identifiers) { (void)identifiers; }
    // Fills a new window's menu bar with the program's menus.
    virtual void buildMenuBar(QMenuBar* bar) { (void)bar; }
};

class ArticleWindowController;

// The window: Escape closes it, the bare left and right arrows step, even
// while the page has the focus; Ctrl with an arrow is left alone.
class ArticleWindow final : public kit::WindowController {
public:
    explicit ArticleWindow(ArticleWindowController* controller);
    ~ArticleWindow() override;
    ArticleWindowController* controller() const { return fController; }
    void setController(ArticleWindowController* controller) { fController = controller; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ArticleWindowController* fController;
};

class ArticleWindowController final : public QObject, public kit::Responder {
public:
    static constexpr const char* kAutosaveName = "VarnholtArticleWindow";
    static constexpr const char* kToolbarIdentifier = "ArticleWindowToolbar";
    static constexpr std::size_t kTitleSubjectBytes = 1023;
    static constexpr int kDeleteStateAction = 10;
    static constexpr int kArchiveStateAction = 9;

    // Makes the reader of a new window.
    using ReaderFactory = std::function<std::unique_ptr<ArticleWindowReader>()>;

    // world outlives the window; the window is deleted when it closes.
    ArticleWindowController(ArticleWindowWorld& world, ReaderFactory makeReader);
    ~ArticleWindowController() override;

    // ---- the windows of the program ----
    // The shared window's controller, made on first use.
    static ArticleWindowController* mainArticleWindowController(ArticleWindowWorld& world, const ReaderFactory& make);
    static ArticleWindowController* getMainArticleWindowController() { return sMain; }
    // An article window showing the article comes to the front; false when
    // none shows it.
    static bool selectWindowForArticle(HeaderStoredArticle* article);
    // Every article window showing an article of the set (or holding it
    // open) lets go of the article and the set and closes: the set is about
    // to be deleted.
    static void closeArticleWindowsForSet(const CMessageSet* set);
    // Called when an article window's reader goes away (the thread tree).
    static std::function<void(ArticleReader*)>& readerGoingAway();

    ArticleWindow* window() const { return fWindow.data(); }
    ArticleWindowReader& reader() const { return *fReader; }
    kit::Toolbar* toolbar() const { return fToolbar; }

    void setArticleObject(HeaderStoredArticle* article);
    HeaderStoredArticle* getArticleObject() const { return fArticle; }
    CMessageSet* getMessageSet() const;
    bool sameSetDisplayedInBrowser() const;
    bool autoDownloadEnabled() const { return !fWorld.offline(); }

    // Steps (+1, -1) over articles or threads; change false only probes.
    bool doChangeArticle(int step, bool change, bool threadScope, bool download);
    void updateButtonState(bool download);
    bool canGoForward();
    bool canGoBackward();
    bool canGoForwardThread();
    bool canGoBackwardThread();
    bool buttonStateValid() const { return fButtonStateValid; }
    // The probe of the last doChangeArticle that did not change.
    CArticleHeader* otherHeader() const { return fOtherHeader; }

    // ---- commands ----
    void previous() { doChangeArticle(-1, true, false, autoDownloadEnabled()); }
    void next() { doChangeArticle(1, true, false, autoDownloadEnabled()); }
    void previousThread() { doChangeArticle(-1, true, true, autoDownloadEnabled()); }
    void nextThread() { doChangeArticle(1, true, true, autoDownloadEnabled()); }
    void deleteArticle() { removeArticle(1); }
    void removeArticle(int step);
    void archive(std::int32_t archiveID, bool move);
    void flag(int tag);
    void snippetFromSelection();
    // Left and right arrows: step or beep; false for other keys.
    bool handleKeyDown(int key);

    // ---- the toolbar ----
    // Its items (the platform's separator and spaces after the window's
    // own), the default set, and an item's palette label.
    static const std::vector<QString>& allowedItemIdentifiers();
    static const std::vector<QString>& defaultItemIdentifiers();
    static QString paletteLabel(const QString& identifier);
    // The item for an identifier (none for the platform items and unknown
    // ones); inserted tells a toolbar item from a palette one.
    std::unique_ptr<kit::ToolbarItem> itemForIdentifier(const QString& identifier, bool inserted);
    // The toolbar's items in order.  Setting them rebuilds this toolbar,
    // saves the configuration and rebuilds every other article window's.
    QStringList itemIdentifiers() const { return fIdentifiers; }
    void setItemIdentifiers(const QStringList& identifiers);
    // The customisation dialog, window-modal; the choice applies when
    // accepted.
    void runCustomizationDialog();
    // Whether the toolbar item's command is possible now.
    bool validateItemIdentifier(const QString& identifier);
    // Validates the toolbar's items now; a change of article validates
    // them on the next turn of the main loop.
    void updateToolbarStatus();
    bool toolbarStatusPending() const { return fToolbarStatus.isActive(); }

    // ---- kit::Responder ----
    bool respondsTo(const std::string& selector) const override;
    bool perform(const std::string& selector, const kit::Sender& sender) override;
    bool validateMenuItem(const std::string& selector, const kit::Sender& sender) override;
    bool validateToolbarItem(const kit::ToolbarItem& item) override;

    // Events (also reached through the notifications).
    void headerDownloaded(CArticleHeader* header);
    void headerExpired(CArticleHeader* header);
    void downloadCancelled(CArticleHeader* header);
    // A stored article's going-away notice (its user info): the window
    // empties when it names the shown article by address and serial number.
    void articleGoingAway(const std::map<std::string, std::any>& info);

private:
    friend class ArticleWindow;
    void windowWillClose();
    void windowDidBecomeKey();
    void buildToolbar();
    void rebuildToolbar();
    void scheduleToolbarStatus();
    void closeWindow();
    CArticleHeader* shownHeader() const;
    void tellListAbout(CArticleHeader* header);

    static ArticleWindowController* sMain;

    ArticleWindowWorld& fWorld;
    QPointer<ArticleWindow> fWindow;
    std::unique_ptr<ArticleWindowReader> fReader;
    kit::Toolbar* fToolbar = nullptr;
    QStringList fIdentifiers;
    kit::Timer fToolbarStatus;
    // Menus made here: pull-downs without an application menu, menu forms.
    std::vector<std::unique_ptr<QMenu>> fOwnMenus;
    kit::Observers fObservers;
    HeaderStoredArticle* fArticle = nullptr;
    // What names the shown article in a going-away notice: its address as
    // the store gives it and its serial number (0 for an article the store
    // did not make).
    const void* fArticleAddress = nullptr;
    std::uint64_t fArticleSerial = 0;
    CMessageSet* fHeldSet = nullptr;
    std::shared_ptr<void> fSetHold;
    CArticleHeaderList* fCurrentHeaders = nullptr;
    std::int32_t fArticleIndex = 0;
    // The shown header's last known position in the full list while a
    // display list is in use (a hint, checked before use).
    std::int32_t fFullIndex = 0;
    CArticleHeader* fOtherHeader = nullptr;
    bool fButtonStateValid = false;
    bool fCanGoForward = false, fCanGoBackward = false, fCanGoForwardThread = false, fCanGoBackwardThread = false;
    bool fLastAutoDownloadState = false;
    bool fWaitingOnDownload = false;
    bool fSettingArticleObjectNow = false;
};

}  // namespace varn::ui
