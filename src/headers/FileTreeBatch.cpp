// Placing a run of headers in the file tree with their subject analyses
// worked out ahead (SubjectAnalysisBatch).
#include "headers/CFileTree.h"

#include "headers/CHeaderAnalyzer.h"

#include <stdexcept>

namespace varn {

void CFileTree::AddHeaders(std::span<CArticleHeader* const> headers, std::span<CFileTreeEntry*> entries)
{
    if (entries.size() < headers.size())
        throw std::invalid_argument("CFileTree::AddHeaders: fewer entries than headers");
    // The analysis reads only a header's subject, line count, content state,
    // set kind and stored series, and changes nothing: other threads work
    // out the analyses of later headers, without the tree's lock, while
    // this one adds the earlier ones (which changes no later header).  Each
    // addition takes its header's analysis if the header is still as it
    // was analysed, and analyses it again otherwise.  The batch keeps its
    // storage for the thread's next run.
    thread_local SubjectAnalysisBatch batch;
    // No offer outlives the run, whatever happens.
    struct Withdrawn {
        ~Withdrawn() { SubjectAnalysisBatch::Withdraw(); }
    } withdrawn;
    batch.AnalyseWhilePlacing(headers, [&](std::size_t i) {
        batch.Offer(i);
        entries[i] = AddHeader(headers[i]);
    });
}

}  // namespace varn
