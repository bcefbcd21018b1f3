// Sorting, index look-ups, sorted insertion and the filtered child lists of
// a header list, and the membership test the trees use to show a child list.
//
// Sorting is a stable merge sort with the column's comparator: it gives the
// same order as a byte-wise pre-sort followed by a stable insertion pass
// (equal keys keep their previous order in either direction) and stays
// O(n log n) on lists of millions of headers.
#include "headers/CArticleHeaderList.h"

#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderComparators.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/TreeLocks.h"
#include "subjects/MimeTypes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

namespace varn {

namespace {

// Restriction tags: this one compares a header's read state, the next its content state. A stored
// tag of 0 means a list has no restriction and is defined by its search alone, as
// FindAllBySearchValue sets it.
constexpr std::uint32_t kTagState = 9704;
constexpr std::uint32_t kTagContent = 9705;

// An entry by itself is not enough: one of kind kFileTreeUnlisted counts as not being in the tree.
bool InFileTree(const CArticleHeader* header)
{
    const CFileTreeEntry* entry = header->GetFileTreeEntry();
    return entry && entry->GetKind() != kFileTreeUnlisted;
}

// Finds a candidate by its first folded byte, then compares the rest in place. An empty needle is
// tested before the null check, so it matches even a null text.
bool ContainsNoCase(const char* text, std::string_view needle)
{
    if (needle.empty())
        return true;
    if (!text)
        return false;
    // ASCII letters fold; other bytes (those of UTF-8 sequences) match
    // only themselves.  A table of folded bytes and a scan for the first
    // byte keep this at a few cycles per byte over a million subjects.
    static constexpr auto kFolded = [] {
        // Built at compile time, so a call does no set-up and each fold is one table read.
        std::array<unsigned char, 256> folded{};
        for (int c = 0; c < 256; ++c)
            folded[std::size_t(c)] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a')
                                                             : static_cast<unsigned char>(c);
        return folded;
    }();
    const auto* hay = reinterpret_cast<const unsigned char*>(text);
    const auto* want = reinterpret_cast<const unsigned char*>(needle.data());
    const std::size_t length = needle.size();
    const unsigned char first = kFolded[want[0]];
    for (; *hay; ++hay) {
        if (kFolded[*hay] != first)
            continue;
        std::size_t k = 1;
        while (k < length && hay[k] && kFolded[hay[k]] == kFolded[want[k]])
            ++k;
        if (k == length)
            return true;
        // The text ended inside the candidate, so fewer bytes remain than the needle needs and no
        // later start can fit. With needle "abc" and text "xxab", the scan stops at the "a".
        if (!hay[k])
            return false;
    }
    return false;
}

// Admits the fields MatchesSearchValue can decide. Keep the two switches in step: a field listed
// only here would give an empty child list, one listed only there would be refused by
// FindAllBySearchValue.
bool IsSearchField(std::int16_t field)
{
    switch (field) {
    case 0:
    case 8816:
    case 8823:
    case 8817:
    case 8826:
    case 8827:
    case 8828:
    case 8829: return true;
    default: return false;
    }
}

// Whether a dot-separated ending of the name, tried from the last to the
// first, begins with the suffix (which starts with ".").
bool NameHasSuffix(const char* name, const std::string& suffix)
{
    if (!name)
        return false;
    // Only the first 511 bytes are searched, so a dot beyond them is not seen.
    const std::string_view text(name, std::min<std::size_t>(std::strlen(name), 511));
    // In "a.part1.rar (1/5)" the endings tried are ".rar (1/5)" and then ".part1.rar (1/5)";
    // ".rar" matches the first. A dot at position 0 must end the loop: dot - 1 would wrap to npos,
    // and rfind would start again from the end for ever.
    for (std::size_t dot = text.rfind('.'); dot != std::string_view::npos;
         dot = dot == 0 ? std::string_view::npos : text.rfind('.', dot - 1)) {
        const std::string_view ending = text.substr(dot);
        // This form of std::equal reads as many characters from the ending as the suffix has, so
        // the length has to be checked first.
        if (ending.size() >= suffix.size() &&
            std::equal(suffix.begin(), suffix.end(), ending.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
    }
    return false;
}

// The suffix argument ready for matching, or empty when it cannot match.
std::string NormalizedSuffix(std::string_view suffix)
{
    // Fewer than two characters, a lone "." included, gives the empty string, which CanMatch
    // reports as no match possible.
    if (suffix.size() < 2)
        return {};
    std::string out(suffix);
    // Both "rar" and ".rar" become ".rar", the form NameHasSuffix expects.
    if (out.front() != '.')
        out.insert(out.begin(), '.');
    return out;
}

// A file kind whose table row has a suffix is matched by the header's file
// kind; otherwise the suffix argument is used (empty when it cannot match).
struct FiletypeTest {
    // Only one of the two is ever set: a nonzero kind leaves the suffix empty, and a suffix is
    // used only while kind is 0.
    std::int16_t kind = 0;
    std::string suffix;

    FiletypeTest(std::int16_t fileKind, std::string_view suffixArgument)
    {
        const MimeEntry* row = fileKind != 0 ? FindByMimeSubType(fileKind) : nullptr;
        if (row && row->suffix && *row->suffix)
            kind = fileKind;
        else
            suffix = NormalizedSuffix(suffixArgument);
    }
    // Must be true before Matches is used. With kind 0 and an empty suffix, NameHasSuffix would
    // accept every name that contains a dot.
    bool CanMatch() const { return kind != 0 || !suffix.empty(); }
    bool Matches(CArticleHeader* header, bool withoutBodyOnly) const
    {
        // Applies to both ways of matching: a header whose content state is above kContentComplete
        // is rejected before its kind or name is looked at.
        if (withoutBodyOnly && header->GetContent() > kContentComplete)
            return false;
        if (kind != 0)
            return header->GetFileAttributes().fileKind == kind;
        // Without a file name the subject is searched instead, which is why NameHasSuffix accepts
        // text after the suffix.
        const char* name = header->GetFilename();
        return NameHasSuffix(name && *name ? name : header->GetSubject(), suffix);
    }
};

}  // namespace

// ---- sorting -------------------------------------------------------------------------

void CArticleHeaderList::Sort()
{
    // Fewer than two items, or no comparator, leaves nothing to reorder, yet the list is still
    // flagged as sorted. FetchInsertIndexOf therefore checks the comparator as well as the flag.
    if (fIsSorted || fItemCount < 2 || !fComparator) {
        fIsSorted = true;
        return;
    }
    CArticleHeader** items = reinterpret_cast<CArticleHeader**>(StorageBytes());
    SortHeaders(items, std::size_t(fItemCount), fComparator, fAscending);
    fIsSorted = true;
}

// Sorts in one of two ways. A grouped list (fGroupState not 0) is ordered by the owner's file
// tree, thread tree or collection list; a flat one gets the field's comparator. The sort mutex is
// held throughout, so two sorts of one list cannot interleave.
void CArticleHeaderList::SortBy(std::int16_t field, bool descending)
{
    // A compaction in progress rewrites the records; wait for it to end
    // (its mutex comes before the sort mutex).
    { SMutexLock compaction(fCompactionMutex); }
    SMutexLock sortLock(fSortMutex);
    // Set before the empty-list exit, so an empty list still remembers the direction asked for.
    fAscending = !descending;
    if (GetCount() == 0) {
        fLastFoundIndex = 0;
        return;
    }

    if (fGroupState != 0) {
        // The tree orders the items under its own mutex; it reads and
        // indexes the list through calls that take the array mutex, so the
        // mutex is not held here.
        CArticleHeaderList* owner = fIsPrimary ? this : fParent;
        // A child list has no trees of its own to sort with here; it uses its parent's, and
        // without a parent no reordering takes place.
        if (owner) {
            if (fGroupState == 2) {
                if (HeaderFileTree* tree = owner->GetFileTree())
                    tree->SortList(*this, field, fAscending, !fIsPrimary && fFiltered);
            } else if (fGroupState == 1) {
                if (HeaderThreadTree* tree = owner->GetThreadTree())
                    tree->SortList(*this, field, fAscending, !fIsPrimary);
            } else if (HeaderCollectionList* collections = owner->GetCollectionList()) {
                collections->SortBy(field, descending);
            }
        }
        // The tree's order is not the comparator's order. Clearing the flag makes
        // FetchInsertIndexOf answer IndexLast instead of running a binary search over items that
        // do not follow the comparator.
        fIsSorted = false;
        fKeepSorted = false;
        fLastFoundIndex = 0;
        return;
    }

    LComparator* comparator = GetHeaderComparator(field);
    SMutexLock arrayLock(fArrayMutex);
    // A field without a comparator leaves the items where they are and marks the list unsorted.
    if (!comparator) {
        fIsSorted = false;
        fKeepSorted = false;
    } else {
        fKeepSorted = false;
        SetComparator(comparator, false);
        SetKeepSorted(true);
    }
    // Positions have changed, so the remembered one is dropped; IndexFromLocked reads 0 as "start
    // at item 1".
    fLastFoundIndex = 0;
}

// Puts the list in ascending ID order whatever field or direction it had, then has the collection
// list reset its sort IDs from that order.
void CArticleHeaderList::EstablishSortedByID()
{
    {
        SMutexLock sortLock(fSortMutex);
        fAscending = true;
        if (GetCount() > 0) {
            { SMutexLock compaction(fCompactionMutex); }
        }
        SMutexLock arrayLock(fArrayMutex);
        fKeepSorted = false;
        SetComparator(CSortIDComparator::GetComparator(), false);
        SetKeepSorted(true);
        fLastFoundIndex = 0;
    }
    // The block above has closed, so the sort and array mutexes are released before the collection
    // list works with this list.
    if (HeaderCollectionList* collections = GetCollectionList())
        collections->ResetFileSetSortIDsByHeaders(*this);
}

// Binary search for the place of a new item. Ascending keys 10, 20, 20, 30 and a new 20: middle 3
// is equal, so low becomes 4; middle 4 is greater, so high becomes 4, and the result is 4, after
// both equal keys. Without a valid order the answer is IndexLast.
ArrayIndexT CArticleHeaderList::FetchInsertIndexOf(const void* item, std::uint32_t) const
{
    if (!item || !fIsSorted || !fComparator)
        return IndexLast;
    // Upper bound in the list's direction: a new header goes after every
    // header with an equal key.
    ArrayIndexT low = 1;
    // One past the last item, so the result runs from 1 to fItemCount + 1, the latter meaning
    // behind everything.
    ArrayIndexT high = fItemCount + 1;
    while (low < high) {
        const ArrayIndexT middle = low + (high - low) / 2;
        std::int32_t result = fComparator->Compare(GetItemPtr(middle), item, fItemSize, fItemSize);
        // Negating the result lets the same search serve a descending list; equal stays 0, so
        // equal keys still go last among their like.
        if (!fAscending)
            result = -result;
        if (result <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Exchanges two items and keeps their headers' current-list indexes in step. An index outside 1 to
// fItemCount makes the call do nothing.
void CArticleHeaderList::ForceSwapItems(ArrayIndexT indexA, ArrayIndexT indexB)
{
    if (indexA < 1 || indexB < 1 || indexA > fItemCount || indexB > fItemCount)
        return;
    CArticleHeader*& a = (*this)[indexA];
    CArticleHeader*& b = (*this)[indexB];
    std::swap(a, b);
    // a and b are references to the slots, so after the swap a is the header now standing at
    // indexA.
    a->SetCurrentListIndex(indexA);
    b->SetCurrentListIndex(indexB);
}

// ---- index look-ups ---------------------------------------------------------------------

ArrayIndexT CArticleHeaderList::IndexFromLocked(CArticleHeader* header, ArrayIndexT first)
{
    // The caller holds the array mutex, as HeaderSearchFromIndex does. Results are 1-based and 0
    // means not found.
    const ArrayIndexT count = GetCount();
    if (!header || count == 0 || first > count)
        return 0;
    // A valid current-list index answers at once.
    if (fCurrentListValuesValid) {
        const std::uint64_t round = sIndexRound.load();
        // The index is only a hint: it is believed once it lies in range and the slot it names
        // really holds this header.
        const ArrayIndexT hint = header->GetCurrentListIndex();
        if (hint >= std::max<ArrayIndexT>(first, 1) && hint <= count && (*this)[hint] == header)
            return fLastFoundIndex = hint;
        // No index since this list's own pass, which gave every header
        // of the list one: the header is not in the list.  (The round is
        // read again after the index, as another list's pass could have
        // started writing in between.)
        if (hint == 0 && fIndexRound != 0 && round == fIndexRound && count == fIndexedCount &&
            sIndexRound.load() == round)
            return fLastFoundIndex = 0;
    }
    // A search from the beginning resumes at the last hit, which makes repeated look-ups of nearby
    // headers short.
    ArrayIndexT start = first;
    if (first <= 1)
        start = fLastFoundIndex >= 1 && fLastFoundIndex <= count ? fLastFoundIndex : 1;
    ArrayIndexT found = 0;
    for (ArrayIndexT i = start; i <= count && !found; ++i)
        if ((*this)[i] == header)
            found = i;
    // The scan wraps round: with 10 items and start 7 it reads 7 to 10, then 1 to 6. So first says
    // where to begin and is not a lower limit; a header before it is still found.
    for (ArrayIndexT i = 1; i < start && !found; ++i)
        if ((*this)[i] == header)
            found = i;
    // A miss stores 0, which sends the next search from the beginning back to item 1.
    fLastFoundIndex = found;
    return found;
}

ArrayIndexT CArticleHeaderList::HeaderSearchFromIndex(CArticleHeader* header, ArrayIndexT first)
{
    // Waits for the array mutex: a walk over an array another thread is
    // resizing would read freed storage.
    SMutexLock lock(fArrayMutex);
    return IndexFromLocked(header, first);
}

ArrayIndexT CArticleHeaderList::HeaderSearchFromIndexWithMutex(CArticleHeader* header, ArrayIndexT first)
{
    // HeaderSearchFromIndex takes the array mutex itself, so this form and GetIndexOfWithMutex
    // behave the same as the plain ones.
    return HeaderSearchFromIndex(header, first);
}

ArrayIndexT CArticleHeaderList::GetIndexOf(CArticleHeader* header)
{
    return HeaderSearchFromIndex(header, 1);
}

ArrayIndexT CArticleHeaderList::GetIndexOfWithMutex(CArticleHeader* header)
{
    return HeaderSearchFromIndex(header, 1);
}

// ---- membership ----------------------------------------------------------------------------

bool CArticleHeaderList::MatchesSearchValue(CArticleHeader* header, std::int16_t field, std::string_view text)
{
    if (!header)
        return false;
    // No text or field 0 means no search is set, and every header passes. Callers that want an
    // empty search to find nothing must check for it first, as FindAllBySearchValue does.
    if (text.empty() || field == 0)
        return true;
    switch (field) {
    case 8816:
    case 8823: return ContainsNoCase(header->GetDisplayAuthor(), text);
    case 8817: return ContainsNoCase(header->GetSubject(), text);
    case 8826:
    case 8827:
        return ContainsNoCase(header->GetSubject(), text) || ContainsNoCase(header->GetDisplayAuthor(), text);
    // A string_view need not end in a NUL, so the text is copied to get a proper C string.
    case 8828: return header->FullHeaderContainsStr(std::string(text).c_str(), false);
    case 8829: return header->BodyContainsStr(std::string(text).c_str(), false);
    default: return false;
    }
}

// Decides in a fixed order: the file-tree condition, then the combined values 50 to 52, then the
// tag. The tree pointers are used for value 53 alone and may be null, in which case a header that
// needs the tree's answer fails.
bool CArticleHeaderList::MatchesRestriction(CArticleHeader* header, std::uint32_t tag, std::int16_t value,
                                            bool filesOnly, HeaderFileTree* fileTree, HeaderThreadTree* threadTree)
{
    const HeaderReadState state = header->GetState();
    const HeaderContentState content = header->GetContent();
    if (filesOnly && !InFileTree(header))
        return false;
    // These three are settled before the tag is looked at, so they mean the same under either tag.
    switch (value) {
    case 50: return state == kStateUnread && content >= kContentBody;
    case 51: return state == kStateUnread && content <= kContentComplete;
    case 52: return state >= kStateExpiredUnread && state <= kStateExpiredRead;
    default: break;
    }
    if (tag == kTagContent) {
        // For the content tag, 1 and 2 are upper limits, values above 4 must match exactly, and
        // the remaining ones are lower limits: 3 accepts 3 and everything above it.
        if (value == 1)
            return content <= 1;
        if (value == 2)
            return content <= kContentComplete;
        if (value > 4)
            return content == value;
        return content >= value;
    }
    if (tag != kTagState)
        return false;
    switch (value) {
    // Passes a header that is unread or marked, or whose root still has unread items. With
    // filesOnly the file tree is asked, and even an unread header needs an entry with a root;
    // otherwise the thread tree is asked, and only for headers not already accepted by their
    // state.
    case 53: {
        if (state == kStateUnread || state == kStateMarked) {
            if (!filesOnly)
                return true;
        }
        if (filesOnly) {
            CFileTreeEntry* entry = header->GetFileTreeEntry();
            if (!entry || !fileTree || !fileTree->EntryHasRoot(entry))
                return false;
            if (state == kStateUnread || state == kStateMarked)
                return true;
            CFileTreeEntry* root = entry->GetRoot();
            return root && fileTree->RootHasUnread(root);
        }
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        if (!entry || !threadTree || !threadTree->EntryHasRoot(entry))
            return false;
        CThreadTreeEntry* root = entry->GetRoot();
        return root && threadTree->RootHasUnread(root);
    }
    // Values 0 to 2 join a state with its expired counterpart; any other value is compared with
    // the state as it is.
    case 0: return state == kStateUnread || state == kStateExpiredUnread;
    case 1: return state == kStateMarked || state == kStateExpiredMarked;
    case 2: return state == kStateRead || state == kStateExpiredRead;
    default: return state == value;
    }
}

// Goes from the cheapest answer to the dearest: list flags, the header's current-list index, a
// look-up if exact is set, and last the stored filter. A primary or all-present list answers true
// without looking at the header, even a null one.
bool CArticleHeaderList::HeaderShouldBeInList(CArticleHeader* header, bool exact)
{
    if (fIsPrimary || fAllPresent)
        return true;
    if (!header)
        return false;
    if (!fCurrentListValuesValid)
        UpdateCurrentListValues();
    // Tested again because UpdateCurrentListValues does nothing for a list without a parent, and
    // the flag then stays false.
    if (fCurrentListValuesValid)
        return header->GetCurrentListIndex() != 0;
    if (exact)
        return GetIndexOf(header) != 0;
    if (fRestrictionTag == 0)
        return MatchesSearchValue(header, fSearchField, fSearchText);
    CArticleHeaderList* owner = fParent ? fParent : this;
    // The stored filter: the restriction pair, then the search.  (The
    // unread-thread value asks the trees; membership uses the thread form.)
    bool selected = false;
    const HeaderReadState state = header->GetState();
    // Here value 0 takes unread and marked headers but no expired ones, while MatchesRestriction
    // takes unread and expired unread ones for the same value.
    if (fRestrictionTag == kTagState && fRestrictionValue == 0)
        selected = state == kStateUnread || state == kStateMarked;
    else
        selected = MatchesRestriction(header, fRestrictionTag, fRestrictionValue, false, owner->GetFileTree(),
                                      owner->GetThreadTree());
    if (selected && fSearchField != 0 && !fSearchText.empty())
        selected = MatchesSearchValue(header, fSearchField, fSearchText);
    return selected;
}

void CArticleHeaderList::ZeroCurrentListValues()
{
    // Raised before the first zero is written. A list that saved the old round can then no longer
    // take a zero index as proof that a header is absent.
    sIndexRound.fetch_add(1);
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->SetCurrentListIndex(0);
}

// Headers have a single current-list index, shared by all the lists they are in, so numbering one
// child makes its siblings' indexes meaningless. Their flags are cleared here.
void CArticleHeaderList::InvalidateAllCurrentListValues()
{
    SMutexLock lock(fChildListMutex);
    for (ArrayIndexT i = 1; i <= fChildren.GetCount(); ++i)
        fChildren[i]->fCurrentListValuesValid = false;
}

// Renumbers the headers for this list: zero over the whole parent first, then 1 to n over this
// list, so that a nonzero index means membership. The opposite order would wipe the new numbers.
void CArticleHeaderList::UpdateCurrentListValues()
{
    if (!fParent)
        return;
    fParent->ZeroCurrentListValues();
    {
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            (*this)[i]->SetCurrentListIndex(i);
    }
    if (!fIsPrimary) {
        // Comes before this list's own flag is set, since the sweep covers the parent's children
        // and would clear that flag too.
        fParent->InvalidateAllCurrentListValues();
        fCurrentListValuesValid = true;
        SMutexLock lock(fArrayMutex);
        // fetch_add returns the old round, so 1 is added: from 7 the shared round becomes 8 and 8
        // is saved. The two stay equal until another pass raises the round, which is what
        // IndexFromLocked checks.
        fIndexRound = sIndexRound.fetch_add(1) + 1;
        fIndexedCount = GetCount();
    }
}

// ---- filtered child lists ---------------------------------------------------------------

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::NewChildList(CArticleHeaderList* parent)
{
    // The parent argument decides only which list the child belongs to; null makes it a child of
    // this list.
    auto child = std::make_unique<CArticleHeaderList>(fMessageSet, parent ? parent : this);
    child->SetIsPrimaryList(false);
    child->fGroupState = 0;
    child->fSearchField = 0;
    return child;
}

// For finders whose test numbered the headers as it accepted them: the child is declared valid
// without a second pass over its items. The other children are invalidated first, as their numbers
// have been overwritten.
void CArticleHeaderList::FinishIndexedChild(CArticleHeaderList& child)
{
    InvalidateAllCurrentListValues();
    child.fCurrentListValuesValid = true;
    SMutexLock lock(child.fArrayMutex);
    child.fIndexRound = sIndexRound.fetch_add(1) + 1;
    child.fIndexedCount = child.GetCount();
}

// Works in two stages. Matching headers of this list, not of the parent argument, are gathered
// under the tree locks and this list's array mutex; those are released before the child is filled
// under its own mutex. The result is never null, and is empty when no header passes.
template <class Test>
std::unique_ptr<CArticleHeaderList> CArticleHeaderList::CollectInto(CArticleHeaderList* parent, Test test)
{
    std::unique_ptr<CArticleHeaderList> child = NewChildList(parent);
    std::vector<CArticleHeader*> taken;
    // The tests write the headers' current-list indexes: the indexes of
    // every list are partial from here on.
    sIndexRound.fetch_add(1);
    {
        // The tests may ask the trees about each header.
        STreeLocks trees(*this);
        // Taken after the tree locks, the same order as in SortBy, where a tree holding its own
        // mutex calls into the list. Reversing it could deadlock the two.
        SMutexLock lock(fArrayMutex);
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            if (test((*this)[i]))
                taken.push_back((*this)[i]);
    }
    // Room for every taken header at once; the child's tables are filled
    // when first asked.
    SMutexLock lock(child->fArrayMutex);
    child->fTablesPending = true;
    if (!taken.empty())
        child->AdjustAllocation(std::uint32_t(taken.size()));
    for (CArticleHeader* header : taken) {
        child->InternalAdd(header);
        child->AssignRecordID(header);
    }
    return child;
}

// Returns null for an empty text or an unsupported field, but an empty list when the search is
// valid and finds nothing.
std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindAllBySearchValue(std::int16_t field,
                                                                             std::string_view text, bool filesOnly)
{
    if (text.empty() || !IsSearchField(field))
        return nullptr;
    ArrayIndexT position = 0;
    auto child = CollectInto(nullptr, [&](CArticleHeader* header) {
        // Cleared before any test, so a rejected header ends with 0. If the second and fifth of
        // five headers match, the indexes become 0, 1, 0, 0, 2.
        header->SetCurrentListIndex(0);
        if (filesOnly && !InFileTree(header))
            return false;
        if (!MatchesSearchValue(header, field, text))
            return false;
        header->SetCurrentListIndex(++position);
        return true;
    });
    child->fAscending = fAscending;
    // The search is stored with tag 0, which makes HeaderShouldBeInList judge a header by
    // MatchesSearchValue alone.
    child->fRestrictionTag = 0;
    child->fRestrictionValue = 0;
    child->fSearchField = field;
    child->fSearchText = std::string(text);
    child->fFiltered = true;
    FinishIndexedChild(*child);
    return child;
}

// Restriction first, then the optional search; a header must pass both. Any tag other than the two
// known ones gives null.
std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindAllByTagValue(std::uint32_t tag, std::int16_t value,
                                                                          std::int16_t field, std::string_view text,
                                                                          bool filesOnly)
{
    if (tag != kTagState && tag != kTagContent)
        return nullptr;
    const bool search = field != 0 && !text.empty();
    HeaderFileTree* fileTree = GetFileTree();
    HeaderThreadTree* threadTree = GetThreadTree();
    ArrayIndexT position = 0;
    auto child = CollectInto(nullptr, [&](CArticleHeader* header) {
        header->SetCurrentListIndex(0);
        if (!MatchesRestriction(header, tag, value, filesOnly, fileTree, threadTree))
            return false;
        if (search && !MatchesSearchValue(header, field, text))
            return false;
        header->SetCurrentListIndex(++position);
        return true;
    });
    child->fAscending = fAscending;
    // Both halves of the filter are kept, so HeaderShouldBeInList can later test a header that was
    // not there when the list was made.
    child->fRestrictionTag = tag;
    child->fRestrictionValue = value;
    child->fSearchField = field;
    child->fSearchText = std::string(text);
    child->fFiltered = true;
    FinishIndexedChild(*child);
    return child;
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindAllByFileStatus()
{
    if (!UsesTrees())
        return nullptr;
    ArrayIndexT position = 0;
    auto child = CollectInto(nullptr, [&](CArticleHeader* header) {
        header->SetCurrentListIndex(0);
        if (!InFileTree(header))
            return false;
        header->SetCurrentListIndex(++position);
        return true;
    });
    child->fAscending = fAscending;
    FinishIndexedChild(*child);
    // Told last, when the child is filled and its indexes are marked valid.
    if (fMessageSet)
        fMessageSet->FileStatusListMade(*child);
    return child;
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindAllByImageStatus(bool withBodyOnly)
{
    if (!UsesTrees())
        return nullptr;
    ArrayIndexT position = 0;
    auto child = CollectInto(nullptr, [&](CArticleHeader* header) {
        header->SetCurrentListIndex(0);
        // A content state of exactly kContentBody is left out in every case; withBodyOnly then
        // also drops everything up to kContentComplete.
        if (!InFileTree(header) || !header->IsImageFile() || header->LooksLikeReplyToFile() ||
            header->GetContent() == kContentBody)
            return false;
        if (withBodyOnly && header->GetContent() <= kContentComplete)
            return false;
        header->SetCurrentListIndex(++position);
        return true;
    });
    child->fAscending = fAscending;
    FinishIndexedChild(*child);
    return child;
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindSelected(CArticleHeaderList* parent)
{
    // This test writes no current-list indexes, so no FinishIndexedChild call may follow; the same
    // holds for the finders below.
    return CollectInto(parent, [](CArticleHeader* header) { return header->IsSelected(); });
}

// Takes selected headers, and those whose file-tree root is selected. markedOnly narrows only the
// second group: a selected header is taken whatever its state.
std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindSelectedFileTreeEntries(bool markedOnly,
                                                                                    CArticleHeaderList* parent)
{
    return CollectInto(parent, [markedOnly](CArticleHeader* header) {
        if (header->IsSelected())
            return true;
        if (markedOnly && header->GetState() != kStateMarked)
            return false;
        CFileTreeEntry* entry = header->GetFileTreeEntry();
        CFileTreeEntry* root = entry ? entry->GetRoot() : nullptr;
        // A header that is its own root has been judged by its own selection above, so only
        // entries below a root count here.
        return root && root != entry && root->IsSelected();
    });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindMarkedForDownload(bool includeExpired,
                                                                              CArticleHeaderList* parent)
{
    return CollectInto(parent, [includeExpired](CArticleHeader* header) {
        return header->GetState() == kStateMarked || (includeExpired && header->GetState() == kStateExpiredMarked);
    });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindNonDownloadedArticles(CArticleHeaderList* parent)
{
    return CollectInto(parent, [](CArticleHeader* header) { return header->GetContent() <= kContentComplete; });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindSelectedThreads(CArticleHeaderList* parent)
{
    // The list in which a collapsed root must be present for its thread to count.
    CArticleHeaderList* shown = parent ? parent : this;
    HeaderCollectionCalls& calls = GetHeaderCollectionCalls();
    return CollectInto(parent, [&](CArticleHeader* header) {
        if (header->IsSelected())
            return true;
        if (header->GetState() != kStateMarked)
            return false;
        CThreadTreeEntry* entry = header->GetThreadTreeEntry();
        CThreadTreeEntry* root = entry ? calls.ThreadRoot(entry) : nullptr;
        // Only a collapsed thread passes its root's selection on to marked headers below it; in an
        // open thread each header has to be selected itself.
        if (!root || root == entry || !calls.ThreadEntryCollapsed(root))
            return false;
        CArticleHeader* rootHeader = root->GetHeader();
        // GetIndexOf takes the array mutex while CollectInto holds this list's. When shown is this
        // list, the same thread locks it twice, so the mutex has to allow that.
        return rootHeader && rootHeader->IsSelected() && shown->GetIndexOf(rootHeader) != 0;
    });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindMarkedConnectToOnly(bool includeExpired,
                                                                                CArticleHeaderList* parent)
{
    return CollectInto(parent, [includeExpired](CArticleHeader* header) {
        const bool marked =
            header->GetState() == kStateMarked || (includeExpired && header->GetState() == kStateExpiredMarked);
        return marked && header->ConnectToOK();
    });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindForSelectedFileSets(bool skipIndex, bool skipRecovery,
                                                                                CArticleHeaderList* parent)
{
    return CollectInto(parent, [&](CArticleHeader* header) {
        CFileSet* collection = header->GetFileSet();
        if (!collection || !collection->IsSelected())
            return false;
        const HeaderReadState state = header->GetState();
        // Marked headers are taken before the skip flags and the auto-queue exclusion are looked
        // at, so those affect only unmarked ones.
        if (state == kStateMarked || state == kStateExpiredMarked)
            return true;
        if (skipIndex && header->IsParIndexFile())
            return false;
        if (skipRecovery && header->IsParBlockFile())
            return false;
        return !header->ExcludeForAutoQueue();
    });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindForFileSet(CFileSet* collection, bool skipIndex,
                                                                       bool skipRecovery, CArticleHeaderList* parent)
{
    return CollectInto(parent, [&](CArticleHeader* header) {
        // The null check matters: without it a null collection would equal the null file set of
        // every header that belongs to none.
        if (!collection || header->GetFileSet() != collection)
            return false;
        const HeaderReadState state = header->GetState();
        if (state == kStateMarked || state == kStateExpiredMarked)
            return true;
        if (skipIndex && header->IsParIndexFile())
            return false;
        if (skipRecovery && header->IsParBlockFile())
            return false;
        return !header->ExcludeForAutoQueue();
    });
}

std::unique_ptr<CArticleHeaderList> CArticleHeaderList::FindForFiletype(std::int16_t fileKind,
                                                                        std::string_view suffix,
                                                                        bool withoutBodyOnly, bool mark,
                                                                        CArticleHeaderList* parent)
{
    const FiletypeTest test(fileKind, suffix);
    auto child = CollectInto(parent, [&](CArticleHeader* header) {
        // With arguments that cannot match, the test fails for each header and the caller gets an
        // empty list, not null.
        return test.CanMatch() && test.Matches(header, withoutBodyOnly);
    });
    // States change only after collecting, when the tree locks and this list's array mutex have
    // been released.
    if (mark)
        for (ArrayIndexT i = 1; i <= child->GetCount(); ++i)
            (*child)[i]->SetState(kStateMarked);
    return child;
}

// Answers the same question as FindForFiletype without building a child: it stops at the first
// match and leaves the headers' indexes alone.
bool CArticleHeaderList::HasHeaderForFiletype(std::int16_t fileKind, std::string_view suffix, bool withoutBodyOnly)
{
    const FiletypeTest test(fileKind, suffix);
    if (!test.CanMatch())
        return false;
    SMutexLock lock(fArrayMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        if (test.Matches((*this)[i], withoutBodyOnly))
            return true;
    return false;
}

}  // namespace varn
