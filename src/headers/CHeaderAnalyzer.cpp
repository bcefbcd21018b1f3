#include "headers/CHeaderAnalyzer.h"

#include "bodies/SubjectNames.h"
#include "bodies/UMessageUtils.h"
#include "foundation/StringExtensions.h"
#include "foundation/TMutex.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "headers/SubjectPatterns.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace varn {

namespace {

constexpr std::size_t npos = std::string::npos;
// File names taken for the series analysis are cut to this length.
constexpr std::size_t kMaxSeriesFileName = 255;

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsAsciiAlnum(char c)
{
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiPunct(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !IsAsciiAlnum(c);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Runs one of the in-place C-text helpers over a string.  The helpers only
// shorten or rewrite in place: the text is edited in a buffer on the stack
// and assigned back within its own storage, where appending the terminator
// would mostly have made the string grow into a new block.
void Apply(std::string& text, void (*edit)(char*))
{
    char buffer[kMaxCleanedSubjectLength + 2];
    if (text.size() >= sizeof buffer) {
        text.push_back(0);
        edit(text.data());
        text.resize(std::strlen(text.c_str()));
        return;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    edit(buffer);
    text.assign(buffer, std::strlen(buffer));
}

void CutTo(std::string& text, std::size_t limit)
{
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
    Apply(text, stripquotes);
    Apply(text, StripClosingCrap);
    Apply(text, StripClosingDelimiters);
    CutTo(text, kMaxAnalysisTextLength);
}

bool IsPunctuationOnly(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || IsAsciiPunct(c); });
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

// Analyses of one header on two threads store their file names one after
// the other.
TMutex gStoreMutex(kLockRankHeaderAnalyzer);

void StoreFilename(CArticleHeader* header, const std::string& name)
{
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

thread_local KeptAnalysis tKept;

}  // namespace

CHeaderAnalyzer& CHeaderAnalyzer::GetHeaderAnalyzer()
{
    static CHeaderAnalyzer analyzer;
    return analyzer;
}

bool CHeaderAnalyzer::CleanSubject(std::string_view subject, std::string& cleaned)
{
    subject = subject.substr(0, std::min(subject.find('\0'), subject.size()));
    std::string text(subject.substr(0, Utf8CutLength(subject.data(), subject.size(), kMaxCleanedSubjectLength)));
    Apply(text, StripClosingCrap);
    if (text.find('(') != npos) {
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
        } else if ((marker = text.find("(1/1)")) != npos) {
            std::size_t start = text.find('"');
            if (start == npos)
                start = text.find('.');
            if (start != npos && start < marker) {
                RemoveMarker(text, marker, 5);
                removed = true;
            }
        }
        if (removed)
            Apply(text, StripClosingCrap);
    }
    if (IsAllAscii(text) || IsValidUtf8(text)) {
        cleaned = std::move(text);
        return true;
    }
    std::optional<std::string> converted = stringWithCStringGuessEncoding(text.c_str(), StringEncoding::kUTF8);
    if (!converted)
        return false;
    cleaned = std::move(*converted);
    return true;
}

HeaderAnalysis CHeaderAnalyzer::Parse(CArticleHeader* header) const
{
    HeaderAnalysis analysis;
    if (!header || !header->GetSubject() || header->GetContent() == kContentBody)
        return analysis;
    const char* subject = header->GetSubject();
    const std::int32_t lines = header->GetLines();
    const HeaderContentState content = header->GetContent();
    analysis.nzb = InNZBSet(header);
    if (!CleanSubject(subject, analysis.cleanedSubject))
        return analysis;

    const bool decodedFile = content >= kContentDecodedFile && content <= kContentDecodedVideo;
    const bool forced = analysis.nzb || decodedFile;
    if (!forced) {
        if (lines <= 9 && !std::strstr(subject, ".00"))
            return analysis;
        if (StartsWithNoCase(analysis.cleanedSubject, "re:") && lines < 100)
            return analysis;
        if (lines < 50) {
            const char* dot = std::strchr(subject, '.');
            if (!dot || !IsAsciiAlnum(dot[1]))
                return analysis;
        }
    }

    analysis.filePost = true;
    ExtractFilename(analysis);
    if (!analysis.fileName.empty())
        StoreFilename(header, analysis.fileName);
    ExtractReleaseInfo(analysis);

    if (!forced) {
        if (analysis.fileKind == 0) {
            if (lines < 100 || (analysis.fileName.empty() && lines < 1000))
                analysis.filePost = false;
        } else if (lines <= 9) {
            analysis.filePost = false;
        }
    }

    if (analysis.filePost) {
        std::string_view text = analysis.cleanedSubject;
        if (StartsWithNoCase(text, "re:")) {
            text.remove_prefix(3);
            if (!text.empty() && text.front() == ' ')
                text.remove_prefix(1);
        }
        if (!text.empty() && text.front() != '"' && text.front() != '-') {
            // text ends where the cleaned subject ends, so it is terminated.
            const char* start = skippunctuation(text.data());
            if (const char* blank = std::strchr(start, ' ')) {
                analysis.firstWord.assign(start, std::size_t(blank - start));
                CutTo(analysis.firstWord, kMaxAnalysisTextLength);
            }
        }
    }
    return analysis;
}

void CHeaderAnalyzer::Keep(CArticleHeader* header) const
{
    tKept.valid = false;
    if (!header || !header->GetSubject())
        return;
    // Analysed straight into the kept one: nothing is copied.
    tKept.analysis = Parse(header);
    tKept.subject.assign(header->GetSubject());
    tKept.lines = header->GetLines();
    tKept.content = header->GetContent();
    tKept.nzb = InNZBSet(header);
    tKept.valid = true;
}

HeaderAnalysis CHeaderAnalyzer::ParseAndKeep(CArticleHeader* header) const
{
    Keep(header);
    return tKept.valid ? tKept.analysis : Parse(header);
}

HeaderAnalysis CHeaderAnalyzer::ParseKept(CArticleHeader* header) const
{
    if (!tKept.Matches(header)) {
        tKept.valid = false;
        return Parse(header);
    }
    tKept.valid = false;
    HeaderAnalysis analysis = std::move(tKept.analysis);
    if (!analysis.fileName.empty())
        StoreFilename(header, analysis.fileName);
    return analysis;
}

HeaderAnalysis CHeaderAnalyzer::EstablishFilename(CArticleHeader* header) const
{
    HeaderAnalysis analysis;
    if (!header || !header->GetSubject())
        return analysis;
    if (!CleanSubject(header->GetSubject(), analysis.cleanedSubject))
        return analysis;
    analysis.nzb = InNZBSet(header);
    ExtractFilename(analysis);
    if (!analysis.fileName.empty())
        StoreFilename(header, analysis.fileName);
    return analysis;
}

void CHeaderAnalyzer::ExtractFilename(HeaderAnalysis& a)
{
    const std::string& cleaned = a.cleanedSubject;

    // Quoted strings, in order: a name of a known kind replaces any earlier
    // one, a name of unknown kind is taken only when there is none yet.
    // Reused by every analysis on this thread (no allocation per header).
    thread_local std::vector<SubjectMatch> quotedStrings;
    FindQuotedStrings(cleaned, quotedStrings);
    for (const SubjectMatch& match : quotedStrings) {
        a.quoted = true;
        std::string name = cleaned.substr(match.innerPosition, match.innerLength);
        Apply(name, stripquotes);
        if (name.empty())
            continue;
        CutTo(name, kMaxAnalysisTextLength);
        std::uint8_t split = 0;
        std::uint16_t number = 0;
        const MimeSubtypeCode kind = GetMimeTypeFromFileName(name.c_str(), &split, &number);
        if (kind == 0 && !a.fileName.empty())
            continue;
        if (!a.fileName.empty())
            a.title = a.fileName;
        const std::size_t position = match.position;
        const std::size_t length = match.length;
        std::string rest;
        rest.reserve(cleaned.size() - length);
        rest.append(cleaned, 0, position).append(cleaned, position + length);
        if (name.size() <= 5 && name.front() == '.') {
            std::string prefix = rest;
            Apply(prefix, StripClosingDelimiters);
            name = prefix + name;
            CutTo(name, kMaxAnalysisTextLength);
        }
        a.fileName = std::move(name);
        a.restOfSubject = std::move(rest);
        a.fileKind = kind;
        a.fileNamePosition = position;
        a.fileNameLength = length;
        a.nameFromQuotes = true;
    }

    // No quoted name of a known kind: the name the subject shows.
    if (a.fileKind == 0) {
        char name[kSubjectNameBufferSize] = {};
        MimeSubtypeCode kind = ExtractFilenameFromSubject(cleaned.c_str(), name, 0);
        if (name[0] == '.')
            kind = ExtractFilenameFromSubject(cleaned.c_str(), name, 1);
        if (name[0] && (kind != 0 || a.fileName.empty())) {
            a.fileName = name;
            a.fileKind = kind;
            a.fileNamePosition = cleaned.find(name);
            a.fileNameLength = a.fileName.size();
            a.nameFromQuotes = false;
            a.restOfSubject.clear();
            // A numbered item between dashes before the name ("Artist - 03 -
            // Title.mp3") belongs to the name.
            if (a.fileNamePosition != npos) {
                char head[kSubjectNameBufferSize];
                CopyCut(cleaned, head);
                char series[kSubjectNameBufferSize] = {};
                GetSeriesFromFileName(head, series, a.fileKind);
                std::int16_t identifier = 0;
                if (UMessageUtils::SeriesHasNumericIdentifier(series, &identifier) && identifier >= 0 &&
                    std::size_t(identifier) < a.fileNamePosition) {
                    const std::size_t start = std::size_t(identifier);
                    const std::size_t stop = a.fileNamePosition + a.fileNameLength;
                    a.fileName = cleaned.substr(start, stop - start);
                    CutTo(a.fileName, kMaxAnalysisTextLength);
                    a.fileNamePosition = start;
                    a.fileNameLength = stop - start;
                    a.numericIdentifierPosition = start;
                }
            }
        }
    }

    // The series text of the file name.
    if (a.fileName.empty())
        return;
    std::string stripped = a.fileName;
    CutTo(stripped, kMaxSeriesFileName);
    Apply(stripped, StripReleaseInfo);
    {
        char source[kSubjectNameBufferSize];
        CopyCut(stripped, source);
        char series[kSubjectNameBufferSize] = {};
        GetSeriesFromFileName(source, series, a.fileKind);
        if (series[0])
            a.seriesText = series;
    }
    std::size_t separator = a.seriesText.rfind(" - ");
    const std::size_t underscored = a.seriesText.rfind("_-_");
    if (underscored != npos && (separator == npos || underscored > separator))
        separator = underscored;
    if (separator != npos) {
        const std::string after = a.seriesText.substr(separator + 3);
        if (!UMessageUtils::HasProbableDate(after.c_str(), long(after.size()))) {
            std::string before = a.seriesText.substr(0, separator);
            Apply(before, stripquotes);
            Apply(before, StripClosingCrap);
            Apply(before, StripClosingNumbers);
            Apply(before, StripClosingDelimiters);
            if (a.nameFromQuotes) {
                a.title = std::move(before);
                a.quotedTitle = true;
            } else {
                a.seriesText = std::move(before);
            }
        }
    }
    if (a.seriesText.empty()) {
        const std::size_t dot = stripped.find('.');
        if (dot != npos)
            a.seriesText = stripped.substr(0, dot);
    }
    CutTo(a.seriesText, kMaxAnalysisTextLength);
    CutTo(a.title, kMaxAnalysisTextLength);
}

void CHeaderAnalyzer::ExtractReleaseInfo(HeaderAnalysis& a)
{
    const std::string& cleaned = a.cleanedSubject;
    const std::string& source = a.nameFromQuotes ? a.restOfSubject : cleaned;

    // File numbers "k/n"; only without any, "k of n".
    thread_local std::vector<SubjectMatch> matches;
    FindFileNumbers(source, false, matches);
    if (matches.empty())
        FindFileNumbers(source, true, matches);

    struct Numbers {
        std::int32_t k = 0;
        std::int32_t n = 0;
        std::size_t position = 0;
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
        numbers.bracketed = after < source.size() && source[after] == ']';
        const std::size_t p = numbers.position;
        const bool cdNumbering = (p >= 2 && StartsWithNoCase(std::string_view(source).substr(p - 2), "CD")) ||
                                 (p >= 3 && StartsWithNoCase(std::string_view(source).substr(p - 3), "CD "));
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

    if (taken && a.fileNamePosition != npos) {
        // Where the numbers lie in the cleaned subject.
        std::size_t numbers = chosen.position;
        if (a.nameFromQuotes && numbers >= a.fileNamePosition)
            numbers += a.fileNameLength;
        if (chosen.bracketed && numbers > 0)
            --numbers;
        std::string candidate = cleaned.substr(0, std::min(a.fileNamePosition, numbers));
        if (!IsPunctuationOnly(candidate) && (a.title.empty() || a.quotedTitle)) {
            if (candidate.ends_with(" File ") || candidate.ends_with(" file "))
                candidate.resize(candidate.size() - 6);
            CleanTitle(candidate);
            a.title = std::move(candidate);
        }
    } else if (a.title.empty()) {
        if (a.fileNamePosition == npos || a.fileNamePosition == 0) {
            if (a.seriesText.empty() && a.fileName.empty()) {
                a.title = cleaned;
                CutTo(a.title, kMaxAnalysisTextLength);
            }
        } else {
            std::string candidate = cleaned.substr(0, a.fileNamePosition);
            CleanTitle(candidate);
            a.title = std::move(candidate);
        }
    }

    if (!a.title.empty() && (a.seriesText == "(flac)" || a.seriesText == "COVER")) {
        a.seriesText.clear();
        a.cover = true;
    }

    if (a.nameFromQuotes)
        return;
    std::int16_t keeper = 0;
    if (!a.title.empty() && UMessageUtils::SeriesHasNumericKeeper(a.title.c_str(), &keeper) && keeper >= 0) {
        const std::size_t p = PassNumber(a.title, std::size_t(keeper));
        if (a.title.compare(p, 3, " - ") == 0 && p + 3 < a.title.size() && IsAsciiDigit(a.title[p + 3]))
            a.title.resize(p);
    }
    if (!a.seriesText.empty() && (HasDistinctNumber(a.seriesText.c_str()) || HasDistinctNumber(a.fileName.c_str())) &&
        UMessageUtils::SeriesHasNumericKeeper(cleaned.c_str(), &keeper) && keeper >= 0 &&
        std::size_t(keeper) < cleaned.size() &&
        (cleaned[std::size_t(keeper)] == a.seriesText.front() || std::size_t(keeper) > a.title.size())) {
        std::string title = cleaned.substr(0, PassNumber(cleaned, std::size_t(keeper)));
        CleanTitle(title);
        a.title = std::move(title);
        a.seriesText.clear();
    }
}

}  // namespace varn
