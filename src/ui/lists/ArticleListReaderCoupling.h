// How the article list drives the reader beside it and opens articles and
// drafts in their own windows: a selection shows its article (queuing and
// scheduling a missing body unless the program is offline or the program
// itself made the selection), the reader follows finished and expired
// downloads, a double click (or Return) opens an article window or a
// composer, and an article window that moves to another article of the
// shown set selects it here.  Main thread only.
#pragma once

#include "ui/kit/Observers.h"

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace varn {
class CArticleHeader;
class CMessageSet;
class CThreadTreeEntry;
class HeaderStoredArticle;
}  // namespace varn

namespace varn::ui {

class ThreadViewController;
class UserDefaults;

class ArticleListReaderCoupling final : public QObject {
public:
    // The reader of the browser window's article pane.
    class Reader {
    public:
        virtual ~Reader();
        // Shows the article (none: the reader empties).
        virtual void setArticle(HeaderStoredArticle* article) = 0;
        virtual HeaderStoredArticle* article() const = 0;
        virtual void loadEmptyHTML() = 0;
        virtual void loadExpiredHTML() = 0;
    };

    // The windows around the list: the browser window, the thread tree
    // window, the article windows and the composers.
    class Windows {
    public:
        virtual ~Windows();
        // The browser window's reader; none without one.
        virtual Reader* reader() = 0;
        virtual bool articleViewHidden() = 0;
        // The browser window shows the article list (text mode).
        virtual bool textMode() = 0;
        // The set pane redraws the set's row.
        virtual void refreshSetID(std::int32_t setID) = 0;
        // The thread tree window, when it exists, follows the entry.
        virtual void updateThreadTree(CThreadTreeEntry* entry, CMessageSet* set) = 0;
        // The browser window hears that the list's selection changed.
        virtual void selectionDidChange() {}
        // An article window showing the article comes to the front; false
        // when none shows it.
        virtual bool selectWindowForArticle(HeaderStoredArticle* article) = 0;
        // Shows the article in the shared article window or a new one, and
        // makes it key.
        virtual void openArticleWindow(HeaderStoredArticle* article, bool shared) = 0;
        // Opens a composer on the draft (already parsed).
        virtual void openDraft(HeaderStoredArticle* draft) = 0;
        // The window a sheet of the list goes on.
        virtual QWidget* sheetWindow() = 0;
        // Whether Alt (the Option key) is held now.
        virtual bool altKeyDown() = 0;
    };

    // The engine: stored articles, counts and commits.  The defaults call
    // the engine.
    class World {
    public:
        virtual ~World();
        virtual HeaderStoredArticle* findArticle(CArticleHeader* header);
        virtual HeaderStoredArticle* findOrCreateArticle(CArticleHeader* header);
        virtual bool hasPartAvailable(CArticleHeader* header);
        // Recounts the set (RedrawCounts).
        virtual void redrawCounts(CMessageSet* set);
        // Commits the set's full list, not forced, at once.
        virtual void commitFullList(CMessageSet* set);
        virtual void updateGlobalProgressTotals();
        virtual std::int32_t setID(CMessageSet* set);
        // A draft: whether it is being sent; parsing its file.
        virtual bool isDraft(HeaderStoredArticle* article);
        virtual bool draftIsSending(HeaderStoredArticle* draft);
        virtual void parseDraft(HeaderStoredArticle* draft);
    };

    static constexpr const char* kGlobalOfflineKey = "GlobalOffline";
    static constexpr const char* kReuseMessageWindowKey = "ReuseMessageWindow";
    static constexpr const char* kHeaderChangedArticleWindow = "HeaderChangedArticleWindow";
    static constexpr const char* kDragType = "ThreadTableViewDataType";

    // list, defaults, windows and world outlive the coupling; world null:
    // the engine's.  The coupling registers itself with the list.
    ArticleListReaderCoupling(ThreadViewController& list, UserDefaults& defaults, Windows& windows,
                              World* world = nullptr);
    ~ArticleListReaderCoupling() override;
    ArticleListReaderCoupling(const ArticleListReaderCoupling&) = delete;
    ArticleListReaderCoupling& operator=(const ArticleListReaderCoupling&) = delete;

    // Downloads start from a selection unless "GlobalOffline" is on.
    bool autoDownloadEnabled() const;
    // Set while the thread tree window selects in the list: the selection
    // change is ignored.
    void setSuppressSelection(bool suppress) { fSuppressSelection = suppress; }
    bool suppressSelection() const { return fSuppressSelection; }

    void selectionDidChange();
    void fillArticleView();
    // Shows the header's article in reader: a missing body is queued and
    // scheduled unless downloads are off or the choice is automatic.
    void showHeader(CArticleHeader* header, Reader& reader, bool automatic);
    // Keeping the reader current.
    void displayIfNecessary(CArticleHeader* header);
    void headerDownloaded(CArticleHeader* header);
    void headerExpired(CArticleHeader* header);
    // An article window moved to the header with that ID.
    void headerChangedArticleWindow(std::int32_t headerID);

    // Double click on a row (-1: none), and Return on the first selected
    // row.
    void handleDoubleClick(int row);
    void mimicDoubleClick();
    void showArticleInWindow(int row);
    void showDraftInWindow(int row);

    // The drag of items (header items and series items): their rows
    // written under "ThreadTableViewDataType"; false without a row.
    bool writeItems(const std::vector<const void*>& items, QMimeData& data);

    // Type-select: the first row whose sort subject (or display author,
    // when sorted by author) begins with text, ignoring case; -1 for
    // none, for text of 31 bytes or more, and for other sort orders.
    static int findMatchForString(ThreadViewController& list, const std::string& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CArticleHeader* headerForWindow(int row);
    Reader* shownReader();

    ThreadViewController& fList;
    UserDefaults& fDefaults;
    Windows& fWindows;
    World fOwnWorld;
    World& fWorld;
    kit::Observers fObservers;
    bool fSuppressSelection = false;
    // The list made the current selection itself (binding a set, restoring
    // a state): the reader filled again for it later (after the panes were
    // resized, say) still only shows what is stored.
    bool fSelectionAutomatic = false;
};

}  // namespace varn::ui
