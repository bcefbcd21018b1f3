/*
 * Builds collections of headers, counts their files by kind and answers how far a collection's
 * download has come. A collection's memory comes either from its owner's pool or from a recycler;
 * that origin is fixed at construction and decides how its block and its texts are given back.
 * Headers enter through AddHeader and leave through HeaderDeleted, which update the list, the kept
 * count and the counts by kind together. The state and status methods walk the headers anew on
 * each call, so they follow the headers' present state. Finished downloads arrive through
 * FileDownloaded, where one thread at a time decides about post-processing.
 */
#include "headers/CFileSet.h"

#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CSimpleHeaderList.h"
#include "headers/FileSetServices.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/PoolRecycler.h"
#include "subjects/MimeTypes.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace varn {

namespace {

// The size includes the terminating zero, which leaves 255 characters for a canonical series.
constexpr std::size_t kCanonSeriesSize = 256;
// Numbered preferences: the PAR2 step switched off, and the PAR2 files a
// reset leaves unqueued.
constexpr std::int32_t kPrefPar2Off = 3400;
constexpr std::int32_t kPrefExcludeParChecksum = 3215;
constexpr std::int32_t kPrefExcludeParRecovery = 3212;

// A header without a subject counts as not mentioning it. CountHeader uses the answer when it has
// to choose between several PAR2 index files.
bool SubjectMentionsSample(const CArticleHeader* header)
{
    return header->GetSubject() && CIstrstr(header->GetSubject(), "sample") != nullptr;
}

// Stops at 0, so counting out a header more often than it was counted in cannot make a counter
// negative.
void Lower(std::int16_t& counter)
{
    if (counter > 0)
        --counter;
}

}  // namespace

// There is a collection for every series of a binaries group, also for
// those a consolidation merges away: it stays within 208 bytes (the kept
// header count takes no room of its own, it fills bytes the flags leave).
static_assert(sizeof(CFileSet) <= 208);

CFileSet* CFileSet::Make(std::int16_t derivation, const char* series, CArticleHeaderList* owner,
                         PoolRecycler* recycler)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
    if (recycler)
        return MakeWithRecycler(derivation, series, nullptr, false, owner, recycler, nullptr);
    void* block = owner->Allocate(sizeof(CFileSet));
    if (!block)
        throw OSErr(kNilPointerErr);
    // Placement new does not release the block when the constructor throws, so it goes back to the
    // owner by hand.
    try {
        return ::new (block) CFileSet(derivation, series, owner, nullptr);
    } catch (...) {
        owner->DeallocateObject(block);
        throw;
    }
}

// Takes blocks from the spare where it can and from the recycler otherwise. The caller's spare is
// emptied before anything can fail, so each block has one holder at a time: first the local copy,
// then the new collection.
CFileSet* CFileSet::MakeWithRecycler(std::int16_t derivation, const char* series, const char* fileNameSeries,
                                     bool withFileName, CArticleHeaderList* owner, PoolRecycler* recycler,
                                     Spare* spare)
{
    Spare taken;
    if (spare) {
        taken = *spare;
        *spare = Spare();
        // Blocks may only go back to the recycler they came from, so a spare of another one is
        // disposed here. An empty spare also takes this branch, where there is nothing to free.
        if (taken.recycler != recycler) {
            DisposeSpare(taken);
            taken = Spare();
        }
    }
    void* block = taken.block;
    if (!block) {
        try {
            block = recycler->Allocate(sizeof(CFileSet));
        } catch (...) {
            // The spare held no block if this point is reached, so at most its texts are given
            // back.
            DisposeSpare(taken);
            throw;
        }
    }
    CFileSet* set = nullptr;
    try {
        set = ::new (block) CFileSet(derivation, series, owner, recycler);
    } catch (...) {
        // The block is freed here whether it came from the spare or was just allocated. Clearing
        // taken.block then keeps DisposeSpare from freeing it a second time.
        recycler->Free(block, sizeof(CFileSet));
        taken.block = nullptr;
        DisposeSpare(taken);
        throw;
    }
    // The spare's texts block is the new collection's to reuse or give
    // back from here on.
    set->fSeries = taken.texts;
    // A length other than 0 marks the texts' block as owned by the collection. Until PlaceTexts
    // has run, the block still holds the previous collection's texts.
    set->fTextBytes = taken.texts ? taken.textBytes : 0;
    try {
        if (withFileName)
            set->PlaceTexts(series, fileNameSeries ? fileNameSeries : "");
        else
            set->PlaceTexts(series, nullptr);
    } catch (...) {
        // The collection owns both blocks by now, so destroying it returns everything; disposing
        // the spare as well would free the texts twice.
        DeallocateFileSet(set);
        throw;
    }
    return set;
}

void CFileSet::DeallocateFileSet(CFileSet* set)
{
    if (!set)
        return;
    // Owner and recycler are copied out first because the collection's fields must not be read
    // once its destructor has run.
    CArticleHeaderList* owner = set->fOwner;
    PoolRecycler* recycler = set->fRecycler;
    set->~CFileSet();
    if (recycler)
        recycler->Free(set, sizeof(CFileSet));
    else
        owner->DeallocateObject(set);
}

CFileSet::Spare CFileSet::Retire(CFileSet* set, PoolRecycler* recycler)
{
    Spare spare;
    if (!set)
        return spare;
    if (!recycler || set->fRecycler != recycler) {
        DeallocateFileSet(set);
        return spare;
    }
    // The texts' block stays with the spare unless it is larger than a
    // series' texts mostly are (the spares of a list would hold it long):
    // the destructor, which may still read the texts, leaves a block of no
    // bytes where it is.
    if (set->fTextBytes && set->fTextBytes <= kMostSpareTextBytes) {
        spare.texts = set->fSeries;
        spare.textBytes = set->fTextBytes;
        set->fTextBytes = 0;
    }
    set->~CFileSet();
    spare.block = set;
    spare.recycler = recycler;
    return spare;
}

void CFileSet::DisposeSpare(Spare& spare)
{
    if (spare.recycler) {
        if (spare.block)
            spare.recycler->Free(spare.block, sizeof(CFileSet));
        if (spare.texts && spare.textBytes)
            spare.recycler->Free(spare.texts, spare.textBytes);
    }
    // Emptying the spare makes a second call on it harmless.
    spare = Spare();
}

CFileSet* CFileSet::Make(std::int16_t derivation, const char* series, const char* fileNameSeries,
                         CArticleHeaderList* owner, PoolRecycler* recycler, Spare* spare)
{
    if (recycler && owner)
        return MakeWithRecycler(derivation, series, fileNameSeries, true, owner, recycler, spare);
    // The pool path cannot use the spare's blocks, yet the spare is emptied here too, so the
    // caller finds it empty whichever path was taken.
    if (spare)
        DisposeSpare(*spare);
    CFileSet* set = Make(derivation, series, owner, recycler);
    try {
        set->SetSeriesFromFileName(fileNameSeries);
    } catch (...) {
        DeallocateFileSet(set);
        throw;
    }
    return set;
}

CFileSet::CFileSet(std::int16_t derivation, const char* series, CArticleHeaderList* owner)
    : CFileSet(derivation, series, owner, nullptr)
{
}

CFileSet::CFileSet(std::int16_t derivation, const char* series, CArticleHeaderList* owner, PoolRecycler* recycler)
    : fOwner(owner), fRecycler(recycler), fSeriesDerivation(derivation)
{
    // Tested before CopyText, which allocates through the owner.
    if (!owner)
        throw OSErr(kNilPointerErr);
    // The file-name series stays none (empty) until it is set.
    if (!recycler)
        fSeries = CopyText(series);
}

const std::filesystem::path& CFileSet::NoPath()
{
    // One shared empty path lets the getters return a reference even when the collection has no
    // Paths of its own.
    static const std::filesystem::path none;
    return none;
}

CFileSet::Paths& CFileSet::PathsToSet()
{
    if (!fPaths)
        fPaths = std::make_unique<Paths>();
    return *fPaths;
}

CFileSet::~CFileSet()
{
    // The texts are freed last because the steps before may still read them.
    if (fTracker)
        CleanUp(false);
    ReleaseChildren();
    ReleaseHeaderList();
    FreeTexts();
}

char* CFileSet::CopyText(const char* text)
{
    // Null is stored as an empty text, so a collection without a recycler has a non-null series
    // from construction on.
    if (!text)
        text = "";
    char* copy = fOwner->CopyString(text);
    if (!copy)
        throw OSErr(kNilPointerErr);
    return copy;
}

void CFileSet::FreeText(char*& text)
{
    if (text)
        fOwner->DeallocateObject(text);
    text = nullptr;
}

// Lays both texts in one block, each with its terminator. For "abc" and "abcde" the need is 3 + 1
// + 5 + 1 = 10 bytes; the file-name series starts at offset 4. Without a file-name series the need
// is 4.
void CFileSet::PlaceTexts(const char* series, const char* fileNameSeries)
{
    if (!series)
        series = "";
    const std::size_t seriesLength = std::strlen(series);
    const std::size_t nameLength = fileNameSeries ? std::strlen(fileNameSeries) : 0;
    const std::size_t need = seriesLength + 1 + (fileNameSeries ? nameLength + 1 : 0);
    char* block = fTextBytes ? fSeries : nullptr;
    // Reused in place while the texts fit: the series is the one kept
    // there or comes from elsewhere, and the file-name series moves at
    // most to its place behind the new series (memmove).
    if (block && need <= fTextBytes) {
        // SetSeriesFromFileName passes the stored series itself, which already lies at the start
        // of the block and must not be copied onto itself with memcpy.
        if (series != block)
            std::memcpy(block, series, seriesLength + 1);
        if (fileNameSeries) {
            std::memmove(block + seriesLength + 1, fileNameSeries, nameLength);
            block[seriesLength + 1 + nameLength] = '\0';
            fFileNameSeries = block + seriesLength + 1;
        } else {
            fFileNameSeries = nullptr;
        }
        return;
    }
    // A new block, rounded up so that it can serve texts a little longer
    // later; the sources may lie in the old one, which goes afterwards.
    const std::size_t bytes = (need + 15) & ~std::size_t(15);
    // Nothing has been changed yet, so a failed allocation leaves the collection with its old
    // texts.
    char* made = static_cast<char*>(fRecycler->Allocate(bytes));
    if (!made)
        throw OSErr(kNilPointerErr);
    std::memcpy(made, series, seriesLength);
    made[seriesLength] = '\0';
    if (fileNameSeries) {
        std::memcpy(made + seriesLength + 1, fileNameSeries, nameLength);
        made[seriesLength + 1 + nameLength] = '\0';
    }
    // Must come before fTextBytes is overwritten below, since the recycler is given the old
    // block's size.
    if (block)
        fRecycler->Free(block, fTextBytes);
    fSeries = made;
    fFileNameSeries = fileNameSeries ? made + seriesLength + 1 : nullptr;
    fTextBytes = std::uint32_t(bytes);
}

void CFileSet::FreeTexts()
{
    if (fRecycler) {
        // A block of no bytes is not the collection's (Retire keeps it).
        if (fSeries && fTextBytes)
            fRecycler->Free(fSeries, fTextBytes);
        // The file-name series lies in the same block as the series, so it is only forgotten, not
        // freed by itself. Without a recycler the two are separate allocations and each is freed.
        fSeries = nullptr;
        fFileNameSeries = nullptr;
        fTextBytes = 0;
        return;
    }
    FreeText(fSeries);
    FreeText(fFileNameSeries);
}

HeaderMessageSet* CFileSet::GetMessageSet() const
{
    return fOwner ? fOwner->GetMessageSet() : nullptr;
}

void CFileSet::SetSeriesFromFileName(const char* series)
{
    if (fRecycler) {
        PlaceTexts(fSeries, series ? series : "");
        return;
    }
    // Copying before freeing allows the caller to pass the present file-name series, and keeps the
    // old text if the copy fails.
    char* copy = CopyText(series);
    FreeText(fFileNameSeries);
    fFileNameSeries = copy;
}

std::string CFileSet::GetCanonSeries() const
{
    char buffer[kCanonSeriesSize];
    UMessageUtils::CanonizeSeries(fSeries ? fSeries : "", buffer, sizeof buffer);
    return buffer;
}

std::string CFileSet::GetCanonSeriesFromFileName() const
{
    char buffer[kCanonSeriesSize];
    UMessageUtils::CanonizeSeries(GetSeriesFromFileName(), buffer, sizeof buffer);
    return buffer;
}

std::string CFileSet::GetSeriesName() const
{
    // With own series "A" and file-name series "B", the flag set gives "B" and the flag clear
    // gives "A". If "B" were empty, "A" would be given in both cases.
    const bool ownSeries = fSeries && *fSeries;
    if (!fUseFileNameSeries && ownSeries)
        return fSeries;
    if (fFileNameSeries && *fFileNameSeries)
        return fFileNameSeries;
    return ownSeries ? std::string(fSeries) : std::string();
}

// ---- headers --------------------------------------------------------------------

void CFileSet::AddHeader(CArticleHeader* header)
{
    if (!header)
        return;
    if (!fOwner || !fOwner->GetMessageSet())
        throw OSErr(kNilPointerErr);
    if (fHeaders) {
        // This list is already reachable by others, so the unshared way of adding used for a new
        // list is not allowed here.
        fHeaders->AddArticle(header);
    } else {
        // A new list takes its first header before the collection shows it
        // to anyone: no other thread can reach it yet, so no lock is taken.
        CSimpleHeaderList* list = CSimpleHeaderList::Make(fOwner, fRecycler);
        try {
            list->AddArticleUnshared(header);
        } catch (...) {
            CSimpleHeaderList::Dispose(list);
            throw;
        }
        fHeaders = list;
    }
    KeepHeaderCount();
    // The order matters: the signature test works on the attributes established here and may
    // change them, and CountHeader must see the final ones to pick the right counter.
    header->EstablishFileAttributes();
    TestRARSignature(header);
    CountHeader(header, 1);
}

void CFileSet::PrefetchForAdding() const
{
    // The list pointer, the index and volume, the counts and flags: the
    // first three lines of the collection.
    const char* fields = reinterpret_cast<const char*>(this);
    // The 1 asks for each line in a state ready for writing. The steps of 64 bytes assume cache
    // lines of that size.
    __builtin_prefetch(fields, 1);
    __builtin_prefetch(fields + 64, 1);
    __builtin_prefetch(fields + 128, 1);
}

void CFileSet::PrefetchHeaderList() const
{
    // Reads fHeaders from the collection itself, so it gains most when PrefetchForAdding ran early
    // enough for that field to have arrived.
    if (fHeaders)
        fHeaders->Prefetch(0);
}

// A direction above 0 counts in, anything else counts out. Counting out must see the same
// attributes as counting in, or another counter is lowered. The index, the first volume and the
// two flags are set only while counting in; counting out touches the counters alone.
void CFileSet::CountHeader(CArticleHeader* header, int direction)
{
    const FileAttributes& attributes = header->GetFileAttributes();
    const bool adding = direction > 0;
    auto count = [adding](std::int16_t& counter) {
        if (adding)
            ++counter;
        else
            Lower(counter);
    };
    switch (attributes.fileKind) {
    case kKindZIP:
        count(attributes.splitPart ? fSplitCount : fZIPCount);
        break;
    case kKindRAR:
        // A RAR-named split piece whose file lacks the RAR signature is a
        // piece of a split file, both when counted in and out.
        if (attributes.splitPart) {
            count(fSplitCount);
            break;
        }
        // When several headers are marked as first volume, the one added last is kept.
        count(fRARCount);
        if (adding && attributes.firstVolume)
            fFirstVolume = header;
        break;
    case kKindPAR2:
        count(fPar2Count);
        if (adding && attributes.firstVolume) {
            // The first index file is taken whatever its subject; later ones replace it unless
            // they mention a sample. Adding "a", "sample" and "b" in that order ends with "b", and
            // the second already sets the flag for several indexes.
            if (!fPar2Index) {
                fPar2Index = header;
            } else {
                if (!SubjectMentionsSample(header))
                    fPar2Index = header;
                fSeveralPar2Indexes = 1;
            }
        }
        break;
    default:
        if (attributes.splitPart) {
            count(fSplitCount);
            if (adding && attributes.splitPartNumber == 0)
                fHasPartZero = 1;
        } else {
            // Images are counted twice over: fImageCount is a part of fOtherCount, not a separate
            // kind beside it.
            count(fOtherCount);
            if (IsKnownImageType(attributes.fileKind))
                count(fImageCount);
        }
        break;
    }
}

void CFileSet::HeaderDeleted(CArticleHeader* header)
{
    if (!header)
        return;
    // Both pointers are cleared before the list is consulted, so they cannot outlive the header
    // even when it is not listed. No successor is chosen here.
    if (fPar2Index == header)
        fPar2Index = nullptr;
    if (fFirstVolume == header)
        fFirstVolume = nullptr;
    // A header that is not listed changes no counter, so a repeated call does no harm.
    if (!fHeaders || !fHeaders->RemoveIfListed(header))
        return;
    CountHeader(header, -1);
    KeepHeaderCount();
    if (fHeaderCount == 0)
        ReleaseHeaderList();
}

void CFileSet::RemoveAllHeaders(bool clearLinks)
{
    // Links go first, while the list can still name the headers. A header that meanwhile belongs
    // to another collection keeps its link.
    if (fHeaders && clearLinks) {
        const ArrayIndexT count = fHeaders->GetCount();
        for (ArrayIndexT i = 1; i <= count; ++i) {
            CArticleHeader* header = (*fHeaders)[i];
            if (header->GetFileSet() == this)
                header->SetFileSet(nullptr);
        }
    }
    ReleaseHeaderList();
    fPar2Index = nullptr;
    fFirstVolume = nullptr;
    fSeveralPar2Indexes = 0;
    fPar2Count = fRARCount = fZIPCount = fSplitCount = fOtherCount = fImageCount = 0;
    fHasPartZero = 0;
}

std::int32_t CFileSet::CountListed() const
{
    return fHeaders ? fHeaders->GetCount() : 0;
}

void CFileSet::KeepHeaderCount()
{
    // Caps the count at 65,535: with 70,000 headers that value is stored, and NumHeadersInSet then
    // asks the list for the true number. Every change to the list must be followed by this call or
    // by ReleaseHeaderList.
    fHeaderCount = std::uint16_t(std::min<std::int32_t>(CountListed(), kManyHeaders));
}

void CFileSet::ReleaseHeaderList()
{
    CSimpleHeaderList* list = fHeaders;
    // The collection lets go of the list before it is disposed, so the pointer and the kept count
    // never refer to a list being destroyed.
    fHeaders = nullptr;
    fHeaderCount = 0;
    CSimpleHeaderList::Dispose(list);
}

CArticleHeader* CFileSet::GetHeader(std::int32_t index) const
{
    // The loops below use the answer without a null test, relying on the kept count matching the
    // list.
    return fHeaders ? fHeaders->GetArticle(index) : nullptr;
}

// ---- state -------------------------------------------------------------------

std::int16_t CFileSet::GetState() const
{
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        const HeaderReadState state = GetHeader(i)->GetState();
        if (state == kStateMarked || state == kStateExpiredMarked)
            return 1;
    }
    return 0;
}

std::int16_t CFileSet::GetContent() const
{
    bool some = false;
    const std::int32_t count = NumHeadersInSet();
    for (std::int32_t i = 1; i <= count; ++i) {
        // The highest finding wins: contents 2, 1, 2 give 1, while a single header above 2 gives 3
        // at once, whatever the others hold.
        const HeaderContentState content = GetHeader(i)->GetContent();
        if (content > kContentComplete)
            return 3;
        if (content == 1)
            some = true;
    }
    return some ? 1 : 2;
}

FileSetStatus CFileSet::GetStatus() const
{
    // Child collections are not judged by headers, so they answer the same as an empty collection.
    if (!fIsTopLevel || NumHeadersInSet() == 0)
        return kStatusQueued;
    if (IsComplete())
        return HasFailed() ? kStatusFailed : kStatusComplete;
    // Starts from whether a header is marked, then lets the tracker refine it. Stopped shows only
    // while something is marked, whereas a running task shows as downloading regardless. A paused
    // set replaces the downloading status alone.
    const bool marked = GetState() != 0;
    FileSetStatus status = marked ? kStatusQueued : kStatusNotQueued;
    if (HeaderProgressTracker* tracker = CurrentTracker()) {
        if (tracker->IsStopped()) {
            if (marked)
                status = kStatusStopped;
        } else if (tracker->RunningTaskCount() > 0) {
            status = kStatusDownloading;
        }
    }
    if (status == kStatusDownloading)
        if (HeaderMessageSet* set = GetMessageSet(); set && set->IsPaused())
            status = kStatusPaused;
    return status;
}

bool CFileSet::HasFailed() const
{
    if (HasPar2Error() || HasUnArchiveError())
        return true;
    bool missing = false;
    for (std::int32_t i = 1; i <= NumHeadersInSet() && !missing; ++i) {
        const CArticleHeader* header = GetHeader(i);
        // An expired part counts even in a downloaded header; a header expired as a whole counts
        // only while it is not downloaded.
        missing = header->HasExpiredPart() || (header->IsExpired() && header->GetContent() <= kContentComplete);
    }
    if (!missing)
        return false;
    // Data no server had is made good only by a repair that succeeded.
    return !RepairedMissingData();
}

bool CFileSet::RepairedMissingData() const
{
    // PAR2 results in the index's content: 8 all files correct, 11
    // repaired.
    constexpr HeaderContentState kAllCorrect = 8;
    constexpr HeaderContentState kRepaired = 11;
    const CArticleHeader* index = GetPar2Index();
    const HeaderContentState result = index ? index->GetContent() : 0;
    return result == kAllCorrect || result == kRepaired;
}

// Each header must be downloaded or have an accepted reason to be absent. A downloaded RAR volume
// beside an unqueued recovery file gives true; the same volume beside an unqueued second RAR
// volume gives false.
bool CFileSet::IsComplete() const
{
    const std::int32_t count = NumHeadersInSet();
    if (count == 0)
        return false;
    const bool par2On = !GetHeaderSettings().PreferenceSwitch(kPrefPar2Off);
    bool downloaded = false;
    for (std::int32_t i = 1; i <= count; ++i) {
        CArticleHeader* header = GetHeader(i);
        if (header->GetContent() > kContentComplete) {
            downloaded = true;
            continue;
        }
        switch (header->GetStatus()) {
        case kStatusNotQueued: {
            const FileAttributes& attributes = header->GetFileAttributes();
            if (attributes.splitPart || attributes.fileKind == kKindZIP || attributes.fileKind == kKindRAR)
                return false;
            // Recovery files may stay on the server, since they are needed only for a repair. The
            // index file is required only while the PAR2 step is on.
            if (header->IsParBlockFile())
                break;
            if (header->IsParIndexFile()) {
                if (par2On)
                    return false;
                break;
            }
            if (!header->ExcludeForAutoQueue())
                return false;
            break;
        }
        case kStatusExpired:
            // An expired file is tolerated only with the PAR2 step on, because a repair may still
            // supply its data; HasFailed later judges whether it did.
            if (!par2On)
                return false;
            break;
        // Any other status, such as queued, means the file is still expected.
        default: return false;
        }
    }
    // Absences that are all excused do not make a collection complete; at least one file must have
    // been downloaded.
    return downloaded;
}

// ---- interface and progress hooks --------------------------------------------------

void CFileSet::GoingAway()
{
    ReleaseHeaderList();
    ReleaseChildren();
    if (fFileTreeEntry) {
        CFileTreeEntry* entry = fFileTreeEntry;
        // The link is cleared before the entry is told, so the collection no longer refers to the
        // entry during that call.
        fFileTreeEntry = nullptr;
        entry->SetFileSet(nullptr);
    }
}

void CFileSet::Reset(bool resetHeaders)
{
    if (resetHeaders) {
        HeaderSettings& services = GetHeaderSettings();
        const bool skipIndex = services.PreferenceSwitch(kPrefExcludeParChecksum);
        const bool skipVolumes = services.PreferenceSwitch(kPrefExcludeParRecovery);
        // Walking from the last header down keeps the remaining indexes valid should a reset take
        // its header off the list.
        for (std::int32_t i = NumHeadersInSet(); i >= 1; --i)
            GetHeader(i)->Reset(skipIndex, skipVolumes);
    }
    ResetProgress();
}

void CFileSet::FileDownloaded(CArticleHeader* header)
{
    GetFileSetServices().FileArrived(this, header);
    // The request is recorded before the flag is tried. If thread B finishes while A decides, B
    // raises the count, finds the flag taken and leaves; A clears the flag, sees the count at 1
    // and decides again.
    fChainRequests.fetch_add(1);
    while (fChainRequests.load() > 0 && !fChainDeciding.exchange(true)) {
        // This thread decides for every request made so far; a request made
        // while it decides is decided by it once more, or by its maker.
        fChainRequests.store(0);
        // The count was zeroed before this call, not after, so a request arriving during the
        // decision stays counted and is not lost.
        GetFileSetServices().DecideChainStart(this);
        fChainDeciding.store(false);
    }
}

}  // namespace varn
