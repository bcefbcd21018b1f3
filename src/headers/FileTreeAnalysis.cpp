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
        // The analysis stays on this thread; only the texts the tree keeps
        // are copied, into the caller's strings (which keep their storage
        // when the caller reuses its texts).
        const CHeaderAnalyzer& analyzer = CHeaderAnalyzer::GetHeaderAnalyzer();
        // Worked out ahead (SubjectAnalysisBatch): taken as it is.
        if (analyzer.TakeOffered(header, texts))
            return true;
        const HeaderAnalysis& analysis = analyzer.ParseKeptInPlace(header);
        texts.filePost = analysis.filePost;
        texts.seriesText.assign(analysis.title);
        texts.fileSeries.assign(analysis.seriesText);
        texts.firstWord.assign(analysis.firstWord);
        texts.fileName.assign(analysis.fileName);
        texts.fileKind = analysis.fileKind;
        texts.quotedName = analysis.quoted;
        texts.releaseNumbering = analysis.FoundReleaseString();
        texts.genericFileSeries = analysis.cover;
        return true;
    }
    void EstablishFilename(CArticleHeader* header) override
    {
        CHeaderAnalyzer::GetHeaderAnalyzer().StoreFilenameOnly(header);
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
