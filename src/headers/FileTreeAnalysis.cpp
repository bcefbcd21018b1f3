#include "headers/FileTreeAnalysis.h"

#include "headers/CHeaderAnalyzer.h"

#include <atomic>

namespace varn {

namespace {

// The program's subject analyzer, under the names the file tree gives its
// results: its title is the series text, its series text (from the file
// name) the file series, its cover flag the generic file series.
class SubjectAnalyzer : public FileTreeAnalyzer {
public:
    bool Parse(CArticleHeader* header, FileTreeTexts& texts) override
    {
        HeaderAnalysis analysis = CHeaderAnalyzer::GetHeaderAnalyzer().ParseKept(header);
        texts.filePost = analysis.filePost;
        texts.seriesText = std::move(analysis.title);
        texts.fileSeries = std::move(analysis.seriesText);
        texts.firstWord = std::move(analysis.firstWord);
        texts.fileName = std::move(analysis.fileName);
        texts.fileKind = analysis.fileKind;
        texts.quotedName = analysis.quoted;
        texts.releaseNumbering = analysis.FoundReleaseString();
        texts.genericFileSeries = analysis.cover;
        return true;
    }
    void EstablishFilename(CArticleHeader* header) override
    {
        CHeaderAnalyzer::GetHeaderAnalyzer().EstablishFilename(header);
    }
};

SubjectAnalyzer gDefaultAnalyzer;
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
