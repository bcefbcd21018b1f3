// Takes the subject of a binary post apart: whether it is a file post at
// all, which file it carries (name and file kind), which title, series text
// and first word describe the release, and which file numbers (k of n) it
// announces.  The header stores the file name found; the file tree uses the
// whole analysis to put the post into a series.
//
// There is one analyzer for the program.  It keeps no results: every
// analysis is returned as a value, so any number of threads may analyse at
// once and read their own results at leisure.
#pragma once

#include "bodies/MimeTypes.h"
#include "headers/HeaderTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varn {

class CArticleHeader;

// The limits of the analysed texts.
inline constexpr std::size_t kMaxCleanedSubjectLength = 2047;
inline constexpr std::size_t kMaxAnalysisTextLength = 1023;

struct HeaderAnalysis {
    // The subject after CleanSubject, and the same without the quoted file
    // name that was chosen (empty when none was).
    std::string cleanedSubject;
    std::string restOfSubject;
    // Where the file name lies in the cleaned subject (npos: not known).
    std::size_t fileNamePosition = std::string::npos;
    std::size_t fileNameLength = 0;
    std::string title;
    std::string seriesText;
    std::string firstWord;
    std::string fileName;
    MimeSubtypeCode fileKind = 0;
    bool filePost = false;
    bool nzb = false;
    // The subject holds a quoted string.
    bool quoted = false;
    // The chosen file name came from a quoted string.
    bool nameFromQuotes = false;
    // The title was derived from the quoted name's series and may be
    // replaced by the text before the file numbers.
    bool quotedTitle = false;
    // The series text was "(flac)" or "COVER" and was cleared.
    bool cover = false;
    // The chosen file numbers (k of n) and whether "]" follows them.
    std::int32_t fileNumber = -1;
    std::int32_t fileCount = 0;
    bool bracketed = false;
    // Where a numeric series identifier starts in the cleaned subject.
    std::size_t numericIdentifierPosition = 0;

    bool FoundReleaseString() const { return fileCount > 0; }
};

class CHeaderAnalyzer {
public:
    // The shared analyzer.
    static CHeaderAnalyzer& GetHeaderAnalyzer();

    // The full analysis of a header; a found file name is stored in it.  An
    // empty analysis (no file post) for no header, no subject or a text
    // article with its body.
    HeaderAnalysis Parse(CArticleHeader* header) const;
    // Only the file name: stores a found name in the header.
    HeaderAnalysis EstablishFilename(CArticleHeader* header) const;

    // Parse, and the result kept on the calling thread for the next
    // ParseKept: a caller that analyses a header just before it joins the
    // file tree (which analyses it again) has it analysed once.
    HeaderAnalysis ParseAndKeep(CArticleHeader* header) const;
    // ParseAndKeep for a caller that needs only the kept analysis: nothing
    // is copied.
    void Keep(CArticleHeader* header) const;
    // The kept analysis when it was made from the same subject, line count,
    // content state and set kind (it is then what Parse would give, and its
    // file name is stored in the header again, as Parse stores it); else a
    // new Parse.  The kept analysis is handed out once.
    HeaderAnalysis ParseKept(CArticleHeader* header) const;

    // The same analyses without a copy: the analysis stays in storage of the
    // calling thread and is valid until the thread's next analysis.  The
    // file tree reads it this way and copies only what it keeps.
    const HeaderAnalysis& ParseKeptInPlace(CArticleHeader* header) const;
    const HeaderAnalysis& EstablishFilenameInPlace(CArticleHeader* header) const;
    // EstablishFilename for a caller that wants only the name stored: the
    // title and series texts the name would give are not worked out.
    void StoreFilenameOnly(CArticleHeader* header) const;
    // The file name StoreFilenameOnly stores for a header with that subject
    // (empty when it stores none): a function of the subject alone, which
    // any thread may work out for headers it does not touch.
    static void FilenameOnly(const char* subject, std::string& name);
    // Hands the calling thread's next StoreFilenameOnly of this header the
    // name FilenameOnly gave for its present subject, worked out ahead
    // (say on other threads): that call stores it instead of analysing
    // again.  A call for another header, or after the subject changed,
    // analyses as usual.  The text must stay until that call.
    void OfferFilename(const CArticleHeader* header, std::string_view name) const;

    // The analysis Parse gives a header with that subject (read up to its
    // first NUL), line count, content state and set kind, without a header:
    // no file name is stored.  The results are assigned into analysis, whose
    // strings keep their storage: an analysis reused from one subject to the
    // next allocates only while its texts grow.
    static void Analyse(std::string_view subject, std::int32_t lines, HeaderContentState content, bool nzb,
                        HeaderAnalysis& analysis);

    // The subject as the analysis reads it: at most 2047 bytes, trailing
    // decoration stripped, single-part markers "(1/1)" removed where they
    // do not belong to the name, converted to UTF-8 when it is in another
    // encoding.  False when it cannot be read in any encoding.
    static bool CleanSubject(std::string_view subject, std::string& cleaned);

private:
    CHeaderAnalyzer() = default;
};

}  // namespace varn
