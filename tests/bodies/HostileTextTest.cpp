// Subjects, names and message text come from the network.  Every function
// of the message-text layer is run over hostile inputs with output buffers of
// their exact size on the heap, so the sanitizers see any read or write out
// of bounds; a loop without progress would never return.
#include "bodies/LineReaders.h"
#include "subjects/MimeTypes.h"
#include "subjects/PartInfo.h"
#include "subjects/SubjectNames.h"
#include "subjects/UInternet.h"
#include "subjects/UMessageUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

// Appends whole copies of piece until the text is long enough, then cuts it to exactly length, so
// length counts characters and not copies. Repeat("(1/2)", 10000) holds 2000 copies; a piece whose
// size does not divide length is cut off in the middle. An empty piece with a length above 0 would
// loop forever.
std::string Repeat(const std::string& piece, std::size_t length)
{
    std::string out;
    while (out.size() < length) {
        out += piece;
    }
    out.resize(length);
    return out;
}

std::vector<std::string> HostileTexts()
{
    // The two texts built with an explicit length keep their NUL bytes: a function that gets only
    // c_str() sees "abc" of the first, while one that also gets the size sees 19 bytes, the
    // literal's own terminator included. The \xff text has bytes above 0x7f, which are negative
    // where char is signed, and it ends inside a multi-byte UTF-8 sequence.
    return {
        "",
        "a",
        ".",
        Repeat("Holiday (01/12) - \"pic.jpg\" yEnc (1/2) ", 10000),
        Repeat("(1/2)", 10000) + "(",
        Repeat("[1/2] ", 10000) + "yEnc (1/2",
        Repeat("(", 10000),
        Repeat(")", 10000),
        Repeat("0123456789", 10000),
        Repeat("1/", 10000),
        Repeat("2009-10-11-", 10000),
        Repeat(" - ", 10000),
        Repeat("-", 10000) + ".jpg",
        Repeat(".", 10000),
        Repeat("\"", 10000) + "x.rar\"",
        Repeat("CD1 of 2 ", 10000) + "x.mp3",
        Repeat("3 of 12 File ", 10000) + "x.jpg",
        Repeat("a.r17", 10000),
        Repeat(" ", 10000),
        "- " + Repeat("a.1", 10000),
        Repeat("x ", 5000) + "y.jpg (" + Repeat("1", 50) + "/2)",
        std::string("abc\0(1/2) file.jpg", 19),
        std::string("\0\0\0", 3),
        "\xff\xfe\xc3(\x80 file.\xe9jpg (1/2) \xf0\x9f",
        Repeat(">", 300) + " text",
        Repeat("> ", 300) + Repeat("word ", 400),
        Repeat("\r\n", 5000),
        Repeat("<a@b> (c) \"d\" ", 10000),
        "Re: " + Repeat("Fwd: ", 2000),
    };
}

// A heap buffer of exactly size bytes.
struct Out {
    // The fill contains no terminator, so a function that writes none into a fresh buffer leaves
    // Length() equal to size().
    explicit Out(std::size_t size) : bytes(size, 'Z') {}
    char* data() { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    // strnlen stops at the end of the buffer, so Length() < size() holds exactly when a terminator
    // lies inside it.
    std::size_t Length() const { return strnlen(bytes.data(), bytes.size()); }
    std::vector<char> bytes;
};

TEST(HostileText, SubjectAndNameFunctionsStayInBounds)
{
    for (const std::string& text : HostileTexts()) {
        const char* s = text.c_str();
        SCOPED_TRACE(text.substr(0, 40));

        auto info = std::make_unique<PartInfo>();
        GetPartInfo(s, info.get());
        EXPECT_LE(std::strlen(info->baseSubject), kBaseSubjectChars);
        MightContainPart(s);

        // The functions that fill these two get no size, so kSubjectNameBufferSize is the
        // contract: a buffer of exactly that many bytes must do for any input.
        Out name(kSubjectNameBufferSize);
        Out series(kSubjectNameBufferSize);
        ExtractFileInfoFromSubject(s, name.data(), series.data());
        EXPECT_LT(name.Length(), name.size());
        EXPECT_LT(series.Length(), series.size());
        ExtractFilenameFromSubject(s, name.data(), 0);
        EXPECT_LT(name.Length(), name.size());
        ExtractFilenameFromSubject(s, name.data(), 1);
        EXPECT_LT(name.Length(), name.size());
        ExtractSeriesFromFilename(s, series.data());
        EXPECT_LT(series.Length(), series.size());
        for (MimeSubtypeCode kind : {0, 36, 64, 68, 97}) {
            GetSeriesFromFileName(s, series.data(), kind);
            EXPECT_LT(series.Length(), series.size());
        }
        GetFileNameFromSubject(s, name.data());
        EXPECT_LT(name.Length(), name.size());

        std::uint8_t split = 0;
        std::uint16_t number = 0;
        GetMimeTypeFromFileName(s, &split, &number);
        GetFileTypeFromName(s);
        IsLikelyPartOfCollection(s);
        FindByFileName(s);
        // The C string ends at the first NUL while the std::string carries its full length, so
        // texts with embedded NULs reach the lookup in two forms.
        FindByFileName(text);
        FindBySuffix(s);
        FindBySuffix(text);
        FindByMimeString(s);
        AppearsToBeAnNZBFile(text);

        std::int16_t at = 0;
        UMessageUtils::LooksLikeADate(s, &at);
        UMessageUtils::HasProbableDate(s, long(text.size()));
        UMessageUtils::SeriesHasNumericIdentifier(s, &at);
        UMessageUtils::SeriesHasNumericKeeper(s, &at);
        IsNumberOrPunctuationOnly(s);
        // Size 1 has room for the terminator alone, so the check below then demands an empty
        // string. Each size gets a fresh buffer and with it a fresh fill.
        for (std::size_t size : {std::size_t(1), std::size_t(8), kSubjectNameBufferSize}) {
            Out canonical(size);
            UMessageUtils::CanonizeSeries(s, canonical.data(), canonical.size());
            EXPECT_LT(canonical.Length(), canonical.size());
        }
    }
}

TEST(HostileText, MessageTextFunctionsStayInBounds)
{
    for (const std::string& text : HostileTexts()) {
        const char* s = text.c_str();
        SCOPED_TRACE(text.substr(0, 40));

        for (std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(256)}) {
            Out a(size);
            Out b(size);
            UMessageUtils::CanonizeSubject(s, a.data(), a.size());
            EXPECT_LT(a.Length(), a.size());
            UMessageUtils::CanonizeSender(s, a.data(), a.size());
            EXPECT_LT(a.Length(), a.size());
            UMessageUtils::ExtractEmailAddress(s, a.data(), a.size(), 1);
            EXPECT_LT(a.Length(), a.size());
            UMessageUtils::ExtractEmailAddress(s, a.data(), a.size(), 0);
            EXPECT_LT(a.Length(), a.size());
            // Only a has been written so far. Ending b here lets ExtractNameAndAddress leave it
            // untouched and still pass the check. Both buffers must have the same size, because
            // one size is passed for the two.
            b.bytes[0] = '\0';
            UMessageUtils::ExtractNameAndAddress(s, a.data(), b.data(), a.size());
            EXPECT_LT(a.Length(), a.size());
            EXPECT_LT(b.Length(), b.size());
            UMessageUtils::MakeMimeFileName(s, a.data(), a.size());
            EXPECT_LT(a.Length(), a.size());
            UMessageUtils::strtolower(s, a.data(), a.size());
            EXPECT_LT(a.Length(), a.size());
        }
        UMessageUtils::IsReply(s);
        UMessageUtils::IsValidReference(s);
        UMessageUtils::IsValidEmailAddress(s);
        GetQuoteDepth(text.data(), long(text.size()), true);
        IsBinariesGroup(s);

        std::string out;
        UMessageUtils::WrapQuotedText(text.data(), long(text.size()), out, 72, 1);
        // Widths 0 and 1 leave next to no room for text on a line, which is where a wrapping loop
        // could stop moving forward.
        for (int width : {0, 1, 10, 998}) {
            UMessageUtils::ForceWrapQuotedText(text.data(), long(text.size()), out, width);
        }

        long offset = 0;
        long length = 0;
        UInternet::FindField("Subject", s, &offset, &length);
        UInternet::FindBodyStarts(text.data(), long(text.size()));
        UInternet::PointToNextLine(s);
        UInternet::CheckSMTPValid(text.data(), text.size());
        // An MD5 digest is 16 bytes, so its hex form takes 32 characters plus the terminator.
        char digest[33];
        UInternet::MD5String(s, digest);
    }
}

TEST(HostileText, LineReadersAlwaysProgress)
{
    for (const std::string& text : HostileTexts()) {
        for (long lineSize : {1L, 2L, 3L, 256L}) {
            // Modes 0 and 1 run GetLineFromBuffer with its flag off and on; modes 2 and 3 do the
            // same for GetHeaderLineFromBuffer, switching both flags together.
            for (int mode = 0; mode < 4; ++mode) {
                std::vector<char> line(static_cast<std::size_t>(lineSize));
                const char* p = text.data();
                const char* end = text.data() + text.size();
                while (p != nullptr && p < end) {
                    const long left = long(end - p);
                    const char* next =
                        mode < 2 ? GetLineFromBuffer(line.data(), lineSize, p, left, mode == 1)
                                 : GetHeaderLineFromBuffer(line.data(), lineSize, p, left, mode == 3, mode == 3);
                    // A null result ends the walk and is not a failure. The empty text never gets
                    // here, as p equals end from the start.
                    if (next == nullptr) {
                        break;
                    }
                    // These must be ASSERT: with EXPECT a reader that returned p itself would be
                    // called again for the same position without end. Reaching end exactly is
                    // allowed and finishes the loop.
                    ASSERT_GT(next, p);
                    ASSERT_LE(next, end);
                    p = next;
                }
            }
        }
    }
}

TEST(HostileText, QuotingDeepPrefixesKeepConsumingText)
{
    // The prefix of 300 marks and a space is already far wider than the 72 columns asked for, so
    // no room is left for text by plain subtraction. The wrapper must still put at least one x on
    // each line.
    const std::string text = Repeat(">", 300) + " " + Repeat("x", 2000) + "\n";
    std::string out;
    UMessageUtils::WrapQuotedText(text.data(), long(text.size()), out, 72, 0);
    std::size_t carried = 0;
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = out.substr(start, end - start);
        // A line shorter than 301 characters fails this comparison and ends the test, so the
        // unsigned subtraction below cannot wrap around.
        ASSERT_EQ(line.compare(0, 301, Repeat(">", 300) + " "), 0);
        std::size_t textLength = line.size() - 301;
        EXPECT_GT(textLength, 0u);
        carried += textLength;
        start = end + 1;
    }
    // The sum shows that no x was lost or written twice over the line breaks.
    EXPECT_EQ(carried, 2000u);
}

}  // namespace
}  // namespace varn
