// What the article list asks of the message set it shows: its kind, its
// loading flag, its header lists, the open hold, counts, the browser window
// it is attached to and its stored table state.  The program answers from
// the set (EngineArticleListSets); tests answer from a double over a real
// header list.  Main thread.
#pragma once

#include <memory>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CMessageSet;
class SetBrowser;
struct HeaderTableState;
}  // namespace varn

namespace varn::ui {

class ArticleListSets {
public:
    virtual ~ArticleListSets();

    virtual int setType(CMessageSet* set) = 0;
    // The set is still being read by a background load.
    virtual bool isLoading(CMessageSet* set) = 0;
    // The set's full header list; none when it has none.
    virtual CArticleHeaderList* fullList(CMessageSet* set) = 0;
    // A new list of the set's headers that belong to valid file series,
    // marked as a files list (NZB sets in queue order).
    virtual std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet* set) = 0;
    // Releases the extra open hold a finished background load left on the
    // set; true when there was one.
    virtual bool takeLoadHandOver(CMessageSet* set) = 0;
    // Recounts the set and brings its count up to date in the set list.
    virtual void recount(CMessageSet* set) = 0;
    // Attaches the browser window to the set (or detaches it).
    virtual void attachBrowser(CMessageSet* set, bool attach) = 0;
    virtual void updateToolbar(CMessageSet* set) = 0;
    // Writes the set's pending header changes (not forced).
    virtual void commitChanges(CMessageSet* set) = 0;
    // Moves the list's open hold to the set (none: releases it).
    virtual void holdOpen(CMessageSet* set) = 0;
    // The set's stored table state over the defaults already in state.
    virtual void tableState(CMessageSet* set, HeaderTableState& state) = 0;
    // Stores the visible list's table state into the set.
    virtual void saveTableState(CMessageSet* set) = 0;
    // A subscription whose newsgroups differ, or that reads from more than
    // one account (false for other sets).
    virtual bool hasDifferentNewsgroups(CMessageSet* set) = 0;
    virtual bool hasMultipleAccounts(CMessageSet* set) = 0;
    // The set's "show the thread tree" property.
    virtual bool showsThreadTree(CMessageSet* set) = 0;
    // The list's height above the article view the browser last had (337
    // when none was kept).
    virtual int browserListHeight() = 0;

    // ---- what the list's commands change ----
    // Connections of the network working now (the delete warnings).
    virtual int activeConnections(CMessageSet* set) = 0;
    // After queueing or unqueueing: the global progress totals and, while a
    // connection runs, the set's download list (cleared after unqueueing).
    virtual void queueChanged(CMessageSet* set, bool queued) = 0;
    // Downloads the header again (the preferences' PAR2 exclusions apply)
    // and restarts its collection's progress.
    virtual void resetHeader(CArticleHeader* header) = 0;
    // After downloads were reset: recount, redraw the counts and the set's
    // row, write now, the global progress totals.
    virtual void afterReset(CMessageSet* set) = 0;
    // Deletes the header at index (1-based) of list, its stored article too.
    virtual void deleteHeader(CArticleHeaderList* list, std::int64_t index) = 0;
    // After a deletion: recount, sync the count, redraw the set's row and
    // write the set list's counts.
    virtual void afterDelete(CMessageSet* set) = 0;
    // After grouping: recount and redraw the counts (the list writes and
    // reloads itself).
    virtual void afterGroup(CMessageSet* set) = 0;
};

// The sets of the program, attached to the browser window given (none:
// the set is attached to no window).
class EngineArticleListSets final : public ArticleListSets {
public:
    explicit EngineArticleListSets(SetBrowser* browser = nullptr);
    ~EngineArticleListSets() override;
    void setBrowser(SetBrowser* browser) { fBrowser = browser; }

    int setType(CMessageSet* set) override;
    bool isLoading(CMessageSet* set) override;
    CArticleHeaderList* fullList(CMessageSet* set) override;
    std::unique_ptr<CArticleHeaderList> newFilesList(CMessageSet* set) override;
    bool takeLoadHandOver(CMessageSet* set) override;
    void recount(CMessageSet* set) override;
    void attachBrowser(CMessageSet* set, bool attach) override;
    void updateToolbar(CMessageSet* set) override;
    void commitChanges(CMessageSet* set) override;
    void holdOpen(CMessageSet* set) override;
    void tableState(CMessageSet* set, HeaderTableState& state) override;
    void saveTableState(CMessageSet* set) override;
    bool showsThreadTree(CMessageSet* set) override;
    int browserListHeight() override;
    bool hasDifferentNewsgroups(CMessageSet* set) override;
    bool hasMultipleAccounts(CMessageSet* set) override;
    int activeConnections(CMessageSet* set) override;
    void queueChanged(CMessageSet* set, bool queued) override;
    void resetHeader(CArticleHeader* header) override;
    void afterReset(CMessageSet* set) override;
    void deleteHeader(CArticleHeaderList* list, std::int64_t index) override;
    void afterDelete(CMessageSet* set) override;
    void afterGroup(CMessageSet* set) override;

private:
    SetBrowser* fBrowser;
    struct OpenHold;
    std::unique_ptr<OpenHold> fOpen;
};

}  // namespace varn::ui
