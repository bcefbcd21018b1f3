/*
 * Checks the message classes from single header fields up to whole mail and HTTP messages, mostly
 * by building text, parsing it back and comparing. Input arrives either whole or in pieces: the
 * piecewise tests append to one buffer and call SetPartialMessage after each append, so the result
 * must not depend on where the text was cut. Output is read whole through Built or in pieces
 * through GetPartialMessage, whose first call passes true and whose later calls pass false.
 * Expected texts are exact down to the line endings, so a change of field order or spacing fails
 * here.
 */
#include "bodies/THTTPMessage.h"
#include "bodies/TInternetMessage.h"
#include "bodies/TMIMEMessage.h"
#include "bodies/TMailMessage.h"
#include "foundation/TDynamicBuffer.h"
#include "subjects/THeaderField.h"
#include "subjects/UInternet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace varn {
namespace {

std::string Text(TDynamicBuffer& buffer) { return TInternetMessage::BufferText(buffer); }

// Takes the base type, so the MIME, mail and HTTP tests get the form of their own class from the
// same call.
std::string Built(TInternetMessage& message)
{
    TDynamicBuffer out;
    message.GetMessage(out);
    return Text(out);
}

TEST(THeaderField, FoldsAndUnfolds)
{
    std::string subject;
    for (int i = 0; subject.size() < 150; ++i)
        subject += "word" + std::to_string(i) + " ";
    // Ten words of 6 characters and twelve of 7 make 144, so the cut at 150 falls right after
    // "word22" and drops just its space. The trimming further down finds nothing to remove at this
    // length; it matters if a new length makes the cut fall after a space.
    subject.resize(150);
    THeaderField field("Subject", subject.c_str());
    std::string text;
    field.GetField(text);
    // With fewer than two characters, size() - 2 would wrap around and substr would throw.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::istringstream lines(text.substr(0, text.size() - 2));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // getline splits at the line feed and leaves the carriage return on the line, where it
        // would count as one more column.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (count > 0) {
            EXPECT_EQ(line.substr(0, 5), "     ");
        }
        // The five spaces that open a continuation line are not counted, so such a line may be
        // kFoldColumn + 5 characters long.
        EXPECT_LE(line.size() - (count > 0 ? 5 : 0), THeaderField::kFoldColumn);
        ++count;
    }
    EXPECT_GE(count, 3);
    // Parsing undoes the fold: each line break with its indent has to come back as the single
    // space between two words, or the bodies differ.
    THeaderField parsed(text.c_str());
    EXPECT_EQ(parsed.GetTitle(), "Subject");
    std::string trimmed = subject;
    while (trimmed.back() == ' ')
        trimmed.pop_back();
    EXPECT_EQ(parsed.GetBody(), trimmed);
}

TEST(THeaderField, ParsesFields)
{
    // The next line starts without white space, so it is a new field and not a continuation, and
    // the empty value stays empty.
    THeaderField empty("Subject: \r\nNext: x\r\n");
    EXPECT_EQ(empty.GetTitle(), "Subject");
    EXPECT_EQ(empty.GetBody(), "");
    THeaderField none("no separator here");
    EXPECT_EQ(none.GetTitle(), "");
    // Line break, tab and space together become one space.
    THeaderField folded("To: a@b,\r\n\t c@d\r\nFrom: x\r\n");
    EXPECT_EQ(folded.GetBody(), "a@b, c@d");
    std::string out = "kept";
    // A field with an empty body writes nothing, not even its title, and leaves the text already
    // in out alone.
    THeaderField("Title", "").GetField(out);
    EXPECT_EQ(out, "kept");
    // The length counts the separator and the line end: 2 for the title, 2 for ": ", 3 for the
    // body and 2 for CRLF.
    EXPECT_EQ(THeaderField("Ab", "cde").FieldLength(), 9u);
    std::string word(100, 'x');
    std::string folded2;
    THeaderField::Fold(word.c_str(), folded2);
    EXPECT_EQ(folded2, word);  // nothing to fold at
}

TEST(THeaderField, FindFieldFillsTheSameSpan)
{
    const char* header = "From: a@b\r\nSUBJECT: one\r\n two\r\nDate: today\r\n";
    long offset = 0, length = 0;
    ASSERT_TRUE(UInternet::FindField("Subject", header, &offset, &length));
    THeaderField field;
    ASSERT_TRUE(UInternet::FindField("Subject", header, field));
    // The search ignores case, but the field keeps the title as the header spells it.
    EXPECT_EQ(field.GetTitle(), "SUBJECT");
    EXPECT_EQ(field.GetBody(), "one two");
    THeaderField again(std::string(header + offset, std::size_t(length)).c_str());
    EXPECT_EQ(again.GetBody(), field.GetBody());
    EXPECT_FALSE(UInternet::FindField("Missing", header, field));
}

TEST(TInternetMessage, ParsesHeaderAndBody)
{
    // With 0 as the length the whole literal is still parsed, as the body check shows. The blank
    // line only separates: it appears neither in the header string nor in the body.
    TInternetMessage m("Subject: hi\r\nX-A: 1\r\n\r\nbody text\r\n", 0);
    EXPECT_TRUE(m.HasCustomHeader());
    EXPECT_EQ(m.GetInternalHeaderString(), "Subject: hi\r\nX-A: 1\r\n");
    EXPECT_EQ(Text(m.GetMessageBody()), "body text\r\n");
    THeaderField field;
    EXPECT_TRUE(m.GetArbitraryField("subject", field));
    EXPECT_EQ(field.GetBody(), "hi");
    m.RemoveArbitraryField("Subject");
    EXPECT_EQ(m.GetInternalHeaderString(), "X-A: 1\r\n");
    m.SetArbitraryField("X-B", "2");
    EXPECT_EQ(Built(m), "X-A: 1\r\nX-B: 2\r\n\r\nbody text\r\n");

    // Without a blank line nothing is taken as header, and the whole text becomes the body.
    TInternetMessage all("no blank line here\r\nsecond line", 0);
    EXPECT_FALSE(all.HasCustomHeader());
    EXPECT_EQ(Text(all.GetMessageBody()), "no blank line here\r\nsecond line");
}

TEST(TInternetMessage, FieldListKeepsTitlesApart)
{
    TInternetMessage m;
    m.SetArbitraryField("Subject", "upper");
    // In the field list titles differ by case, so this adds a second entry. The lookup in a parsed
    // header in the test above finds "Subject" when asked for "subject".
    m.SetArbitraryField("subject", "lower");
    m.SetArbitraryField("From", "a@b");
    EXPECT_EQ(m.GetArbitraryFieldList().GetCount(), 3);
    ArrayIndexT index = 0;
    EXPECT_TRUE(m.GetArbitraryField("subject", &index));
    THeaderField f;
    ASSERT_TRUE(m.GetArbitraryField("Subject", f));
    EXPECT_EQ(f.GetBody(), "upper");
    // Setting a title that is present replaces its value, so the count stays at 3.
    m.SetArbitraryField("Subject", "again");
    EXPECT_EQ(m.GetArbitraryFieldList().GetCount(), 3);
    // A null value removes the field with exactly this title; "Subject" survives. The built text
    // then has From first, although Subject was set before it.
    m.SetArbitraryField("subject", nullptr);
    EXPECT_EQ(m.GetArbitraryFieldList().GetCount(), 2);
    EXPECT_EQ(Built(m), "From: a@b\r\nSubject: again\r\n\r\n");
}

TEST(TInternetMessage, PiecesGiveTheSameMessage)
{
    const std::string response = "Server: test\r\nContent-Type: text/plain\r\n\r\nline one\r\nline two\r\n";
    // Trying each size from 1 up to the whole response cuts the text at every position, also
    // inside the CRLF pairs of the blank line.
    for (std::size_t piece = 1; piece <= response.size(); ++piece) {
        TInternetMessage m;
        TDynamicBuffer in;
        for (std::size_t at = 0; at < response.size(); at += piece) {
            // The test never empties the buffer, so whatever SetPartialMessage has not used up is
            // still there when the next piece is added. The last piece may be shorter: 62 bytes in
            // pieces of 4 end with one of 2.
            in.ConcatenateBuffer(response.data() + at, std::int64_t(std::min(piece, response.size() - at)));
            m.SetPartialMessage(in);
        }
        EXPECT_EQ(m.GetInternalHeaderString(), "Server: test\r\nContent-Type: text/plain\r\n") << piece;
        EXPECT_EQ(Text(m.GetMessageBody()), "line one\r\nline two\r\n") << piece;
    }
}

TEST(TInternetMessage, BodyLimitStopsAHostilePeer)
{
    TInternetMessage m;
    m.SetBodyLimit(10);
    TDynamicBuffer in;
    // The header and blank line take 8 of the 24 bytes and the body 16. The limit of 10 applies to
    // the body alone: its first ten bytes are kept and the rest sets the flag.
    in.ConcatenateBuffer("A: b\r\n\r\n0123456789abcdef", 24);
    m.SetPartialMessage(in);
    EXPECT_TRUE(m.BodyLimitExceeded());
    EXPECT_EQ(Text(m.GetMessageBody()), "0123456789");

    // A header that never ends is dropped once it passes the limit.
    TInternetMessage endless;
    endless.SetBodyLimit(64);
    TDynamicBuffer piece;
    // Each round adds 20 bytes, so the fourth brings the header to 80 and past the limit of 64.
    // The bound of 20 rounds ends the test even if the flag is never set.
    for (int i = 0; i < 20 && !endless.BodyLimitExceeded(); ++i) {
        piece.ConcatenateBuffer("X-Filler: aaaaaaaa\r\n", 20);
        endless.SetPartialMessage(piece);
    }
    EXPECT_TRUE(endless.BodyLimitExceeded());
    EXPECT_EQ(TInternetMessage::BufferLength(piece), 0);

    // Multipart bodies count their parts against the limit too.
    TMIMEMessage parts;
    parts.SetBodyLimit(100);
    TDynamicBuffer multi;
    const std::string head = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    multi.ConcatenateBuffer(head.data(), std::int64_t(head.size()));
    parts.SetPartialMessage(multi);
    // These 200 bytes contain no "--b" delimiter, so they must count against the limit of 100
    // before any segment has been found.
    const std::string big(200, 'z');
    multi.ConcatenateBuffer(big.data(), std::int64_t(big.size()));
    parts.SetPartialMessage(multi);
    EXPECT_TRUE(parts.BodyLimitExceeded());
}

TEST(TInternetMessage, StreamAndBufferForms)
{
    TDynamicBuffer buffer;
    const std::string text = "A: 1\r\n\r\nbody";
    buffer.SetBuffer(text.data(), std::int64_t(text.size()));
    TInternetMessage m(buffer);
    EXPECT_EQ(m.GetInternalHeaderString(), "A: 1\r\n");
    EXPECT_EQ(Text(m.GetMessageBody()), "body");
    TInternetMessage s;
    // No length is given with -1; the check below shows that the body is read up to the end of the
    // stream.
    s.SetMessage(*buffer.GetBufferStream(), -1);
    EXPECT_EQ(Text(s.GetMessageBody()), "body");
    TInternetMessage copy;
    copy.Clone(m);
    EXPECT_EQ(Built(copy), Built(m));
    TDynamicBuffer piece;
    // The first piece is the header with its blank line, and false says that more follows. The
    // next call replaces the buffer's content with the body and returns true for the last piece.
    EXPECT_FALSE(m.GetPartialMessage(piece, true));
    EXPECT_EQ(Text(piece), "A: 1\r\n\r\n");
    EXPECT_TRUE(m.GetPartialMessage(piece, false));
    EXPECT_EQ(Text(piece), "body");
}

// ---- MIME ------------------------------------------------------------------------

TEST(TMIMEMessage, ContentTypeAndBoundaries)
{
    TMIMEMessage quoted;
    quoted.SetContentType("multipart/mixed; boundary=\"xyz\"");
    EXPECT_EQ(quoted.GetBoundary(), "xyz");
    EXPECT_EQ(quoted.GetContentType(), "multipart/mixed");
    EXPECT_TRUE(quoted.GetIsMIME());
    TMIMEMessage unquoted;
    // The value without quotes is not taken over, and the message answers with a generated
    // boundary instead.
    unquoted.SetContentType("multipart/mixed; boundary=xyz");
    EXPECT_EQ(unquoted.GetBoundary(), "==_Boundary-1_==");

    TMIMEMessage top;
    // The number in a generated boundary is the nesting level. The nested message gets its own
    // segment before it joins top, so its number 2 must come from being added and not from its
    // creation.
    auto* nested = new TMIMEMessage;
    nested->AddMessageBodySegment(new TMIMEMessage("\r\ninner", 0));
    top.AddMessageBodySegment(nested);
    EXPECT_EQ(nested->GetBoundary(), "==_Boundary-2_==");
    EXPECT_EQ(top.GetBoundary(), "==_Boundary-1_==");
    EXPECT_THROW(top.AddMessageBodySegment(nullptr), OSErr);
    // A message that held itself would send any walk down the segments round in circles, so this
    // is refused just like null.
    EXPECT_THROW(top.AddMessageBodySegment(&top), OSErr);
}

TEST(TMIMEMessage, TwoSegmentsBuildAndParseBack)
{
    TMIMEMessage m;
    // The leading CRLF is the blank line after an empty header, so "first body" alone is the body.
    m.AddMessageBodySegment(new TMIMEMessage("\r\nfirst body", 0));
    m.AddMessageBodySegment(new TMIMEMessage("\r\nsecond body", 0));
    const std::string built = Built(m);
    EXPECT_EQ(built,
              "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"==_Boundary-1_==\"\r\n\r\n"
              "\r\n--==_Boundary-1_==\r\n\r\nfirst body"
              "\r\n--==_Boundary-1_==\r\n\r\nsecond body"
              "\r\n--==_Boundary-1_==--\r\n");
    TMIMEMessage parsed(built.data(), built.size());
    ASSERT_EQ(parsed.GetMessageBodyList().GetCount(), 2);
    // SegmentAt counts from 1. The CRLF in front of the next delimiter stays with the segment, so
    // the parsed body is two characters longer than the one put in.
    EXPECT_EQ(Text(parsed.SegmentAt(1)->GetMessageBody()), "first body\r\n");
    EXPECT_EQ(Text(parsed.SegmentAt(2)->GetMessageBody()), "second body\r\n");

    // Sent in pieces, the same text.
    std::string pieces;
    TDynamicBuffer out;
    bool done = m.GetPartialMessage(out, true);
    pieces += Text(out);
    // The guard ends the loop if GetPartialMessage never reports the last piece; the check on done
    // then fails instead of the test hanging.
    for (int guard = 0; !done && guard < 100; ++guard) {
        done = m.GetPartialMessage(out, false);
        pieces += Text(out);
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(pieces, built);

    // Received in pieces of every size, the same segments.
    for (std::size_t piece = 1; piece < built.size(); piece += 7) {
        // The step of 7 gives sizes 1, 8, 15 and so on, which cut the delimiters at varying
        // places. Message and buffer are new for each size so that nothing carries over.
        TMIMEMessage r;
        TDynamicBuffer in;
        for (std::size_t at = 0; at < built.size(); at += piece) {
            in.ConcatenateBuffer(built.data() + at, std::int64_t(std::min(piece, built.size() - at)));
            r.SetPartialMessage(in);
        }
        ASSERT_EQ(r.GetMessageBodyList().GetCount(), 2) << piece;
        EXPECT_EQ(Text(r.SegmentAt(2)->GetMessageBody()), "second body\r\n") << piece;
    }
}

TEST(TMIMEMessage, WithoutItsDelimiterTheBodyIsPlain)
{
    // The header promises parts, but "--b" never occurs, so the text has to end up in the body and
    // not be lost.
    const std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\nno parts here";
    TMIMEMessage m(text.data(), text.size());
    EXPECT_EQ(m.GetMessageBodyList().GetCount(), 0);
    EXPECT_EQ(Text(m.GetMessageBody()), "no parts here");
}

TEST(TMIMEMessage, DeepNestingStopsAtTheCap)
{
    std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    std::string inner;
    for (int i = 0; i < 40; ++i)
        inner += "--b\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    TMIMEMessage m((text + inner).data(), text.size() + inner.size());
    // Starts at the level of the top message and is overwritten on each step down the first
    // segments, until a message has none. The check is an upper bound, so fewer levels pass as
    // well.
    std::uint32_t depth = 1;
    TMIMEMessage* at = &m;
    while (at->GetMessageBodyList().GetCount() > 0) {
        at = at->SegmentAt(1);
        depth = at->GetSegmentDepth();
    }
    EXPECT_LE(depth, TMIMEMessage::kMaxSegmentDepth);
}

// ---- Mail and HTTP -----------------------------------------------------------------

TEST(TMailMessage, FieldsAndChecks)
{
    TMailMessage m;
    // Angle brackets are added when they are missing and not doubled when they are there.
    m.SetMessageID("abc@example.com");
    EXPECT_EQ(m.GetMessageID(), "<abc@example.com>");
    m.SetMessageID("<kept@x>");
    EXPECT_EQ(m.GetMessageID(), "<kept@x>");
    // Both forms come out in whole hours: "+0100" gives 1 and "-5" gives -5.
    m.SetGMTOffset("+0100");
    EXPECT_EQ(m.GetGMTOffset(), 1);
    m.SetGMTOffset("-5");
    EXPECT_EQ(m.GetGMTOffset(), -5);

    EXPECT_FALSE(m.ReadyToSend());  // no From, no recipients
    m.SetFrom("me@example.com");
    m.AddTo("you@example.com");
    m.SetMessageBody("hello\r\n", 7);
    EXPECT_TRUE(m.ReadyToSend());
    for (int i = 0; i < 100; ++i)
        m.AddCC(("c" + std::to_string(i) + "@example.com").c_str());
    EXPECT_FALSE(m.ReadyToSend());  // 101 recipients
}

TEST(TMailMessage, DatesAreRFC5322)
{
    TMailMessage m;
    m.SetDateTime("Sun, 14 Dec 2025 10:20:30 +0000");
    // The offset changes how the time is written, not the moment: 10:20:30 +0000 becomes 11:20:30
    // +0100.
    m.SetGMTOffset(1);
    char date[64];
    m.BuildDate(date, sizeof date);
    EXPECT_STREQ(date, "Sun, 14 Dec 2025 11:20:30 +0100");
    const double before = m.GetDateTime();
    // Text that is no date leaves the stored time as it was.
    m.SetDateTime("not a date");
    EXPECT_EQ(m.GetDateTime(), before);
    m.SetSubject("Hi");
    m.SetTo("a@b, c@d", false);
    const std::string built = Built(m);
    EXPECT_NE(built.find("Date: Sun, 14 Dec 2025 11:20:30 +0100\r\n"), std::string::npos);
    EXPECT_NE(built.find("To: a@b, c@d\r\n"), std::string::npos);

    TMailMessage parsed(built.data(), built.size());
    EXPECT_EQ(parsed.GetSubject(), "Hi");
    // The built text says 11:20:30 +0100, so parsing must take the offset off again to reach the
    // same value.
    EXPECT_EQ(parsed.GetDateTime(), before);
    ASSERT_NE(parsed.GetTo(), nullptr);
    EXPECT_EQ(parsed.GetTo()->GetCount(), 2);
}

TEST(THTTPMessage, RequestsAndResponses)
{
    THTTPMessage request;
    // A new message already has a content type but writes no Content-Length; that field appears
    // below once a body of 3 bytes is set.
    EXPECT_EQ(Built(request), "Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\n");
    request.SetUserAgent("Varnholt/1");
    request.SetMessageBody("a=b", 3);
    EXPECT_EQ(Built(request),
              "Content-Type: text/plain; charset=\"us-ascii\"\r\nUser-Agent: Varnholt/1\r\nContent-Length: 3\r\n\r\na=b");

    const std::string response = "Server: nginx\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n\r\n<html/>";
    for (std::size_t piece : {std::size_t(1), std::size_t(5), response.size()}) {
        THTTPMessage r;
        TDynamicBuffer in;
        for (std::size_t at = 0; at < response.size(); at += piece) {
            in.ConcatenateBuffer(response.data() + at, std::int64_t(std::min(piece, response.size() - at)));
            r.SetPartialMessage(in);
        }
        EXPECT_EQ(r.GetServer(), "nginx");
        EXPECT_EQ(r.GetContentEnc(), "gzip");
        // The response has no Content-Length field, so 7 is the size of the received body
        // "<html/>".
        EXPECT_EQ(r.GetContentLength(), 7);
    }
}

}  // namespace
}  // namespace varn
