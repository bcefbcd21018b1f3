#include "headers/CThreadTree.h"

#include "foundation/TextUtilities.h"
#include "foundation/VarnTypes.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderServices.h"
#include "headers/OpenAddressing.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unordered_set>
#include <utility>

namespace varn {

namespace {

std::uint32_t HashMessageID(const char* text)
{
    return ProbeHashOfText(text ? std::string_view(text) : std::string_view());
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Cleans a References text in place: leading white space skipped, the text
// cut at its last line feed (else its last carriage return), trailing
// white space removed.
char* CleanReferences(char* text)
{
    while (*text && IsBlank(*text))
        ++text;
    if (char* lf = std::strrchr(text, '\n'))
        *lf = '\0';
    else if (char* cr = std::strrchr(text, '\r'))
        *cr = '\0';
    std::size_t length = std::strlen(text);
    while (length > 0 && IsBlank(text[length - 1]))
        text[--length] = '\0';
    return text;
}

// Advises huge pages for the whole 2 MB pages inside [start, start +
// bytes).  Only advice: the storage works the same without it.
void AdviseHugePages(char* start, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const auto at = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t first = (at + kLargeBlockBytes - 1) / kLargeBlockBytes * kLargeBlockBytes;
    const std::uintptr_t end = (at + bytes) / kLargeBlockBytes * kLargeBlockBytes;
    if (at != 0 && end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

// A sort key: a number, or a text (never null).
struct RootKey {
    CThreadTreeEntry* root;
    std::int64_t number;
    const char* text;
};

bool IsTextField(std::int16_t field)
{
    return field == kThreadSortSubject || field == kThreadSortAuthor;
}

bool IsNumericField(std::int16_t field)
{
    switch (field) {
    case kThreadSortGroup:
    case kThreadSortDate:
    case kThreadSortLines:
    case kThreadSortFlag:
    case kThreadSortAccount:
    case kThreadSortScore:
    case kThreadSortSize: return true;
    default: return false;
    }
}

const char* TextValue(std::int16_t field, const CArticleHeader* header)
{
    const char* text = field == kThreadSortSubject ? header->GetSortSubject() : header->GetDisplayAuthor();
    return text ? text : "";
}

std::int64_t NumberValue(std::int16_t field, CArticleHeader* header)
{
    switch (field) {
    case kThreadSortGroup: return header->GetGroupID();
    case kThreadSortDate: return std::int64_t(std::uint32_t(header->GetDate()));
    case kThreadSortLines: return header->GetLines();
    case kThreadSortFlag: return header->GetLabel() == 0 ? 11 : header->GetLabel();
    case kThreadSortAccount: return header->GetAccountID();
    case kThreadSortScore: return header->GetScore();
    case kThreadSortSize: return header->GetEstimatedFileSize();
    default: return 0;
    }
}

// Whether a header keeps its value of the field once it arrived, so that a
// thread's key only changes when the thread does.  Fields that sort no
// threads qualify too.
bool FieldIsFixed(std::int16_t field)
{
    return field != kThreadSortFlag && field != kThreadSortScore && field != kThreadSortSize;
}

// Whether key a sorts before key b (not counting their former positions).
bool KeyBefore(const RootKey& a, const RootKey& b, std::int16_t field, bool ascending)
{
    if (IsTextField(field)) {
        int order = stricmp(a.text, b.text);
        // Sort subjects compare without case throughout (the header may
        // keep its subject's own case there); authors break ties on their
        // first bytes.
        if (order == 0 && field != kThreadSortSubject)
            order = int(static_cast<unsigned char>(a.text[0])) - int(static_cast<unsigned char>(b.text[0]));
        return ascending ? order < 0 : order > 0;
    }
    if (IsNumericField(field))
        return ascending ? a.number < b.number : a.number > b.number;
    return false;
}

// A hash of a run of pointers, to tell whether it is still what it was.
// Four lanes take every fourth pointer each, so a million pointers hash at
// the speed of reading them rather than at the multiplier's latency.
template <typename T>
std::uint64_t HashPointers(T* const* items, std::size_t count)
{
    constexpr std::uint64_t kMultiplier = 0xFF51AFD7ED558CCDull;
    std::uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ count, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                             0x27D4EB2F165667C5ull};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (std::size_t k = 0; k < 4; ++k) {
            lane[k] ^= reinterpret_cast<std::uintptr_t>(items[i + k]);
            lane[k] *= kMultiplier;
            lane[k] ^= lane[k] >> 32;
        }
    std::uint64_t hash = lane[0];
    for (std::size_t k = 1; k < 4; ++k) {
        hash = (hash ^ lane[k]) * kMultiplier;
        hash ^= hash >> 32;
    }
    for (; i < count; ++i) {
        hash ^= reinterpret_cast<std::uintptr_t>(items[i]);
        hash *= kMultiplier;
        hash ^= hash >> 32;
    }
    return hash;
}

// A set of pointers for a scan that asks about every root: open addressing
// in a table a few times the members' count.
class PointerSet {
public:
    explicit PointerSet(std::size_t count)
    {
        std::size_t size = 16;
        while (size < count * 4)
            size <<= 1;
        fSlots.assign(size, nullptr);
        fMask = size - 1;
    }
    void Insert(const void* item)
    {
        for (std::size_t slot = Slot(item);; slot = (slot + 1) & fMask) {
            if (fSlots[slot] == item)
                return;
            if (!fSlots[slot]) {
                fSlots[slot] = item;
                return;
            }
        }
    }
    bool Contains(const void* item) const
    {
        for (std::size_t slot = Slot(item); fSlots[slot]; slot = (slot + 1) & fMask)
            if (fSlots[slot] == item)
                return true;
        return false;
    }

private:
    std::size_t Slot(const void* item) const
    {
        const std::uint64_t bits = reinterpret_cast<std::uintptr_t>(item) * 0x9E3779B97F4A7C15ull;
        return std::size_t(bits >> 20) & fMask;
    }
    std::vector<const void*> fSlots;
    std::size_t fMask = 0;
};

// The stable order of the roots by their keys.  For texts it is the order
// of a counting pass on the first byte followed by a stable insertion pass
// that ignores case: keys equal without regard to case keep the order of
// their first bytes, then their former order.
void SortKeys(std::vector<RootKey>& keys, std::int16_t field, bool ascending)
{
    std::stable_sort(keys.begin(), keys.end(), [ascending, field](const RootKey& a, const RootKey& b) {
        return KeyBefore(a, b, field, ascending);
    });
}

// The key of a whole thread: the first header in preorder for texts and
// the flag, the last one for the other numbers.
RootKey WholeThreadKey(CThreadTreeEntry* root, std::int16_t field)
{
    RootKey key{root, 0, ""};
    if (!IsTextField(field) && !IsNumericField(field))
        return key;
    CArticleHeader* found = nullptr;
    const bool first = IsTextField(field) || field == kThreadSortFlag;
    root->VisitPreorder([&](const CThreadTreeEntry* entry) {
        if (!entry->GetHeader())
            return false;
        found = entry->GetHeader();
        return first;
    });
    if (found) {
        if (IsTextField(field))
            key.text = TextValue(field, found);
        else
            key.number = NumberValue(field, found);
    }
    return key;
}

// The members of a display list, for walks that ask about many headers.
class MembershipSet {
public:
    MembershipSet(CArticleHeaderList* list, const CThreadTree* tree) : fPrimary(CThreadTree::IsPrimary(list, tree))
    {
        if (!fPrimary) {
            fMembers.reserve(std::size_t(list->GetCount()));
            for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
                fMembers.insert((*list)[i]);
        }
    }
    bool Contains(CArticleHeader* header) const
    {
        if (!header)
            return false;
        if (fPrimary)
            return true;
        return fMembers.count(header) != 0;
    }

private:
    bool fPrimary;
    std::unordered_set<CArticleHeader*> fMembers;
};

}  // namespace

bool CThreadTree::IsPrimary(const CArticleHeaderList* list, const CThreadTree* tree)
{
    return !list || list == tree->fOwner;
}

bool CThreadTree::HeaderBelongsToList(CArticleHeaderList* list, CArticleHeader* header)
{
    if (!list || !header)
        return false;
    return list->GetIndex(header) != 0;
}

// ---- construction and tables -------------------------------------------------------------

CThreadTree::CThreadTree(std::int64_t bucketCount, CArticleHeaderList* owner)
    : fBucketCount(bucketCount < 16 ? 16 : bucketCount), fOwner(owner)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
}

CThreadTree::~CThreadTree()
{
    RemoveAll();
    DestroyHashTable();
}

void CThreadTree::InitializeHashTable()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (!fSlots.empty())
        return;
    std::size_t count = 16;
    while (count < std::size_t(fBucketCount) && count < (std::size_t(1) << 30))
        count <<= 1;
    fSlots.assign(count, HashedSlot<CThreadTreeEntry>{0, nullptr});
    fSlotMask = std::uint32_t(count - 1);
    PublishSlots();
}

void CThreadTree::PublishSlots()
{
    fPrefetchSlots.store(fSlots.empty() ? nullptr : fSlots.data(), std::memory_order_relaxed);
    fPrefetchMask.store(fSlotMask, std::memory_order_relaxed);
}

void CThreadTree::PrefetchMessageID(std::uint32_t hash) const
{
    const HashedSlot<CThreadTreeEntry>* slots = fPrefetchSlots.load(std::memory_order_relaxed);
    if (slots)
        PrefetchForWrite(slots + (hash & fPrefetchMask.load(std::memory_order_relaxed)));
}

void CThreadTree::DestroyHashTable()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    fSlots.clear();
    fSlots.shrink_to_fit();
    fSlotMask = 0;
    PublishSlots();
}

void CThreadTree::RemoveAll()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    // Entries without their thread would keep their nodes: let every node go.
    RemoveAllNodes();
    ForgetThreadOrder();
    ++fOrderGeneration;
    fNewRoots = {};
    fNewRootsOverflow = false;
    std::fill(fSlots.begin(), fSlots.end(), HashedSlot<CThreadTreeEntry>{0, nullptr});
    fEntryCount = 0;
    fUnlisted.clear();
    RemoveItemsAt(std::uint32_t(GetCount()), 1);
    AdjustAllocation(0);
    fGoneRoots = 0;
    fRowRoots.clear();
    fRowList = nullptr;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
}

void CThreadTree::RemoveAllNodes()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    std::unordered_map<const CThreadTreeEntry*, ThreadTreeViewNode*> nodes;
    nodes.swap(fViewNodes);
    for (const auto& [entry, node] : nodes)
        node->Release();
}

void CThreadTree::Hash(CThreadTreeEntry* entry)
{
    if (fSlots.empty())
        InitializeHashTable();
    if (std::size_t(fEntryCount + 1) * 4 > fSlots.size() * 3)
        GrowSlots();
    InsertNewestFirst(fSlots.data(), fSlotMask, entry->fHash, entry);
    ++fEntryCount;
}

void CThreadTree::GrowSlots()
{
    ResizeSlots(fSlots.size() * 2);
}

void CThreadTree::Reserve(std::size_t count)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (fSlots.empty())
        InitializeHashTable();
    // Three quarters of the slots may be taken.
    const std::size_t wanted = (std::size_t(fEntryCount) + count) / 3 * 4 + 4;
    std::size_t slots = fSlots.size();
    while (slots < wanted && slots < (std::size_t(1) << 30))
        slots *= 2;
    if (slots > fSlots.size())
        ResizeSlots(slots);
    // Room in the root array for as many new threads, so that it is not
    // copied as it grows; what stays unused is never touched.
    if (count < std::size_t(INT32_MAX) - std::size_t(GetCount()) &&
        (std::uint64_t(GetCount()) + count) * sizeof(CThreadTreeEntry*) > GetBytesAllocated())
        AdjustAllocation(std::uint32_t(count));
}

void CThreadTree::ReserveForLoad(std::size_t count)
{
    Reserve(count);
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    // Only an empty array: the storage it takes now is not touched before
    // threads arrive, and an array in use keeps growing as it did.
    if (GetCount() == 0 && count > 0 && count < std::size_t(INT32_MAX))
        AdjustAllocation(std::uint32_t(count));
}

void CThreadTree::InternalAdjustAllocation(std::uint32_t items, std::uint32_t bytes)
{
    const bool grows = bytes > GetBytesAllocated();
    TArray<CThreadTreeEntry*>::InternalAdjustAllocation(items, bytes);
    if (grows && GetBytesAllocated() >= 2 * kLargeBlockBytes)
        AdviseHugePages(StorageBytes(), GetBytesAllocated());
}

void CThreadTree::ResizeSlots(std::size_t slotCount)
{
    decltype(fSlots) slots(slotCount, HashedSlot<CThreadTreeEntry>{0, nullptr});
    const std::uint32_t mask = std::uint32_t(slots.size() - 1);
    MoveHashedSlots(fSlots.data(), fSlotMask, slots.data(), mask);
    fSlots.swap(slots);
    fSlotMask = mask;
    PublishSlots();
}

void CThreadTree::EraseSlot(std::uint32_t hole)
{
    EraseHashedSlot(fSlots.data(), fSlotMask, hole);
    --fEntryCount;
}

void CThreadTree::Unhash(CThreadTreeEntry* entry)
{
    if (fSlots.empty())
        return;
    for (std::uint32_t slot = entry->fHash & fSlotMask; fSlots[slot].hash; slot = (slot + 1) & fSlotMask) {
        if (fSlots[slot].entry == entry) {
            EraseSlot(slot);
            return;
        }
    }
}

CThreadTreeEntry* CThreadTree::Find(const char* messageID, const CArticleHeader* header) const
{
    if (!messageID || !*messageID)
        return nullptr;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return FindHashed(messageID, HashMessageID(messageID), header);
}

CThreadTreeEntry* CThreadTree::FindHashed(const char* messageID, std::uint32_t hash,
                                          const CArticleHeader* header) const
{
    if (fSlots.empty())
        return nullptr;
    for (std::uint32_t slot = hash & fSlotMask; fSlots[slot].hash; slot = (slot + 1) & fSlotMask) {
        // Entries filed under another Message-ID's hash never match.
        if (fSlots[slot].hash != hash)
            continue;
        CThreadTreeEntry* entry = fSlots[slot].entry;
        if (header) {
            if (entry->HeaderLink() == header)
                return entry;
            if (!entry->fHasHeader && entry->OwnMessageID() && std::strcmp(entry->OwnMessageID(), messageID) == 0)
                return entry;
        } else {
            const char* id = entry->MessageIDText();
            if (id && std::strcmp(id, messageID) == 0)
                return entry;
        }
    }
    return nullptr;
}

// ---- threading ------------------------------------------------------------------------------------

bool CThreadTree::ReadCollapsePreference() const
{
    return GetHeaderSettings().GetBooleanPreference(kPrefCollapseOnSecondReply);
}

CThreadTreeEntry* CThreadTree::MakeEntry(CArticleHeader* header, const char* messageID, bool collapsed,
                                         std::uint32_t hash)
{
    void* block = fOwner->Allocate(sizeof(CThreadTreeEntry));
    if (!block)
        throw OSErr(kNilPointerErr);
    char* copy = nullptr;
    if (!header && messageID) {
        copy = fOwner->CopyString(messageID);
        if (!copy) {
            fOwner->DeallocateObject(block);
            throw OSErr(kNilPointerErr);
        }
    }
    CThreadTreeEntry* entry = ::new (block) CThreadTreeEntry(this, header, copy, collapsed);
    // A fresh entry has no view node, whatever an earlier entry at this
    // address had.
    if (!fViewNodes.empty())
        fViewNodes.erase(entry);
    entry->fHash = hash ? hash : HashMessageID(header ? header->GetMessageID() : messageID);
    return entry;
}

void CThreadTree::ReleaseEntry(CThreadTreeEntry* entry)
{
    if (const auto found = fViewNodes.find(entry); found != fViewNodes.end()) {
        ThreadTreeViewNode* node = found->second;
        fViewNodes.erase(found);
        node->Release();
    }
    if (entry->fReplies)
        fOwner->DeallocateObject(entry->fReplies - 1);
    if (char* own = entry->OwnMessageID())
        fOwner->DeallocateObject(own);
    fOwner->DeallocateObject(entry);
}

CThreadTreeEntry* CThreadTree::NewPlaceholderChain(const std::vector<const char*>& ids, std::size_t first,
                                                   CThreadTreeEntry* parent, bool collapsed)
{
    // Linking a reply raises the heights of the entries above it, so a chain
    // linked from the top down would walk the whole chain again for every
    // placeholder: quadratic in a long References line.  The chain is built
    // from the deepest up, each link touching only the new entry, and hung
    // under parent once.
    CThreadTreeEntry* top = nullptr;
    CThreadTreeEntry* deepest = nullptr;
    std::vector<CThreadTreeEntry*> made;
    made.reserve(ids.size() - first);
    auto hang = [&]() {
        if (!top)
            return;
        // Hashed from the top down, as linking one by one did, so that an
        // id repeated in the line is found where it was found before.
        for (auto entry = made.rbegin(); entry != made.rend(); ++entry)
            Hash(*entry);
        top->SetParentLink(parent);
        if (parent) {
            try {
                LinkReply(parent, top);
                if (fOrder.valid)
                    NoteThreadChanged(parent->RootLocked());
                return;
            } catch (...) {
                // No room to list it under its parent: the chain stays
                // reachable as a thread of its own.
                top->SetParentLink(nullptr);
            }
        }
        AddItem(top);
        NoteNewRoot(top);
    };
    try {
        for (std::size_t i = ids.size(); i > first; --i) {
            CThreadTreeEntry* entry = MakeEntry(nullptr, ids[i - 1], collapsed);
            if (top) {
                try {
                    LinkReply(entry, top);
                } catch (...) {
                    ReleaseEntry(entry);
                    throw;
                }
                top->SetParentLink(entry);
            } else {
                deepest = entry;
            }
            made.push_back(entry);
            top = entry;
        }
    } catch (...) {
        hang();
        throw;
    }
    hang();
    return deepest ? deepest : parent;
}

CThreadTreeEntry* CThreadTree::NewEntry(CArticleHeader* header, const char* messageID, CThreadTreeEntry* parent,
                                        bool collapsed, std::uint32_t hash)
{
    CThreadTreeEntry* entry = MakeEntry(header, messageID, collapsed, hash);
    entry->SetParentLink(parent);
    try {
        if (parent)
            LinkReply(parent, entry);
    } catch (...) {
        ReleaseEntry(entry);
        throw;
    }
    Hash(entry);
    if (header)
        ++entry->RootLocked()->ThreadHeaders();
    if (parent && fOrder.valid)
        NoteThreadChanged(entry->RootLocked());
    if (!parent) {
        // A new thread goes after the last one.
        if (AppendsInPlace(sizeof entry) && HasRoomForOne())
            StoreAtEnd(&entry);
        else
            AddItem(entry);
        NoteNewRoot(entry);
    }
    return entry;
}

void CThreadTree::LinkReply(CThreadTreeEntry* parent, CThreadTreeEntry* child)
{
    const std::int32_t count = parent->fReplyCount;
    if (count >= kMaxListedReplies) {
        // The parent keeps its listed replies; the new one only knows its
        // parent.
        child->fListed = 0;
        fUnlisted[parent].push_back(child);
        return;
    }
    if (count == 1)
        parent->fCollapsed = ReadCollapsePreference() ? 1 : 0;

    std::int32_t position = count;
    if (child->HeaderLink()) {
        const std::uint32_t date = child->HeaderLink()->GetDate();
        for (std::int32_t i = 0; i < count; ++i) {
            CArticleHeader* other = parent->fReplies[i]->HeaderLink();
            if (other && std::uint32_t(other->GetDate()) > date) {
                position = i;
                break;
            }
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i)
            if (parent->fReplies[i]->HeaderLink()) {
                position = i;
                break;
            }
    }

    if (count == parent->fReplyCapacity) {
        const std::int32_t capacity = count == 0 ? 5 : count + 5;
        // One slot more, before the replies, for the parent's height and
        // mark.
        CThreadTreeEntry** block = fOwner->AllocateThreadTreeEntryArray(std::size_t(capacity) + 1);
        if (!block)
            throw OSErr(kNilPointerErr);
        CThreadTreeEntry** replies = block + 1;
        const CThreadTreeEntry::ReplyBlockHead head =
            parent->fReplies ? parent->BlockHead() : CThreadTreeEntry::ReplyBlockHead{0, 0};
        for (std::int32_t i = 0, j = 0; i < capacity; ++i) {
            if (i == position)
                replies[i] = child;
            else
                replies[i] = j < count ? parent->fReplies[j++] : nullptr;
        }
        if (parent->fReplies)
            fOwner->DeallocateObject(parent->fReplies - 1);
        parent->fReplies = replies;
        parent->SetBlockHead(head);
        parent->fReplyCapacity = std::int16_t(capacity);
    } else {
        for (std::int32_t i = count; i > position; --i)
            parent->fReplies[i] = parent->fReplies[i - 1];
        parent->fReplies[position] = child;
    }
    parent->fReplyCount = std::int16_t(count + 1);

    // Heights only grow when a reply is added.
    // Every entry on the way up lists the one below it, so each has a
    // reply block for its height.
    std::int32_t height = child->Height();
    for (CThreadTreeEntry* entry = parent; entry; entry = entry->ParentLink()) {
        CThreadTreeEntry::ReplyBlockHead head = entry->BlockHead();
        if (head.height >= height + 1)
            break;
        head.height = height + 1;
        entry->SetBlockHead(head);
        height = head.height;
        if (!entry->fListed)
            break;
    }
}

void CThreadTree::AttachHeader(CThreadTreeEntry* entry, CArticleHeader* header)
{
    entry->LinkHeader(header);
    CThreadTreeEntry* root = entry->RootLocked();
    ++root->ThreadHeaders();
    if (fOrder.valid)
        NoteThreadChanged(root);
}

CThreadTreeEntry* CThreadTree::AddReferencesLocked(CArticleHeader* header, char* references, bool deleted,
                                                   bool collapsed, std::uint32_t knownHash)
{
    const char* messageID = header->GetMessageID();
    // The ancestors, oldest first: every space separates two of them, so
    // two spaces in a row leave an empty one that ends the walk.  The list
    // is kept from call to call (the tree's lock is held), so that a header
    // costs no allocation for it.
    std::vector<const char*>& ancestors = fAncestors;
    ancestors.clear();
    if (references) {
        // An empty text (a new thread, most headers of a binaries group)
        // has nothing to clean.
        char* text = *references ? CleanReferences(references) : references;
        if (*text) {
            ancestors.push_back(text);
            for (char* p = text; *p; ++p)
                if (*p == ' ') {
                    *p = '\0';
                    ancestors.push_back(p + 1);
                }
        } else {
            ancestors.push_back(text);
        }
    }

    // Headers without a Message-ID may be threaded more than once: the
    // next sort places every thread.
    if (fOrder.valid && !deleted && (!messageID || !*messageID))
        ForgetThreadOrder();
    // The header's own Message-ID is hashed once, for the lookup and for
    // its entry.
    const std::uint32_t ownHash = knownHash ? knownHash : HashMessageID(messageID);
    CThreadTreeEntry* entry = messageID && *messageID ? FindHashed(messageID, ownHash, nullptr) : nullptr;
    // The nearest ancestor with an entry; those after it are made as
    // placeholders, each under the one before.
    std::size_t first = ancestors.size();
    CThreadTreeEntry* parent = nullptr;
    while (first > 0) {
        const char* id = ancestors[first - 1];
        if (!*id)
            break;
        if (CThreadTreeEntry* found = Find(id)) {
            parent = found;
            break;
        }
        --first;
    }
    parent = NewPlaceholderChain(ancestors, first, parent, collapsed);

    if (deleted) {
        if (entry)
            return entry;
        return NewEntry(nullptr, messageID ? messageID : "", parent, collapsed, ownHash);
    }
    const bool duplicate = entry && entry->HeaderLink() && entry->HeaderLink() != header;
    if (entry && !duplicate) {
        if (!entry->HeaderLink()) {
            // The placeholder becomes the header's entry where it stands.
            char* own = entry->OwnMessageID();
            entry->LinkMessageID(nullptr);
            AttachHeader(entry, header);
            if (own)
                fOwner->DeallocateObject(own);
        }
        return entry;
    }
    return NewEntry(header, nullptr, parent, collapsed, ownHash);
}

CThreadTreeEntry* CThreadTree::AddHeaderReferences(CArticleHeader* header, char* references)
{
    if (!header || !references)
        return nullptr;
    const bool collapsed = GetHeaderSettings().CollapseThreadsByDefault();
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return AddReferencesLocked(header, references, false, collapsed);
}

CThreadTreeEntry* CThreadTree::AddDeletedHeaderReferences(CArticleHeader* header, char* references)
{
    if (!header)
        return nullptr;
    char empty[1] = {'\0'};
    const bool collapsed = GetHeaderSettings().CollapseThreadsByDefault();
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return AddReferencesLocked(header, references ? references : empty, true, collapsed);
}

// ---- removing -----------------------------------------------------------------------------------------

void CThreadTree::DeletingArticle(CArticleHeader* header)
{
    if (!header)
        return;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    // A thread that loses a header may lose its key and its place.
    ForgetThreadOrder();
    ++fOrderGeneration;
    CThreadTreeEntry* entry = Find(header->GetMessageID(), header);
    if (!entry || entry->HeaderLink() != header) {
        // A header without a usable Message-ID is only reached by its link.
        CThreadTreeEntry* linked = header->GetThreadTreeEntry();
        entry = linked && linked->fTree == this && linked->HeaderLink() == header ? linked : nullptr;
    }
    if (!entry)
        return;
    const char* id = header->GetMessageID();
    char* copy = fOwner->CopyString(id ? id : "");
    if (!copy)
        throw OSErr(kNilPointerErr);
    entry->LinkMessageID(copy);
    CThreadTreeEntry* root = entry->RootLocked();
    --root->ThreadHeaders();
    RemoveIfEmpty(root);
}

void CThreadTree::RemoveIfEmpty(CThreadTreeEntry* root)
{
    if (root && !root->fGone && root->ThreadHeaders() <= 0)
        RemoveThread(root);
}

void CThreadTree::FreeEntry(CThreadTreeEntry* entry)
{
    Unhash(entry);
    if (const auto found = fViewNodes.find(entry); found != fViewNodes.end()) {
        ThreadTreeViewNode* node = found->second;
        fViewNodes.erase(found);
        node->Release();
    }
    if (entry->fReplies)
        fOwner->DeallocateObject(entry->fReplies - 1);
    entry->fReplies = nullptr;
    entry->fReplyCount = entry->fReplyCapacity = 0;
    if (char* own = entry->OwnMessageID()) {
        fOwner->DeallocateObject(own);
        entry->LinkMessageID(nullptr);
    }
    fUnlisted.erase(entry);
}

void CThreadTree::RemoveThread(CThreadTreeEntry* root)
{
    // Depth first, replies before their parent.
    std::vector<std::pair<CThreadTreeEntry*, bool>> stack;
    stack.emplace_back(root, false);
    while (!stack.empty()) {
        auto [entry, expanded] = stack.back();
        if (!expanded) {
            stack.back().second = true;
            if (const std::vector<CThreadTreeEntry*>* unlisted = Unlisted(entry))
                for (auto it = unlisted->rbegin(); it != unlisted->rend(); ++it)
                    stack.emplace_back(*it, false);
            for (std::int32_t i = entry->fReplyCount - 1; i >= 0; --i)
                stack.emplace_back(entry->fReplies[i], false);
            continue;
        }
        stack.pop_back();
        FreeEntry(entry);
        if (entry != root)
            fOwner->DeallocateObject(entry);
    }
    // The root leaves the root array with the next walk over it; until then
    // it is passed over.
    root->fGone = 1;
    ++fGoneRoots;
    ++fOrderGeneration;
    fRowRoots.clear();
}

void CThreadTree::FlushGoneRoots()
{
    if (fGoneRoots == 0)
        return;
    ForgetGoneNewRoots();
    const ArrayIndexT count = GetCount();
    ArrayIndexT kept = 0;
    std::vector<CThreadTreeEntry*> gone;
    for (ArrayIndexT i = 1; i <= count; ++i) {
        CThreadTreeEntry* root = (*this)[i];
        if (root->fGone) {
            // A sorted thread that went leaves a hole in the sorted order.
            if (i <= fOrder.roots)
                ForgetThreadOrder();
            gone.push_back(root);
        } else {
            (*this)[++kept] = root;
        }
    }
    RemoveItemsAt(std::uint32_t(count - kept), kept + 1);
    for (CThreadTreeEntry* root : gone)
        fOwner->DeallocateObject(root);
    fGoneRoots = 0;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
}

void CThreadTree::NoteNewRoot(CThreadTreeEntry* root)
{
    if (fNewRootsOverflow)
        return;
    // Past this many the next clearing walks every thread instead.
    if (fNewRoots.size() >= kMaxNewRoots) {
        fNewRootsOverflow = true;
        fNewRoots = {};
        return;
    }
    fNewRoots.push_back(root);
}

void CThreadTree::ForgetGoneNewRoots()
{
    std::erase_if(fNewRoots, [](const CThreadTreeEntry* root) { return root->fGone != 0; });
}

void CThreadTree::RemoveEmpties()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    // A thread is left without a header only when it was made without one
    // (a placeholder, the place of a header not kept) and none came since:
    // a thread that loses its last header goes at once.  So the threads
    // made since the last clearing are the only ones to look at.
    if (fNewRootsOverflow) {
        for (ArrayIndexT i = GetCount(); i >= 1; --i)
            RemoveIfEmpty((*this)[i]);
    } else {
        for (auto root = fNewRoots.rbegin(); root != fNewRoots.rend(); ++root)
            if ((*root)->ParentLink() == nullptr)
                RemoveIfEmpty(*root);
    }
    fNewRoots.clear();
    fNewRootsOverflow = false;
    FlushGoneRoots();
}

void CThreadTree::RemoveEveryEmptyThread()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    for (ArrayIndexT i = GetCount(); i >= 1; --i)
        RemoveIfEmpty((*this)[i]);
    fNewRoots = {};
    fNewRootsOverflow = false;
    FlushGoneRoots();
}

void CThreadTree::ResetRefFlags()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    // A new round: every mark cleared in an earlier round counts as set.
    if (++fMarkRound == 0)
        fMarkRound = 1;
}

const std::vector<CThreadTreeEntry*>* CThreadTree::Unlisted(const CThreadTreeEntry* parent) const
{
    if (fUnlisted.empty())
        return nullptr;
    auto found = fUnlisted.find(parent);
    return found == fUnlisted.end() ? nullptr : &found->second;
}

std::vector<CThreadTreeEntry*> CThreadTree::GetUnlistedReplies(const CThreadTreeEntry* parent) const
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    const std::vector<CThreadTreeEntry*>* unlisted = Unlisted(parent);
    return unlisted ? *unlisted : std::vector<CThreadTreeEntry*>();
}

// ---- roots ----------------------------------------------------------------------------------------------

std::int32_t CThreadTree::GetRootCount()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    FlushGoneRoots();
    return GetCount();
}

CThreadTreeEntry* CThreadTree::GetEntry(std::int32_t index)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    FlushGoneRoots();
    if (index < 0 || index >= GetCount())
        return nullptr;
    return (*this)[index + 1];
}

ArrayIndexT CThreadTree::FastGetIndex(CThreadTreeEntry* root, ArrayIndexT first)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    FlushGoneRoots();
    if (!root)
        return 0;
    for (ArrayIndexT i = std::max<ArrayIndexT>(first, 1); i <= GetCount(); ++i)
        if ((*this)[i] == root)
            return i;
    return 0;
}

std::int32_t CThreadTree::FastGetIndexForCurrentList(CArticleHeaderList* list, CThreadTreeEntry* root,
                                                     ArrayIndexT first)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (IsPrimary(list, this))
        return FastGetIndex(root, first);
    FlushGoneRoots();
    std::int32_t position = 0;
    for (ArrayIndexT i = std::max<ArrayIndexT>(first, 1); i <= GetCount(); ++i) {
        CThreadTreeEntry* item = (*this)[i];
        if (item->DisplayRootIndex() >= 0)
            ++position;
        if (item == root)
            return position;
    }
    return 0;
}

void CThreadTree::SetCollapseState(bool collapsed)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    ++fOrderGeneration;
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->fCollapsed = collapsed ? 1 : 0;
}

// ---- sorting -------------------------------------------------------------------------------------------

void CThreadTree::SortRoots(std::int16_t field, CArticleHeaderList* list)
{
    ++fOrderGeneration;
    FlushGoneRoots();
    const bool keyed = IsTextField(field) || IsNumericField(field);
    std::unique_ptr<MembershipSet> members;
    if (list)
        members = std::make_unique<MembershipSet>(list, this);

    std::vector<RootKey> keys;
    keys.reserve(std::size_t(GetCount()));
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CThreadTreeEntry* root = (*this)[i];
        if (root->ThreadHeaders() <= 0) {
            RemoveThread(root);
            continue;
        }
        RootKey key{root, 0, ""};
        if (keyed) {
            CArticleHeader* chosen = nullptr;
            auto wholeThread = [&]() -> CArticleHeader* {
                CArticleHeader* found = nullptr;
                const bool first = IsTextField(field) || field == kThreadSortFlag;
                root->VisitPreorder([&](const CThreadTreeEntry* entry) {
                    if (!entry->HeaderLink())
                        return false;
                    found = entry->HeaderLink();
                    return first;
                });
                return found;
            };
            if (members) {
                if (field == kThreadSortFlag) {
                    // The first header met on each path down, below
                    // placeholders only.
                    std::vector<const CThreadTreeEntry*> stack{root};
                    while (!stack.empty() && !chosen) {
                        const CThreadTreeEntry* entry = stack.back();
                        stack.pop_back();
                        if (entry->HeaderLink()) {
                            if (members->Contains(entry->HeaderLink()))
                                chosen = entry->HeaderLink();
                            continue;
                        }
                        if (const std::vector<CThreadTreeEntry*>* unlisted = Unlisted(entry))
                            for (auto it = unlisted->rbegin(); it != unlisted->rend(); ++it)
                                stack.push_back(*it);
                        for (std::int32_t r = entry->fReplyCount - 1; r >= 0; --r)
                            stack.push_back(entry->fReplies[r]);
                    }
                } else {
                    const bool first = IsTextField(field);
                    root->VisitPreorder([&](const CThreadTreeEntry* entry) {
                        if (!entry->HeaderLink() || !members->Contains(entry->HeaderLink()))
                            return false;
                        chosen = entry->HeaderLink();
                        return first;
                    });
                }
            }
            if (!chosen)
                chosen = wholeThread();
            if (chosen) {
                if (IsTextField(field))
                    key.text = TextValue(field, chosen);
                else
                    key.number = NumberValue(field, chosen);
            }
        }
        keys.push_back(key);
    }
    FlushGoneRoots();
    if (keyed) {
        SortKeys(keys, field, fAscending != 0);
        for (std::size_t i = 0; i < keys.size(); ++i)
            (*this)[ArrayIndexT(i + 1)] = keys[i].root;
    }
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
    fRowRoots.clear();
}

void CThreadTree::SortByThread(CArticleHeader** slots, std::int16_t field, std::int32_t count)
{
    if (field > kThreadSortSize || field < 0)
        return;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (slots && count > 0 && PlaceChangedThreads(slots, field, count))
        return;
    SortAllByThread(slots, field, count);
}

void CThreadTree::SortAllByThread(CArticleHeader** slots, std::int16_t field, std::int32_t count)
{
    if (field > kThreadSortSize || field < 0)
        return;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    ForgetThreadOrder();
    SortRoots(field, nullptr);
    if (!slots || count <= 0)
        return;

    // Every header of the slots is written exactly once: first those of the
    // threads in thread order, then any the threads do not reach.
    std::vector<CArticleHeader*> original(slots, slots + count);
    std::vector<std::pair<CArticleHeader*, std::int32_t>> lookup;
    lookup.reserve(original.size());
    for (std::int32_t i = 0; i < count; ++i)
        lookup.emplace_back(original[std::size_t(i)], i);
    std::sort(lookup.begin(), lookup.end());
    std::vector<char> written(original.size(), 0);
    auto take = [&](CArticleHeader* header) -> bool {
        auto it = std::lower_bound(lookup.begin(), lookup.end(), std::make_pair(header, std::int32_t(-1)));
        for (; it != lookup.end() && it->first == header; ++it)
            if (!written[std::size_t(it->second)]) {
                written[std::size_t(it->second)] = 1;
                return true;
            }
        return false;
    };
    // Where each thread's headers start; the order is kept for the next
    // sort only when every thread wrote all its headers.
    const ArrayIndexT roots = GetCount();
    std::vector<std::int32_t> starts;
    starts.reserve(std::size_t(roots) + 1);
    bool complete = FieldIsFixed(field);
    std::int32_t out = 0;
    for (ArrayIndexT i = 1; i <= roots; ++i) {
        starts.push_back(out);
        CThreadTreeEntry* root = (*this)[i];
        const std::int32_t before = out;
        if (out < count)
            root->VisitPreorder([&](const CThreadTreeEntry* entry) {
                if (entry->HeaderLink() && take(entry->HeaderLink()))
                    slots[out++] = entry->HeaderLink();
                return out >= count;
            });
        if (out - before != root->ThreadHeaders())
            complete = false;
    }
    starts.push_back(out);
    for (std::size_t i = 0; i < original.size(); ++i)
        if (!written[i]) {
            written[i] = 1;
            slots[out++] = original[i];
        }
    if (!complete)
        return;
    fOrder.valid = true;
    fOrder.field = field;
    fOrder.ascending = fAscending != 0;
    fOrder.roots = roots;
    fOrder.rootHash = HashPointers(roots > 0 ? &(*this)[1] : nullptr, std::size_t(roots));
    fOrder.slotCount = count;
    fOrder.slotHash = HashPointers(slots, std::size_t(count));
    fOrder.blockStart = std::move(starts);
}

bool CThreadTree::KeepsThreadOrder() const
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return fOrder.valid;
}

std::uint64_t CThreadTree::RootOrderGeneration() const
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return fOrderGeneration;
}

bool CThreadTree::RootOrderChangeSince(std::uint64_t from, RootOrderChange& change) const
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (fLastOrderChange.to != fOrderGeneration || fLastOrderChange.from != from)
        return false;
    change = fLastOrderChange;
    return true;
}

void CThreadTree::ForgetThreadOrder()
{
    fOrder.valid = false;
    fOrder.roots = 0;
    fOrder.slotCount = 0;
    fOrder.blockStart = {};
    fOrder.changed = {};
}

void CThreadTree::NoteThreadChanged(CThreadTreeEntry* root)
{
    if (!fOrder.valid || !root)
        return;
    // Past this many changes a full sort costs no more than placing them.
    const std::size_t limit = std::max<std::size_t>(65536, std::size_t(fOrder.roots) / 2);
    if (fOrder.changed.size() >= limit) {
        ForgetThreadOrder();
        return;
    }
    if (fOrder.changed.empty() || fOrder.changed.back() != root)
        fOrder.changed.push_back(root);
}

bool CThreadTree::PlaceChangedThreads(CArticleHeader** slots, std::int16_t field, std::int32_t count)
{
    if (!fOrder.valid || fOrder.field != field || fOrder.ascending != (fAscending != 0) || count < fOrder.slotCount)
        return false;
    FlushGoneRoots();
    if (!fOrder.valid)
        return false;
    const std::int32_t sortedRoots = fOrder.roots;
    const ArrayIndexT total = GetCount();
    if (total < sortedRoots || std::size_t(sortedRoots) + 1 != fOrder.blockStart.size())
        return false;
    CThreadTreeEntry* const* rootAt = total > 0 ? &(*this)[1] : nullptr;
    if (HashPointers(rootAt, std::size_t(sortedRoots)) != fOrder.rootHash ||
        HashPointers(slots, std::size_t(fOrder.slotCount)) != fOrder.slotHash)
        return false;
    const bool ascending = fAscending != 0;
    const std::vector<std::int32_t>& blockStart = fOrder.blockStart;

    // The sorted roots whose threads changed, by their 1-based positions
    // (ascending), then the roots made since the sort.  Every other sorted
    // root is unchanged: it keeps its order and its headers' places, so
    // the work below is that of the changes and a few block copies.
    std::vector<std::int32_t> moved;
    if (!fOrder.changed.empty()) {
        PointerSet changedSet(fOrder.changed.size());
        for (const CThreadTreeEntry* root : fOrder.changed)
            changedSet.Insert(root);
        for (std::int32_t i = 0; i < sortedRoots; ++i)
            if (changedSet.Contains(rootAt[i]))
                moved.push_back(i + 1);
    }
    const std::size_t movedSorted = moved.size();
    for (ArrayIndexT i = sortedRoots + 1; i <= total; ++i)
        moved.push_back(i);

    // The unchanged roots are numbered 0 .. unchangedCount in their order;
    // before[j] unchanged roots come before the j-th changed sorted root.
    const std::int32_t unchangedCount = sortedRoots - std::int32_t(movedSorted);
    std::vector<std::int32_t> before(movedSorted);
    for (std::size_t j = 0; j < movedSorted; ++j)
        before[j] = moved[j] - 1 - std::int32_t(j);
    // The 1-based position of an unchanged root by its number, and how
    // many changed sorted roots come before it.
    auto changedBefore = [&](std::int32_t u) {
        return std::int32_t(std::upper_bound(before.begin(), before.end(), u) - before.begin());
    };
    auto positionOf = [&](std::int32_t u) { return u + 1 + changedBefore(u); };

    // A stable sort of all roots keeps equal keys in their former order:
    // each moved root goes after the unchanged ones whose key and position
    // come before its own.  Threads left without headers leave.
    struct Placed {
        RootKey key;
        std::int32_t position;
        // The number of the first unchanged root that sorts after it.
        std::int32_t at;
    };
    std::vector<Placed> placed;
    std::vector<CThreadTreeEntry*> emptied;
    placed.reserve(moved.size());
    for (std::int32_t position : moved) {
        CThreadTreeEntry* root = rootAt[position - 1];
        if (root->ThreadHeaders() <= 0)
            emptied.push_back(root);
        else
            placed.push_back({WholeThreadKey(root, field), position, 0});
    }
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) {
        return KeyBefore(a.key, b.key, field, ascending);
    });
    auto sortsBefore = [&](const RootKey& a, std::int32_t aPosition, const RootKey& b, std::int32_t bPosition) {
        if (KeyBefore(a, b, field, ascending))
            return true;
        if (KeyBefore(b, a, field, ascending))
            return false;
        return aPosition < bPosition;
    };
    std::int32_t next = 0;
    for (Placed& item : placed) {
        // A binary search from where the previous item went.
        std::int32_t low = next, high = unchangedCount;
        while (low < high) {
            const std::int32_t mid = low + (high - low) / 2;
            const std::int32_t position = positionOf(mid);
            if (sortsBefore(item.key, item.position, WholeThreadKey(rootAt[position - 1], field), position))
                high = mid;
            else
                low = mid + 1;
        }
        item.at = low;
        next = low;
    }

    // The headers the changed and new threads may take: those of the
    // changed threads' former places, those that had no thread and those
    // added since; each by its slot.
    const std::int32_t threaded = blockStart.back();
    std::vector<std::pair<CArticleHeader*, std::int32_t>> lookup;
    for (std::size_t j = 0; j < movedSorted; ++j)
        for (std::int32_t i = blockStart[std::size_t(moved[j] - 1)]; i < blockStart[std::size_t(moved[j])]; ++i)
            lookup.emplace_back(slots[i], i);
    for (std::int32_t i = threaded; i < count; ++i)
        lookup.emplace_back(slots[i], i);
    std::sort(lookup.begin(), lookup.end());
    std::vector<char> taken(lookup.size(), 0);
    auto take = [&](CArticleHeader* header) -> bool {
        auto it = std::lower_bound(lookup.begin(), lookup.end(), std::make_pair(header, std::int32_t(-1)));
        for (; it != lookup.end() && it->first == header; ++it)
            if (!taken[std::size_t(it - lookup.begin())]) {
                taken[std::size_t(it - lookup.begin())] = 1;
                return true;
            }
        return false;
    };

    // The new order: runs of unchanged roots, each copied with its headers
    // and its block starts moved by one offset, and the placed threads
    // between them, their headers read from the tree.
    const std::size_t rootsAfter = std::size_t(unchangedCount) + placed.size();
    std::vector<CThreadTreeEntry*> roots;
    roots.reserve(rootsAfter);
    std::vector<CArticleHeader*> out;
    out.reserve(std::size_t(count));
    std::vector<std::int32_t> starts;
    starts.reserve(rootsAfter + 1);
    RootOrderChange change;
    change.placed.reserve(placed.size());
    auto copyUnchanged = [&](std::int32_t from, std::int32_t to) {
        while (from < to) {
            const std::int32_t j = changedBefore(from);
            const std::int32_t first = from + 1 + j;
            // Up to the next changed sorted root, or to the end of the range.
            const std::int32_t stop = std::size_t(j) < movedSorted ? moved[std::size_t(j)] : sortedRoots + 1;
            const std::int32_t length = std::min(stop - first, to - from);
            const std::int32_t slotFirst = blockStart[std::size_t(first - 1)];
            const std::int32_t slotEnd = blockStart[std::size_t(first - 1 + length)];
            const std::int32_t shift = std::int32_t(out.size()) - slotFirst;
            for (std::int32_t i = first - 1; i < first - 1 + length; ++i)
                starts.push_back(blockStart[std::size_t(i)] + shift);
            roots.insert(roots.end(), rootAt + (first - 1), rootAt + (first - 1 + length));
            out.insert(out.end(), slots + slotFirst, slots + slotEnd);
            from += length;
        }
    };
    next = 0;
    for (const Placed& item : placed) {
        copyUnchanged(next, item.at);
        next = item.at;
        CThreadTreeEntry* root = rootAt[item.position - 1];
        change.placed.push_back(std::int32_t(roots.size()));
        roots.push_back(root);
        starts.push_back(std::int32_t(out.size()));
        const std::size_t first = out.size();
        root->VisitPreorder([&](const CThreadTreeEntry* entry) {
            if (entry->HeaderLink() && take(entry->HeaderLink()))
                out.push_back(entry->HeaderLink());
            return false;
        });
        // A thread that reaches a header it cannot take is not as the last
        // sort left it: sort everything.
        if (std::int32_t(out.size() - first) != root->ThreadHeaders())
            return false;
    }
    copyUnchanged(next, unchangedCount);
    starts.push_back(std::int32_t(out.size()));
    // The headers no thread reached, in their former order.
    std::vector<std::int32_t> rest;
    for (std::size_t i = 0; i < lookup.size(); ++i)
        if (!taken[i])
            rest.push_back(lookup[i].second);
    std::sort(rest.begin(), rest.end());
    for (std::int32_t i : rest)
        out.push_back(slots[i]);
    if (out.size() != std::size_t(count) || roots.size() != rootsAfter)
        return false;

    // What a display of the former order changes: the roots that moved,
    // went or were appended leave, the placed ones come in.
    change.from = fOrderGeneration;
    change.rootsBefore = std::int32_t(total);
    change.rootsAfter = std::int32_t(rootsAfter);
    change.left.reserve(moved.size());
    for (std::int32_t position : moved)
        change.left.push_back(position - 1);

    // Nothing has changed so far; now the roots take their order, the
    // emptied threads go, and the slots take the headers.
    for (CThreadTreeEntry* root : emptied)
        RemoveThread(root);
    if (!emptied.empty())
        ForgetGoneNewRoots();
    if (total > 0) {
        CThreadTreeEntry** rootSlots = &(*this)[1];
        std::copy(roots.begin(), roots.end(), rootSlots);
        std::copy(emptied.begin(), emptied.end(), rootSlots + roots.size());
    }
    if (!emptied.empty()) {
        RemoveItemsAt(std::uint32_t(emptied.size()), ArrayIndexT(roots.size() + 1));
        for (CThreadTreeEntry* root : emptied)
            fOwner->DeallocateObject(root);
        fGoneRoots -= std::int32_t(emptied.size());
    }
    std::copy(out.begin(), out.end(), slots);
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
    fRowRoots.clear();

    fOrder.roots = std::int32_t(roots.size());
    fOrder.rootHash = HashPointers(roots.data(), roots.size());
    fOrder.slotCount = count;
    fOrder.slotHash = HashPointers(slots, std::size_t(count));
    fOrder.blockStart = std::move(starts);
    fOrder.changed.clear();
    change.to = ++fOrderGeneration;
    fLastOrderChange = std::move(change);
    return true;
}

void CThreadTree::SortSecondaryList(CArticleHeaderList* list, std::int16_t field, std::int32_t displayCount)
{
    if (!list || field > kThreadSortSize || field < 0)
        return;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    // The roots take the display list's order.
    ForgetThreadOrder();
    SortRoots(field, list);

    // The list's headers swapped into thread order, as a walk that looks
    // each one up from the current position on would place them.
    const ArrayIndexT count = list->GetCount();
    std::unordered_map<CArticleHeader*, ArrayIndexT> position;
    position.reserve(std::size_t(count));
    for (ArrayIndexT i = count; i >= 1; --i)
        position[(*list)[i]] = i;
    ArrayIndexT p = 1;
    const ArrayIndexT limit = std::min<ArrayIndexT>(displayCount, count);
    for (ArrayIndexT r = 1; r <= GetCount() && p < limit; ++r) {
        (*this)[r]->VisitPreorder([&](const CThreadTreeEntry* entry) {
            if (!entry->HeaderLink())
                return false;
            auto found = position.find(entry->HeaderLink());
            if (found == position.end() || found->second < p)
                return false;
            const ArrayIndexT q = found->second;
            if (q != p) {
                CArticleHeader* moved = (*list)[p];
                (*list)[p] = (*list)[q];
                (*list)[q] = moved;
                position[moved] = q;
                found->second = p;
            }
            ++p;
            return p >= limit;
        });
    }
}

void CThreadTree::SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary)
{
    SetAscending(ascending);
    const ArrayIndexT count = list.GetCount();
    if (secondary)
        SortSecondaryList(&list, field, count);
    else
        SortByThread(count > 0 ? &list[1] : nullptr, field, count);
}

bool CThreadTree::RootHasUnread(const CThreadTreeEntry* root)
{
    return root && root->HasUnread();
}

// ---- rows -------------------------------------------------------------------------------------------------

void CThreadTree::InvalidateRootIndicesForCurrentList()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->DisplayRootIndex() = -1;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
    fRowRoots.clear();
    fRowList = nullptr;
}

void CThreadTree::ScanRows(CArticleHeaderList* list)
{
    fRowRoots.clear();
    fRowList = list;
    CThreadTreeEntry* previous = nullptr;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        CArticleHeader* header = (*list)[i];
        CThreadTreeEntry* entry = header ? header->GetThreadTreeEntry() : nullptr;
        if (!entry || entry->fTree != this)
            continue;
        CThreadTreeEntry* root = entry->RootLocked();
        if (root != previous) {
            fRowRoots.push_back(root);
            previous = root;
        }
    }
}

std::int32_t CThreadTree::GetEntryCountForList(CArticleHeaderList* list)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    InvalidateRootIndicesForCurrentList();
    FlushGoneRoots();
    if (IsPrimary(list, this))
        return GetCount();
    ScanRows(list);
    for (std::size_t row = 0; row < fRowRoots.size(); ++row)
        fRowRoots[row]->DisplayRootIndex() = std::int32_t(row);
    return std::int32_t(fRowRoots.size());
}

CThreadTreeEntry* CThreadTree::GetRootEntryForList(CArticleHeaderList* list, std::int32_t row)
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (IsPrimary(list, this))
        return GetEntry(row);
    FlushGoneRoots();
    if (row < 0)
        return nullptr;
    // The roots of the rows as the last count found them.
    if (fRowList == list && std::size_t(row) < fRowRoots.size()) {
        CThreadTreeEntry* root = fRowRoots[std::size_t(row)];
        if (!root->fGone)
            return root;
    }
    // Otherwise the root array, from the cached position on.
    ArrayIndexT start = row >= fLastDisplayIndex && fLastRootIndex >= 1 ? fLastRootIndex : 1;
    if (row != fLastDisplayIndex && start > 1)
        ++start;
    const ArrayIndexT count = GetCount();
    for (ArrayIndexT n = 0; n < count; ++n) {
        const ArrayIndexT i = (start - 1 + n) % count + 1;
        if ((*this)[i]->DisplayRootIndex() == row) {
            fLastRootIndex = i;
            fLastDisplayIndex = row;
            return (*this)[i];
        }
    }
    ScanRows(list);
    return std::size_t(row) < fRowRoots.size() ? fRowRoots[std::size_t(row)] : nullptr;
}

// ---- navigation ----------------------------------------------------------------------------------------------

CThreadTreeEntry* CThreadTree::GetNextThread(CThreadTreeEntry* entry, bool forward, bool downloadedOnly)
{
    if (!entry)
        return nullptr;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    FlushGoneRoots();
    CThreadTreeEntry* root = entry->RootLocked();
    ArrayIndexT index = FastGetIndex(root, 1);
    if (!index)
        return nullptr;
    CThreadTreeEntry* result = nullptr;
    for (index += forward ? 1 : -1; index >= 1 && index <= GetCount(); index += forward ? 1 : -1) {
        CThreadTreeEntry* candidate = (*this)[index];
        if (downloadedOnly) {
            if (candidate->GetFirstHeader(true)) {
                result = candidate;
                break;
            }
            continue;
        }
        if (candidate->ThreadHeaders() > 0) {
            result = candidate;
            break;
        }
        // A thread without headers met on the way goes; it stays in the
        // array (passed over) until the walk is done.
        RemoveThread(candidate);
    }
    FlushGoneRoots();
    return result;
}

CThreadTreeEntry* CThreadTree::GetNextThreadForList(CThreadTreeEntry* entry, CArticleHeaderList* list, bool forward,
                                                    bool downloadedOnly)
{
    if (!entry || !list)
        return nullptr;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    FlushGoneRoots();
    ArrayIndexT index = FastGetIndex(entry->RootLocked(), 1);
    if (!index)
        return nullptr;
    for (index += forward ? 1 : -1; index >= 1 && index <= GetCount(); index += forward ? 1 : -1) {
        CThreadTreeEntry* candidate = (*this)[index];
        if (candidate->GetFirstHeaderPresent(list, downloadedOnly))
            return candidate;
    }
    return nullptr;
}

// ---- the header list's view ------------------------------------------------------------------------------------

void CThreadTree::CreateTables()
{
    InitializeHashTable();
}

CThreadTreeEntry* CThreadTree::AddReferences(CArticleHeader* header, const char* references)
{
    if (!header || !references)
        return nullptr;
    std::string text(references);
    return AddHeaderReferences(header, text.data());
}

CThreadTreeEntry* CThreadTree::AddLoadedReferences(CArticleHeader* header, char* references, std::uint32_t idHash)
{
    if (!header || !references)
        return nullptr;
    const bool collapsed = GetHeaderSettings().CollapseThreadsByDefault();
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return AddReferencesLocked(header, references, false, collapsed, idHash);
}

void CThreadTree::AddDeletedReferences(CArticleHeader* header, const char* references)
{
    std::string text(references ? references : "");
    AddDeletedHeaderReferences(header, text.data());
}

void CThreadTree::HeaderGoing(CArticleHeader* header)
{
    DeletingArticle(header);
}

bool CThreadTree::EntryHasRoot(const CThreadTreeEntry* entry)
{
    if (!entry || entry->fTree != this)
        return false;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    return entry->RootLocked() != nullptr;
}

bool CThreadTree::GetReferences(const CArticleHeader* header, std::string& out)
{
    return ReferencesOf(header, out, true);
}

bool CThreadTree::PeekReferences(const CArticleHeader* header, std::string& out)
{
    return ReferencesOf(header, out, false);
}

bool CThreadTree::ReferencesOf(const CArticleHeader* header, std::string& out, bool record)
{
    if (!header)
        return false;
    CThreadTreeEntry* entry = header->GetThreadTreeEntry();
    if (!entry || entry->fTree != this)
        return false;
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    if (entry->HeaderLink() != header)
        return false;
    // Written into out's own room: a record writer keeps it from record to
    // record.
    out.clear();
    entry->AppendReferencesLocked(out, kMaxReferencesLength + 1, record);
    return true;
}

void CThreadTree::RemoveEmptyThreads()
{
    RemoveEmpties();
}

void CThreadTree::ClearEmptyThreads()
{
    RemoveEmpties();
}

void CThreadTree::ResetReferenceFlags()
{
    ResetRefFlags();
}

void CThreadTree::Clear()
{
    std::lock_guard<TRecursiveMutex> lock(fMutex);
    RemoveAllNodes();
    RemoveAll();
    DestroyHashTable();
}

}  // namespace varn
