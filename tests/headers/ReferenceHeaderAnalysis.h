// The subject analysis as first written: every step on its own std::string
// with the text helpers of the C-text kind, and the scanners it used then.
// It is kept as the reference that the analyzer must match result for
// result.
#pragma once

#include "foundation/StringExtensions.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "ReferenceSubjectNames.h"
#include "headers/SubjectPatterns.h"
#include "subjects/SubjectNames.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace varn::reference_analysis {

// The quoted-string and file-number scanners the analysis used.
inline bool IsDigit(char c)
{
    // Compares with the ASCII digits directly, so bytes of UTF-8 text, negative where char is
    // signed, are simply no digits.
    return c >= '0' && c <= '9';
}

inline bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline char Lower(char c)
{
    // Only A to Z change; bytes above ASCII pass through untouched.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The file numbers starting exactly at start; false when there are none.
inline bool OldFileNumbersAt(std::string_view text, std::size_t start, bool ofWord, SubjectMatch& match)
{
    // Reads digits, optional blanks, the separator, optional blanks and digits again. The match is
    // written only on success, so a caller's match survives a false return.
    const std::size_t size = text.size();
    std::size_t p = start;
    std::int32_t first = 0;
    // At most four digits are read, so the value stays below 10000. In "12345/6" the attempt at 0
    // stops before the 5 and fails, but the caller's next attempt at 1 finds 2345/6.
    while (p < size && p - start < 4 && IsDigit(text[p]))
        first = first * 10 + (text[p++] - '0');
    if (p == start)
        return false;
    while (p < size && IsWhite(text[p]))
        ++p;
    if (ofWord) {
        // Both letters must lie inside the text before they are read. Blanks around the word are
        // optional, so "3of10" matches as well as "3 OF 10".
        if (p + 1 >= size || Lower(text[p]) != 'o' || Lower(text[p + 1]) != 'f')
            return false;
        p += 2;
    } else {
        if (p >= size || text[p] != '/')
            return false;
        ++p;
    }
    while (p < size && IsWhite(text[p]))
        ++p;
    const std::size_t digits = p;
    std::int32_t second = 0;
    // A longer second number is cut, not refused: "1/12345" gives 1 and 1234, and the match ends
    // before the 5.
    while (p < size && p - digits < 4 && IsDigit(text[p]))
        second = second * 10 + (text[p++] - '0');
    if (p == digits)
        return false;
    match = SubjectMatch{};
    match.position = start;
    match.length = p - start;
    match.first = first;
    match.second = second;
    return true;
}


// Pairs the quotes from left to right. A closing quote never opens the next string, and a last
// quote without a partner is ignored.
inline void OldFindQuotedStrings(std::string_view text, std::vector<SubjectMatch>& matches)
{
    matches.clear();
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find('"', from);
        if (open == std::string_view::npos)
            break;
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            break;
        SubjectMatch match;
        match.position = open;
        // The match covers both quotes, the inner part neither: for a "b.c" with the quotes at 2
        // and 6 the length is 5, the inner position 3 and the inner length 3. An empty pair is
        // listed with inner length 0.
        match.length = close + 1 - open;
        match.innerPosition = open + 1;
        match.innerLength = close - open - 1;
        matches.push_back(match);
        from = close + 1;
    }
}

// Collects the matches from left to right without overlap: "1/2/3" gives only 1/2, since the
// search goes on behind it.
inline void OldFindFileNumbers(std::string_view text, bool ofWord, std::vector<SubjectMatch>& matches)
{
    matches.clear();
    std::size_t p = 0;
    while (p < text.size()) {
        SubjectMatch match;
        // A failed attempt moves on by one character only, so a match may start in the middle of a
        // run of digits.
        if (IsDigit(text[p]) && OldFileNumbersAt(text, p, ofWord, match)) {
            matches.push_back(match);
            p = match.position + match.length;
        } else {
            ++p;
        }
    }
}


inline constexpr std::size_t npos = std::string::npos;
// File names taken for the series analysis are cut to this length.
inline constexpr std::size_t kMaxSeriesFileName = 255;

inline bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool IsAsciiAlnum(char c)
{
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for the visible ASCII signs. The blank is not among them, so callers that want to pass over
// blanks test for them as well.
inline bool IsAsciiPunct(char c)
{
    // Without the cast, bytes of UTF-8 text would be negative where char is signed; as unsigned
    // values they fall above 0x7F and are refused.
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && !IsAsciiAlnum(c);
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The size is compared first, so a text shorter than the prefix is refused and equal lengths
    // reach the comparison.
    return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Runs one of the in-place C-text helpers over a string.  The helpers only
// shorten or rewrite in place: the text is edited in a buffer on the stack
// and assigned back within its own storage, where appending the terminator
// would mostly have made the string grow into a new block.
inline void Apply(std::string& text, void (*edit)(char*))
{
    char buffer[kMaxCleanedSubjectLength + 2];
    // Text that would leave no room for the terminator is edited in the string itself. On both
    // ways the result ends at the first NUL.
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

inline void CutTo(std::string& text, std::size_t limit)
{
    // The cut falls on a character boundary, so the result may be a few bytes shorter than the
    // limit but holds no broken UTF-8 character at its end.
    text.resize(Utf8CutLength(text.data(), text.size(), limit));
}

// The text cut to kSubjectNameChars (at a character boundary) into a
// buffer of kSubjectNameBufferSize bytes, NUL-terminated.
inline void CopyCut(std::string_view text, char (&buffer)[kSubjectNameBufferSize])
{
    const std::size_t length = Utf8CutLength(text.data(), text.size(), kSubjectNameChars);
    // The terminator fits because kSubjectNameChars is below the size of the buffer; keep it so
    // when either is changed.
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

// Quotes, trailing decoration and closing delimiters removed.
inline void CleanTitle(std::string& text)
{
    // Each helper works on what the one before left, so the order matters. The cut comes last, so
    // decoration does not use up the permitted length.
    Apply(text, stripquotes);
    Apply(text, StripClosingCrap);
    Apply(text, StripClosingDelimiters);
    CutTo(text, kMaxAnalysisTextLength);
}

// Also true for an empty text, which keeps an empty candidate from becoming the title in
// ExtractReleaseInfo.
inline bool IsPunctuationOnly(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || IsAsciiPunct(c); });
}

// Removes the marker at position and one blank after it.
inline void RemoveMarker(std::string& text, std::size_t position, std::size_t length)
{
    // Taking one blank along keeps a marker between two words from leaving a double blank: "a
    // (1/1) b" becomes "a b".
    if (position + length < text.size() && text[position + length] == ' ')
        ++length;
    text.erase(position, length);
}

// Past the digits and punctuation (blanks excepted) from position on.
inline std::size_t PassNumber(std::string_view text, std::size_t position)
{
    // Returns position itself when nothing is passed, and the size of the text when the run
    // reaches the end.
    while (position < text.size() && (IsAsciiDigit(text[position]) || IsAsciiPunct(text[position])))
        ++position;
    return position;
}

// Cuts the subject to its limit, removes a single-part marker and sees that the result is UTF-8.
// False means that no encoding could be guessed, and cleaned is then left as it was.
inline bool CleanSubject(std::string_view subject, std::string& cleaned)
{
    // Without a NUL, find gives npos and the minimum picks the whole size.
    subject = subject.substr(0, std::min(subject.find('\0'), subject.size()));
    std::string text(subject.substr(0, Utf8CutLength(subject.data(), subject.size(), kMaxCleanedSubjectLength)));
    Apply(text, StripClosingCrap);
    if (text.find('(') != npos) {
        bool removed = false;
        // The longer markers are tried first, so that the word goes together with the numbers and
        // is not left behind in the subject.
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
            // A marker inside the subject goes only if a quote, or a dot when there is no quote at
            // all, comes before it. A quote behind the marker keeps the marker, even if a dot
            // stands in front.
            std::size_t start = text.find('"');
            if (start == npos)
                start = text.find('.');
            if (start != npos && start < marker) {
                RemoveMarker(text, marker, 5);
                removed = true;
            }
        }
        // Removing the marker may bring new decoration to the end of the text, which the first
        // pass could not see.
        if (removed)
            Apply(text, StripClosingCrap);
    }
    // Text that is already ASCII or valid UTF-8 must not go through the guess, which could take it
    // for another encoding.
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

// Declared here because Analyse calls both. ExtractFilename must run first: ExtractReleaseInfo
// reads the name, its position and the series text it leaves.
inline void ExtractFilename(HeaderAnalysis& a);
inline void ExtractReleaseInfo(HeaderAnalysis& a);

// The analysis of a subject (a C text) of a header with that line count,
// content state and set kind; Parse without storing the file name.
inline HeaderAnalysis Analyse(const char* subject, std::int32_t lines, HeaderContentState content, bool nzb)
{
    // Cheap tests of line count and subject come first, then the name and release steps, then a
    // second judgement that uses the kind of file found. Each early return hands back what has
    // been filled in so far.
    HeaderAnalysis analysis;
    if (!subject || content == kContentBody)
        return analysis;
    analysis.nzb = nzb;
    if (!CleanSubject(subject, analysis.cleanedSubject))
        return analysis;

    // A range test, so it depends on the order of the content constants.
    const bool decodedFile = content >= kContentDecodedFile && content <= kContentDecodedVideo;
    const bool forced = analysis.nzb || decodedFile;
    // Sets from an NZB and content already decoded to a file skip every line-count test, here and
    // after the extraction.
    if (!forced) {
        // Very short articles are dropped unless the subject holds ".00", as in a split part named
        // "x.001". The test reads the subject as given, not the cleaned one.
        if (lines <= 9 && !std::strstr(subject, ".00"))
            return analysis;
        if (StartsWithNoCase(analysis.cleanedSubject, "re:") && lines < 100)
            return analysis;
        // Below 50 lines the subject must look as if it held a file name. Only its first dot
        // counts: in "Well... a.rar" a second dot follows it, and the header is dropped.
        if (lines < 50) {
            const char* dot = std::strchr(subject, '.');
            if (!dot || !IsAsciiAlnum(dot[1]))
                return analysis;
        }
    }

    analysis.filePost = true;
    ExtractFilename(analysis);
    ExtractReleaseInfo(analysis);

    // An unknown kind needs 100 lines, or 1000 if no name was found either. A known kind needs
    // more than 9, which stops those let in above by ".00". Only filePost is taken back; the
    // extracted fields stay.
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
        // A subject opening with a quote or a dash gets no first word, and neither does one with
        // no blank after its first word.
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

// Works on cleanedSubject alone and fills in the name, its kind, its place in the subject and the
// series text. Quoted names are tried first, then whatever name the bare subject shows.
inline void ExtractFilename(HeaderAnalysis& a)
{
    const std::string& cleaned = a.cleanedSubject;

    // Quoted strings, in order: a name of a known kind replaces any earlier
    // one, a name of unknown kind is taken only when there is none yet.
    // Reused by every analysis on this thread (no allocation per header).
    thread_local std::vector<SubjectMatch> quotedStrings;
    OldFindQuotedStrings(cleaned, quotedStrings);
    for (const SubjectMatch& match : quotedStrings) {
        // Set even if the quotes turn out to be empty or their name is not taken.
        a.quoted = true;
        std::string name = cleaned.substr(match.innerPosition, match.innerLength);
        Apply(name, stripquotes);
        if (name.empty())
            continue;
        CutTo(name, kMaxAnalysisTextLength);
        std::uint8_t split = 0;
        std::uint16_t number = 0;
        const MimeSubtypeCode kind = GetMimeTypeFromFileName(name.c_str(), &split, &number);
        // Of several names of a known kind the last one wins, since each replaces the one before.
        if (kind == 0 && !a.fileName.empty())
            continue;
        // The replaced name becomes the title: with "Album" and then "01.mp3" in quotes, and only
        // the second of a known kind, the title is Album.
        if (!a.fileName.empty())
            a.title = a.fileName;
        const std::size_t position = match.position;
        const std::size_t length = match.length;
        // The subject without the quoted string and its quotes. ExtractReleaseInfo looks for
        // numbers here, so digits inside the name are not taken for file numbers.
        std::string rest;
        rest.reserve(cleaned.size() - length);
        rest.append(cleaned, 0, position).append(cleaned, position + length);
        // Quotes holding no more than an extension, such as ".mp3", name no file by themselves, so
        // the rest of the subject is put in front.
        if (name.size() <= 5 && name.front() == '.') {
            std::string prefix = rest;
            Apply(prefix, StripClosingDelimiters);
            name = prefix + name;
            CutTo(name, kMaxAnalysisTextLength);
        }
        a.fileName = std::move(name);
        a.restOfSubject = std::move(rest);
        a.fileKind = kind;
        // Position and length cover the quoted string with its quotes, not the cleaned name.
        // ExtractReleaseInfo needs exactly this span to turn positions in the rest into positions
        // in the subject.
        a.fileNamePosition = position;
        a.fileNameLength = length;
        a.nameFromQuotes = true;
    }

    // No quoted name of a known kind: the name the subject shows.
    if (a.fileKind == 0) {
        char name[kSubjectNameBufferSize] = {};
        MimeSubtypeCode kind = reference_subject_names::ExtractFilenameFromSubject(cleaned.c_str(), name, 0);
        // A result that starts with a dot is only an extension, so the search is repeated in its
        // other mode.
        if (name[0] == '.')
            kind = reference_subject_names::ExtractFilenameFromSubject(cleaned.c_str(), name, 1);
        // A quoted name of unknown kind is given up only for a name of a known kind.
        if (name[0] && (kind != 0 || a.fileName.empty())) {
            a.fileName = name;
            a.fileKind = kind;
            // The name is looked up again in the subject; if it does not occur there in the same
            // form, the position is npos and the step for numbered items is skipped.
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
                reference_subject_names::GetSeriesFromFileName(head, series, a.fileKind);
                std::int16_t identifier = 0;
                if (UMessageUtils::SeriesHasNumericIdentifier(series, &identifier) && identifier >= 0 &&
                    std::size_t(identifier) < a.fileNamePosition) {
                    // The identifier serves as a position in the subject. In "Artist - 03 -
                    // Title.mp3", with the identifier at 9 and Title.mp3 found at 14, stop is 23
                    // and the name becomes "03 - Title.mp3".
                    const std::size_t start = std::size_t(identifier);
                    const std::size_t stop = a.fileNamePosition + a.fileNameLength;
                    a.fileName = cleaned.substr(start, stop - start);
                    CutTo(a.fileName, kMaxAnalysisTextLength);
                    a.fileNamePosition = start;
                    // The length stays that of the span in the subject even if the name itself was
                    // cut.
                    a.fileNameLength = stop - start;
                    a.numericIdentifierPosition = start;
                }
            }
        }
    }

    // The series text of the file name.
    if (a.fileName.empty())
        return;
    // A copy, so that removing the release information does not touch the file name.
    std::string stripped = a.fileName;
    CutTo(stripped, kMaxSeriesFileName);
    Apply(stripped, StripReleaseInfo);
    {
        char source[kSubjectNameBufferSize];
        CopyCut(stripped, source);
        char series[kSubjectNameBufferSize] = {};
        reference_subject_names::GetSeriesFromFileName(source, series, a.fileKind);
        if (series[0])
            a.seriesText = series;
    }
    std::size_t separator = a.seriesText.rfind(" - ");
    const std::size_t underscored = a.seriesText.rfind("_-_");
    // npos is the largest value, so it has to be ruled out before the positions are compared. Both
    // separators are three characters long, which the + 3 below depends on.
    if (underscored != npos && (separator == npos || underscored > separator))
        separator = underscored;
    if (separator != npos) {
        const std::string after = a.seriesText.substr(separator + 3);
        // What follows the separator may be a date belonging to the series, and then the text is
        // not split.
        if (!UMessageUtils::HasProbableDate(after.c_str(), long(after.size()))) {
            std::string before = a.seriesText.substr(0, separator);
            Apply(before, stripquotes);
            Apply(before, StripClosingCrap);
            Apply(before, StripClosingNumbers);
            Apply(before, StripClosingDelimiters);
            // For "Artist - Song" from a quoted name, Artist becomes the title and the series text
            // stays whole; from an unquoted name, Artist becomes the series text. quotedTitle
            // marks a title that ExtractReleaseInfo may still replace with a better one.
            if (a.nameFromQuotes) {
                a.title = std::move(before);
                a.quotedTitle = true;
            } else {
                a.seriesText = std::move(before);
            }
        }
    }
    // Last resort: the name up to its first dot. Without a dot the series text stays empty.
    if (a.seriesText.empty()) {
        const std::size_t dot = stripped.find('.');
        if (dot != npos)
            a.seriesText = stripped.substr(0, dot);
    }
    CutTo(a.seriesText, kMaxAnalysisTextLength);
    CutTo(a.title, kMaxAnalysisTextLength);
}

// Finds the file numbers first, because where they stand limits the title, then settles the title
// and at last shifts numbers between title and series text.
inline void ExtractReleaseInfo(HeaderAnalysis& a)
{
    const std::string& cleaned = a.cleanedSubject;
    const std::string& source = a.nameFromQuotes ? a.restOfSubject : cleaned;

    // File numbers "k/n"; only without any, "k of n".
    thread_local std::vector<SubjectMatch> matches;
    OldFindFileNumbers(source, false, matches);
    if (matches.empty())
        OldFindFileNumbers(source, true, matches);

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
        // Only the closing bracket is looked at, directly behind the numbers.
        numbers.bracketed = after < source.size() && source[after] == ']';
        const std::size_t p = numbers.position;
        // "CD1/2" and "CD 1/2" count discs, not files. The tests of p keep the look back inside
        // the text.
        const bool cdNumbering = (p >= 2 && StartsWithNoCase(std::string_view(source).substr(p - 2), "CD")) ||
                                 (p >= 3 && StartsWithNoCase(std::string_view(source).substr(p - 3), "CD "));
        // A first number above the second, as in "24/7", cannot be a place in a count.
        if (cdNumbering || numbers.n < numbers.k)
            continue;
        // The first pair stays unless it is 1/1 or a bracketed pair follows a plain one. "1/1 3/8
        // [2/9]" takes 1/1, then 3/8, and ends with 2/9.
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
        // The numbers were found in the rest, which lacks the quoted string. For Pack "a.rar"
        // [2/9] the name is at 5 with length 7 and the 2 at 7 in the rest, so it is at 14 in the
        // subject; the step back over the bracket gives 13.
        if (a.nameFromQuotes && numbers >= a.fileNamePosition)
            numbers += a.fileNameLength;
        if (chosen.bracketed && numbers > 0)
            --numbers;
        // The title candidate ends where the name or the numbers begin, whichever comes first.
        std::string candidate = cleaned.substr(0, std::min(a.fileNamePosition, numbers));
        // A title taken from an earlier quoted name is kept; one split off the series text gives
        // way.
        if (!IsPunctuationOnly(candidate) && (a.title.empty() || a.quotedTitle)) {
            if (candidate.ends_with(" File ") || candidate.ends_with(" file "))
                candidate.resize(candidate.size() - 6);
            CleanTitle(candidate);
            a.title = std::move(candidate);
        }
    } else if (a.title.empty()) {
        // No text stands before the name, or its place is unknown. The whole subject serves as
        // title only if neither a name nor a series text was found.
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

    // These two exact texts say nothing of a series, but without a title they are kept as the only
    // text there is.
    if (!a.title.empty() && (a.seriesText == "(flac)" || a.seriesText == "COVER")) {
        a.seriesText.clear();
        a.cover = true;
    }

    // The steps below shift numbers between title and series text, and apply only to names read
    // from the bare subject.
    if (a.nameFromQuotes)
        return;
    // Shared by both tests below; each reads it only after its own call has returned true.
    std::int16_t keeper = 0;
    if (!a.title.empty() && UMessageUtils::SeriesHasNumericKeeper(a.title.c_str(), &keeper) && keeper >= 0) {
        const std::size_t p = PassNumber(a.title, std::size_t(keeper));
        // If another number follows behind a dash, the title ends after its own: "Show 05 - 12 x"
        // with keeper 5 has p at 7 and becomes "Show 05".
        if (a.title.compare(p, 3, " - ") == 0 && p + 3 < a.title.size() && IsAsciiDigit(a.title[p + 3]))
            a.title.resize(p);
    }
    // The subject's number must lie where a character equal to the first of the series text
    // stands, or beyond the length of the title. The order of the tests matters: front needs a
    // non-empty text, and keeper must be inside the subject before it is used as an index.
    if (!a.seriesText.empty() && (HasDistinctNumber(a.seriesText.c_str()) || HasDistinctNumber(a.fileName.c_str())) &&
        UMessageUtils::SeriesHasNumericKeeper(cleaned.c_str(), &keeper) && keeper >= 0 &&
        std::size_t(keeper) < cleaned.size() &&
        (cleaned[std::size_t(keeper)] == a.seriesText.front() || std::size_t(keeper) > a.title.size())) {
        std::string title = cleaned.substr(0, PassNumber(cleaned, std::size_t(keeper)));
        CleanTitle(title);
        a.title = std::move(title);
        // The title now runs through the number, so the series text would only repeat it.
        a.seriesText.clear();
    }
}


// The reference analysis of a header, as the analyzer's Parse gives it (the
// file name is not stored).
inline HeaderAnalysis Analyse(CArticleHeader* header)
{
    if (!header || !header->GetSubject())
        return HeaderAnalysis{};
    HeaderMessageSet* set = header->GetMessageSet();
    // A header without a message set counts as not from an NZB, so the line-count tests apply to
    // it.
    return Analyse(header->GetSubject(), header->GetLines(), header->GetContent(),
                   set && set->GetSetType() == kSetTypeNZB);
}

// The reference of EstablishFilename (the file name is not stored).
inline HeaderAnalysis EstablishFilename(CArticleHeader* header)
{
    // Only the cleaning and the name step run: no line-count test and no release information, so
    // filePost is not decided here. If the subject cannot be cleaned, nzb is not filled in either,
    // unlike in Analyse.
    HeaderAnalysis analysis;
    if (!header || !header->GetSubject())
        return analysis;
    if (!CleanSubject(header->GetSubject(), analysis.cleanedSubject))
        return analysis;
    HeaderMessageSet* set = header->GetMessageSet();
    analysis.nzb = set && set->GetSetType() == kSetTypeNZB;
    ExtractFilename(analysis);
    return analysis;
}

}  // namespace varn::reference_analysis
