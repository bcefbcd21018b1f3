// What the file tree learns about a header from the subject analysis: is
// it a file post, and which texts describe its series.  The file tree asks
// through FileTreeAnalyzer so that the analysis, its lock and the copying
// of its results stay in one place; tests install their own.
#pragma once

#include <cstdint>
#include <string>

namespace varn {

class CArticleHeader;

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
};

class FileTreeAnalyzer {
public:
    virtual ~FileTreeAnalyzer();
    // Analyses the header (storing a found file name in it) and copies the
    // results; false when there is no analysis to be had.
    virtual bool Parse(CArticleHeader* header, FileTreeTexts& texts) = 0;
    // Only establishes the header's file name.
    virtual void EstablishFilename(CArticleHeader* header) = 0;
};

// The installed analyzer (the program's shared one when none is).
FileTreeAnalyzer& GetFileTreeAnalyzer();
// Installs an analyzer (null restores the default) and returns the
// previous one.
FileTreeAnalyzer* SetFileTreeAnalyzer(FileTreeAnalyzer* analyzer);

}  // namespace varn
