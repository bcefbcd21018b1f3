// The consolidation of a file tree: once a batch of headers is placed,
// series that hold a single file are merged into another series, first
// one of the same name (or of a long shared beginning of the name, by the
// same poster), then one of the same poster.  Between consolidations it
// keeps which roots may hold a single file, so that a walk visits those
// only, and the file attributes that founding headers got from their
// names, which a merged single file is offered again.
//
// It belongs to one tree (CFileTree) and works on it under the tree's
// lock; the tree calls it from its own operations.
#pragma once

#include "headers/CFileTreeEntry.h"

#include <cstddef>
#include <vector>

namespace varn {

class CArticleHeader;
class CFileSet;
class CFileTree;

class FileTreeConsolidation {
public:
    explicit FileTreeConsolidation(CFileTree& tree);
    ~FileTreeConsolidation();
    FileTreeConsolidation(const FileTreeConsolidation&) = delete;
    FileTreeConsolidation& operator=(const FileTreeConsolidation&) = delete;

    // Merges single-file series by name, then by author, under the tree's
    // lock; each stage's errors are logged with the group's file and the
    // next stage runs.
    void Consolidate();
    void MergeLonersBySeries();
    void MergeLonersByAuthor();

    // Moves the source root's files into the target root; with sourceGoes
    // the caller drops the source afterwards (DropMergedRoot), which
    // empties its collection at once.  Throws kSeriesFullErr when the
    // target is full.
    bool MergeRoot(CFileTreeEntry* source, CFileTreeEntry* target, bool sourceGoes);
    void DropMergedRoot(CFileTreeEntry* source);

    // Notes a root that may now hold a collection of one header.
    void NoteMaybeLoner(CFileTreeEntry* root)
    {
        if (fLonersKnown && !root->Series().fGone)
            fLoners.push_back(root);
    }
    // A root leaves the tree: outside a walk over single-file series it
    // may still be among the noted roots, so the next walk visits every
    // root.
    void RootLeaving()
    {
        if (!fLonerWalk)
            ForgetLoners();
    }
    // Notes the attributes of the header that founded the root (never
    // throws: noting is only a saving).
    void NoteFoundedName(const CFileTreeEntry* root, const CArticleHeader* header) noexcept;
    // Forgets all it keeps (the tree was emptied).
    void Clear();
    // After a consolidation the pages that only the blocks of merged series
    // cover go back to the system once the recyclers keep this many bytes
    // (0: after every consolidation).
    void SetPageReleaseBytes(std::size_t bytes) { fPageReleaseBytes = bytes; }

private:
    // Asks the processor to fetch what a walk over roots reads of the
    // roots a few places after at.
    static void FetchRootsAhead(const std::vector<CFileTreeEntry*>& roots, std::size_t at);
    void ForgetLoners();
    // The roots a walk over single-file series visits, in root order
    // (after FlushGoneRoots and with the order renumbered).
    void GatherLonerWalk(std::vector<CFileTreeEntry*>& roots);
    // After a walk over the roots: keeps in fLoners those of them, and
    // those noted during it, that still may hold a single header.
    void KeepLoners(const std::vector<CFileTreeEntry*>& walked);
    struct LonerWalkScope;
    // Offers the header its noted attributes when it founded the root and
    // still bears the name they were worked out from; answers whether it
    // did.
    bool OfferFoundedName(const CFileTreeEntry* root, const CArticleHeader* header);

    CFileTree& fTree;
    // The file attributes that the header founding a series got from its
    // name (a range of its subject; not a downloaded RAR piece's, which
    // the signature test may change), noted since the last consolidation
    // in the order the roots were founded (by fHashSeq).  When the
    // consolidation merges such a single file into another series, its
    // joining the other collection is offered them
    // (CArticleHeader::OfferNameAttributes) while its subject and name
    // are still those: the name rules read the name alone, so they would
    // answer the same.
    struct FoundedName;
    static constexpr std::size_t kMostFoundedNames = 32768;
    std::vector<FoundedName> fFoundedNames;
    // Where the last note was found.
    std::size_t fFoundedCursor = 0;
    // Collections of merged series, dropped from the list in one pass at
    // the end of a consolidation.
    std::vector<CFileSet*> fDroppedSets;
    bool fConsolidating = false;
    // The roots the walks over single-file series visit (those holding a
    // collection of one header): every root whose collection came to hold
    // one header, that lost a file or changed collection since the last
    // walk, and those the last walk left with fewer than two headers.
    // Without it (fLonersKnown clear: no walk yet, or a root left the tree
    // outside a walk) a walk visits every root.  The kept series, most of
    // a large group's roots, are visited no more.
    std::vector<CFileTreeEntry*> fLoners;
    bool fLonersKnown = false;
    // A walk is under way: the roots it drops are taken out of fLoners
    // when it ends.
    bool fLonerWalk = false;
    std::size_t fPageReleaseBytes = std::size_t(8) << 20;
};

}  // namespace varn
