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

#include "foundation/ParallelRanges.h"
#include "headers/CArticleHeader.h"
#include "headers/FileTreeAnalysis.h"
#include "headers/HeaderTypes.h"
#include "subjects/MimeTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

    // The texts the file tree takes of an analysis offered for this header
    // (SubjectAnalysisBatch), its file name stored in the header; false
    // (texts untouched) when none is on offer for it as it is now.  The
    // offer is gone either way.
    bool TakeOffered(CArticleHeader* header, FileTreeTexts& texts) const;

    // The same analyses without a copy: the analysis stays in storage of the
    // calling thread and is valid until the thread's next analysis.  The
    // file tree reads it this way and copies only what it keeps.
    const HeaderAnalysis& ParseKeptInPlace(CArticleHeader* header) const;
    const HeaderAnalysis& EstablishFilenameInPlace(CArticleHeader* header) const;
    // ParseKeptInPlace as the file tree takes it: the texts it keeps
    // copied into texts (its file name stored in the header).  The texts
    // of a later segment of a file analysed just before on this thread
    // (a subject that gets a remembered analysis) come prepared
    // (PrepareFileTreeTexts, prepared set), with its name stored at the
    // place worked out for it and that name's attributes offered for the
    // header's joining its collection (CArticleHeader::OfferNameAttributes).
    void ParseTexts(CArticleHeader* header, FileTreeTexts& texts) const;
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

// The analyses of a run of headers worked out ahead, on several threads,
// and handed to the file tree one header at a time in the run's order.
//
// The analysis is a function of a header's subject, line count, content
// state and set kind, so it can be worked out before the headers are
// added: Analyse reads the headers (and changes none of them) on up to
// four threads, each over a contiguous range with its own working texts,
// and gives what analysing them one after the other gives.  It keeps of
// each analysis only what the file tree takes (FileTreeTexts), packed one
// header after the other, so that the tree reads them as a stream.  Before
// a header is added to the file tree, Offer(i) hands its texts to the
// calling thread; the file tree's analyzer (FileTreeAnalyzer::Parse) then
// takes them for that header, and stores its file name, instead of
// analysing it again.  What else the placing of a header needs that is a
// function of these texts and the subject alone is worked out with them:
// the canonical texts and sums the file tree files the header by
// (PrepareFileTreeTexts), where its file name lies in its subject
// (CArticleHeader::FilenamePlacement) and the attributes of that name,
// which the header takes when it joins its collection
// (CArticleHeader::OfferNameAttributes).  A header that names a stored series (a record read
// back) gets the name-only analysis the tree asks for when it rejoins that
// series (FileTreeAnalyzer::EstablishFilename).  An offer is taken by the
// next such call for its header alone, and only while the header's
// subject, line count, content state and set kind are what it was worked
// out from; any other call analyses as usual.  The offer is read where
// the batch keeps it, when it is taken.  The batch keeps its storage from
// one run to the next; a run withdraws whatever the calling thread had on
// offer.  The later segments of a file share one copy of their texts.
class SubjectAnalysisBatch {
public:
    // Works out the analyses of the headers (null headers get none).  Runs
    // on the calling thread alone when there are too few headers for more.
    void Analyse(std::span<CArticleHeader* const> headers, const ParallelRangesOptions& options = Options());
    // The same for headers handed out by index (headerAt must be safe to
    // call from several threads at once).
    void Analyse(std::size_t count, const std::function<CArticleHeader*(std::size_t)>& headerAt,
                 const ParallelRangesOptions& options = Options());

    // Works out the analyses of the headers on a few threads while the
    // calling thread hands each header in order, once its analysis is
    // ready, to place(i) (which offers it and adds the header, say): the
    // headers are analysed in blocks, in order, by whichever thread takes a
    // block first, and the calling thread analyses a block itself when no
    // other thread has taken it yet.  The analyses are those Analyse gives.
    // place is called only on the calling thread, which waits for another
    // thread's block only before the first header of that block.  An
    // exception thrown by place stops the run; it is rethrown once the
    // other threads have finished their blocks.  Null headers get no
    // analysis (their offers offer nothing).
    // The headers of a block: blocks start at multiples of it.
    static constexpr std::size_t kBlockHeaders = 256;
    void AnalyseWhilePlacing(std::span<CArticleHeader* const> headers,
                             const std::function<void(std::size_t)>& place,
                             const ParallelRangesOptions& options = PlacingOptions());

    std::size_t Size() const { return fCount; }
    // Whether header i names a stored series: only its file name was
    // worked out.
    bool NameOnly(std::size_t i) const { return fEntries[i].nameOnly; }
    // The texts the file tree's analyzer gives header i (for a name-only
    // header only the file name), with the canonical texts worked out for
    // them (prepared set; not for a name-only header).
    void TextsOf(std::size_t i, FileTreeTexts& texts) const;

    // Offers header i's analysis (or name) to the calling thread's next
    // analysis of that header; replaces any earlier offer.
    void Offer(std::size_t i) const;
    // Withdraws any offer on the calling thread (once the header is added,
    // or when adding it failed).
    static void Withdraw();

    // A thousand headers or more per thread: the threads are kept between
    // runs (ForEachRange), and waking one costs far less than analysing a
    // thousand subjects.
    static ParallelRangesOptions Options() { return ParallelRangesOptions{1024, 4}; }
    // While headers are placed, one other thread keeps well ahead of the
    // placing (an analysis costs about a quarter of a header's placing in
    // the file tree); more would only compete with the placing thread for
    // the machine.
    static ParallelRangesOptions PlacingOptions() { return ParallelRangesOptions{1024, 2}; }

private:
    // The file tree's analyzer takes an offered entry where it lies
    // (TakeOffered).
    friend class CHeaderAnalyzer;

    // What an analysis was made from, and what of it the file tree takes:
    // its texts lie one after the other in the text store of its range or
    // block (title, series text, first word, then the file name and a NUL,
    // then the canonical series text and file series), which entries with
    // the same texts worked out once share.
    struct Entry {
        const CArticleHeader* header = nullptr;
        const char* subject = nullptr;
        std::int32_t lines = 0;
        std::uint32_t textStart = 0;
        std::uint16_t titleLength = 0;
        std::uint16_t seriesLength = 0;
        std::uint16_t wordLength = 0;
        std::uint16_t nameLength = 0;
        std::uint16_t canonSeriesLength = 0;
        std::uint16_t canonFileSeriesLength = 0;
        std::uint16_t seriesSum = 0;
        std::uint16_t fileSeriesSum = 0;
        // Where the file name lies in the subject, and the attributes it
        // gives (kNoFilenamePlacement: none worked out).
        std::uint32_t placement = CArticleHeader::kNoFilenamePlacement;
        FileAttributes attributes;
        std::int8_t keeper = -1;
        MimeSubtypeCode fileKind = 0;
        HeaderContentState content = 0;
        std::uint16_t store = 0;
        bool nzb = false;
        bool nameOnly = false;
        bool filePost = false;
        bool quoted = false;
        bool releaseNumbering = false;
        bool cover = false;
    };
    // Analyses headers [begin, end) into their entries and the text store
    // (emptied first).
    void AnalyseRange(std::size_t begin, std::size_t end, std::size_t store,
                      const std::function<CArticleHeader*(std::size_t)>& headerAt);
    // Whether the entry's texts were prepared for the file tree: those of
    // an analysed file post.
    static bool Prepared(const Entry& entry) { return entry.subject && !entry.nameOnly && entry.filePost; }
    std::string_view Text(const Entry& entry, std::size_t offset, std::size_t length) const
    {
        return std::string_view(fTexts[entry.store]).substr(entry.textStart + offset, length);
    }
    // Where the entry's texts start.
    const char* TextsAt(const Entry& entry) const { return fTexts[entry.store].data() + entry.textStart; }

    std::vector<Entry> fEntries;
    std::vector<std::string> fTexts;
    std::size_t fCount = 0;
    // The entries before this one are done (read by the thread that offers
    // them).
    std::size_t fReady = 0;
};

}  // namespace varn
