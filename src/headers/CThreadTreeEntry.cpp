/*
 * Answers questions about one entry of the thread tree (its place, the headers around it, collapse
 * state, References text) and applies commands to the headers at and below it. An entry links to a
 * header or, as a placeholder, to a bare Message-ID, and finds the rest through its parent link,
 * its reply array and its tree. Most queries climb to the root or walk the subtree with
 * VisitPreorder, and the ForList variants also ask a list which headers it holds. Queries take the
 * tree's lock, which is recursive, so they can call one another; helpers such as RootLocked expect
 * it held already. Commands gather headers under the lock and change them after releasing it.
 */
#include "headers/CThreadTreeEntry.h"

#include "foundation/VarnTypes.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CThreadTree.h"
#include "store/DebugLog.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace varn {

namespace {

using TreeLock = std::lock_guard<TRecursiveMutex>;

// A placeholder, which has no header, is never in a list. Where IsPrimary accepts the list,
// holding a header is enough and the index search is spared; otherwise GetIndex decides, with 0
// for absent.
bool InList(CArticleHeaderList* list, const CThreadTree* tree, CArticleHeader* header)
{
    if (!header)
        return false;
    if (CThreadTree::IsPrimary(list, tree))
        return true;
    return list->GetIndex(header) != 0;
}

// A missing text equals nothing, not even another missing text.
bool SameText(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

}  // namespace

// One entry per header of a list, so every byte counts.
static_assert(sizeof(CThreadTreeEntry) <= 40);

// One pointer field serves both kinds of entry and fHasHeader tells how to read it, so the two
// must change together. With a header the messageID argument is ignored. The Message-ID pointer is
// stored as given, so its text has to outlive the entry's use of it.
CThreadTreeEntry::CThreadTreeEntry(CThreadTree* tree, CArticleHeader* header, char* messageID, bool collapsed)
    : fLink(header ? static_cast<void*>(header) : static_cast<void*>(messageID)), fTree(tree),
      fCollapsed(collapsed ? 1 : 0), fHasHeader(header ? 1 : 0)
{
}

// The head occupies the pointer-sized slot just before fReplies[0], so fReplies must not be null
// here. The bytes are copied out because the slot is typed as an entry pointer and may not be read
// through a cast.
CThreadTreeEntry::ReplyBlockHead CThreadTreeEntry::BlockHead() const
{
    static_assert(sizeof(ReplyBlockHead) == sizeof(CThreadTreeEntry*));
    ReplyBlockHead head;
    std::memcpy(&head, fReplies - 1, sizeof head);
    return head;
}

// Overwrites the whole head: to change one field, read it with BlockHead, alter the copy and write
// that back.
void CThreadTreeEntry::SetBlockHead(const ReplyBlockHead& head)
{
    std::memcpy(fReplies - 1, &head, sizeof head);
}

// Entries live in a pool, so there is nothing to release one by one; the message exposes code that
// tried.
CThreadTreeEntry::~CThreadTreeEntry()
{
    DebugMessage("CThreadTreeEntry destructor should never be called");
}

// Gives no memory back: a pooled entry is not a heap block of its own.
void CThreadTreeEntry::operator delete(void*) noexcept
{
    DebugMessage("CThreadTreeEntry::operator delete: Can't explicitly delete CThreadTreeEntry");
}

CArticleHeaderList* CThreadTreeEntry::GetOwner() const
{
    return fTree->GetOwner();
}

// May be null. The text belongs to the header or the placeholder, so use it only while the lock is
// held.
const char* CThreadTreeEntry::MessageIDText() const
{
    return fHasHeader ? HeaderLink()->GetMessageID() : OwnMessageID();
}

// Never null: an entry without a parent is its own root. The cost grows with the depth of the
// entry.
CThreadTreeEntry* CThreadTreeEntry::RootLocked() const
{
    const CThreadTreeEntry* entry = this;
    while (entry->ParentLink())
        entry = entry->ParentLink();
    return const_cast<CThreadTreeEntry*>(entry);
}

// Visits this entry and all below it, parents first, under the lock. A visitor that returns true
// ends the walk, and that true is passed on to the caller. An explicit stack replaces recursion,
// so a very long reply chain cannot exhaust the call stack.
bool CThreadTreeEntry::VisitPreorder(const std::function<bool(const CThreadTreeEntry*)>& visit) const
{
    TreeLock lock(fTree->fMutex);
    std::vector<const CThreadTreeEntry*> stack{this};
    while (!stack.empty()) {
        const CThreadTreeEntry* entry = stack.back();
        stack.pop_back();
        if (visit(entry))
            return true;
        // The stack reverses order, so what comes last is pushed first. With listed replies A, B
        // and unlisted U1, U2 the pushes are U2, U1, B, A; A is popped next and its whole subtree
        // is finished before B.
        if (const std::vector<CThreadTreeEntry*>* unlisted = fTree->Unlisted(entry))
            for (auto it = unlisted->rbegin(); it != unlisted->rend(); ++it)
                stack.push_back(*it);
        for (std::int32_t i = entry->fReplyCount - 1; i >= 0; --i)
            stack.push_back(entry->fReplies[i]);
    }
    return false;
}

CArticleHeader* CThreadTreeEntry::GetHeader() const
{
    TreeLock lock(fTree->fMutex);
    return HeaderLink();
}

// Returns a copy made under the lock, so the caller's text survives later changes to the entry;
// empty when there is no Message-ID.
std::string CThreadTreeEntry::GetMessageID() const
{
    TreeLock lock(fTree->fMutex);
    const char* id = MessageIDText();
    return id ? std::string(id) : std::string();
}

// ---- structure -------------------------------------------------------------------------

bool CThreadTreeEntry::IsRoot() const
{
    TreeLock lock(fTree->fMutex);
    return ParentLink() == nullptr;
}

CThreadTreeEntry* CThreadTreeEntry::GetRoot() const
{
    TreeLock lock(fTree->fMutex);
    return RootLocked();
}

CThreadTreeEntry* CThreadTreeEntry::GetParent() const
{
    TreeLock lock(fTree->fMutex);
    return ParentLink();
}

// Counts listed replies only, as GetChild indexes only those; VisitPreorder also reaches the
// unlisted ones.
std::int32_t CThreadTreeEntry::GetChildCount() const
{
    TreeLock lock(fTree->fMutex);
    return fReplyCount;
}

CThreadTreeEntry* CThreadTreeEntry::GetChild(std::int32_t index) const
{
    TreeLock lock(fTree->fMutex);
    if (index < 0 || index >= fReplyCount)
        return nullptr;
    return fReplies[index];
}

// The answer is -1 for a root and also for a reply that its parent does not list.
std::int32_t CThreadTreeEntry::GetChildIndex() const
{
    TreeLock lock(fTree->fMutex);
    if (!ParentLink())
        return -1;
    for (std::int32_t i = 0; i < ParentLink()->fReplyCount; ++i)
        if (ParentLink()->fReplies[i] == this)
            return i;
    return -1;
}

std::int32_t CThreadTreeEntry::GetSubtreeHeight() const
{
    TreeLock lock(fTree->fMutex);
    return Height();
}

// ---- headers of the thread -------------------------------------------------------------------

CThreadTreeEntry* CThreadTreeEntry::GetExistingRoot() const
{
    TreeLock lock(fTree->fMutex);
    // The search starts at the root rather than at this entry, so every entry of a thread gets the
    // same answer: the first one in preorder that holds a header, or null if the thread has none.
    const CThreadTreeEntry* root = RootLocked();
    const CThreadTreeEntry* found = nullptr;
    root->VisitPreorder([&](const CThreadTreeEntry* entry) {
        if (!entry->HeaderLink())
            return false;
        found = entry;
        return true;
    });
    return const_cast<CThreadTreeEntry*>(found);
}

// Null when no header of the thread is in the list. The result need not be an ancestor of this
// entry; it may sit in another branch.
CThreadTreeEntry* CThreadTreeEntry::GetExistingRootForList(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    if (CThreadTree::IsPrimary(list, fTree))
        return GetExistingRoot();
    const CThreadTreeEntry* found = nullptr;
    RootLocked()->VisitPreorder([&](const CThreadTreeEntry* entry) {
        if (!entry->HeaderLink() || list->GetIndex(entry->HeaderLink()) == 0)
            return false;
        found = entry;
        return true;
    });
    return const_cast<CThreadTreeEntry*>(found);
}

// Passes over placeholders, so the answer may be several levels up.
CThreadTreeEntry* CThreadTreeEntry::GetExistingParent() const
{
    TreeLock lock(fTree->fMutex);
    for (CThreadTreeEntry* entry = ParentLink(); entry; entry = entry->ParentLink())
        if (entry->HeaderLink())
            return entry;
    return nullptr;
}

CThreadTreeEntry* CThreadTreeEntry::GetExistingParentForList(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    for (CThreadTreeEntry* entry = ParentLink(); entry; entry = entry->ParentLink())
        if (InList(list, fTree, entry->HeaderLink()))
            return entry;
    return nullptr;
}

// Gives the distance to the topmost ancestor in the list, counting the levels between even if they
// are not listed. With the parent listed, the grandparent not and the one above it listed, depth
// goes 1, 1, 3 and the answer is 3. Without a listed ancestor it is 0.
std::int32_t CThreadTreeEntry::GetExistingDepthForList(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    std::int32_t depth = 0;
    std::int32_t level = 1;
    for (CThreadTreeEntry* entry = ParentLink(); entry; entry = entry->ParentLink(), ++level)
        if (InList(list, fTree, entry->HeaderLink()))
            depth = level;
    return depth;
}

// Looks at this entry and below, not at the whole thread; ask the root for that.
CArticleHeader* CThreadTreeEntry::GetFirstHeader(bool downloadedOnly) const
{
    TreeLock lock(fTree->fMutex);
    CArticleHeader* found = nullptr;
    VisitPreorder([&](const CThreadTreeEntry* entry) {
        CArticleHeader* header = entry->HeaderLink();
        if (!header || (downloadedOnly && header->GetContent() < kContentBody))
            return false;
        found = header;
        return true;
    });
    return found;
}

// Unlike the other list queries here, a null list throws instead of giving an empty answer.
CArticleHeader* CThreadTreeEntry::GetFirstHeaderPresent(CArticleHeaderList* list, bool downloadedOnly) const
{
    if (!list)
        throw OSErr(kNilPointerErr);
    TreeLock lock(fTree->fMutex);
    CArticleHeader* found = nullptr;
    VisitPreorder([&](const CThreadTreeEntry* entry) {
        CArticleHeader* header = entry->HeaderLink();
        if (!header || (downloadedOnly && header->GetContent() < kContentBody))
            return false;
        if (!CThreadTree::HeaderBelongsToList(list, header))
            return false;
        found = header;
        return true;
    });
    return found;
}

// Counts the headers of the same thread that follow this one in the list, itself excluded. It
// relies on the list being in thread order, since it stops at the first header of another thread.
// If this header is at 4, and 5 and 7 belong to its thread, 6 has no entry and 8 starts another
// thread, the count is 2.
std::int32_t CThreadTreeEntry::GetHeaderCount(CArticleHeaderList* list) const
{
    if (!list)
        return 0;
    TreeLock lock(fTree->fMutex);
    if (!HeaderLink())
        return 0;
    const ArrayIndexT index = list->GetIndex(HeaderLink());
    if (!index)
        return 0;
    const CThreadTreeEntry* root = RootLocked();
    std::int32_t count = 0;
    for (ArrayIndexT i = index + 1; i <= list->GetCount(); ++i) {
        CThreadTreeEntry* entry = (*list)[i]->GetThreadTreeEntry();
        // Headers without an entry, or with one in another tree, say nothing about where this
        // thread ends, so they are passed over.
        if (!entry || entry->fTree != fTree)
            continue;
        if (entry->RootLocked() != root)
            break;
        ++count;
    }
    return count;
}

// Makes the same walk as GetHeaderCount and needs the same thread order. The state of this entry's
// own header is not considered.
bool CThreadTreeEntry::HasState(CArticleHeaderList* list, HeaderReadState state) const
{
    if (!list)
        return false;
    TreeLock lock(fTree->fMutex);
    if (!HeaderLink())
        return false;
    const ArrayIndexT index = list->GetIndex(HeaderLink());
    if (!index)
        return false;
    const CThreadTreeEntry* root = RootLocked();
    for (ArrayIndexT i = index + 1; i <= list->GetCount(); ++i) {
        CArticleHeader* header = (*list)[i];
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        if (!entry || entry->fTree != fTree)
            continue;
        if (entry->RootLocked() != root)
            break;
        if (header->GetState() == state)
            return true;
    }
    return false;
}

// True when this entry leads its thread in the list and another header of the thread follows it.
// Two replies under an unlisted parent both lack a listed ancestor, so GetExistingRootForList
// picks the one that leads.
bool CThreadTreeEntry::IsExpandableForList(CArticleHeaderList* list) const
{
    if (!list)
        return false;
    TreeLock lock(fTree->fMutex);
    if (!HeaderLink())
        return false;
    // A reply row under a listed header answers from its ancestry alone,
    // before the list is asked where the header is.
    const bool top = !ParentLink() || (!GetExistingParentForList(list) && GetExistingRootForList(list) == this);
    if (!top)
        return false;
    const ArrayIndexT index = list->GetIndex(HeaderLink());
    if (!index)
        return false;
    const CThreadTreeEntry* root = RootLocked();
    for (ArrayIndexT i = index + 1; i <= list->GetCount(); ++i) {
        CThreadTreeEntry* entry = (*list)[i]->GetThreadTreeEntry();
        if (!entry || entry->fTree != fTree)
            continue;
        // The next header of this tree settles it: in thread order, a further header of the thread
        // would stand here.
        return entry->RootLocked() == root;
    }
    return false;
}

// A root is never reported, and a placeholder root gives no author to compare with. The From texts
// must match exactly.
bool CThreadTreeEntry::IsOriginalPoster() const
{
    TreeLock lock(fTree->fMutex);
    if (!ParentLink() || !HeaderLink())
        return false;
    const CThreadTreeEntry* root = RootLocked();
    return root->HeaderLink() && SameText(HeaderLink()->GetFrom(), root->HeaderLink()->GetFrom());
}

// Covers only this entry and those below it.
bool CThreadTreeEntry::HasUnread() const
{
    TreeLock lock(fTree->fMutex);
    return VisitPreorder([](const CThreadTreeEntry* entry) {
        return entry->HeaderLink() && entry->HeaderLink()->GetState() == kStateUnread;
    });
}

// ---- collapse state ---------------------------------------------------------------------------------

bool CThreadTreeEntry::GetCollapseState() const
{
    TreeLock lock(fTree->fMutex);
    return RootLocked()->fCollapsed != 0;
}

void CThreadTreeEntry::SetCollapseState(bool collapsed)
{
    TreeLock lock(fTree->fMutex);
    CThreadTreeEntry* root = RootLocked();
    // Readers see only the root's flag, but this entry's own copy is set too, so a difference in
    // either counts as a change.
    const bool changed = (fCollapsed != 0) != collapsed || (root && (root->fCollapsed != 0) != collapsed);
    fCollapsed = collapsed ? 1 : 0;
    if (root)
        root->fCollapsed = fCollapsed;
    // A display shows the thread's rows anew with the next sort.
    if (changed && root && fTree->fOrder.valid)
        fTree->NoteThreadChanged(root);
}

bool CThreadTreeEntry::GetOpenedWhileReading() const
{
    TreeLock lock(fTree->fMutex);
    return RootLocked()->fOpenedWhileReading != 0;
}

// Kept on the root alone, so it holds for the thread whichever entry is asked.
void CThreadTreeEntry::SetOpenedWhileReading(bool opened)
{
    TreeLock lock(fTree->fMutex);
    RootLocked()->fOpenedWhileReading = opened ? 1 : 0;
}

// ---- References --------------------------------------------------------------------------------------

std::string CThreadTreeEntry::GetReferencesText(std::size_t size, bool record)
{
    TreeLock lock(fTree->fMutex);
    std::string text;
    AppendReferencesLocked(text, size, record);
    return text;
}

// Appends the ancestors' Message-IDs to out, oldest first and parent last, separated by spaces. A
// root appends nothing. The caller holds the lock; record also updates the ancestors' marks.
void CThreadTreeEntry::AppendReferencesLocked(std::string& out, std::size_t size, bool record)
{
    CThreadTreeEntry* parent = ParentLink();
    if (!parent || size == 0)
        return;
    const std::uint32_t round = fTree->fMarkRound;
    // An entry is marked while its round differs from the tree's, so moving the tree to a new
    // round marks entries without visiting them.
    auto marked = [round](const CThreadTreeEntry* entry) { return entry->MarkRound() != round; };

    // How far up the text reaches: the parent, the unbroken run of marked
    // ancestors above it and the first unmarked one above that run.
    std::int32_t depth = 1;
    // For a chain R, A, B above this entry, with B the parent: B unmarked gives "B"; B marked and
    // A unmarked gives "A B"; both marked gives "R A B". A marked parent that is itself the root
    // makes depth 2, and the walks below simply end at the root.
    if (marked(parent)) {
        depth = 2;
        for (CThreadTreeEntry* above = parent->ParentLink(); above && marked(above); above = above->ParentLink())
            if (above->ParentLink())
                ++depth;
    }
    // Once this text is written the parent's ancestry is on record.  The
    // parent's other replies keep their marks: a reply whose record comes
    // before its own parent's must still name that parent's ancestry.
    if (record && marked(this))
        for (CThreadTreeEntry* above = parent; above; above = above->ParentLink())
            if (above->fReplies) {
                // The reach was worked out before this, so changing the marks does not shorten the
                // present text.
                ReplyBlockHead head = above->BlockHead();
                head.markRound = round;
                above->SetBlockHead(head);
            }

    // The Message-IDs from the parent up, as many as fit: ancestors that
    // no longer fit are left out, and with them every older one, so that
    // the text stays an unbroken chain ending at the parent.  The first
    // walk measures, the second writes them from the back of the room.
    std::size_t length = 0;
    std::int32_t taken = 0;
    const CThreadTreeEntry* entry = parent;
    for (std::int32_t n = 0; n < depth && entry; ++n, entry = entry->ParentLink()) {
        const char* id = entry->MessageIDText();
        // An ancestor without a Message-ID uses up a step of depth but adds no text.
        if (!id || !*id)
            continue;
        const std::size_t needed = std::strlen(id) + (taken == 0 ? 0 : 1);
        // The extra 1 keeps room for the closing null that GetReferencesStr copies. Two IDs of 5
        // characters need 5 + 6 + 1 = 12: at size 12 both fit, at size 11 only the parent's does.
        if (length + needed + 1 > size)
            break;
        ++taken;
        length += needed;
    }
    if (taken == 0)
        return;
    const std::size_t start = out.size();
    out.resize(start + length);
    char* at = out.data() + start + length;
    entry = parent;
    // Skips the same entries as the measuring walk, under the same lock, so it meets all the taken
    // IDs before passing the root and at finishes exactly on start.
    for (std::int32_t written = 0; written < taken; entry = entry->ParentLink()) {
        const char* id = entry->MessageIDText();
        if (!id || !*id)
            continue;
        const std::size_t idLength = std::strlen(id);
        if (written > 0)
            *--at = ' ';
        at -= idLength;
        std::memcpy(at, id, idLength);
        ++written;
    }
}

// A root yields an empty string. The text has at most size - 1 characters, so the copy with its
// null fits the buffer.
void CThreadTreeEntry::GetReferencesStr(char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    std::string text = GetReferencesText(size);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// ---- view node ----------------------------------------------------------------------------------------

ThreadTreeViewNode* CThreadTreeEntry::GetViewNode() const
{
    TreeLock lock(fTree->fMutex);
    const auto found = fTree->fViewNodes.find(this);
    return found != fTree->fViewNodes.end() ? found->second : nullptr;
}

// Replaces the view node and releases the former one; null just removes it. Setting the node
// already held does nothing, so it is not released by mistake.
void CThreadTreeEntry::SetViewNode(ThreadTreeViewNode* node)
{
    ThreadTreeViewNode* old = nullptr;
    {
        TreeLock lock(fTree->fMutex);
        const auto found = fTree->fViewNodes.find(this);
        old = found != fTree->fViewNodes.end() ? found->second : nullptr;
        if (old == node)
            return;
        // With a null node, old is not null at this point, so found is a real element and can be
        // erased.
        if (node)
            fTree->fViewNodes[this] = node;
        else
            fTree->fViewNodes.erase(found);
    }
    // Runs after the lock is dropped, so whatever Release sets off does not happen under the
    // tree's lock.
    if (old)
        old->Release();
}

// ---- commands -----------------------------------------------------------------------------------------

// The headers of this entry and of every entry below it, gathered under the
// tree's lock; the commands change them after the lock is released, since a
// header's setters may ask the interface to redraw.
std::vector<CArticleHeader*> CThreadTreeEntry::CollectHeaders() const
{
    std::vector<CArticleHeader*> headers;
    TreeLock lock(fTree->fMutex);
    VisitPreorder([&](const CThreadTreeEntry* entry) {
        if (entry->HeaderLink())
            headers.push_back(entry->HeaderLink());
        return false;
    });
    return headers;
}

// Leaves out headers whose content is beyond kContentComplete and those read or expired; replied
// and forwarded ones do become marked.
void CThreadTreeEntry::MarkForDownload()
{
    for (CArticleHeader* header : CollectHeaders()) {
        const HeaderReadState state = header->GetState();
        if (header->GetContent() <= kContentComplete && state != kStateRead && state != kStateExpiredUnread &&
            state != kStateExpiredMarked && state != kStateExpiredRead)
            header->SetState(kStateMarked);
    }
}

// Marked, replied and forwarded headers keep their state, which says more than read would.
void CThreadTreeEntry::MarkAsRead()
{
    for (CArticleHeader* header : CollectHeaders()) {
        const HeaderReadState state = header->GetState();
        if (state == kStateUnread || state == kStateExpiredUnread)
            header->SetState(kStateRead);
    }
}

// Not an exact reverse of MarkAsRead: replied and forwarded are lost here, and a header that was
// expired and unread before being read comes back as plain unread.
void CThreadTreeEntry::MarkAsUnRead()
{
    for (CArticleHeader* header : CollectHeaders()) {
        const HeaderReadState state = header->GetState();
        if (state == kStateRead || state == kStateReplied || state == kStateForwarded)
            header->SetState(kStateUnread);
    }
}

// The state from before the marking is not remembered, so the header becomes unread whatever it
// was.
void CThreadTreeEntry::UnMark()
{
    for (CArticleHeader* header : CollectHeaders())
        if (header->GetState() == kStateMarked)
            header->SetState(kStateUnread);
}

void CThreadTreeEntry::SetLabel(std::int8_t label)
{
    for (CArticleHeader* header : CollectHeaders())
        header->SetLabel(label);
}

void CThreadTreeEntry::RemoveColor()
{
    for (CArticleHeader* header : CollectHeaders())
        header->RemoveColor();
}

// Applies each colour kind whose bit is in kindMask. With a reference that has a display author,
// the two author kinds pass over headers showing a different author, while the other kinds still
// colour the whole subtree.
void CThreadTreeEntry::Colorize(std::uint8_t kindMask, std::int32_t colorID, bool exclusive,
                                const CArticleHeader* reference)
{
    const char* referenceAuthor = reference ? reference->GetDisplayAuthor() : nullptr;
    for (CArticleHeader* header : CollectHeaders()) {
        // The test for 0 ends the loop if the bit is shifted out of the 8-bit kind; 0 would
        // otherwise pass the upper bound forever.
        for (std::uint8_t kind = 1; kind != 0 && kind <= kColorAuthorText; kind = std::uint8_t(kind << 1)) {
            if (!(kindMask & kind))
                continue;
            if ((kind == kColorAuthorBackground || kind == kColorAuthorText) && referenceAuthor) {
                const char* author = header->GetDisplayAuthor();
                if (author && std::strcmp(author, referenceAuthor) != 0)
                    continue;
            }
            header->Colorize(kind, colorID, exclusive);
        }
    }
}

}  // namespace varn
