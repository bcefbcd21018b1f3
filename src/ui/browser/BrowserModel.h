// What the browser window's modes and list state read from the engine:
// headers' IDs, header lists, file-tree entries and collections, and the
// sets' stored modes, views and table state.  EngineBrowserModel answers
// from the engine; tests answer from small doubles.  Main thread only.
#pragma once

#include <cstdint>

namespace varn {
class CArticleHeader;
class CArticleHeaderList;
class CFileSet;
class CFileTreeEntry;
class CMessageSet;
struct HeaderTableState;
}  // namespace varn

namespace varn::ui::browser {

// Set types the browser window tells apart.
inline constexpr int kOutboxSetType = 2;
inline constexpr int kSentBoxSetType = 3;
inline constexpr int kNZBSetType = 10;

class BrowserModel {
public:
    virtual ~BrowserModel();

    // ---- headers and lists ----
    virtual std::int32_t headerID(CArticleHeader* header) = 0;
    // Articles of a header list, 1-based; none outside 1 to count.
    virtual std::int32_t listCount(CArticleHeaderList* list) = 0;
    virtual CArticleHeader* listHeaderAt(CArticleHeaderList* list, std::int32_t index) = 0;
    // The header's 1-based index in the list, 0 when absent.
    virtual std::int32_t listIndexOf(CArticleHeaderList* list, CArticleHeader* header) = 0;
    // The list is open (its open count is above 0).
    virtual bool listIsOpen(CArticleHeaderList* list) = 0;
    // The first header of a file-tree entry present in list; the root
    // entry of a header's file-tree entry (none without one).
    virtual CArticleHeader* entryFirstPresentHeader(CFileTreeEntry* entry, CArticleHeaderList* list) = 0;
    virtual CFileTreeEntry* fileTreeRootOfHeader(CArticleHeader* header) = 0;
    // A collection's first header; a header's collection.
    virtual CArticleHeader* collectionFirstHeader(CFileSet* collection) = 0;
    virtual CFileSet* collectionOfHeader(CArticleHeader* header) = 0;

    // ---- sets ----
    // The set's MessageSetType (2 outbox, 3 sent box, 10 NZB set).
    virtual int setType(CMessageSet* set) = 0;
    // The set is still loading in the background.
    virtual bool setIsLoading(CMessageSet* set) = 0;
    // The set's saved table state.
    virtual void tableState(CMessageSet* set, HeaderTableState& state) = 0;
    // The set's own mode and view index; without stored values an NZB set
    // answers files mode with the collections table, another set the
    // program-wide last values of its kind.
    virtual void modeAndViewIndex(CMessageSet* set, int& mode, int& viewIndex) = 0;
    virtual void saveModeAndViewIndex(CMessageSet* set, int mode, int viewIndex) = 0;
    // The program-wide last mode and view index of NZB sets or the others.
    virtual int lastViewMode(bool nzb) = 0;
    virtual int lastViewIndex(bool nzb) = 0;
    virtual void setLastView(bool nzb, int mode, int viewIndex) = 0;
    // The lists' height in the browser window, kept for the next run.
    virtual void saveBrowserListHeight(int height) = 0;
};

}  // namespace varn::ui::browser
