// Placing a run of headers in the file tree with their subject analyses
// worked out ahead (SubjectAnalysisBatch).
#include "headers/CFileTree.h"

#include "headers/CHeaderAnalyzer.h"

#include <optional>
#include <stdexcept>

namespace varn {

namespace {

// Fetches a cache line for a write that follows soon.  The builtin compiles
// to a read prefetch on a target without the write prefetch: the line an
// analysing thread read last would come over shared, and the first write
// (a locked one: the dirty mark) would wait for it to be claimed again.
inline void FetchToWrite(const void* address)
{
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#else
    __builtin_prefetch(address, 1);
#endif
}

}  // namespace

void CFileTree::AddHeaders(std::span<CArticleHeader* const> headers, std::span<CFileTreeEntry*> entries)
{
    if (entries.size() < headers.size())
        throw std::invalid_argument("CFileTree::AddHeaders: fewer entries than headers");
    // The analysis reads only a header's subject, line count, content state,
    // set kind and stored series, and changes nothing: other threads work
    // out the analyses of later headers, without the tree's lock, while
    // this one adds the earlier ones (which changes no later header).  With
    // each analysis they work out what else the placing needs of the header
    // alone: its canonical texts, where its file name lies in its subject
    // and the attributes of that name.  Each addition takes its header's
    // analysis if the header is still as it was analysed, and analyses it
    // again otherwise.  The batch keeps its storage for the thread's next
    // run.
    thread_local SubjectAnalysisBatch batch;
    // No offer outlives the run, whatever happens.
    struct Withdrawn {
        ~Withdrawn() { SubjectAnalysisBatch::Withdraw(); }
    } withdrawn;
    // The tree is held for a block of analyses at a time, not taken for
    // each header: the placing waits for another thread's analyses only
    // before the first header of a block, where it holds nothing.
    std::optional<std::lock_guard<TRecursiveMutex>> held;
    constexpr std::size_t kHeldHeaders = SubjectAnalysisBatch::kBlockHeaders;
    // The headers some places ahead are fetched for writing (the placing
    // marks each header and stores its name, series and status in it), and
    // the subject and sender of those a few places ahead, fetched before,
    // for reading (the series search compares their starts): an analysing
    // thread read the subject last, and the sender was not read yet.
    constexpr std::size_t kFetchHeaderAhead = 8;
    constexpr std::size_t kFetchTextsAhead = 4;
    const std::size_t count = headers.size();
    batch.AnalyseWhilePlacing(headers, [&](std::size_t i) {
        if (i + kFetchHeaderAhead < count)
            if (const CArticleHeader* ahead = headers[i + kFetchHeaderAhead]) {
                FetchToWrite(ahead);
                FetchToWrite(reinterpret_cast<const char*>(ahead) + 64);
            }
        if (i + kFetchTextsAhead < count)
            if (const CArticleHeader* ahead = headers[i + kFetchTextsAhead]) {
                __builtin_prefetch(ahead->GetSubject());
                __builtin_prefetch(ahead->GetFrom());
            }
        if (i % kHeldHeaders == 0)
            held.emplace(fMutex);
        try {
            batch.Offer(i);
            entries[i] = AddHeader(headers[i]);
        } catch (...) {
            // Released before the other threads' analyses are waited for.
            held.reset();
            throw;
        }
        if (i % kHeldHeaders == kHeldHeaders - 1 || i + 1 == count)
            held.reset();
    });
}

}  // namespace varn
