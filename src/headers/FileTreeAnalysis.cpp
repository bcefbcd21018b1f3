#include "headers/FileTreeAnalysis.h"

#include <atomic>

namespace varn {

namespace {

// SEAM: the subject analyzer is not on this branch yet.  Until it is, the
// default analysis takes no header for a file post, so the file tree groups
// nothing unless an analyzer is installed.
class NoAnalyzer : public FileTreeAnalyzer {
public:
    bool Parse(CArticleHeader*, FileTreeTexts& texts) override
    {
        texts = FileTreeTexts();
        return false;
    }
    void EstablishFilename(CArticleHeader*) override {}
};

NoAnalyzer gDefaultAnalyzer;
std::atomic<FileTreeAnalyzer*> gAnalyzer{nullptr};

}  // namespace

FileTreeAnalyzer::~FileTreeAnalyzer() = default;

FileTreeAnalyzer& GetFileTreeAnalyzer()
{
    FileTreeAnalyzer* analyzer = gAnalyzer.load(std::memory_order_acquire);
    return analyzer ? *analyzer : gDefaultAnalyzer;
}

FileTreeAnalyzer* SetFileTreeAnalyzer(FileTreeAnalyzer* analyzer)
{
    return gAnalyzer.exchange(analyzer, std::memory_order_acq_rel);
}

}  // namespace varn
