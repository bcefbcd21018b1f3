// The placing of a header file's headers in the trees, chunk by chunk
// (TreeLoadBatch.h), and the header list's side of it.
#include "headers/TreeLoadBatch.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/CThreadTree.h"
#include "headers/FileNameAttributes.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/HeaderTrees.h"
#include "headers/OpenAddressing.h"
#include "headers/TreeLocks.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>

namespace varn {

namespace {

std::atomic<bool> gPlacementWaits{true};

// The headers whose Message-ID slots and records are fetched ahead of
// their placing.
constexpr std::size_t kFetchAhead = 8;
// The headers placed under one hold of the trees' locks: few enough that
// another thread waits for the trees no longer than for a few headers'
// placing.
constexpr std::size_t kPlacedPerHold = 256;

}  // namespace

bool SetTreePlacementWaits(bool waits)
{
    return gPlacementWaits.exchange(waits);
}

bool TreePlacementWaits()
{
    return gPlacementWaits.load(std::memory_order_relaxed);
}

bool TreeLoadBatch::Pays(HeaderThreadTree* threads, HeaderFileTree* files)
{
    return dynamic_cast<CThreadTree*>(threads) || dynamic_cast<CFileTree*>(files);
}

void TreeLoadBatch::ChooseWork(HeaderThreadTree* threads, HeaderFileTree* files)
{
    hashes = threads != nullptr;
    fileNames = dynamic_cast<CFileTree*>(files) != nullptr;
}

namespace {

// Whether a header takes its file name alone when it is placed: one that
// names its series.  The others are analysed in full by the file tree.
bool TakesNameAlone(const CArticleHeader& header)
{
    return header.GetFileTreeEntryID() > 0 && header.GetSubject();
}

std::uint32_t IDHash(const CArticleHeader& header)
{
    const char* id = header.GetMessageID();
    return ProbeHashOfText(id ? std::string_view(id) : std::string_view());
}

}  // namespace

void TreeLoadBatch::ReserveWaiting(std::size_t chunkBytes, std::size_t recordBytes)
{
    if (recordBytes > 0)
        waiting.reserve(chunkBytes / recordBytes * 5 / 4 + 16);
}

void TreeLoadBatch::Wait(CArticleHeader* header, const char* line, char* references, bool cleanBefore,
                         std::int64_t recordOffset)
{
    Waiting& w = waiting.emplace_back(Waiting{header, line, references, cleanBefore, recordOffset, {}, nullptr});
    // Read by one thread, the line loses its NUL once read: its length is
    // taken now.  The reading threads measure it themselves.
    if (!readersWorkAhead)
        w.ahead.referencesLength = std::uint32_t(std::strlen(references));
}

void TreeLoadBatch::WorkAhead(const CArticleHeader& header, const char* references, std::size_t referencesLength,
                              std::string& names, std::string& name, Ahead& out) const
{
    out = Ahead{};
    out.worked = true;
    if (references)
        out.referencesLength = std::uint32_t(referencesLength);
    if (hashes) {
        out.idText = header.GetMessageID();
        out.idHash = IDHash(header);
    }
    if (!fileNames || !TakesNameAlone(header))
        return;
    CHeaderAnalyzer::FilenameOnly(header.GetSubject(), name);
    out.nameStart = std::uint32_t(names.size());
    out.nameLength = std::uint32_t(name.size());
    names += name;
    // A function of the name alone.
    if (!name.empty())
        GetFileAttributesByFileName(name.c_str(), 0, out.attributes);
}

void TreeLoadBatch::TakeAhead(const CArticleHeader* header, const Ahead& ahead, const std::string& names)
{
    if (!ahead.worked || waiting.empty() || waiting.back().header != header)
        return;
    Waiting& w = waiting.back();
    const std::uint32_t measured = w.ahead.referencesLength;
    w.ahead = ahead;
    w.names = &names;
    // A text the reading thread did not measure is measured now (its line
    // still ends in its NUL).
    if (w.ahead.referencesLength == kUnmeasured)
        w.ahead.referencesLength = measured != kUnmeasured ? measured : std::uint32_t(std::strlen(w.references));
}

void TreeLoadBatch::Prepare()
{
    names.clear();
    for (Waiting& w : waiting)
        if (!w.ahead.worked) {
            const std::uint32_t referencesLength = w.ahead.referencesLength;
            WorkAhead(*w.header, nullptr, 0, names, scratch, w.ahead);
            w.ahead.referencesLength =
                referencesLength != kUnmeasured ? referencesLength : std::uint32_t(std::strlen(w.references));
            w.names = &names;
        }
    // The headers the file tree analyses in full: those that name no
    // stored series (and those whose series is gone, whose offer of a name
    // alone the tree does not take; they are analysed when placed).
    analysed.assign(waiting.size(), nullptr);
    analysedCount = 0;
    if (fileNames)
        for (std::size_t i = 0; i < waiting.size(); ++i)
            if (waiting[i].header->GetSubject() && !TakesNameAlone(*waiting[i].header)) {
                analysed[i] = waiting[i].header;
                ++analysedCount;
            }
}

// ---- the header list's side -----------------------------------------------------------------

bool CArticleHeaderList::WaitForTreePlacement(CArticleHeader* header, const char* line, char* references,
                                              bool cleanBefore, std::int64_t recordOffset)
{
    if (!fTreeBatch)
        return false;
    fTreeBatch->Wait(header, line, references, cleanBefore, recordOffset);
    return true;
}

void CArticleHeaderList::LeaveTreeBatch(CArticleHeader* header)
{
    if (fTreeBatch)
        std::erase_if(fTreeBatch->waiting, [header](const TreeLoadBatch::Waiting& w) { return w.header == header; });
}

void CArticleHeaderList::PlaceWaitingInTrees()
{
    TreeLoadBatch* batch = fTreeBatch;
    if (!batch || batch->waiting.empty())
        return;
    HeaderThreadTree* threads = GetThreadTree();
    const bool fileNames = batch->fileNames;
    const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
    const std::size_t count = batch->waiting.size();
    std::size_t next = 0;
    // Whatever happens, no header is placed twice, every header has its
    // record (should a placing fail, those after it keep theirs without a
    // place) and no name is left on offer.
    struct Emptied {
        TreeLoadBatch& batch;
        const CHeaderAnalyzer& analyzer;
        const std::size_t& next;
        ~Emptied()
        {
            for (std::size_t i = next; i < batch.waiting.size(); ++i)
                batch.waiting[i].header->SetRecordOffset(batch.waiting[i].recordOffset);
            batch.waiting.clear();
            analyzer.OfferFilename(nullptr, {});
            SubjectAnalysisBatch::Withdraw();
            WithdrawFileAttributes();
        }
    } emptied{*batch, analyzer, next};
    batch->Prepare();

    const bool hashes = threads && batch->hashes;
    std::optional<STreeLocks> locks;
    auto place = [&](std::size_t i) {
        // The trees are held for a few hundred headers at a time: their
        // locks are taken once, not for each header and tree.
        if (i % kPlacedPerHold == 0)
            locks.emplace(*this);
        if (i + kFetchAhead < count) {
            const TreeLoadBatch::Waiting& ahead = batch->waiting[i + kFetchAhead];
            if (hashes)
                threads->PrefetchMessageID(ahead.ahead.idHash);
            // The record's fixed fields are compared with the header's
            // once it is placed; the reading thread wrote both.
            __builtin_prefetch(ahead.line);
            __builtin_prefetch(ahead.line + 64);
            __builtin_prefetch(ahead.line + 128);
            __builtin_prefetch(ahead.references);
        }
        const TreeLoadBatch::Waiting& waiting = batch->waiting[i];
        const TreeLoadBatch::Ahead& ahead = waiting.ahead;
        // The hash is taken only for the text it was worked out from.
        const std::uint32_t idHash = hashes && waiting.header->GetMessageID() == ahead.idText ? ahead.idHash : 0;
        const bool named = fileNames && ahead.nameStart != TreeLoadBatch::kNoName;
        // Its analysis worked out ahead, taken by the file tree only for
        // this header as it is now.
        const bool analysed = batch->analysed[i] != nullptr;
        if (analysed)
            batch->analyses.Offer(i);
        if (named) {
            const std::string_view name = std::string_view(*waiting.names).substr(ahead.nameStart, ahead.nameLength);
            analyzer.OfferFilename(waiting.header, name);
            if (!name.empty())
                OfferFileAttributes(name, ahead.attributes);
        }
        {
            struct Terminated {
                char* at;
                char kept;
                explicit Terminated(char* where) : at(where), kept(*where) { *where = 0; }
                ~Terminated() { *at = kept; }
            } terminated{waiting.references + ahead.referencesLength};
            waiting.header->PlaceLoadedInTrees(this, waiting.line, waiting.references, waiting.cleanBefore,
                                               waiting.recordOffset, idHash);
        }
        next = i + 1;
        // A name the placing did not take is not left for a later header.
        if (named) {
            analyzer.OfferFilename(nullptr, {});
            WithdrawFileAttributes();
        }
        if (analysed)
            SubjectAnalysisBatch::Withdraw();
        // Released at the end of each hold: the placing waits for the
        // analyses of a block only at the block's start, a start of a hold,
        // so it never waits with the trees held.
        if (i % kPlacedPerHold == kPlacedPerHold - 1 || i + 1 == count)
            locks.reset();
    };
    static_assert(SubjectAnalysisBatch::kBlockHeaders % kPlacedPerHold == 0,
                  "an analysis block starts where a hold of the trees starts");
    if (batch->analysedCount == 0) {
        for (std::size_t i = 0; i < count; ++i)
            place(i);
        return;
    }
    // Enough analyses for another thread (a thousand or more): they are
    // worked out there while this thread places the headers before them.
    const ParallelRangesOptions options{
        1, ParallelWorkerCount(batch->analysedCount, SubjectAnalysisBatch::PlacingOptions())};
    batch->analyses.AnalyseWhilePlacing(batch->analysed, place, options);
}

}  // namespace varn
