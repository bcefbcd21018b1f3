// What the file tree learns about a header from the subject analysis: is
// it a file post, and which texts describe its series.  The file tree asks
// through FileTreeAnalyzer so that the analysis, its lock and the copying
// of its results stay in one place; tests install their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varn {

class CArticleHeader;

// The texts the file tree takes from an analysis are cut to this many
// bytes.
constexpr std::size_t kFileTreeTextLimit = 1023;

struct FileTreeTexts {
    bool filePost = false;
    // The analyzer's title (taken from the subject).
    std::string seriesText;
    // The analyzer's series text (the series taken from the file name).
    std::string fileSeries;
    std::string firstWord;
    std::string fileName;
    std::int16_t fileKind = 0;
    // The file name came from a quoted string.
    bool quotedName = false;
    // The subject numbers its files (k of n, n above 0).
    bool releaseNumbering = false;
    // The file series was a generic one ("(flac)", "COVER") and was cleared.
    bool genericFileSeries = false;

    // What PrepareFileTreeTexts works out from the texts above once it has
    // cut them: a function of these texts alone, so that it may be worked
    // out ahead on another thread.  Valid while prepared is set.
    bool prepared = false;
    // The canonical series text and file series.
    std::string canonSeries;
    std::string canonFileSeries;
    // Their HashString sums, and the sum of the text that chooses the
    // series' hash bucket (the series text's, else the file series').
    std::uint16_t seriesSum = 0;
    std::uint16_t fileSeriesSum = 0;
    std::int32_t keySum = 0;
    // Whether the canonical series text keeps a number (1) or not (0).
    std::int8_t keeper = -1;
};

// Cuts the texts to kFileTreeTextLimit bytes and gives an empty series
// text and file series the file name as file series; then, unless texts
// come prepared (worked out ahead from the same texts), works out the
// canonical texts, their sums and the keeper, and sets prepared.  Keeps
// the latest canonical texts of the calling thread: the files of a post
// share their series texts.
void PrepareFileTreeTexts(FileTreeTexts& texts);

class FileTreeAnalyzer {
public:
    virtual ~FileTreeAnalyzer();
    // Analyses the header (storing a found file name in it) and copies the
    // results; false when there is no analysis to be had.
    virtual bool Parse(CArticleHeader* header, FileTreeTexts& texts) = 0;
    // Only establishes the header's file name.
    virtual void EstablishFilename(CArticleHeader* header) = 0;
};

// The analyzer the header context gives (headers/HeaderServices.h), else
// the program's shared one.
FileTreeAnalyzer& GetFileTreeAnalyzer();

}  // namespace varn
