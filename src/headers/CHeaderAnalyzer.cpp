#include "headers/CHeaderAnalyzer.h"

#include "foundation/StringExtensions.h"
#include "foundation/TMutex.h"
#include "foundation/TextUtilities.h"
#include "foundation/ThreadOwn.h"
#include "headers/CArticleHeader.h"
#include "headers/FileNameAttributes.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "headers/RecentResults.h"
#include "headers/SubjectPatterns.h"
#include "subjects/SubjectNames.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace varn {

namespace {

constexpr std::size_t npos = std::string::npos;
// File names taken for the series analysis are cut to this length.
constexpr std::size_t kMaxSeriesFileName = 255;

// The byte classes are function objects, so that the trimming templates
// that take them as predicates have them inlined.
constexpr auto IsAsciiDigit = [](char c) { return c >= '0' && c <= '9'; };

bool IsAsciiAlnum(char c)
{
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiPunct(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !IsAsciiAlnum(c);
}

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// EqualsIgnoringCase on the text's start, in place.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    return true;
}

// The texts of an analysis never hold a NUL (the subject is read up to its
// first one), so the edits below work on the strings in place with the
// byte classes of the C-text helpers (stripquotes, StripClosingCrap,
// StripClosingNumbers, StripClosingDelimiters) and give what those give.
constexpr auto IsClosingCrap = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };

constexpr auto IsClosingDelimiter = [](char c) { return c == ' ' || c == '(' || c == '-' || c == '[' || c == '_'; };

template <typename Pred>
std::size_t TrimmedLength(std::string_view text, Pred pred)
{
    std::size_t length = text.size();
    while (length > 0 && pred(text[length - 1]))
        --length;
    return length;
}

template <typename Pred>
void TrimTrailing(std::string& text, Pred pred)
{
    text.resize(TrimmedLength(text, pred));
}

void EraseQuotes(std::string& text)
{
    if (text.find('"') != npos)
        text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
}

void CutTo(std::string& text, std::size_t limit)
{
    if (text.size() > limit)
        text.resize(Utf8CutLength(text.data(), text.size(), limit));
}

// The text cut to kSubjectNameChars (at a character boundary) into a
// buffer of kSubjectNameBufferSize bytes, NUL-terminated.
void CopyCut(std::string_view text, char (&buffer)[kSubjectNameBufferSize])
{
    const std::size_t length = Utf8CutLength(text.data(), text.size(), kSubjectNameChars);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Quotes, trailing decoration and closing delimiters removed.
void CleanTitle(std::string& text)
{
    EraseQuotes(text);
    TrimTrailing(text, IsClosingCrap);
    TrimTrailing(text, IsClosingDelimiter);
    CutTo(text, kMaxAnalysisTextLength);
}

bool IsPunctuationOnly(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || IsAsciiPunct(c); });
}

// Whether the text, cut as CopyCut cuts it, holds " - " followed by a digit:
// UMessageUtils::SeriesHasNumericIdentifier finds nothing in a text
// without.
bool MayHoldNumberedItem(std::string_view text)
{
    text = text.substr(0, Utf8CutLength(text.data(), text.size(), kSubjectNameChars));
    for (std::size_t dash = text.find('-', 1); dash != npos && dash + 2 < text.size(); dash = text.find('-', dash + 1))
        if (text[dash - 1] == ' ' && text[dash + 1] == ' ' && IsAsciiDigit(text[dash + 2]))
            return true;
    return false;
}

// Removes the marker at position and one blank after it.
void RemoveMarker(std::string& text, std::size_t position, std::size_t length)
{
    if (position + length < text.size() && text[position + length] == ' ')
        ++length;
    text.erase(position, length);
}

// Past the digits and punctuation (blanks excepted) from position on.
std::size_t PassNumber(std::string_view text, std::size_t position)
{
    while (position < text.size() && (IsAsciiDigit(text[position]) || IsAsciiPunct(text[position])))
        ++position;
    return position;
}

// The subject up to its first NUL.
std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, std::min(text.find('\0'), text.size()));
}

// CleanSubject into text (which keeps its storage) of a subject that holds
// no NUL; on false text is empty.  plain (when given) tells whether the
// text is the subject with only its trailing decoration stripped: not cut,
// holding no "(1/1)" (so no marker was removed) and not converted.
bool CleanNulFree(std::string_view subject, std::string& text, bool* plain = nullptr)
{
    text.assign(subject.data(), Utf8CutLength(subject.data(), subject.size(), kMaxCleanedSubjectLength));
    TrimTrailing(text, IsClosingCrap);
    if (plain)
        *plain = false;
    // Every marker holds "(1/1)".
    if (const std::size_t single = text.find("(1/1)"); single != npos) {
        bool removed = false;
        std::size_t marker = text.find("yEnc (1/1)");
        std::size_t length = std::strlen("yEnc (1/1)");
        if (marker == npos) {
            marker = text.find("yEnc4 (1/1)");
            length = std::strlen("yEnc4 (1/1)");
        }
        if (marker != npos) {
            RemoveMarker(text, marker, length);
            removed = true;
        } else if (text.ends_with("(1/1)")) {
            text.resize(text.size() - 5);
            removed = true;
        } else if ((marker = single) != npos) {
            std::size_t start = text.find('"');
            if (start == npos)
                start = text.find('.');
            if (start != npos && start < marker) {
                RemoveMarker(text, marker, 5);
                removed = true;
            }
        }
        if (removed)
            TrimTrailing(text, IsClosingCrap);
    } else if (plain) {
        *plain = subject.size() <= kMaxCleanedSubjectLength;
    }
    if (IsAllAscii(text) || IsValidUtf8(text))
        return true;
    if (plain)
        *plain = false;
    std::optional<std::string> converted = stringWithCStringGuessEncoding(text.c_str(), StringEncoding::kUTF8);
    if (!converted) {
        text.clear();
        return false;
    }
    text.assign(*converted);
    return true;
}

// CleanNulFree of the subject up to its first NUL.
bool CleanInto(std::string_view subject, std::string& text)
{
    return CleanNulFree(UpToNul(subject), text);
}

// Every result back to what a new analysis holds (every member of
// HeaderAnalysis); the strings keep their storage.
void ResetAnalysis(HeaderAnalysis& a)
{
    a.cleanedSubject.clear();
    a.restOfSubject.clear();
    a.fileNamePosition = npos;
    a.fileNameLength = 0;
    a.title.clear();
    a.seriesText.clear();
    a.firstWord.clear();
    a.fileName.clear();
    a.fileKind = 0;
    a.filePost = false;
    a.nzb = false;
    a.quoted = false;
    a.nameFromQuotes = false;
    a.quotedTitle = false;
    a.cover = false;
    a.fileNumber = -1;
    a.fileCount = 0;
    a.bracketed = false;
    a.numericIdentifierPosition = 0;
}

// What a file name alone gives the analysis: its series text, and for a
// name from quotes whose series holds a separator (" - ", "_-_") before
// anything but a date, the title the text before the separator makes.
// For a name not from quotes, whether the series or the name holds a
// distinct number.
struct FileNameSeries {
    bool valid = false;
    std::string fileName;
    MimeSubtypeCode kind = 0;
    bool fromQuotes = false;
    std::string series;
    bool titled = false;
    std::string title;
    bool distinctNumber = false;
};

void AnalyseFileName(FileNameSeries& out, std::string& before)
{
    out.series.clear();
    out.titled = false;
    out.title.clear();
    // The name cut to 255 bytes and stripped of "File k of n" lies in
    // stripped (which StripReleaseInfo keeps within those 255 bytes).
    char stripped[kMaxSeriesFileName + 1];
    const std::size_t strippedLength = Utf8CutLength(out.fileName.data(), out.fileName.size(), kMaxSeriesFileName);
    std::memcpy(stripped, out.fileName.data(), strippedLength);
    stripped[strippedLength] = '\0';
    StripReleaseInfo(stripped);
    {
        char source[kSubjectNameBufferSize];
        CopyCut(stripped, source);
        char series[kSubjectNameBufferSize];
        GetSeriesFromFileName(source, series, out.kind);
        out.series.assign(series);
    }
    std::size_t separator = out.series.rfind(" - ");
    const std::size_t underscored = out.series.rfind("_-_");
    if (underscored != npos && (separator == npos || underscored > separator))
        separator = underscored;
    if (separator != npos) {
        // The text after the separator ends where the series text ends.
        const char* after = out.series.c_str() + separator + 3;
        if (!UMessageUtils::HasProbableDate(after, long(out.series.size() - separator - 3))) {
            before.assign(out.series, 0, separator);
            EraseQuotes(before);
            TrimTrailing(before, IsClosingCrap);
            TrimTrailing(before, IsAsciiDigit);
            TrimTrailing(before, IsClosingDelimiter);
            if (out.fromQuotes) {
                out.title.swap(before);
                out.titled = true;
            } else {
                out.series.swap(before);
            }
        }
    }
    if (out.series.empty()) {
        if (const char* dot = std::strchr(stripped, '.'))
            out.series.assign(stripped, std::size_t(dot - stripped));
    }
    CutTo(out.series, kMaxAnalysisTextLength);
    out.distinctNumber = !out.fromQuotes && !out.series.empty() &&
                         (HasDistinctNumber(out.series.c_str()) || HasDistinctNumber(out.fileName.c_str()));
}

// Where ExtractFilenameFromSubject finds the name of a subject (which holds
// no NUL): the span of the name, its kind, and the end of the span read.
struct SubjectNameSpan {
    bool found = false;
    std::size_t start = 0;
    std::size_t end = 0;
    MimeSubtypeCode kind = 0;
};

// The steps of ExtractFilenameFromSubject, answering the span.
SubjectNameSpan FindSubjectNameSpan(const std::string& subject)
{
    SubjectNameSpan span;
    std::uint16_t offset = 0;
    const MimeEntry* row = GetSuffixFromSubject(subject.c_str(), &offset);
    const char* text = subject.c_str();
    const char* dot = offset != 0 ? text + offset : text + subject.size();
    const char* start = nullptr;
    const char* end = nullptr;
    if (!GetFilenameOffsets(text, dot, &start, &end) || end <= start)
        return span;
    span.found = true;
    span.start = std::size_t(start - text);
    span.end = std::size_t(end - text);
    span.kind = row ? row->subtype : MimeSubtypeCode(0);
    return span;
}

// How many bytes from a dot on the suffix look-up (FindBySuffix) reads of
// a subject: the longest suffix of the table (each key is compared with a
// suffix only as far as the suffix goes), and at least the six that tell
// ".part" on its own from ".part" followed by more.
std::size_t SuffixReadBytes()
{
    static const std::size_t bytes = [] {
        std::size_t longest = 6;
        for (const MimeEntry& row : kCommonMimeTypes)
            longest = std::max(longest, std::strlen(row.suffix));
        for (const MimeEntry& row : kMimeTypes)
            longest = std::max(longest, std::strlen(row.suffix));
        return longest;
    }();
    return bytes;
}

// Whether a subject gets the name span found for an earlier one, without a
// search: the segments of one file differ only in their part number,
// after the name.  The search reads the subject (cut to 254 bytes) at its
// dots (the suffix look-up reads SuffixReadBytes from a dot on), around
// the name it chooses (back from the name's dot, and on to the blank or
// quote that ends the name and the byte after that); past that it only
// looks for blanks, quotes, dots, " - " and ")" with the byte after it,
// none of which a digit is, starts or ends.  So when both subjects are
// shorter than 254 bytes, agree up to at least two bytes past the name and
// up to the first byte they differ in, which lies past the bytes the
// suffix look-up reads from any dot before it, and differ only in the run
// of digits that byte lies in (not empty in either) followed by the same
// text without a dot, the search gives both the same span.
bool SameNameSpan(std::string_view known, const SubjectNameSpan& span, std::string_view subject)
{
    if (known == subject)
        return true;
    if (known.size() >= kSubjectNameChars || subject.size() >= kSubjectNameChars)
        return false;
    if (!span.found)
        return false;
    const std::size_t shorter = std::min(known.size(), subject.size());
    const std::size_t prefix = span.end + 2;
    if (prefix > shorter || std::memcmp(known.data(), subject.data(), prefix) != 0)
        return false;
    std::size_t differ = prefix;
    while (differ < shorter && known[differ] == subject[differ])
        ++differ;
    // One is the other's start: they differ in no run of digits.
    if (differ == shorter)
        return false;
    const std::size_t reach = SuffixReadBytes();
    if (known.substr(differ > reach ? differ - reach : 0, std::min(differ, reach)).find('.') != npos)
        return false;
    // The run of digits the first difference lies in, in each.
    std::size_t run = differ;
    while (run > 0 && IsAsciiDigit(known[run - 1]))
        --run;
    std::size_t knownEnd = run;
    while (knownEnd < known.size() && IsAsciiDigit(known[knownEnd]))
        ++knownEnd;
    std::size_t subjectEnd = run;
    while (subjectEnd < subject.size() && IsAsciiDigit(subject[subjectEnd]))
        ++subjectEnd;
    if (knownEnd == run || subjectEnd == run)
        return false;
    const std::string_view rest = known.substr(knownEnd);
    return rest == subject.substr(subjectEnd) && rest.find('.') == npos;
}

// What the file tree takes of a remembered analysis, and what it works out
// of it: the texts as the analysis gives them (raw), their canonical forms
// and sums (PrepareFileTreeTexts of them), where the file name lies in the
// subject and the attributes of that name.  The texts of an analysis and
// the place of its name are the same for every subject that gets the
// analysis from the memory (the name lies in the bytes they share, and no
// earlier copy of it can start before them).
struct KnownTreeTexts {
    FileTreeTexts texts;
    std::uint32_t placement = CArticleHeader::kNoFilenamePlacement;
    FileAttributes attributes;
    // Which making of the texts these are (see AnalysisScratch::subjects):
    // a new one each time they are made again.
    std::uint64_t version = 0;
};

// Subjects with fewer lines may fail the line checks; from 100 lines on,
// a subject naming a file of known kind is a file post whatever it reads,
// and the analysis compares a line count only with kManyLines.
constexpr std::int32_t kKnownAnalysisLines = 100;
constexpr std::int32_t kManyLines = 1000;

// Working texts and match lists of one thread's analyses, reused from one
// header to the next, and what the latest file names gave: the segments of
// one file, posted one after the other or interleaved with a few other
// files, name the same file.
struct AnalysisScratch {
    std::string name;
    std::string rest;
    std::string text;
    std::vector<SubjectMatch> quotedStrings;
    std::vector<SubjectMatch> numbers;
    std::array<FileNameSeries, 8> fileNames;
    std::size_t nextFileName = 0;
    // What GetMimeTypeFromFileName answers for the latest names: the kind,
    // and the split piece and its number, which the name's attributes
    // (AttributesOf) take too.
    struct NameKind {
        MimeSubtypeCode kind = 0;
        std::uint8_t split = 0;
        std::uint16_t number = 0;
    };
    RecentByText<NameKind, 8> kinds;
    // The name spans of the latest subjects whose names were searched.
    struct KnownNameSpan {
        bool valid = false;
        std::string subject;
        SubjectNameSpan span;
    };
    std::array<KnownNameSpan, 8> nameSpans;
    std::size_t nextNameSpan = 0;

    const SubjectNameSpan& NameSpanOf(const std::string& subject)
    {
        for (const KnownNameSpan& known : nameSpans)
            if (known.valid && SameNameSpan(known.subject, known.span, subject))
                return known.span;
        KnownNameSpan& entry = nameSpans[nextNameSpan];
        nextNameSpan = (nextNameSpan + 1) % nameSpans.size();
        entry.span = FindSubjectNameSpan(subject);
        entry.subject.assign(subject);
        entry.valid = true;
        return entry.span;
    }

    // Where the latest subjects keep a number.
    RecentKeeperSearch subjectKeepers;

    // The attributes of the latest file names (GetFileAttributesByFileName).
    RecentByText<FileAttributes, 4> nameAttributes;

    // GetFileAttributesByFileName of a name (which holds no NUL).
    const FileAttributes& AttributesOf(const std::string& name)
    {
        return nameAttributes.Get(name, [&] {
            FileAttributes attributes;
            // A name whose kind was just asked for (a quoted one) has the
            // answers the rules start from.
            if (const NameKind* known = kinds.Find(name))
                GetFileAttributesByFileNameOfKind(name.c_str(), known->kind, known->split, known->number,
                                                  attributes);
            else
                GetFileAttributesByFileName(name.c_str(), 0, attributes);
            return attributes;
        });
    }

    // What the latest whole analysis met on its way (RememberAnalysis).
    struct Facts {
        // CleanInto took the subject as it stands (trailing decoration
        // aside).
        bool plain = false;
        // A quoted text looked like a bare extension (".nfo"), which takes
        // the text before its quotes into the name.
        bool extensionQuote = false;
        // The chosen file numbers came from the "k/n" scan: where they lie
        // in the text scanned (the subject without the quoted name) and
        // whether they may be replaced by numbers after them.
        bool numbersFromSlash = false;
        std::size_t numbersEnd = 0;
        bool numbersFinal = false;
        // The name came from the name search (nameSpan): the subject holds
        // no quoted string, the name is of a known kind and no numbered
        // item may precede it (MayHoldNumberedItem found none).
        bool searchedName = false;
        SubjectNameSpan nameSpan;
    } facts;

    // The whole analyses of the latest subjects that name their file in
    // quotes after bracketed file numbers, which a later subject that
    // differs from one of them only in runs of digits after all that (the
    // segment number, a size) shares: see ReuseKnownAnalysis.
    struct KnownAnalysis {
        bool valid = false;
        std::string subject;
        HeaderContentState content = 0;
        bool nzb = false;
        // The first bytes a subject must share to get this analysis, and
        // the trailing decoration CleanInto cut.
        std::size_t shared = 0;
        std::size_t trimmed = 0;
        // The first word was read within the shared bytes.
        bool sharedFirstWord = false;
        // The eight bytes before the end of the shared ones, for a quick
        // look whether a subject may share them.
        std::uint64_t sharedEnd = 0;
        HeaderAnalysis analysis;
        // What the file tree takes of the analysis (KnownTreeTexts), worked
        // out the first time the tree asks for it: functions of the
        // analysis alone, so every subject that gets the analysis gets
        // them too.
        bool treeTextsReady = false;
        KnownTreeTexts treeTexts;
    };
    std::array<KnownAnalysis, 8> analyses;
    std::size_t nextAnalysis = 0;
    // The remembered analysis the latest whole analysis reused or was
    // remembered as (null: neither).
    KnownAnalysis* latestKnown = nullptr;

    // What the name search and the file name gave the latest subjects
    // whose name it found (Facts::searchedName), which a later subject
    // that differs from one of them only in a run of digits well after
    // the name (the segment number) shares: see ReuseSearchedName.
    struct KnownSearchedName {
        bool valid = false;
        // The cleaned subject and the span the search answered for it.
        std::string cleaned;
        SubjectNameSpan span;
        // What ExtractFilename gave it.
        std::string fileName;
        MimeSubtypeCode fileKind = 0;
        std::size_t fileNamePosition = 0;
        std::size_t fileNameLength = 0;
        std::string seriesText;
        // What the file tree takes of the latest analysis that got this
        // name (KnownTreeTexts), with the texts it was made from: a later
        // analysis whose texts are the same takes it.
        bool treeTextsReady = false;
        KnownTreeTexts treeTexts;
    };
    std::array<KnownSearchedName, 8> searchedNames;
    std::size_t nextSearchedName = 0;
    // The searched name the latest whole analysis reused or was
    // remembered as (null: neither).
    KnownSearchedName* latestSearched = nullptr;

    // The latest subjects analysed whole whose file-tree texts were made
    // with a remembered analysis or searched name, with the texts they
    // got.  The analysis is a function of the subject, its line count,
    // content state and set kind, and from kKnownAnalysisLines lines on it
    // compares the line count only with 1000: a later header with the same
    // subject, content state and set kind, and a line count on the same
    // side of 1000, gets the same texts, the same place of its name (a
    // function of the subject and the name) and the same attributes (of
    // the name).  The segments of a file whose subject leaves the segment
    // number out share their subject.  The texts stay where they were
    // made; an entry serves while they are the making it saw (version).
    struct KnownSubject {
        bool valid = false;
        std::string subject;
        // Where the subject lay when it was noted.
        const char* at = nullptr;
        HeaderContentState content = 0;
        bool nzb = false;
        bool manyLines = false;
        const KnownTreeTexts* treeTexts = nullptr;
        std::uint64_t version = 0;
    };
    std::array<KnownSubject, 8> subjects;
    std::size_t nextSubject = 0;
    // The latest making of any remembered tree texts.
    std::uint64_t treeTextsVersion = 0;

    // The tree texts a subject (no NUL) with that line count, content
    // state and set kind gets from a latest subject, or null.
    const KnownTreeTexts* SameSubjectTreeTexts(std::string_view subject, std::int32_t lines,
                                               HeaderContentState content, bool nzb) const
    {
        if (lines < kKnownAnalysisLines || content == kContentBody)
            return nullptr;
        const bool many = lines >= kManyLines;
        for (const KnownSubject& known : subjects)
            if (known.subject.size() == subject.size() && known.valid && known.content == content &&
                known.nzb == nzb && known.manyLines == many && SameTextEndFirst(known.subject, subject) &&
                known.treeTexts->version == known.version)
                return known.treeTexts;
        return nullptr;
    }

    // The same for a subject that is a C text, looked for only where the
    // latest subjects lay (the segments of a file mostly share one copy of
    // their subject): a subject found there is compared in one pass up to
    // its end, without measuring it first.
    const KnownTreeTexts* SubjectAtTreeTexts(const char* text, std::int32_t lines, HeaderContentState content,
                                             bool nzb) const
    {
        if (lines < kKnownAnalysisLines || content == kContentBody)
            return nullptr;
        const bool many = lines >= kManyLines;
        for (const KnownSubject& known : subjects)
            if (known.at == text && known.valid && known.content == content && known.nzb == nzb &&
                known.manyLines == many && known.treeTexts->version == known.version &&
                std::strncmp(text, known.subject.c_str(), known.subject.size() + 1) == 0)
                return known.treeTexts;
        return nullptr;
    }

    // Remembers the tree texts a subject analysed whole just got.
    void NoteSubject(std::string_view subject, std::int32_t lines, HeaderContentState content, bool nzb,
                     const KnownTreeTexts& treeTexts)
    {
        if (lines < kKnownAnalysisLines || content == kContentBody)
            return;
        KnownSubject& entry = subjects[nextSubject];
        nextSubject = (nextSubject + 1) % subjects.size();
        entry.subject.assign(subject);
        entry.at = subject.data();
        entry.content = content;
        entry.nzb = nzb;
        entry.manyLines = lines >= kManyLines;
        entry.treeTexts = &treeTexts;
        entry.version = treeTexts.version;
        entry.valid = true;
    }

    // Where the latest titles keep a number (SeriesHasNumericKeeper): the
    // segments of one file, and often the files of one release, share
    // their title.
    struct TitleKeeper {
        bool found = false;
        std::int16_t keeper = 0;
    };
    RecentByText<TitleKeeper, 4> titleKeepers;

    // SeriesHasNumericKeeper of a title (which holds no NUL).
    bool KeeperOfTitle(const std::string& title, std::int16_t& keeper)
    {
        const TitleKeeper& known = titleKeepers.Get(title, [&] {
            TitleKeeper found;
            found.found = UMessageUtils::SeriesHasNumericKeeper(title.c_str(), &found.keeper);
            return found;
        });
        keeper = known.keeper;
        return known.found;
    }

    // The file kind GetMimeTypeFromFileName gives a name.
    MimeSubtypeCode KindOf(const std::string& name)
    {
        return kinds.Get(name, [&] {
                   NameKind known;
                   known.kind = GetMimeTypeFromFileName(name.c_str(), &known.split, &known.number);
                   return known;
               })
            .kind;
    }

    const FileNameSeries& FileNameSeriesOf(const std::string& fileName, MimeSubtypeCode kind, bool fromQuotes)
    {
        for (const FileNameSeries& known : fileNames)
            if (known.valid && known.kind == kind && known.fromQuotes == fromQuotes && SameTextEndFirst(known.fileName, fileName))
                return known;
        FileNameSeries& entry = fileNames[nextFileName];
        nextFileName = (nextFileName + 1) % fileNames.size();
        entry.valid = false;
        entry.fileName.assign(fileName);
        entry.kind = kind;
        entry.fromQuotes = fromQuotes;
        AnalyseFileName(entry, text);
        entry.valid = true;
        return entry;
    }
};

// The file name, its kind and place, and (unless nameOnly) the title and
// series texts the name gives.  With nameOnly the rest of the subject
// around a quoted name and the title are left out too: only the name, its
// kind and its place are worked out, as the whole analysis finds them.
void ExtractFilename(HeaderAnalysis& a, AnalysisScratch& s, bool nameOnly = false)
{
    const std::string& cleaned = a.cleanedSubject;

    // Quoted strings, in order: a name of a known kind replaces any earlier
    // one, a name of unknown kind is taken only when there is none yet.
    FindQuotedStrings(cleaned, s.quotedStrings);
    for (const SubjectMatch& match : s.quotedStrings) {
        a.quoted = true;
        // The text between two quotes holds no quote.
        std::string_view inner = std::string_view(cleaned).substr(match.innerPosition, match.innerLength);
        if (inner.empty())
            continue;
        inner = inner.substr(0, Utf8CutLength(inner.data(), inner.size(), kMaxAnalysisTextLength));
        s.name.assign(inner);
        if (s.name.size() <= 5 && s.name.front() == '.')
            s.facts.extensionQuote = true;
        const MimeSubtypeCode kind = s.KindOf(s.name);
        if (kind == 0 && !a.fileName.empty())
            continue;
        if (!a.fileName.empty() && !nameOnly)
            a.title.assign(a.fileName);
        const std::size_t position = match.position;
        const std::size_t length = match.length;
        const bool extension = s.name.size() <= 5 && s.name.front() == '.';
        if (!nameOnly || extension)
            s.rest.assign(cleaned, 0, position).append(cleaned, position + length);
        if (extension) {
            s.text.assign(s.rest, 0, TrimmedLength(s.rest, IsClosingDelimiter)).append(s.name);
            CutTo(s.text, kMaxAnalysisTextLength);
            s.name.swap(s.text);
        }
        a.fileName.swap(s.name);
        if (!nameOnly)
            a.restOfSubject.swap(s.rest);
        a.fileKind = kind;
        a.fileNamePosition = position;
        a.fileNameLength = length;
        a.nameFromQuotes = true;
    }

    // No quoted name of a known kind: the name the subject shows.
    if (a.fileKind == 0) {
        // ExtractFilenameFromSubject(cleaned, name, 0), and with 1 when that
        // name starts with a dot.
        const SubjectNameSpan& span = s.NameSpanOf(cleaned);
        std::string_view name;
        if (span.found && span.end - span.start <= kSubjectNameChars)
            name = std::string_view(cleaned).substr(span.start, span.end - span.start);
        if (!name.empty() && name.front() == '.')
            name = span.end <= kSubjectNameChars ? std::string_view(cleaned).substr(0, span.end) : std::string_view();
        const MimeSubtypeCode kind = span.found ? span.kind : MimeSubtypeCode(0);
        if (!name.empty() && (kind != 0 || a.fileName.empty())) {
            a.fileName.assign(name);
            a.fileKind = kind;
            a.fileNamePosition = cleaned.find(a.fileName);
            a.fileNameLength = a.fileName.size();
            a.nameFromQuotes = false;
            a.restOfSubject.clear();
            // A numbered item between dashes before the name ("Artist - 03 -
            // Title.mp3") belongs to the name.  The series of the subject's
            // head is the head or a shorter start of it, so a head without
            // such an item needs no series.
            char head[kSubjectNameBufferSize];
            std::int16_t identifier = 0;
            bool numbered = false;
            const bool mayBeNumbered = a.fileNamePosition != npos && MayHoldNumberedItem(cleaned);
            if (mayBeNumbered) {
                CopyCut(cleaned, head);
                numbered = UMessageUtils::SeriesHasNumericIdentifier(head, &identifier);
            }
            s.facts.searchedName = !mayBeNumbered && a.fileNamePosition != npos && kind != 0 &&
                                   s.quotedStrings.empty();
            s.facts.nameSpan = span;
            if (numbered) {
                char series[kSubjectNameBufferSize];
                GetSeriesFromFileName(head, series, a.fileKind);
                if (UMessageUtils::SeriesHasNumericIdentifier(series, &identifier) && identifier >= 0 &&
                    std::size_t(identifier) < a.fileNamePosition) {
                    const std::size_t start = std::size_t(identifier);
                    const std::size_t stop = a.fileNamePosition + a.fileNameLength;
                    a.fileName.assign(cleaned, start, stop - start);
                    CutTo(a.fileName, kMaxAnalysisTextLength);
                    a.fileNamePosition = start;
                    a.fileNameLength = stop - start;
                    a.numericIdentifierPosition = start;
                }
            }
        }
    }

    // The series text of the file name.
    if (a.fileName.empty() || nameOnly)
        return;
    const FileNameSeries& series = s.FileNameSeriesOf(a.fileName, a.fileKind, a.nameFromQuotes);
    a.seriesText.assign(series.series);
    if (series.titled) {
        a.title.assign(series.title);
        a.quotedTitle = true;
    }
    CutTo(a.title, kMaxAnalysisTextLength);
}

void ExtractReleaseInfo(HeaderAnalysis& a, AnalysisScratch& s)
{
    const std::string& cleaned = a.cleanedSubject;
    const std::string_view source = a.nameFromQuotes ? a.restOfSubject : cleaned;

    // File numbers "k/n"; only without any, "k of n".
    std::vector<SubjectMatch>& matches = s.numbers;
    FindFileNumbers(source, false, matches);
    s.facts.numbersFromSlash = !matches.empty();
    if (matches.empty())
        FindFileNumbers(source, true, matches);

    struct Numbers {
        std::int32_t k = 0;
        std::int32_t n = 0;
        std::size_t position = 0;
        std::size_t end = 0;
        bool bracketed = false;
    };
    bool taken = false;
    Numbers chosen;
    for (const SubjectMatch& match : matches) {
        Numbers numbers;
        numbers.k = match.first;
        numbers.n = match.second;
        numbers.position = match.position;
        const std::size_t after = match.position + match.length;
        numbers.end = after;
        numbers.bracketed = after < source.size() && source[after] == ']';
        const std::size_t p = numbers.position;
        const bool cdNumbering = (p >= 2 && StartsWithNoCase(source.substr(p - 2), "CD")) ||
                                 (p >= 3 && StartsWithNoCase(source.substr(p - 3), "CD "));
        if (cdNumbering || numbers.n < numbers.k)
            continue;
        if (!taken || (chosen.k == 1 && chosen.n == 1) || (numbers.bracketed && !chosen.bracketed)) {
            chosen = numbers;
            taken = true;
        }
    }
    if (taken) {
        a.fileNumber = chosen.k;
        a.fileCount = chosen.n;
        a.bracketed = chosen.bracketed;
    }
    // Bracketed numbers other than 1/1 are kept whatever follows them.
    s.facts.numbersEnd = chosen.end;
    s.facts.numbersFinal = taken && chosen.bracketed && !(chosen.k == 1 && chosen.n == 1);

    if (taken && a.fileNamePosition != npos) {
        // Where the numbers lie in the cleaned subject.
        std::size_t numbers = chosen.position;
        if (a.nameFromQuotes && numbers >= a.fileNamePosition)
            numbers += a.fileNameLength;
        if (chosen.bracketed && numbers > 0)
            --numbers;
        std::string_view candidate = std::string_view(cleaned).substr(0, std::min(a.fileNamePosition, numbers));
        if (!IsPunctuationOnly(candidate) && (a.title.empty() || a.quotedTitle)) {
            if (candidate.ends_with(" File ") || candidate.ends_with(" file "))
                candidate.remove_suffix(6);
            a.title.assign(candidate);
            CleanTitle(a.title);
        }
    } else if (a.title.empty()) {
        if (a.fileNamePosition == npos || a.fileNamePosition == 0) {
            if (a.seriesText.empty() && a.fileName.empty()) {
                a.title.assign(cleaned);
                CutTo(a.title, kMaxAnalysisTextLength);
            }
        } else {
            a.title.assign(cleaned, 0, a.fileNamePosition);
            CleanTitle(a.title);
        }
    }

    if (!a.title.empty() && (a.seriesText == "(flac)" || a.seriesText == "COVER")) {
        a.seriesText.clear();
        a.cover = true;
    }

    if (a.nameFromQuotes)
        return;
    std::int16_t keeper = 0;
    if (!a.title.empty() && s.KeeperOfTitle(a.title, keeper) && keeper >= 0) {
        const std::size_t p = PassNumber(a.title, std::size_t(keeper));
        if (a.title.compare(p, 3, " - ") == 0 && p + 3 < a.title.size() && IsAsciiDigit(a.title[p + 3]))
            a.title.resize(p);
    }
    // The file name's series, unless a cover cleared it: its distinct
    // number was found with it.
    if (!a.seriesText.empty() && s.FileNameSeriesOf(a.fileName, a.fileKind, false).distinctNumber &&
        s.subjectKeepers.Find(cleaned, keeper) && keeper >= 0 &&
        std::size_t(keeper) < cleaned.size() &&
        (cleaned[std::size_t(keeper)] == a.seriesText.front() || std::size_t(keeper) > a.title.size())) {
        a.title.assign(cleaned, 0, PassNumber(cleaned, std::size_t(keeper)));
        CleanTitle(a.title);
        a.seriesText.clear();
    }
}

// The first word of a file post's cleaned subject (after "Re: "); answers
// how many first bytes of the cleaned subject were read for it (npos: all).
std::size_t FindFirstWord(HeaderAnalysis& analysis)
{
    std::string_view text = analysis.cleanedSubject;
    if (StartsWithNoCase(text, "re:")) {
        text.remove_prefix(3);
        if (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
    }
    if (text.empty())
        return npos;
    const std::size_t skipped = analysis.cleanedSubject.size() - text.size();
    if (text.front() == '"' || text.front() == '-')
        return std::max<std::size_t>(skipped + 1, 4);
    // text ends where the cleaned subject ends, so it is terminated.
    const char* start = skippunctuation(text.data());
    const char* blank = std::strchr(start, ' ');
    if (!blank)
        return npos;
    analysis.firstWord.assign(start, std::size_t(blank - start));
    CutTo(analysis.firstWord, kMaxAnalysisTextLength);
    return std::size_t(blank - analysis.cleanedSubject.data()) + 1;
}

// The (up to) eight bytes of the text before end, as a number.
std::uint64_t LastEightBytes(std::string_view text, std::size_t end)
{
    std::uint64_t bytes = 0;
    if (end >= 8)
        std::memcpy(&bytes, text.data() + end - 8, 8);
    else
        std::memcpy(&bytes, text.data(), end);
    return bytes;
}

// Whether two texts read alike but for the digits of their runs of digits:
// each run in one faces a run (of any length) in the other.
bool SameButDigits(std::string_view a, std::string_view b)
{
    const char* i = a.data();
    const char* const aEnd = i + a.size();
    const char* j = b.data();
    const char* const bEnd = j + b.size();
    while (i != aEnd && j != bEnd) {
        // Eight equal bytes read alike and are passed at once; a run of
        // digits they end in goes on in each text as far as it goes there.
        if (aEnd - i >= 8 && bEnd - j >= 8) {
            std::uint64_t x8 = 0;
            std::uint64_t y8 = 0;
            std::memcpy(&x8, i, 8);
            std::memcpy(&y8, j, 8);
            if (x8 == y8) {
                i += 8;
                j += 8;
                if (IsAsciiDigit(i[-1])) {
                    while (i != aEnd && IsAsciiDigit(*i))
                        ++i;
                    while (j != bEnd && IsAsciiDigit(*j))
                        ++j;
                }
                continue;
            }
        }
        const char x = *i;
        const char y = *j;
        if (IsAsciiDigit(x) && IsAsciiDigit(y)) {
            do
                ++i;
            while (i != aEnd && IsAsciiDigit(*i));
            do
                ++j;
            while (j != bEnd && IsAsciiDigit(*j));
            continue;
        }
        if (x != y)
            return false;
        ++i;
        ++j;
    }
    return i == aEnd && j == bEnd;
}

// Whether the subject (no NUL, at least kKnownAnalysisLines lines) gets the
// analysis of a remembered one, and if so that analysis in a.
//
// A remembered subject B names its file in quotes (a known kind, no
// quoted bare extension), holds no quote after its first `shared` bytes
// and has its file numbers ("[k/n]", bracketed, not 1/1) within them;
// its subject was taken as it stands (short enough, no "(1/1)", readable).
// A subject S that shares those first bytes with B and differs from it
// after them only in the digits of runs of digits (each run in S facing a
// run in B: segment numbers, sizes) reads the same to every step of the
// analysis:
// - cleaning: S is short enough, readable (a digit neither starts nor
//   continues a multi-byte character), its trailing decoration is cut
//   alike (the runs end in a digit), and it holds "(1/1)" only if one
//   overlaps a changed run, which is checked;
// - the quoted strings lie in the shared bytes: the same name, kind, place
//   and series; only the rest of the subject around the name changes;
// - the "k/n" scan finds the same numbers up to and including the chosen
//   ones (every byte it reads for them is shared, the byte after them
//   included), so its "k of n" scan does not run, and numbers after them
//   never replace bracketed ones;
// - the title is cut from the text before the name and numbers, shared;
// - the line checks pass alike from kKnownAnalysisLines lines on.
// The cleaned subject and the rest around the name are cut from S, and the
// first word is read again.
// The remembered analysis (see ReuseKnownAnalysis) a subject of at least
// kKnownAnalysisLines lines gets, or null.
AnalysisScratch::KnownAnalysis* FindKnownAnalysis(std::string_view subject, HeaderContentState content, bool nzb,
                                                  AnalysisScratch& s)
{
    if (subject.size() > kMaxCleanedSubjectLength)
        return nullptr;
    for (AnalysisScratch::KnownAnalysis& known : s.analyses) {
        if (!known.valid || known.content != content || known.nzb != nzb ||
            subject.size() <= known.shared + known.trimmed || LastEightBytes(subject, known.shared) != known.sharedEnd)
            continue;
        // The first shared bytes, then how far past them the two agree
        // (the remembered subject is longer than its shared bytes).
        const std::string_view before = known.subject;
        if (std::memcmp(before.data(), subject.data(), known.shared) != 0)
            continue;
        std::size_t same =
            known.shared + SharedPrefixLength(before.substr(known.shared), subject.substr(known.shared));
        if (same != before.size() || same != subject.size()) {
            // From the start of the run of digits the first difference may
            // lie in, both must read alike with runs of digits facing runs
            // of digits.
            while (same > 0 && IsAsciiDigit(subject[same - 1]))
                --same;
            if (!SameButDigits(before.substr(same), subject.substr(same)) ||
                subject.find("(1/1)", same >= 4 ? same - 4 : 0) != npos)
                continue;
        }
        return &known;
    }
    return nullptr;
}

// What FindKnownAnalysis answered for a subject about to be analysed with
// the same content state and set kind (made: it was asked).
struct KnownLookup {
    bool made = false;
    AnalysisScratch::KnownAnalysis* found = nullptr;
};

bool ReuseKnownAnalysis(std::string_view subject, HeaderContentState content, bool nzb, HeaderAnalysis& a,
                        AnalysisScratch& s, const KnownLookup* lookup)
{
    AnalysisScratch::KnownAnalysis* found =
        lookup && lookup->made ? lookup->found : FindKnownAnalysis(subject, content, nzb, s);
    if (!found)
        return false;
    s.latestKnown = found;
    {
        const AnalysisScratch::KnownAnalysis& known = *found;
        const HeaderAnalysis& k = known.analysis;
        a.cleanedSubject.assign(subject.data(), subject.size() - known.trimmed);
        a.restOfSubject.assign(a.cleanedSubject, 0, k.fileNamePosition)
            .append(a.cleanedSubject, k.fileNamePosition + k.fileNameLength);
        a.fileNamePosition = k.fileNamePosition;
        a.fileNameLength = k.fileNameLength;
        a.title.assign(k.title);
        a.seriesText.assign(k.seriesText);
        a.firstWord.clear();
        a.fileName.assign(k.fileName);
        a.fileKind = k.fileKind;
        a.filePost = k.filePost;
        a.nzb = k.nzb;
        a.quoted = k.quoted;
        a.nameFromQuotes = k.nameFromQuotes;
        a.quotedTitle = k.quotedTitle;
        a.cover = k.cover;
        a.fileNumber = k.fileNumber;
        a.fileCount = k.fileCount;
        a.bracketed = k.bracketed;
        a.numericIdentifierPosition = k.numericIdentifierPosition;
        if (known.sharedFirstWord)
            a.firstWord.assign(k.firstWord);
        else
            FindFirstWord(a);
        return true;
    }
}

// Remembers the whole analysis just made of the subject when later
// subjects may share it (ReuseKnownAnalysis); firstWordRead is what
// FindFirstWord answered for it.
void RememberAnalysis(std::string_view subject, HeaderContentState content, const HeaderAnalysis& a,
                      std::size_t firstWordRead, AnalysisScratch& s)
{
    const AnalysisScratch::Facts& facts = s.facts;
    if (!facts.plain || facts.extensionQuote || !facts.numbersFromSlash || !facts.numbersFinal || !a.filePost ||
        !a.nameFromQuotes || a.fileKind == 0)
        return;
    const std::string& cleaned = a.cleanedSubject;
    const std::size_t lastQuote = cleaned.rfind('"');
    // The chosen numbers end, and the byte after them is read, in the text
    // without the quoted name; where that byte lies in the subject.
    std::size_t after = facts.numbersEnd;
    if (after >= a.fileNamePosition)
        after += a.fileNameLength;
    const std::size_t shared = std::max(lastQuote == npos ? 0 : lastQuote + 1, after + 1);
    if (shared >= cleaned.size())
        return;
    AnalysisScratch::KnownAnalysis& entry = s.analyses[s.nextAnalysis];
    s.nextAnalysis = (s.nextAnalysis + 1) % s.analyses.size();
    entry.subject.assign(subject);
    entry.content = content;
    entry.nzb = a.nzb;
    entry.shared = shared;
    entry.trimmed = subject.size() - cleaned.size();
    entry.sharedFirstWord = firstWordRead <= shared;
    entry.sharedEnd = LastEightBytes(subject, shared);
    entry.analysis = a;
    entry.treeTextsReady = false;
    entry.valid = true;
    s.latestKnown = &entry;
}

// Whether the subject (no NUL, at least kKnownAnalysisLines lines, not a
// body) gets what the name search and the file name gave a remembered
// one, and if so the analysis up to the file numbers in a: the cleaned
// subject, the name, its kind and place and the series text of the name.
//
// A remembered subject B was taken as it stands (trailing decoration
// aside: short enough, no "(1/1)", readable), holds no quoted string, is
// shorter than the name search's limit, and its name was found by the
// search, is of a known kind and has no numbered item before it
// (MayHoldNumberedItem found none).  A subject S whose cleaned text
// SameNameSpan finds to share B's name span (the same up to 16 bytes past
// the name, then differing only in one run of digits, with no dot near
// it: the segment number) and that holds no "(1/1)" reads the same to
// every step up to the file numbers:
// - cleaning: S is no longer than B's limit, readable (a digit is a whole
//   character, so the bytes around the run read as they do in B) and has
//   no "(1/1)": its cleaned text is S without its trailing decoration;
// - the line checks before the name pass for both from
//   kKnownAnalysisLines lines on, and after it too (a name of known kind);
// - the quoted strings: the quotes of S are those of B, which pair into
//   none;
// - the name search answers B's span (SameNameSpan); the name lies before
//   the run, so it is found first at the same place; " - " and a digit
//   (MayHoldNumberedItem) never straddle a run of digits that is not
//   empty on either side, so S holds none as B holds none;
// - the series text of the name is a function of the name.
// The file numbers, the title and the first word are then worked out
// from S as usual.
bool ReuseSearchedName(std::string_view subject, HeaderAnalysis& a, AnalysisScratch& s)
{
    const std::string_view cleaned = subject.substr(0, TrimmedLength(subject, IsClosingCrap));
    if (cleaned.size() >= kSubjectNameChars)
        return false;
    for (AnalysisScratch::KnownSearchedName& known : s.searchedNames) {
        if (!known.valid || !SameNameSpan(known.cleaned, known.span, cleaned))
            continue;
        if (cleaned.find("(1/1)") != npos)
            return false;
        a.cleanedSubject.assign(cleaned);
        a.filePost = true;
        a.fileName.assign(known.fileName);
        a.fileKind = known.fileKind;
        a.fileNamePosition = known.fileNamePosition;
        a.fileNameLength = known.fileNameLength;
        a.seriesText.assign(known.seriesText);
        s.latestSearched = &known;
        return true;
    }
    return false;
}

// Remembers what the name search and the file name gave the subject just
// analysed when later subjects may share it (ReuseSearchedName).
void RememberSearchedName(const HeaderAnalysis& a, AnalysisScratch& s)
{
    const AnalysisScratch::Facts& facts = s.facts;
    if (!facts.plain || !facts.searchedName || !a.filePost || a.nameFromQuotes || a.fileKind == 0 ||
        a.cleanedSubject.size() >= kSubjectNameChars)
        return;
    // The search's answer is exact, whatever it was asked of before.
    AnalysisScratch::KnownSearchedName& entry = s.searchedNames[s.nextSearchedName];
    s.nextSearchedName = (s.nextSearchedName + 1) % s.searchedNames.size();
    entry.valid = false;
    entry.cleaned.assign(a.cleanedSubject);
    entry.span = facts.nameSpan;
    entry.fileName.assign(a.fileName);
    entry.fileKind = a.fileKind;
    entry.fileNamePosition = a.fileNamePosition;
    entry.fileNameLength = a.fileNameLength;
    entry.seriesText.assign(s.FileNameSeriesOf(a.fileName, a.fileKind, false).series);
    entry.treeTextsReady = false;
    entry.valid = true;
    s.latestSearched = &entry;
}

// The whole analysis of a subject into a (whose strings keep their
// storage); nulFree: the subject is known to hold no NUL; lookup: what
// FindKnownAnalysis answered for it, when it was asked already.
void AnalyseSubject(std::string_view subject, std::int32_t lines, HeaderContentState content, bool nzb,
                    HeaderAnalysis& analysis, AnalysisScratch& scratch, bool nulFree = false,
                    const KnownLookup* lookup = nullptr)
{
    ResetAnalysis(analysis);
    scratch.latestKnown = nullptr;
    scratch.latestSearched = nullptr;
    if (content == kContentBody)
        return;
    if (!nulFree)
        subject = UpToNul(subject);
    analysis.nzb = nzb;
    const bool known = lines >= kKnownAnalysisLines;
    if (known && ReuseKnownAnalysis(subject, content, nzb, analysis, scratch, lookup))
        return;
    scratch.facts = AnalysisScratch::Facts{};
    if (known && ReuseSearchedName(subject, analysis, scratch)) {
        // The rest as below, from the file numbers on (the line checks
        // pass).
        ExtractReleaseInfo(analysis, scratch);
        FindFirstWord(analysis);
        return;
    }
    if (!CleanNulFree(subject, analysis.cleanedSubject, &scratch.facts.plain))
        return;

    const bool decodedFile = content >= kContentDecodedFile && content <= kContentDecodedVideo;
    const bool forced = analysis.nzb || decodedFile;
    if (!forced) {
        if (lines <= 9 && subject.find(".00") == npos)
            return;
        if (StartsWithNoCase(analysis.cleanedSubject, "re:") && lines < 100)
            return;
        if (lines < 50) {
            const std::size_t dot = subject.find('.');
            if (dot == npos || dot + 1 >= subject.size() || !IsAsciiAlnum(subject[dot + 1]))
                return;
        }
    }

    analysis.filePost = true;
    ExtractFilename(analysis, scratch);
    ExtractReleaseInfo(analysis, scratch);

    if (!forced) {
        if (analysis.fileKind == 0) {
            if (lines < 100 || (analysis.fileName.empty() && lines < kManyLines))
                analysis.filePost = false;
        } else if (lines <= 9) {
            analysis.filePost = false;
        }
    }

    const std::size_t firstWordRead = analysis.filePost ? FindFirstWord(analysis) : npos;
    if (known) {
        RememberAnalysis(subject, content, analysis, firstWordRead, scratch);
        RememberSearchedName(analysis, scratch);
    }
}

// Analyses of one header on two threads store their file names one after
// the other.
TMutex gStoreMutex(kLockRankHeaderAnalyzer);

void StoreFilename(CArticleHeader* header, const std::string& name)
{
    if (name.empty())
        return;
    std::lock_guard lock(gStoreMutex);
    header->SetFilename(name.c_str());
}

bool InNZBSet(CArticleHeader* header)
{
    HeaderMessageSet* set = header->GetMessageSet();
    return set && set->GetSetType() == kSetTypeNZB;
}

// The analysis is a function of the subject, the line count, the content
// state and whether the header is in an NZB set: the kept one serves
// whenever these are the same.
struct KeptAnalysis {
    bool valid = false;
    std::string subject;
    std::int32_t lines = 0;
    HeaderContentState content = 0;
    bool nzb = false;
    HeaderAnalysis analysis;

    bool Matches(CArticleHeader* header) const
    {
        return valid && header && header->GetSubject() && header->GetLines() == lines &&
               header->GetContent() == content && InNZBSet(header) == nzb && subject == header->GetSubject();
    }
};

// A file name worked out ahead for one header (OfferFilename), with the
// subject it was worked out from.
struct OfferedFilename {
    const CArticleHeader* header = nullptr;
    const char* subject = nullptr;
    std::string_view name;
    // Where the name lies in the subject, and its attributes, when worked
    // out too (SubjectAnalysisBatch).
    std::uint32_t placement = CArticleHeader::kNoFilenamePlacement;
    FileAttributes attributes;
};

// Stores a name followed by a NUL, worked out ahead with its placement in
// the header's present subject (and its attributes, offered for the
// header's joining its collection); with none worked out, as
// StoreFilename stores it.
void StorePlacedFilename(CArticleHeader* header, std::string_view name, std::uint32_t placement,
                         const FileAttributes& attributes)
{
    if (name.empty())
        return;
    {
        std::lock_guard lock(gStoreMutex);
        header->SetFilenamePlaced(name.data(), placement);
    }
    if (placement != CArticleHeader::kNoFilenamePlacement)
        CArticleHeader::OfferNameAttributes(header, placement, attributes);
}

// An analysis worked out ahead for one header (SubjectAnalysisBatch),
// offered where it lies in its batch: the file tree's analyzer reads the
// entry and copies its texts only when it takes it.
struct OfferedEntry {
    const CArticleHeader* header = nullptr;
    const SubjectAnalysisBatch* batch = nullptr;
    std::size_t index = 0;
};

// One thread's analyses: the kept one, the latest other one and the
// working texts.  Every analysis writes into these, so that after the
// first few headers none allocates.
struct AnalyzerThreadState {
    KeptAnalysis kept;
    HeaderAnalysis latest;
    AnalysisScratch scratch;
    OfferedFilename offered;
    OfferedEntry offeredEntry;
};

AnalyzerThreadState& ThreadState()
{
    return ThreadOwn<AnalyzerThreadState>();
}

// The analysis Parse makes of a header, into the thread's latest analysis
// (the file name stored).
const HeaderAnalysis& ParseInto(CArticleHeader* header, HeaderAnalysis& analysis, AnalysisScratch& scratch)
{
    if (!header || !header->GetSubject()) {
        ResetAnalysis(analysis);
        return analysis;
    }
    // A C text holds no NUL.
    AnalyseSubject(header->GetSubject(), header->GetLines(), header->GetContent(), InNZBSet(header), analysis,
                   scratch, true);
    StoreFilename(header, analysis.fileName);
    return analysis;
}

// Copies n bytes between buffers apart from each other: up to 64 bytes
// (most texts of an analysis) in a few moves of 4 to 16 bytes that may
// overlap each other, without a call.
[[gnu::always_inline]] inline void CopyShort(char* to, const char* from, std::size_t n)
{
    if (n >= 16) {
        if (n > 64) {
            std::memcpy(to, from, n);
            return;
        }
        if (n > 32) {
            std::memcpy(to + 16, from + 16, 16);
            std::memcpy(to + n - 32, from + n - 32, 16);
        }
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// Copies a text longer than the string's present one into it: appended
// to the emptied string, which copies within the storage the string keeps
// without the checks of an assignment for a text overlapping its own.
[[gnu::noinline]] void CopyApartLonger(std::string& to, std::string_view from)
{
    to.clear();
    to.append(from.data(), from.size());
}

// Copies a text that lies apart from the string into it.  A text no
// longer than the string's present one is copied over it once the string
// is cut to its length (which needs no allocation and no call); a longer
// one goes to CopyApartLonger, so that the short way keeps no registers
// of its caller.
[[gnu::noinline]] void CopyApart(std::string& to, std::string_view from)
{
    if (from.size() > to.size()) {
        CopyApartLonger(to, from);
        return;
    }
    to.resize(from.size());
    CopyShort(to.data(), from.data(), from.size());
}

// The texts the file tree takes of an analysis, as the analysis gives
// them.
void CopyTreeTexts(const HeaderAnalysis& analysis, FileTreeTexts& texts)
{
    texts.filePost = analysis.filePost;
    CopyApart(texts.seriesText, analysis.title);
    CopyApart(texts.fileSeries, analysis.seriesText);
    CopyApart(texts.firstWord, analysis.firstWord);
    CopyApart(texts.fileName, analysis.fileName);
    texts.fileKind = analysis.fileKind;
    texts.quotedName = analysis.quoted;
    texts.releaseNumbering = analysis.FoundReleaseString();
    texts.genericFileSeries = analysis.cover;
}

// The raw texts and flags of texts the file tree took before.
void CopyRawTreeTexts(const FileTreeTexts& from, FileTreeTexts& texts)
{
    texts.filePost = from.filePost;
    CopyApart(texts.seriesText, from.seriesText);
    CopyApart(texts.fileSeries, from.fileSeries);
    CopyApart(texts.firstWord, from.firstWord);
    CopyApart(texts.fileName, from.fileName);
    texts.fileKind = from.fileKind;
    texts.quotedName = from.quotedName;
    texts.releaseNumbering = from.releaseNumbering;
    texts.genericFileSeries = from.genericFileSeries;
}

// What PrepareFileTreeTexts worked out of texts equal to these.
void CopyPreparedTreeTexts(const FileTreeTexts& from, FileTreeTexts& texts)
{
    texts.prepared = true;
    CopyApart(texts.canonSeries, from.canonSeries);
    CopyApart(texts.canonFileSeries, from.canonFileSeries);
    texts.seriesSum = from.seriesSum;
    texts.fileSeriesSum = from.fileSeriesSum;
    texts.keySum = from.keySum;
    texts.keeper = from.keeper;
}

// Works out what the file tree takes of a remembered analysis just given
// to a header with that subject (a file post whose first word lies in the
// shared bytes, so that every subject getting the analysis gets the same
// texts): the raw texts, their preparation, where the name lies in the
// subject and the name's attributes.
void MakeTreeTexts(KnownTreeTexts& memo, const HeaderAnalysis& analysis, const char* subject, AnalysisScratch& s)
{
    FileTreeTexts& texts = memo.texts;
    CopyTreeTexts(analysis, texts);
    // Prepared on a copy: the raw texts are what the analyzer answers.
    thread_local FileTreeTexts prepared;
    prepared.prepared = false;
    CopyTreeTexts(analysis, prepared);
    PrepareFileTreeTexts(prepared);
    CopyPreparedTreeTexts(prepared, texts);
    memo.placement = CArticleHeader::FilenamePlacement(subject, analysis.fileName);
    memo.attributes = memo.placement != CArticleHeader::kNoFilenamePlacement ? s.AttributesOf(analysis.fileName)
                                                                             : FileAttributes();
    memo.version = ++s.treeTextsVersion;
}

void MakeKnownTreeTexts(AnalysisScratch::KnownAnalysis& known, const HeaderAnalysis& analysis, const char* subject,
                        AnalysisScratch& s)
{
    MakeTreeTexts(known.treeTexts, analysis, subject, s);
    known.treeTextsReady = true;
}

// Whether the tree texts of a searched name were made from these texts.
bool SameRawTreeTexts(const FileTreeTexts& texts, const HeaderAnalysis& a)
{
    return texts.filePost == a.filePost && texts.fileKind == a.fileKind && texts.quotedName == a.quoted &&
           texts.releaseNumbering == a.FoundReleaseString() && texts.genericFileSeries == a.cover &&
           texts.seriesText == a.title && texts.fileSeries == a.seriesText && texts.firstWord == a.firstWord &&
           texts.fileName == a.fileName;
}

// What the file tree takes of the analysis just made of a subject (no
// NUL) when it got a searched name (ReuseSearchedName, or remembered as
// one), else null.  The place of the name in the subject is the same for
// every subject that gets the searched name (it lies before the run of
// digits, and no earlier copy of it can start before it), its attributes
// are a function of the name, and the canonical texts a function of the
// raw ones: so the texts made for an earlier subject with the same raw
// texts serve; others are made now (and kept for the next).
const KnownTreeTexts* SearchedNameTreeTexts(const HeaderAnalysis& analysis, const char* subject, AnalysisScratch& s)
{
    AnalysisScratch::KnownSearchedName* known = s.latestSearched;
    if (!known || !analysis.filePost)
        return nullptr;
    if (!known->treeTextsReady || !SameRawTreeTexts(known->treeTexts.texts, analysis)) {
        known->treeTextsReady = false;
        MakeTreeTexts(known->treeTexts, analysis, subject, s);
        known->treeTextsReady = true;
    }
    return &known->treeTexts;
}


// The remembered analysis whose tree texts a subject (no NUL) gets when
// the latest analysis made them ready, else null; lookup keeps what was
// found for the analysis that follows a null (AnalyseSubject asks for a
// remembered analysis only where this asks).
const AnalysisScratch::KnownAnalysis* ReadyKnownAnalysis(std::string_view subject, std::int32_t lines,
                                                         HeaderContentState content, bool nzb, AnalysisScratch& s,
                                                         KnownLookup& lookup)
{
    lookup = KnownLookup{true, nullptr};
    if (content == kContentBody || lines < kKnownAnalysisLines)
        return nullptr;
    lookup.found = FindKnownAnalysis(subject, content, nzb, s);
    return lookup.found && lookup.found->treeTextsReady ? lookup.found : nullptr;
}

// The tree texts of a remembered analysis (null for none).
const KnownTreeTexts* ReadyTreeTexts(const AnalysisScratch::KnownAnalysis* known)
{
    return known ? &known->treeTexts : nullptr;
}

// The tree texts a subject (a C text) gets from the latest subjects or a
// remembered analysis, or null; subject then holds the measured text unless
// it was found where one of the latest subjects lay.  Every remembered
// texts a subject gets are a function of its subject, line count, content
// state and set kind, so any one that answers answers alike: a remembered
// analysis is asked before the latest subjects are compared by their text,
// as a later segment of a file whose subjects differ in a size or number
// finds its texts there, and its lookup is kept for the analysis that
// follows a null.
const KnownTreeTexts* RememberedTreeTexts(const char* text, std::string_view& subject, std::int32_t lines,
                                          HeaderContentState content, bool nzb, AnalysisScratch& s,
                                          KnownLookup& lookup)
{
    if (const KnownTreeTexts* at = s.SubjectAtTreeTexts(text, lines, content, nzb))
        return at;
    subject = text;
    if (const KnownTreeTexts* known = ReadyTreeTexts(ReadyKnownAnalysis(subject, lines, content, nzb, s, lookup)))
        return known;
    return s.SameSubjectTreeTexts(subject, lines, content, nzb);
}

// Whether the analysis just made is one whose tree texts may be
// remembered with it: the latest remembered one it was given or was
// remembered as, of a file post, its first word read in the shared bytes.
AnalysisScratch::KnownAnalysis* KnownForTreeTexts(const HeaderAnalysis& analysis, AnalysisScratch& s)
{
    AnalysisScratch::KnownAnalysis* known = s.latestKnown;
    if (!known || !known->sharedFirstWord || !analysis.filePost)
        return nullptr;
    return known;
}

}  // namespace

CHeaderAnalyzer& CHeaderAnalyzer::GetHeaderAnalyzer()
{
    static CHeaderAnalyzer analyzer;
    return analyzer;
}

bool CHeaderAnalyzer::CleanSubject(std::string_view subject, std::string& cleaned)
{
    std::string& text = ThreadState().scratch.text;
    if (!CleanInto(subject, text))
        return false;
    cleaned.assign(text);
    return true;
}

void CHeaderAnalyzer::Analyse(std::string_view subject, std::int32_t lines, HeaderContentState content, bool nzb,
                              HeaderAnalysis& analysis)
{
    AnalyseSubject(subject, lines, content, nzb, analysis, ThreadState().scratch);
}

HeaderAnalysis CHeaderAnalyzer::Parse(CArticleHeader* header) const
{
    AnalyzerThreadState& state = ThreadState();
    return ParseInto(header, state.latest, state.scratch);
}

void CHeaderAnalyzer::Keep(CArticleHeader* header) const
{
    AnalyzerThreadState& state = ThreadState();
    KeptAnalysis& kept = state.kept;
    kept.valid = false;
    if (!header || !header->GetSubject())
        return;
    // Analysed straight into the kept one: nothing is copied.
    ParseInto(header, kept.analysis, state.scratch);
    kept.subject.assign(header->GetSubject());
    kept.lines = header->GetLines();
    kept.content = header->GetContent();
    kept.nzb = InNZBSet(header);
    kept.valid = true;
}

HeaderAnalysis CHeaderAnalyzer::ParseAndKeep(CArticleHeader* header) const
{
    Keep(header);
    const KeptAnalysis& kept = ThreadState().kept;
    return kept.valid ? kept.analysis : Parse(header);
}

HeaderAnalysis CHeaderAnalyzer::ParseKept(CArticleHeader* header) const
{
    return ParseKeptInPlace(header);
}

const HeaderAnalysis& CHeaderAnalyzer::ParseKeptInPlace(CArticleHeader* header) const
{
    AnalyzerThreadState& state = ThreadState();
    KeptAnalysis& kept = state.kept;
    if (!kept.Matches(header)) {
        kept.valid = false;
        return ParseInto(header, state.latest, state.scratch);
    }
    // Handed out once; it stays readable until the next Keep.
    kept.valid = false;
    StoreFilename(header, kept.analysis.fileName);
    return kept.analysis;
}

void CHeaderAnalyzer::ParseTexts(CArticleHeader* header, FileTreeTexts& texts) const
{
    AnalyzerThreadState& state = ThreadState();
    AnalysisScratch& scratch = state.scratch;
    // A later segment of a file analysed just before gets the texts worked
    // out then (none is kept: a kept analysis goes first).
    KnownLookup lookup;
    const char* const text = header ? header->GetSubject() : nullptr;
    // Measured only when the subject is not one of the latest (a C text
    // holds no NUL).
    std::string_view subject;
    const bool nzb = header && InNZBSet(header);
    if (!state.kept.valid && text) {
        if (const KnownTreeTexts* memo = RememberedTreeTexts(text, subject, header->GetLines(),
                                                             header->GetContent(), nzb, scratch, lookup)) {
            const FileTreeTexts& k = memo->texts;
            CopyRawTreeTexts(k, texts);
            CopyPreparedTreeTexts(k, texts);
            StorePlacedFilename(header, k.fileName, memo->placement, memo->attributes);
            return;
        }
    }
    if (text && !subject.data())
        subject = text;
    // What ParseKeptInPlace gives, its name stored below.
    scratch.latestKnown = nullptr;
    scratch.latestSearched = nullptr;
    KeptAnalysis& kept = state.kept;
    const HeaderAnalysis* analysis = &state.latest;
    if (kept.Matches(header)) {
        analysis = &kept.analysis;
    } else if (!header || !header->GetSubject()) {
        ResetAnalysis(state.latest);
    } else {
        // A C text holds no NUL.
        AnalyseSubject(subject, header->GetLines(), header->GetContent(), nzb, state.latest, scratch, true, &lookup);
    }
    kept.valid = false;
    CopyTreeTexts(*analysis, texts);
    const std::string& name = analysis->fileName;
    if (!header || name.empty())
        return;
    if (AnalysisScratch::KnownAnalysis* known = KnownForTreeTexts(*analysis, scratch)) {
        // Worked out once for the later segments of the file.
        MakeKnownTreeTexts(*known, *analysis, header->GetSubject(), scratch);
        const KnownTreeTexts& memo = known->treeTexts;
        const FileTreeTexts& k = memo.texts;
        CopyPreparedTreeTexts(k, texts);
        StorePlacedFilename(header, name, memo.placement, memo.attributes);
        // Analysed here (not kept): later headers with its subject get them.
        if (analysis == &state.latest)
            scratch.NoteSubject(subject, header->GetLines(), header->GetContent(), nzb, memo);
        return;
    }
    if (const KnownTreeTexts* memo = SearchedNameTreeTexts(*analysis, header->GetSubject(), scratch)) {
        // The same for a later segment of a file whose name the search
        // found.
        CopyPreparedTreeTexts(memo->texts, texts);
        StorePlacedFilename(header, name, memo->placement, memo->attributes);
        if (analysis == &state.latest)
            scratch.NoteSubject(subject, header->GetLines(), header->GetContent(), nzb, *memo);
        return;
    }
    // Stored where SetFilename stores it, with the attributes of the name
    // offered for the header's joining its collection.
    const std::uint32_t placement = CArticleHeader::FilenamePlacement(header->GetSubject(), name);
    if (placement == CArticleHeader::kNoFilenamePlacement) {
        StoreFilename(header, name);
        return;
    }
    StorePlacedFilename(header, name, placement, scratch.AttributesOf(name));
}

HeaderAnalysis CHeaderAnalyzer::EstablishFilename(CArticleHeader* header) const
{
    return EstablishFilenameInPlace(header);
}

void CHeaderAnalyzer::StoreFilenameOnly(CArticleHeader* header) const
{
    if (!header || !header->GetSubject())
        return;
    AnalyzerThreadState& state = ThreadState();
    HeaderAnalysis& analysis = state.latest;
    ResetAnalysis(analysis);
    const OfferedFilename offered = std::exchange(state.offered, OfferedFilename{});
    if (offered.header == header && offered.subject == header->GetSubject()) {
        // Subjects are not changed in place: the same text gives the same
        // name (followed by a NUL where it was worked out).
        if (offered.placement != CArticleHeader::kNoFilenamePlacement) {
            StorePlacedFilename(header, offered.name, offered.placement, offered.attributes);
            return;
        }
        analysis.fileName.assign(offered.name);
        StoreFilename(header, analysis.fileName);
        return;
    }
    if (!CleanNulFree(header->GetSubject(), analysis.cleanedSubject))
        return;
    ExtractFilename(analysis, state.scratch, true);
    StoreFilename(header, analysis.fileName);
}

void CHeaderAnalyzer::FilenameOnly(const char* subject, std::string& name)
{
    name.clear();
    if (!subject)
        return;
    AnalyzerThreadState& state = ThreadState();
    HeaderAnalysis& analysis = state.latest;
    ResetAnalysis(analysis);
    if (!CleanNulFree(subject, analysis.cleanedSubject))
        return;
    ExtractFilename(analysis, state.scratch, true);
    name.assign(analysis.fileName);
}

void CHeaderAnalyzer::OfferFilename(const CArticleHeader* header, std::string_view name) const
{
    ThreadState().offered = OfferedFilename{header, header ? header->GetSubject() : nullptr, name,
                                            CArticleHeader::kNoFilenamePlacement, FileAttributes()};
}

const HeaderAnalysis& CHeaderAnalyzer::EstablishFilenameInPlace(CArticleHeader* header) const
{
    AnalyzerThreadState& state = ThreadState();
    HeaderAnalysis& analysis = state.latest;
    ResetAnalysis(analysis);
    if (!header || !header->GetSubject())
        return analysis;
    if (!CleanNulFree(header->GetSubject(), analysis.cleanedSubject))
        return analysis;
    analysis.nzb = InNZBSet(header);
    ExtractFilename(analysis, state.scratch);
    StoreFilename(header, analysis.fileName);
    return analysis;
}

bool CHeaderAnalyzer::TakeOffered(CArticleHeader* header, FileTreeTexts& texts) const
{
    // Gone once this call has it, whatever happens.
    OfferedEntry& offer = ThreadState().offeredEntry;
    if (!offer.header || offer.header != header) {
        offer.header = nullptr;
        return false;
    }
    const OfferedEntry offered = std::exchange(offer, OfferedEntry{});
    const SubjectAnalysisBatch::Entry& entry = offered.batch->fEntries[offered.index];
    // Subjects are not changed in place: the same text at the same place
    // is the same subject.
    if (header->GetSubject() != entry.subject || header->GetLines() != entry.lines ||
        header->GetContent() != entry.content || InNZBSet(header) != entry.nzb)
        return false;
    // The texts lie one after the other in the batch's store, apart from
    // the caller's strings; the name is followed by a NUL.
    const char* at = offered.batch->TextsAt(entry);
    const std::string_view title(at, entry.titleLength);
    at += entry.titleLength;
    const std::string_view series(at, entry.seriesLength);
    at += entry.seriesLength;
    const std::string_view word(at, entry.wordLength);
    at += entry.wordLength;
    const std::string_view name(at, entry.nameLength);
    at += std::size_t(entry.nameLength) + 1;
    StorePlacedFilename(header, name, entry.placement, entry.attributes);
    texts.filePost = entry.filePost;
    CopyApart(texts.seriesText, title);
    CopyApart(texts.fileSeries, series);
    CopyApart(texts.firstWord, word);
    CopyApart(texts.fileName, name);
    texts.fileKind = entry.fileKind;
    texts.quotedName = entry.quoted;
    texts.releaseNumbering = entry.releaseNumbering;
    texts.genericFileSeries = entry.cover;
    texts.prepared = SubjectAnalysisBatch::Prepared(entry);
    if (texts.prepared) {
        CopyApart(texts.canonSeries, std::string_view(at, entry.canonSeriesLength));
        CopyApart(texts.canonFileSeries, std::string_view(at + entry.canonSeriesLength, entry.canonFileSeriesLength));
        texts.seriesSum = entry.seriesSum;
        texts.fileSeriesSum = entry.fileSeriesSum;
        texts.keySum = entry.canonSeriesLength == 0 ? entry.fileSeriesSum : entry.seriesSum;
        texts.keeper = entry.keeper;
    }
    return true;
}

// ---- analyses worked out ahead ------------------------------------------------------------------------

void SubjectAnalysisBatch::Analyse(std::span<CArticleHeader* const> headers, const ParallelRangesOptions& options)
{
    Analyse(headers.size(), [headers](std::size_t i) { return headers[i]; }, options);
}

void SubjectAnalysisBatch::Analyse(std::size_t count, const std::function<CArticleHeader*(std::size_t)>& headerAt,
                                   const ParallelRangesOptions& options)
{
    // Entries and texts keep their storage from run to run; until every
    // range is done the batch offers nothing, and nothing offered before
    // (which may lie in the storage rewritten now) stays on offer.
    Withdraw();
    fCount = 0;
    if (fEntries.size() < count)
        fEntries.resize(count);
    const std::size_t workers = ParallelWorkerCount(count, options);
    if (fTexts.size() < workers)
        fTexts.resize(workers);
    ForEachRange(
        count,
        [&](std::size_t begin, std::size_t end, std::size_t worker) { AnalyseRange(begin, end, worker, headerAt); },
        options);
    fCount = count;
    fReady = count;
}

void SubjectAnalysisBatch::AnalyseWhilePlacing(std::span<CArticleHeader* const> headers,
                                               const std::function<void(std::size_t)>& place,
                                               const ParallelRangesOptions& options)
{
    // Nothing offered before (which may lie in the storage rewritten now)
    // stays on offer.
    Withdraw();
    fCount = 0;
    fReady = 0;
    const std::size_t count = headers.size();
    if (count == 0)
        return;
    // Blocks small enough that the calling thread soon has work, at most
    // 65,536 of them (the entries name their text store in 16 bits), each
    // a multiple of kBlockHeaders.
    const std::size_t blockSize = kBlockHeaders * ((count + 65536 * kBlockHeaders - 1) / (65536 * kBlockHeaders));
    const std::size_t blocks = (count + blockSize - 1) / blockSize;
    if (fEntries.size() < count)
        fEntries.resize(count);
    if (fTexts.size() < blocks)
        fTexts.resize(blocks);
    // The headers are offered by index as their blocks are done.
    fCount = count;
    const std::function<CArticleHeader*(std::size_t)> headerAt = [headers](std::size_t i) { return headers[i]; };
    auto analyseBlock = [&](std::size_t b) {
        AnalyseRange(b * blockSize, std::min(count, (b + 1) * blockSize), b, headerAt);
    };

    enum : std::uint8_t { kWorking = 0, kDone = 1, kFailed = 2 };
    std::vector<std::atomic<std::uint8_t>> state(blocks);
    // The next block no thread has taken; blocks are taken in order.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const std::size_t workers = ParallelWorkerCount(count, options);
    ForEachRange(
        workers,
        [&](std::size_t, std::size_t, std::size_t worker) {
            if (worker != 0) {
                // Analyses the next blocks until none is left (or the
                // placing failed).
                while (!stop.load(std::memory_order_relaxed)) {
                    const std::size_t b = next.fetch_add(1);
                    if (b >= blocks)
                        return;
                    std::uint8_t outcome = kDone;
                    try {
                        analyseBlock(b);
                    } catch (...) {
                        // Dropped on purpose: the calling thread analyses
                        // this block again itself (and meets the failure,
                        // if it lasts, where it is handled), so the run
                        // costs only time.
                        outcome = kFailed;
                    }
                    state[b].store(outcome, std::memory_order_release);
                    state[b].notify_one();
                    if (outcome == kFailed)
                        return;
                }
                return;
            }
            // The calling thread: each block in order, analysed here when
            // no other thread has taken it, then its headers placed.
            struct Stop {
                std::atomic<bool>& stop;
                ~Stop() { stop.store(true); }
            } stopOthers{stop};
            for (std::size_t b = 0; b < blocks; ++b) {
                std::size_t expected = b;
                if (next.compare_exchange_strong(expected, b + 1)) {
                    analyseBlock(b);
                } else {
                    std::uint8_t now = state[b].load(std::memory_order_acquire);
                    while (now == kWorking) {
                        state[b].wait(kWorking, std::memory_order_acquire);
                        now = state[b].load(std::memory_order_acquire);
                    }
                    if (now == kFailed)
                        analyseBlock(b);
                }
                const std::size_t end = std::min(count, (b + 1) * blockSize);
                fReady = end;
                for (std::size_t i = b * blockSize; i < end; ++i)
                    place(i);
            }
        },
        ParallelRangesOptions{1, workers});
}

void SubjectAnalysisBatch::AnalyseRange(std::size_t begin, std::size_t end, std::size_t store,
                                        const std::function<CArticleHeader*(std::size_t)>& headerAt)
{
    // Each thread works with its own analysis, texts and remembered file
    // names; what it remembers is exact, so the results do not depend on
    // which thread analysed which headers.
    AnalyzerThreadState& state = ThreadState();
    HeaderAnalysis& analysis = state.latest;
    std::string& texts = fTexts[store];
    texts.clear();
    // The file tree's texts of a file post, prepared as the tree prepares
    // them (its storage kept for the thread's next range).
    thread_local FileTreeTexts prepared;
    // An entry takes the prepared texts' lengths, sums and keeper; the
    // texts go behind the entry's others.
    auto takePrepared = [&texts](Entry& entry, const FileTreeTexts& ready) {
        entry.canonSeriesLength = std::uint16_t(ready.canonSeries.size());
        entry.canonFileSeriesLength = std::uint16_t(ready.canonFileSeries.size());
        entry.seriesSum = ready.seriesSum;
        entry.fileSeriesSum = ready.fileSeriesSum;
        entry.keeper = ready.keeper;
        texts += ready.canonSeries;
        texts += ready.canonFileSeries;
    };
    // Where the texts of the latest remembered tree texts given to entries
    // of this range were written: the later segments of a file get the same
    // texts, which the entries then share, so that the thread taking them
    // reads the same few bytes again.  Remembered texts are the same while
    // their making (version) is.
    struct Written {
        const KnownTreeTexts* texts = nullptr;
        std::uint64_t version = 0;
        std::uint32_t start = 0;
    };
    std::array<Written, 8> written{};
    std::size_t nextWritten = 0;
    for (std::size_t i = begin; i < end; ++i) {
        Entry& entry = fEntries[i];
        CArticleHeader* header = headerAt(i);
        entry = Entry{};
        entry.header = header;
        entry.subject = header ? header->GetSubject() : nullptr;
        entry.store = std::uint16_t(store);
        entry.textStart = std::uint32_t(texts.size());
        if (!entry.subject) {
            texts.push_back('\0');
            continue;
        }
        entry.lines = header->GetLines();
        entry.content = header->GetContent();
        entry.nzb = InNZBSet(header);
        ResetAnalysis(analysis);
        KnownLookup lookup;
        // The tree texts of a searched name the analysis got.
        const KnownTreeTexts* searched = nullptr;
        // A C text holds no NUL; it is measured once it is not found where
        // one of the latest subjects lay.
        std::string_view subject;
        const KnownTreeTexts* ready = nullptr;
        if (header->GetFileTreeEntryID() > 0) {
            // What StoreFilenameOnly works out.
            entry.nameOnly = true;
            if (CleanInto(entry.subject, analysis.cleanedSubject))
                ExtractFilename(analysis, state.scratch, true);
        } else if ((ready = RememberedTreeTexts(entry.subject, subject, entry.lines, entry.content, entry.nzb,
                                                state.scratch, lookup))) {
            // A later segment of a file analysed just before (or one with
            // the same subject): the texts, their preparation, the name's
            // place and attributes worked out then.
            const FileTreeTexts& k = ready->texts;
            entry.titleLength = std::uint16_t(k.seriesText.size());
            entry.seriesLength = std::uint16_t(k.fileSeries.size());
            entry.wordLength = std::uint16_t(k.firstWord.size());
            entry.nameLength = std::uint16_t(k.fileName.size());
            entry.fileKind = k.fileKind;
            entry.filePost = k.filePost;
            entry.quoted = k.quotedName;
            entry.releaseNumbering = k.releaseNumbering;
            entry.cover = k.genericFileSeries;
            entry.placement = ready->placement;
            entry.attributes = ready->attributes;
            entry.canonSeriesLength = std::uint16_t(k.canonSeries.size());
            entry.canonFileSeriesLength = std::uint16_t(k.canonFileSeries.size());
            entry.seriesSum = k.seriesSum;
            entry.fileSeriesSum = k.fileSeriesSum;
            entry.keeper = k.keeper;
            const auto same = std::find_if(written.begin(), written.end(), [ready](const Written& w) {
                return w.texts == ready && w.version == ready->version;
            });
            if (same != written.end()) {
                entry.textStart = same->start;
                continue;
            }
            written[nextWritten] = Written{ready, ready->version, entry.textStart};
            nextWritten = (nextWritten + 1) % written.size();
            texts += k.seriesText;
            texts += k.fileSeries;
            texts += k.firstWord;
            texts += k.fileName;
            texts.push_back('\0');
            texts += k.canonSeries;
            texts += k.canonFileSeries;
            continue;
        } else {
            AnalyseSubject(subject, entry.lines, entry.content, entry.nzb, analysis, state.scratch, true, &lookup);
            searched = SearchedNameTreeTexts(analysis, entry.subject, state.scratch);
            entry.titleLength = std::uint16_t(analysis.title.size());
            entry.seriesLength = std::uint16_t(analysis.seriesText.size());
            entry.wordLength = std::uint16_t(analysis.firstWord.size());
            entry.fileKind = analysis.fileKind;
            entry.filePost = analysis.filePost;
            entry.quoted = analysis.quoted;
            entry.releaseNumbering = analysis.FoundReleaseString();
            entry.cover = analysis.cover;
            texts += analysis.title;
            texts += analysis.seriesText;
            texts += analysis.firstWord;
        }
        entry.nameLength = std::uint16_t(analysis.fileName.size());
        texts += analysis.fileName;
        texts.push_back('\0');
        // Where the name the header will store lies in its subject, and
        // what the name says of the file.
        if (searched) {
            entry.placement = searched->placement;
            entry.attributes = searched->attributes;
        } else {
            entry.placement = CArticleHeader::FilenamePlacement(entry.subject, analysis.fileName);
            if (entry.placement != CArticleHeader::kNoFilenamePlacement)
                entry.attributes = state.scratch.AttributesOf(analysis.fileName);
        }
        // Only a file post is filed by its texts.
        if (entry.nameOnly || !entry.filePost)
            continue;
        if (searched) {
            takePrepared(entry, searched->texts);
            state.scratch.NoteSubject(subject, entry.lines, entry.content, entry.nzb, *searched);
            continue;
        }
        if (AnalysisScratch::KnownAnalysis* known = KnownForTreeTexts(analysis, state.scratch)) {
            // Worked out once for the later segments of the file.
            MakeKnownTreeTexts(*known, analysis, entry.subject, state.scratch);
            takePrepared(entry, known->treeTexts.texts);
            state.scratch.NoteSubject(subject, entry.lines, entry.content, entry.nzb, known->treeTexts);
            continue;
        }
        prepared.prepared = false;
        prepared.seriesText.assign(analysis.title);
        prepared.fileSeries.assign(analysis.seriesText);
        prepared.firstWord.assign(analysis.firstWord);
        prepared.fileName.assign(analysis.fileName);
        PrepareFileTreeTexts(prepared);
        takePrepared(entry, prepared);
    }
}

void SubjectAnalysisBatch::TextsOf(std::size_t i, FileTreeTexts& texts) const
{
    const Entry& entry = fEntries[i];
    std::size_t at = 0;
    auto next = [&](std::size_t length) {
        const std::string_view text = Text(entry, at, length);
        at += length;
        return text;
    };
    texts.seriesText.assign(next(entry.titleLength));
    texts.fileSeries.assign(next(entry.seriesLength));
    texts.firstWord.assign(next(entry.wordLength));
    texts.fileName.assign(next(entry.nameLength));
    texts.filePost = entry.filePost;
    texts.fileKind = entry.fileKind;
    texts.quotedName = entry.quoted;
    texts.releaseNumbering = entry.releaseNumbering;
    texts.genericFileSeries = entry.cover;
    texts.prepared = Prepared(entry);
    if (texts.prepared) {
        next(1);
        texts.canonSeries.assign(next(entry.canonSeriesLength));
        texts.canonFileSeries.assign(next(entry.canonFileSeriesLength));
        texts.seriesSum = entry.seriesSum;
        texts.fileSeriesSum = entry.fileSeriesSum;
        texts.keySum = texts.canonSeries.empty() ? entry.fileSeriesSum : entry.seriesSum;
        texts.keeper = entry.keeper;
    }
}

void SubjectAnalysisBatch::Offer(std::size_t i) const
{
    AnalyzerThreadState& state = ThreadState();
    state.offered.header = nullptr;
    state.offeredEntry.header = nullptr;
    CArticleHeader::WithdrawNameAttributes();
    // Headers are offered in order, their entries and texts mostly written
    // by another thread: the entries some places ahead, and the texts of
    // those a few places ahead (whose entries were fetched before), are
    // fetched while this one is placed.  Only entries that are done are
    // read.
    constexpr std::size_t kFetchEntryAhead = 8;
    constexpr std::size_t kFetchTextsAhead = 4;
    if (i + kFetchEntryAhead < fReady) {
        const char* ahead = reinterpret_cast<const char*>(&fEntries[i + kFetchEntryAhead]);
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + sizeof(Entry) - 1);
    }
    if (i + kFetchTextsAhead < fReady)
        if (const Entry& ahead = fEntries[i + kFetchTextsAhead]; ahead.subject) {
            const char* at = TextsAt(ahead);
            const std::size_t length = std::size_t(ahead.titleLength) + ahead.seriesLength + ahead.wordLength +
                                       ahead.nameLength + 1 + ahead.canonSeriesLength +
                                       ahead.canonFileSeriesLength;
            for (std::size_t line = 0; line < length; line += 64)
                __builtin_prefetch(at + line);
            __builtin_prefetch(at + length - 1);
        }
    if (i >= fCount || !fEntries[i].subject)
        return;
    const Entry& entry = fEntries[i];
    if (entry.nameOnly) {
        const std::size_t nameAt = std::size_t(entry.titleLength) + entry.seriesLength + entry.wordLength;
        state.offered = OfferedFilename{entry.header, entry.subject, Text(entry, nameAt, entry.nameLength),
                                        entry.placement, entry.attributes};
        return;
    }
    state.offeredEntry = OfferedEntry{entry.header, this, i};
}

void SubjectAnalysisBatch::Withdraw()
{
    AnalyzerThreadState& state = ThreadState();
    state.offered.header = nullptr;
    state.offeredEntry.header = nullptr;
    CArticleHeader::WithdrawNameAttributes();
}

}  // namespace varn
