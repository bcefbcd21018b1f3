// One entry of a thread tree: a header of the list, or a placeholder that
// stands for a Message-ID some References text names but no header of the
// list carries.  Entries live in their list's memory pool; the tree makes
// them and returns them, never anyone else.
//
// Every query and command takes the tree's lock for its own duration, so
// the views may ask from the main thread while a worker threads new
// headers.  A caller that asks several questions in a row and needs them
// to agree holds SThreadTreeLock around them.
#pragma once

#include "headers/HeaderTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace varn {

class CArticleHeader;
class CArticleHeaderList;
class CThreadTree;

// The node the graphical thread tree draws an entry with.  The interface
// sets it; the tree releases it when it lets the entry go or is told to
// drop every node.
class ThreadTreeViewNode {
public:
    virtual void Release() = 0;

protected:
    ~ThreadTreeViewNode() = default;
};

class CThreadTreeEntry {
public:
    // Entries are returned to their pool by the tree only: a direct delete
    // or destruction only reports the attempt.  No class derives from an
    // entry, so it carries no table of virtual functions (one per header of
    // a large list).
    static void operator delete(void* block) noexcept;
    ~CThreadTreeEntry();
    CThreadTreeEntry(const CThreadTreeEntry&) = delete;
    CThreadTreeEntry& operator=(const CThreadTreeEntry&) = delete;

    CThreadTree* GetTree() const { return fTree; }
    CArticleHeaderList* GetOwner() const;
    CArticleHeader* GetHeader() const;
    // The header's Message-ID, or the placeholder's own copy.
    std::string GetMessageID() const;

    // ---- structure ---------------------------------------------------------------

    bool IsRoot() const;
    CThreadTreeEntry* GetRoot() const;
    CThreadTreeEntry* GetParent() const;
    // The listed replies (at most 1,001); GetChild is 0-based and answers
    // null outside 0 .. count - 1.
    std::int32_t GetChildCount() const;
    CThreadTreeEntry* GetChild(std::int32_t index) const;
    // The position among the parent's listed replies; -1 for a root or an
    // entry its parent does not list.
    std::int32_t GetChildIndex() const;
    // 0 without listed replies, else 1 + the greatest height below.
    std::int32_t GetSubtreeHeight() const;

    // ---- headers of the thread ---------------------------------------------------------

    // The root when it has a header, else the entry of the first header
    // below it (preorder), else null.
    CThreadTreeEntry* GetExistingRoot() const;
    // The same within a display list: for the primary list (or none)
    // GetExistingRoot; else the root when its header is in the list, else
    // the entry of the first header in preorder that is.
    CThreadTreeEntry* GetExistingRootForList(CArticleHeaderList* list) const;
    CThreadTreeEntry* GetExistingParent() const;
    CThreadTreeEntry* GetExistingParentForList(CArticleHeaderList* list) const;
    // The indentation of a row: counting levels up from the parent, the
    // level of the highest ancestor whose header is in the list (any
    // header for the primary list); 0 when there is none.
    std::int32_t GetExistingDepthForList(CArticleHeaderList* list) const;
    // The first header in preorder; with downloadedOnly the first whose
    // content state is 3 or more.
    CArticleHeader* GetFirstHeader(bool downloadedOnly) const;
    // The same among the headers that belong to the list; throws 'nilP'
    // for no list.
    CArticleHeader* GetFirstHeaderPresent(CArticleHeaderList* list, bool downloadedOnly) const;
    // How many headers directly follow this entry's header in the list and
    // belong to its thread (headers without an entry are passed over).
    std::int32_t GetHeaderCount(CArticleHeaderList* list) const;
    // Whether one of those following headers has the read state.
    bool HasState(CArticleHeaderList* list, HeaderReadState state) const;
    // Whether the entry is the top of its thread in the list and the next
    // header with an entry belongs to the same thread.
    bool IsExpandableForList(CArticleHeaderList* list) const;
    // Not the root, and the header's From equals the root header's From.
    bool IsOriginalPoster() const;
    // Whether this header or one below it is unread.
    bool HasUnread() const;

    // ---- collapse state ------------------------------------------------------------

    // The root's flag.
    bool GetCollapseState() const;
    // Sets this entry's flag and its root's.
    void SetCollapseState(bool collapsed);
    // The root's runtime flag that the article list opened the thread while
    // reading through it (it closes the thread again when reading leaves
    // it).  Never stored.
    bool GetOpenedWhileReading() const;
    void SetOpenedWhileReading(bool opened);

    // ---- References -----------------------------------------------------------------

    // The References text the tree gives for this entry's header: the
    // ancestors from the first one an earlier record already named down
    // to the parent, oldest first (see CThreadTree::ResetRefFlags).  At
    // most size - 1 characters; empty for a root.
    void GetReferencesStr(char* buffer, std::size_t size);
    // The References text the header file records for the entry; record
    // marks the ancestry as written (the record writer), a reader leaves
    // the marks alone.
    std::string GetReferencesText(std::size_t size, bool record = true);
    // The same text appended to out, with the tree's lock held by the
    // caller.
    void AppendReferencesLocked(std::string& out, std::size_t size, bool record);

    // ---- view node --------------------------------------------------------------------

    ThreadTreeViewNode* GetViewNode() const;
    // Keeps the node (releasing one kept before); the tree keeps it, beside
    // the entry.
    void SetViewNode(ThreadTreeViewNode* node);

    // ---- commands on the header and every header below it ---------------------------------

    void MarkForDownload();
    void MarkAsRead();
    void MarkAsUnRead();
    void UnMark();
    void SetLabel(std::int8_t label);
    void RemoveColor();
    // For the author colour kinds with a reference header that has a
    // display author, only headers with the same display author (or none)
    // take the colour.
    void Colorize(std::uint8_t kindMask, std::int32_t colorID, bool exclusive, const CArticleHeader* reference);

    std::int32_t GetDisplayRootIndex() const { return fIsRoot ? fUp.root.displayRootIndex : -1; }

    // Calls visit for this entry and every entry below it in preorder (the
    // listed replies, then those the parent could not list) until it
    // answers true; answers whether it did.  Holds the tree's lock.
    bool VisitPreorder(const std::function<bool(const CThreadTreeEntry*)>& visit) const;

private:
    friend class CThreadTree;

    CThreadTreeEntry(CThreadTree* tree, CArticleHeader* header, char* messageID, bool collapsed);

    const char* MessageIDText() const;
    std::vector<CArticleHeader*> CollectHeaders() const;
    CThreadTreeEntry* RootLocked() const;

    // The header, or a placeholder's own copy of its Message-ID
    // (fHasHeader tells which): an entry never holds both.
    CArticleHeader* HeaderLink() const { return fHasHeader ? static_cast<CArticleHeader*>(fLink) : nullptr; }
    char* OwnMessageID() const { return fHasHeader ? nullptr : static_cast<char*>(fLink); }
    void LinkHeader(CArticleHeader* header)
    {
        fLink = header;
        fHasHeader = header ? 1 : 0;
    }
    void LinkMessageID(char* messageID)
    {
        fLink = messageID;
        fHasHeader = 0;
    }

    // A root keeps its thread's counts where an entry below keeps its
    // parent: every root has no parent, and the counts are only asked of
    // roots.
    struct RootFields {
        // Headers held by the entries of the thread.
        std::int32_t threadHeaders;
        // The row of the last display list counted, or -1.
        std::int32_t displayRootIndex;
    };
    CThreadTreeEntry* ParentLink() const { return fIsRoot ? nullptr : fUp.parent; }
    // Null makes the entry a root without headers and without a row.
    void SetParentLink(CThreadTreeEntry* parent)
    {
        if (parent) {
            fUp.parent = parent;
            fIsRoot = 0;
        } else {
            fUp.root = RootFields{0, -1};
            fIsRoot = 1;
        }
    }
    struct ReplyBlockHead {
        std::int32_t height;
        // The tree's marking round in which the mark was last cleared.
        std::uint32_t markRound;
    };
    ReplyBlockHead BlockHead() const;
    void SetBlockHead(const ReplyBlockHead& head);
    // 0 without listed replies.
    std::int32_t Height() const { return fReplies ? BlockHead().height : 0; }
    std::uint32_t MarkRound() const { return fReplies ? BlockHead().markRound : 0; }

    std::int32_t& ThreadHeaders() { return fUp.root.threadHeaders; }
    std::int32_t& DisplayRootIndex() { return fUp.root.displayRootIndex; }

    union {
        CThreadTreeEntry* parent;
        RootFields root;
    } fUp{.root = RootFields{0, -1}};
    void* fLink = nullptr;
    // The listed replies.  The slot before the first one holds the entry's
    // height and References mark (ReplyBlockHead): only an entry with a
    // listed reply has a height above 0 or is ever marked, so entries
    // without replies carry neither.
    CThreadTreeEntry** fReplies = nullptr;
    CThreadTree* fTree = nullptr;
    // The hash of the Message-ID the entry was filed under.
    std::uint32_t fHash = 0;
    // The listed replies in fReplies (at most 1,001) and its room (at most
    // 1,005).
    std::uint32_t fReplyCount : 11 = 0;
    std::uint32_t fReplyCapacity : 11 = 0;
    std::uint32_t fCollapsed : 1 = 0;
    // Runtime only, on roots: opened while reading (never stored).
    std::uint32_t fOpenedWhileReading : 1 = 0;
    // Listed by its parent (a parent lists at most 1,001 replies).
    std::uint32_t fListed : 1 = 1;
    // A removed root waiting to leave the root array.
    std::uint32_t fGone : 1 = 0;
    // fLink is the header.
    std::uint32_t fHasHeader : 1 = 0;
    // fUp holds the root's fields (no parent).
    std::uint32_t fIsRoot : 1 = 1;
};

}  // namespace varn
