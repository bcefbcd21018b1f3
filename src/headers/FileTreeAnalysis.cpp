#include "headers/FileTreeAnalysis.h"

#include "foundation/TextUtilities.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/HeaderContextSlots.h"
#include "headers/RecentResults.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string_view>

namespace varn {

namespace {

// Canonical series texts are made in a buffer of this size (255
// characters).
constexpr std::size_t kCanonBufferSize = 256;

// The last canonical series texts made on this thread: the files of a post
// share their series texts, and a few posts arrive interleaved.
struct PreparedCanonEntry {
    std::uint64_t hash = 0;
    std::string text;
    std::string canon;
    // Whether the canonical form keeps a number (-1: not yet asked).
    std::int8_t keeper = -1;
    // The canonical form's HashString (-1: not yet worked out).
    std::int32_t sum = -1;
};
constexpr std::size_t kPreparedCanonCount = 16;
thread_local PreparedCanonEntry tPreparedCanon[kPreparedCanonCount];
thread_local std::size_t tPreparedCanonNext = 0;

bool KeepsNumber(const char* text)
{
    std::int16_t position = 0;
    return text && UMessageUtils::SeriesHasNumericKeeper(text, &position);
}

// The canonical form of text (read up to its first NUL) into canon, with
// its HashString sum and, when keeper is given, whether it keeps a number;
// answered from this thread's cache when the text is one of the sixteen
// made canonical last.
void CanonInto(const std::string& text, std::string& canon, std::uint16_t& sum, std::int8_t* keeper)
{
    if (text.empty()) {
        thread_local const std::uint16_t emptySum = HashString("");
        thread_local const std::int8_t emptyKeeper = KeepsNumber("") ? 1 : 0;
        canon.clear();
        sum = emptySum;
        if (keeper)
            *keeper = emptyKeeper;
        return;
    }
    // CanonizeSeries reads the text up to its first NUL.  The cache's key
    // is the library's hash, which takes the text eight bytes at a time.
    const std::string_view read(text.c_str());
    const std::uint64_t hash = std::hash<std::string_view>()(read);
    PreparedCanonEntry* found = nullptr;
    for (PreparedCanonEntry& entry : tPreparedCanon)
        if (entry.hash == hash && entry.text == read) {
            found = &entry;
            break;
        }
    if (!found) {
        char buffer[kCanonBufferSize];
        UMessageUtils::CanonizeSeries(text.c_str(), buffer, sizeof buffer);
        found = &tPreparedCanon[tPreparedCanonNext];
        tPreparedCanonNext = (tPreparedCanonNext + 1) % kPreparedCanonCount;
        found->hash = hash;
        found->text.assign(read);
        found->canon.assign(buffer);
        found->keeper = -1;
        found->sum = HashString(found->canon.c_str());
    }
    canon.assign(found->canon);
    sum = std::uint16_t(found->sum);
    if (keeper) {
        if (found->keeper < 0)
            found->keeper = KeepsNumber(found->canon.c_str()) ? 1 : 0;
        *keeper = found->keeper;
    }
}

// The latest pairs of series text and file series this thread prepared,
// with what CanonInto gave them: the segments of a file, and often the
// files of a release, share both, so a pair is compared as it stands
// before either text is hashed.  Eight, as several releases are posted
// interleaved.
struct PreparedPair {
    bool valid = false;
    std::string seriesText;
    std::string fileSeries;
    std::string canonSeries;
    std::string canonFileSeries;
    std::uint16_t seriesSum = 0;
    std::uint16_t fileSeriesSum = 0;
    std::int8_t keeper = -1;
};
constexpr std::size_t kPreparedPairCount = 8;
thread_local PreparedPair tPreparedPairs[kPreparedPairCount];
thread_local std::size_t tPreparedPairNext = 0;

void CutToLimit(std::string& text)
{
    if (text.size() > kFileTreeTextLimit)
        text.resize(kFileTreeTextLimit);
}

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
        analyzer.ParseTexts(header, texts);
        return true;
    }
    void EstablishFilename(CArticleHeader* header) override
    {
        CHeaderAnalyzer::GetHeaderAnalyzer().StoreFilenameOnly(header);
    }
};

SubjectAnalyzer gDefaultAnalyzer;

}  // namespace

void PrepareFileTreeTexts(FileTreeTexts& texts)
{
    CutToLimit(texts.seriesText);
    CutToLimit(texts.fileSeries);
    CutToLimit(texts.firstWord);
    CutToLimit(texts.fileName);
    if (texts.seriesText.empty() && texts.fileSeries.empty())
        texts.fileSeries = texts.fileName;
    if (texts.prepared)
        return;
    // The canonical texts are functions of the two texts alone.
    PreparedPair* pair = nullptr;
    for (PreparedPair& known : tPreparedPairs)
        if (known.valid && SameTextEndFirst(known.seriesText, texts.seriesText) &&
            SameTextEndFirst(known.fileSeries, texts.fileSeries)) {
            pair = &known;
            break;
        }
    if (pair) {
        texts.canonFileSeries.assign(pair->canonFileSeries);
        texts.fileSeriesSum = pair->fileSeriesSum;
        texts.canonSeries.assign(pair->canonSeries);
        texts.seriesSum = pair->seriesSum;
        texts.keeper = pair->keeper;
    } else {
        CanonInto(texts.fileSeries, texts.canonFileSeries, texts.fileSeriesSum, nullptr);
        CanonInto(texts.seriesText, texts.canonSeries, texts.seriesSum, &texts.keeper);
        pair = &tPreparedPairs[tPreparedPairNext];
        tPreparedPairNext = (tPreparedPairNext + 1) % kPreparedPairCount;
        pair->valid = false;
        pair->seriesText.assign(texts.seriesText);
        pair->fileSeries.assign(texts.fileSeries);
        pair->canonSeries.assign(texts.canonSeries);
        pair->canonFileSeries.assign(texts.canonFileSeries);
        pair->seriesSum = texts.seriesSum;
        pair->fileSeriesSum = texts.fileSeriesSum;
        pair->keeper = texts.keeper;
        pair->valid = true;
    }
    texts.keySum = texts.canonSeries.empty() ? texts.fileSeriesSum : texts.seriesSum;
    texts.prepared = true;
}

FileTreeAnalyzer::~FileTreeAnalyzer() = default;

FileTreeAnalyzer& GetFileTreeAnalyzer()
{
    FileTreeAnalyzer* analyzer = gHeaderContextSlots.fileTreeAnalyzer.load(std::memory_order_acquire);
    return analyzer ? *analyzer : gDefaultAnalyzer;
}

}  // namespace varn
