// The merging of single-file series after a batch: see
// FileTreeConsolidation.h.
#include "headers/FileTreeConsolidation.h"

#include "foundation/TMutex.h"
#include "headers/CArticleHeader.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/FileTreeSupport.h"
#include "store/ErrorLog.h"
#include "subjects/MimeTypes.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace varn {

namespace {

using ConsolidationLock = std::lock_guard<TRecursiveMutex>;
using filetree::CommonPrefixLength;
using filetree::HasKeeper;
using filetree::SameText;
using filetree::Text;

// The roots a merge moves and those a consolidation walks: thousands each
// time, so their storage is kept from one consolidation to the next.
thread_local std::vector<CFileTreeEntry*> tSpareMergedFiles;
thread_local std::vector<CFileTreeEntry*> tSpareWalkedRoots;

}  // namespace

FileTreeConsolidation::FileTreeConsolidation(CFileTree& tree) : fTree(tree) {}

FileTreeConsolidation::~FileTreeConsolidation() = default;

void FileTreeConsolidation::Clear()
{
    fFoundedNames.clear();
    fFoundedCursor = 0;
    ForgetLoners();
}

struct FileTreeConsolidation::FoundedName {
    std::int64_t hashSeq = 0;
    const CFileTreeEntry* root = nullptr;
    const CArticleHeader* header = nullptr;
    const char* subject = nullptr;
    std::uint32_t placement = CArticleHeader::kNoFilenamePlacement;
    FileAttributes attributes;
};

void FileTreeConsolidation::NoteFoundedName(const CFileTreeEntry* root, const CArticleHeader* header) noexcept
{
    if (fTree.fExhaustive || fFoundedNames.size() >= kMostFoundedNames || !root->fSeries)
        return;
    const std::uint32_t placement = header->GetFilenamePlacement();
    const FileAttributes& attributes = header->GetFileAttributes();
    // A downloaded RAR piece's attributes may have been changed by its
    // collection's signature test: only a piece not downloaded is sure to
    // bear those of its name.
    if (placement == CArticleHeader::kNoFilenamePlacement ||
        (attributes.fileKind == kKindRAR && header->GetContent() > kContentComplete))
        return;
    // Founded in turn: the notes stay in the order of their roots.
    const std::int64_t hashSeq = root->fSeries->fHashSeq;
    if (!fFoundedNames.empty() && fFoundedNames.back().hashSeq >= hashSeq)
        return;
    try {
        fFoundedNames.push_back(FoundedName{hashSeq, root, header, header->GetSubject(), placement, attributes});
    } catch (const std::bad_alloc&) {
        // Noting is only a saving: the attributes are worked out again.
    }
}

bool FileTreeConsolidation::OfferFoundedName(const CFileTreeEntry* root, const CArticleHeader* header)
{
    if (fFoundedNames.empty() || !root->fSeries)
        return false;
    const std::int64_t hashSeq = root->fSeries->fHashSeq;
    // The merges mostly come in the order the roots were founded: the
    // search goes on from the note found last, a few notes at most, and
    // halves the rest otherwise.
    constexpr std::size_t kSteps = 32;
    const std::size_t size = fFoundedNames.size();
    std::size_t at = fFoundedCursor < size && fFoundedNames[fFoundedCursor].hashSeq <= hashSeq ? fFoundedCursor : 0;
    const std::size_t stop = std::min(size, at + kSteps);
    while (at < stop && fFoundedNames[at].hashSeq < hashSeq)
        ++at;
    if (at == stop && at < size)
        at = std::size_t(std::lower_bound(fFoundedNames.begin() + std::ptrdiff_t(at), fFoundedNames.end(), hashSeq,
                                          [](const FoundedName& note, std::int64_t seq) { return note.hashSeq < seq; }) -
                         fFoundedNames.begin());
    fFoundedCursor = at;
    if (at == size)
        return false;
    const FoundedName& found = fFoundedNames[at];
    if (found.hashSeq != hashSeq || found.root != root || found.header != header ||
        found.subject != header->GetSubject() || found.placement != header->GetFilenamePlacement())
        return false;
    CArticleHeader::OfferNameAttributes(header, found.placement, found.attributes);
    return true;
}

bool FileTreeConsolidation::MergeRoot(CFileTreeEntry* source, CFileTreeEntry* target, bool sourceGoes)
{
    if (!source || !target || source == target || source->fKind != kFileTreeRoot ||
        target->fKind != kFileTreeRoot || source->fParent || target->fParent || !target->Series().fFileSet)
        return false;
    // The source gives its files away; an empty target may be left with one.
    NoteMaybeLoner(source);
    if (target->Series().fFileSet->NumHeadersInSet() == 0)
        NoteMaybeLoner(target);
    if (sourceGoes && !fTree.fExhaustive && source->Series().fChildCount == 1 && target->Series().fChildCount > 0) {
        // A single file whose series goes right after (DropMergedRoot):
        // it moves without the source's indexes being brought up to date
        // for the moment it would stay fileless (it leaves them under the
        // keys it was listed under), and the source's collection is
        // emptied whole.
        CFileTreeEntry* child = source->Series().fChildren[0];
        CArticleHeader* header = child ? child->fHeader : nullptr;
        if (header && child->fParent == source &&
            (!header->GetFileTreeEntry() || header->GetFileTreeEntry() == child)) {
            if (target->Series().fChildCount >= CFileTree::kMaxSeriesFiles) {
                target->fFull = 1;
                if (fTree.fLastMatched == target)
                    fTree.fLastMatched = nullptr;
                throw OSErr(kSeriesFullErr);
            }
            fTree.AddChild(target, child, true);
            CFileTreeEntry::SeriesFields& gone = fTree.SeriesOf(source);
            fTree.FreeChildren(gone);
            gone.fDatesSorted = 1;
            // The file's name gives the attributes it got when it founded
            // the source: they are not worked out again.
            const bool offered = OfferFoundedName(source, header);
            try {
                target->Series().fFileSet->AddHeader(header);
            } catch (...) {
                // No later header may take the offer; the caller gets the error.
                if (offered)
                    CArticleHeader::WithdrawNameAttributes();
                throw;
            }
            header->SetFileTreeEntryID(target->Series().fSeriesID);
            header->SetFileSet(target->Series().fFileSet);
            header->ReleaseWrapper();
            return true;
        }
    }
    filetree::ScratchRoots moving(tSpareMergedFiles);
    std::vector<CFileTreeEntry*>& children = moving.roots;
    children.assign(source->Series().fChildren, source->Series().fChildren + source->Series().fChildCount);
    for (CFileTreeEntry* child : children) {
        CArticleHeader* header = child->fHeader ? child->fHeader : nullptr;
        if (!header)
            continue;
        CFileTreeEntry* entry = header->GetFileTreeEntry() ? header->GetFileTreeEntry() : child;
        // A source that goes with all its files has its collection emptied
        // in one step (DropMergedRoot): its files need not leave it one by
        // one.  A file of its own series moves only when its entry does.
        const bool tellSource = !sourceGoes || entry != child;
        try {
            fTree.MoveEntry(entry, target, true, tellSource);
        } catch (...) {
            // Rethrown; a file that left the source anyway leaves its
            // collection too.
            if (!tellSource && entry->fParent != source && source->Series().fFileSet)
                source->Series().fFileSet->HeaderDeleted(header);
            throw;
        }
        target->Series().fFileSet->AddHeader(header);
        header->SetFileTreeEntryID(target->Series().fSeriesID);
        header->SetFileSet(target->Series().fFileSet);
        header->ReleaseWrapper();
    }
    return true;
}

void FileTreeConsolidation::DropMergedRoot(CFileTreeEntry* source)
{
    if (CFileSet* set = source->Series().fFileSet) {
        set->RemoveAllHeaders(false);
        CFileSetList* sets = fTree.Collections();
        if (sets && fConsolidating) {
            set->SetFileTreeEntry(nullptr);
            fDroppedSets.push_back(set);
        } else if (sets) {
            sets->RemoveFileSet(set);
        } else {
            set->SetFileTreeEntry(nullptr);
        }
    }
    fTree.SeriesOf(source).fFileSet = nullptr;
    fTree.DeleteRootEntry(source);
}

void FileTreeConsolidation::Consolidate()
{
    ConsolidationLock lock(fTree.fMutex);
    fConsolidating = true;
    try {
        MergeLonersBySeries();
    } catch (...) {
        // Logged with the group's file; the tree stays whole and the next
        // stages run.  (The log delivers its entries once no lock is held.)
        LogCurrentException("Grouping file posts into series by name failed", fTree.OwnerFileName());
    }
    try {
        MergeLonersByAuthor();
    } catch (...) {
        LogCurrentException("Grouping file posts into series by poster failed", fTree.OwnerFileName());
    }
    fConsolidating = false;
    // The single files founded since are merged or stay series of their own.
    fFoundedNames.clear();
    fFoundedCursor = 0;
    std::vector<CFileSet*> dropped;
    dropped.swap(fDroppedSets);
    try {
        if (CFileSetList* sets = fTree.Collections())
            sets->RemoveFileSets(dropped);
    } catch (...) {
        LogCurrentException("Removing merged collections failed", fTree.OwnerFileName());
    }
    // The room stays for the collections the next consolidation drops.
    dropped.clear();
    if (fDroppedSets.empty())
        fDroppedSets.swap(dropped);
    fTree.FlushGoneRoots();
    // The merged series leave their roots, texts and collections kept for
    // the next series.  When many are kept (a large batch; the next batches
    // take only some of them again), the pages only such blocks cover go
    // back to the system until then.
    fTree.fRecycler.ReleaseUnusedPages(fPageReleaseBytes);
    if (CFileSetList* sets = fTree.Collections())
        sets->GetRecycler()->ReleaseUnusedPages(fPageReleaseBytes);
}

void FileTreeConsolidation::FetchRootsAhead(const std::vector<CFileTreeEntry*>& roots, std::size_t at)
{
    // A walk over the roots reads each root's entry, its series fields,
    // its collection, its first file's entry and header, all scattered in
    // memory: the processor is asked to fetch them a few roots ahead, each
    // step read from what the step before fetched.  Changes nothing.
    constexpr std::size_t kEntries = 12, kSeries = 8, kCollections = 4, kHeaders = 2;
    const std::size_t count = roots.size();
    if (at + kEntries < count)
        __builtin_prefetch(roots[at + kEntries]);
    if (at + kSeries < count)
        if (const CFileTreeEntry::SeriesFields* series = roots[at + kSeries]->fSeries) {
            __builtin_prefetch(series);
            __builtin_prefetch(reinterpret_cast<const char*>(series) + 64);
        }
    if (at + kCollections < count)
        if (const CFileTreeEntry::SeriesFields* series = roots[at + kCollections]->fSeries) {
            if (series->fFileSet)
                series->fFileSet->PrefetchForAdding();
            if (series->fChildren && series->fChildCount > 0)
                __builtin_prefetch(series->fChildren[0]);
        }
    if (at + kHeaders < count)
        if (const CFileTreeEntry::SeriesFields* series = roots[at + kHeaders]->fSeries)
            if (series->fChildren && series->fChildCount > 0 && series->fChildren[0])
                __builtin_prefetch(series->fChildren[0]->fHeader);
}

void FileTreeConsolidation::ForgetLoners()
{
    fLonersKnown = false;
    fLoners.clear();
}

void FileTreeConsolidation::GatherLonerWalk(std::vector<CFileTreeEntry*>& roots)
{
    roots.clear();
    if (!fLonersKnown || fTree.fExhaustive) {
        fLoners.clear();
        roots.reserve(std::size_t(fTree.GetCount()));
        for (ArrayIndexT i = 1; i <= fTree.GetCount(); ++i)
            roots.push_back(fTree[i]);
        return;
    }
    // The noted roots in root order, each once (the order numbers rise
    // along the array).
    roots.assign(fLoners.begin(), fLoners.end());
    fLoners.clear();
    auto byOrder = [](const CFileTreeEntry* a, const CFileTreeEntry* b) {
        return a->Series().fOrder < b->Series().fOrder;
    };
    if (!std::is_sorted(roots.begin(), roots.end(), byOrder))
        std::sort(roots.begin(), roots.end(), byOrder);
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
#ifndef NDEBUG
    // Checked against the walk over every root: the noted roots are roots
    // of the array in its order, and every root holding a single header is
    // among them.
    std::size_t next = 0;
    for (ArrayIndexT i = 1; i <= fTree.GetCount(); ++i) {
        CFileTreeEntry* root = fTree[i];
        if (next < roots.size() && roots[next] == root) {
            ++next;
            continue;
        }
        const CFileTreeEntry::SeriesFields& series = root->Series();
        assert(series.fGone || !series.fFileSet || series.fFileSet->NumHeadersInSet() != 1);
    }
    assert(next == roots.size());
#endif
}

void FileTreeConsolidation::KeepLoners(const std::vector<CFileTreeEntry*>& walked)
{
    // Those noted during the walk (a merged root, a root whose collection
    // changed) are kept too; the gone ones leave before they are freed.
    auto mayHoldOne = [](const CFileTreeEntry* root) {
        const CFileTreeEntry::SeriesFields& series = root->Series();
        return !series.fGone && !(series.fFileSet && series.fFileSet->NumHeadersInSet() >= 2);
    };
    const std::size_t noted = fLoners.size();
    for (CFileTreeEntry* root : walked)
        if (mayHoldOne(root))
            fLoners.push_back(root);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < fLoners.size(); ++i)
        if (i >= noted || mayHoldOne(fLoners[i]))
            fLoners[kept++] = fLoners[i];
    fLoners.resize(kept);
    fLonersKnown = true;
}

// Marks a walk over single-file series: the roots it drops stay in fLoners
// until it ends (KeepLoners); a walk left by an error forgets them.
struct FileTreeConsolidation::LonerWalkScope {
    FileTreeConsolidation& owner;
    bool done = false;
    explicit LonerWalkScope(FileTreeConsolidation& t) : owner(t) { owner.fLonerWalk = true; }
    void Done(const std::vector<CFileTreeEntry*>& walked)
    {
        owner.fLonerWalk = false;
        owner.KeepLoners(walked);
        done = true;
    }
    ~LonerWalkScope()
    {
        if (!done) {
            owner.fLonerWalk = false;
            owner.ForgetLoners();
        }
    }
    LonerWalkScope(const LonerWalkScope&) = delete;
    LonerWalkScope& operator=(const LonerWalkScope&) = delete;
};

void FileTreeConsolidation::MergeLonersBySeries()
{
    ConsolidationLock lock(fTree.fMutex);
    if (fTree.fOrderStale)
        fTree.RenumberRoots();
    fTree.FlushGoneRoots();
    filetree::ScratchRoots walked(tSpareWalkedRoots);
    std::vector<CFileTreeEntry*>& roots = walked.roots;
    GatherLonerWalk(roots);
    LonerWalkScope walk(*this);
    for (std::size_t at = 0; at < roots.size(); ++at) {
        FetchRootsAhead(roots, at);
        CFileTreeEntry* source = roots[at];
        if (source->Series().fGone || !source->Series().fFileSet || source->Series().fFileSet->NumHeadersInSet() != 1)
            continue;
        const char* name = source->Series().fCanonSeries;
        if (!name || !*name)
            continue;
        const std::string_view p(name);

        CFileTreeEntry* target = nullptr;
        if (fTree.fExhaustive) {
            // Every other series in root order: the first of the same name
            // with a collection, else the first with the longest common
            // prefix.
            CFileTreeEntry* remembered = nullptr;
            std::size_t longest = 0;
            for (ArrayIndexT i = 1; i <= fTree.GetCount() && !target; ++i) {
                CFileTreeEntry* root = fTree[i];
                if (root == source || root->Series().fGone)
                    continue;
                const char* other = Text(root->Series().fCanonSeries);
                if (p == other) {
                    if (root->Series().fFileSet)
                        target = root;
                    continue;
                }
                const std::size_t shared = CommonPrefixLength(name, other);
                if (!remembered || shared > longest) {
                    remembered = root;
                    longest = shared;
                }
            }
            if (!target) {
                if (longest < 6 || HasKeeper(name) || !remembered || !remembered->Series().fFileSet)
                    continue;
                CArticleHeader* mine = source->FirstHeaderLocked();
                CArticleHeader* theirs = remembered->FirstHeaderLocked();
                if (!mine || !theirs || !SameText(mine->GetFrom(), theirs->GetFrom()))
                    continue;
                target = remembered;
            }
            try {
                if (MergeRoot(source, target, true))
                    DropMergedRoot(source);
            } catch (OSErr code) {
                if (code != kSeriesFullErr)
                    throw;
            }
            continue;
        }

        // The first other series of the same name that holds a collection:
        // a name's group is in root order.  A listed series knows its
        // name's group.
        const bool listed = (source->Series().fListed & CFileTree::kListedAllNames) != 0;
        const auto equal = listed ? source->Series().fAllNamesAt : fTree.fAllNames.lower_bound(p);
        const bool named = listed || (equal != fTree.fAllNames.end() && equal->first == p);
        if (named)
            for (std::size_t i = equal->second.first; i < equal->second.roots.size(); ++i) {
                CFileTreeEntry* root = equal->second.roots[i];
                if (root && root != source && root->Series().fFileSet) {
                    target = root;
                    break;
                }
            }
        if (!target) {
            // The longest common prefix any other name shares with this one
            // is shared with a neighbour in name order.
            std::size_t longest = 0;
            if (equal != fTree.fAllNames.begin())
                longest = CommonPrefixLength(name, std::prev(equal)->first.data());
            const auto after = named ? std::next(equal) : equal;
            if (after != fTree.fAllNames.end())
                longest = std::max(longest, CommonPrefixLength(name, after->first.data()));
            if (longest < 6 || HasKeeper(name))
                continue;
            // The first series in root order among those sharing it: the
            // first of each name's group.
            const std::string_view shared = p.substr(0, longest);
            CFileTreeEntry* remembered = nullptr;
            for (auto it = fTree.fAllNames.lower_bound(shared);
                 it != fTree.fAllNames.end() && it->first.substr(0, shared.size()) == shared; ++it) {
                if (it->first == p)
                    continue;
                CFileTreeEntry* root = CFileTree::FirstOfName(it->second, source);
                if (root && (!remembered || root->Series().fOrder < remembered->Series().fOrder))
                    remembered = root;
            }
            if (!remembered || !remembered->Series().fFileSet)
                continue;
            CArticleHeader* mine = source->FirstHeaderLocked();
            CArticleHeader* theirs = remembered->FirstHeaderLocked();
            if (!mine || !theirs || !SameText(mine->GetFrom(), theirs->GetFrom()))
                continue;
            target = remembered;
        }
        try {
            if (MergeRoot(source, target, true))
                DropMergedRoot(source);
        } catch (OSErr code) {
            // A full series takes no more files; the single file stays a
            // series of its own.
            if (code != kSeriesFullErr)
                throw;
        }
    }
    walk.Done(roots);
}

void FileTreeConsolidation::MergeLonersByAuthor()
{
    ConsolidationLock lock(fTree.fMutex);
    if (fTree.fOrderStale)
        fTree.RenumberRoots();
    fTree.FlushGoneRoots();
    auto isLoner = [](const CFileTreeEntry* root) {
        return !root->Series().fGone && root->Series().fFileSet && root->Series().fFileSet->NumHeadersInSet() == 1;
    };
    filetree::ScratchRoots walked(tSpareWalkedRoots);
    std::vector<CFileTreeEntry*>& roots = walked.roots;
    GatherLonerWalk(roots);
    LonerWalkScope walk(*this);
    // The single-file series of each sender, in root order.
    std::vector<CFileTreeEntry*> loners;
    std::unordered_map<std::string_view, std::vector<CFileTreeEntry*>> bySender;
    for (CFileTreeEntry* root : roots) {
        if (!isLoner(root))
            continue;
        CArticleHeader* first = root->FirstHeaderLocked();
        if (!first || !first->GetFrom())
            continue;
        loners.push_back(root);
        bySender[first->GetFrom()].push_back(root);
    }
    for (CFileTreeEntry* gatherer : loners) {
        if (!isLoner(gatherer) || HasKeeper(gatherer->Series().fCanonSeries))
            continue;
        CArticleHeader* first = gatherer->FirstHeaderLocked();
        if (!first || !first->GetFrom())
            continue;
        auto group = bySender.find(first->GetFrom());
        if (group == bySender.end())
            continue;
        for (CFileTreeEntry* other : group->second) {
            if (other == gatherer || !isLoner(other))
                continue;
            CArticleHeader* header = other->FirstHeaderLocked();
            bool merged = false;
            try {
                merged = MergeRoot(other, gatherer, true);
            } catch (OSErr code) {
                if (code == kSeriesFullErr)
                    break;
                continue;
            }
            if (header)
                header->SetFileTreeStatus(std::int8_t(kSeriesOfSender));
            if (merged) {
                fTree.SetDerivation(gatherer, kSeriesOfSender, true);
                DropMergedRoot(other);
            }
        }
    }
    walk.Done(roots);
}

}  // namespace varn
