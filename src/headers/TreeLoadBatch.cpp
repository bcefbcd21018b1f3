// The placing of a header file's headers in the trees, chunk by chunk
// (TreeLoadBatch.h), and the header list's side of it.
#include "headers/TreeLoadBatch.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileTree.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/CThreadTree.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/OpenAddressing.h"

#include <atomic>
#include <cstring>
#include <string_view>

namespace varn {

namespace {

std::atomic<bool> gPlacementWaits{true};

// The headers whose Message-ID slots are fetched ahead of their placing.
constexpr std::size_t kFetchAhead = 8;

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

void TreeLoadBatch::Prepare(bool threads, bool fileNames)
{
    const std::size_t count = waiting.size();
    idHashes.assign(threads ? count : 0, 0);
    nameStarts.assign(fileNames ? count : 0, kNoName);
    nameLengths.assign(fileNames ? count : 0, 0);
    names.clear();
    std::string& name = scratch;
    for (std::size_t i = 0; i < count; ++i) {
        const CArticleHeader* header = waiting[i].header;
        if (threads) {
            const char* id = header->GetMessageID();
            idHashes[i] = ProbeHashOfText(id ? std::string_view(id) : std::string_view());
        }
        // Only a header that names its series takes its file name alone;
        // the others are analysed in full by the file tree.
        if (!fileNames || header->GetFileTreeEntryID() <= 0 || !header->GetSubject())
            continue;
        CHeaderAnalyzer::FilenameOnly(header->GetSubject(), name);
        nameStarts[i] = std::uint32_t(names.size());
        nameLengths[i] = std::uint32_t(name.size());
        names += name;
    }
}

// ---- the header list's side -----------------------------------------------------------------

bool CArticleHeaderList::WaitForTreePlacement(CArticleHeader* header, const char* line, char* references,
                                              bool cleanBefore, std::int64_t recordOffset)
{
    if (!fTreeBatch)
        return false;
    fTreeBatch->waiting.push_back(TreeLoadBatch::Waiting{header, line, references,
                                                         std::uint32_t(std::strlen(references)), cleanBefore,
                                                         recordOffset});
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
    // Only the program's file tree asks the analysis for the names (a test
    // may install one that does not).
    const bool fileNames = dynamic_cast<CFileTree*>(GetFileTree()) != nullptr;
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
        }
    } emptied{*batch, analyzer, next};
    batch->Prepare(threads != nullptr, fileNames);

    for (std::size_t i = 0; i < count; ++i) {
        if (threads && i + kFetchAhead < count)
            threads->PrefetchMessageID(batch->idHashes[i + kFetchAhead]);
        const TreeLoadBatch::Waiting& waiting = batch->waiting[i];
        const bool named = fileNames && batch->nameStarts[i] != TreeLoadBatch::kNoName;
        if (named)
            analyzer.OfferFilename(waiting.header,
                                   std::string_view(batch->names).substr(batch->nameStarts[i], batch->nameLengths[i]));
        struct Terminated {
            char* at;
            char kept;
            explicit Terminated(char* where) : at(where), kept(*where) { *where = 0; }
            ~Terminated() { *at = kept; }
        } terminated{waiting.references + waiting.referencesLength};
        waiting.header->PlaceLoadedInTrees(this, waiting.line, waiting.references, waiting.cleanBefore,
                                           waiting.recordOffset);
        next = i + 1;
        // A name the placing did not take is not left for a later header.
        if (named)
            analyzer.OfferFilename(nullptr, {});
    }
}

}  // namespace varn
