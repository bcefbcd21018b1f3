/*
 * Parses small header blocks from memory and compares what the parser hands back, then does the
 * same for encoded words. Parsed covers the common path: it owns the text, chooses the leniency,
 * runs Parse, and leaves the test to read the getters. The PreParse tests build a parser
 * themselves, because the kept copy of the block exists only on that path. Values are read either
 * through named getters or through getValue, which takes a numeric key, a four-character type code
 * and an address to write to.
 */
#include "bodies/CMIMEHeaders.h"
#include "rules/CVarnSelect.h"
#include "subjects/EncodedWords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace varn {
namespace {

// The order of the two members matters. Members are built in declaration order, and the parser is
// constructed from text.data(), so with headers first it would be given a string that does not
// exist yet.
struct Parsed {
    std::string text;
    CMIMEHeaders headers;
    explicit Parsed(std::string t, bool top = false) : text(std::move(t)), headers(text.data(), text.size())
    {
        // The leniency has to be chosen before Parse, which reads the block with it.
        headers.SetTopBlock(top);
        headers.Parse();
    }
};

TEST(CMIMEHeaders, NoTextThrows)
{
    EXPECT_THROW(CMIMEHeaders(nullptr, 0), OSErr);
}

TEST(CMIMEHeaders, TopBlockSkipsMboxLinesAndFindsTheBody)
{
    // The mbox line is passed over although its time contains colons. The two spaces after the
    // Message-ID are trimmed, and with no Reply-To field the reply address is the part of From
    // between the angle brackets.
    Parsed p("From someone@example.com Sat Jan  3 01:05:34 1996\r\n"
             "Subject: Hello\r\n"
             "From: Ann Example <ann@example.com>\r\n"
             "Message-ID: <abc@example.com>  \r\n"
             "\r\nbody\r\n",
             true);
    EXPECT_STREQ(p.headers.GetSubject(), "Hello");
    EXPECT_STREQ(p.headers.GetFrom(), "Ann Example <ann@example.com>");
    EXPECT_STREQ(p.headers.GetReplyAddress(), "ann@example.com");
    EXPECT_STREQ(p.headers.GetMessageID(), "<abc@example.com>");
    EXPECT_STREQ(p.headers.GetBodyStart(), "body\r\n");
    // Neither MIME-Version nor Content-Type is present here. With MIME-Version the form would be
    // kMIMEFormMIME, with Content-Type alone kMIMEFormContentTypeOnly.
    EXPECT_EQ(p.headers.GetForm(), kMIMEFormRFC822);

    // Without the top-block leniency a line without a colon ends the block
    // at once.
    Parsed q("From someone\r\nSubject: Hello\r\n\r\n");
    EXPECT_EQ(q.headers.GetSubject(), nullptr);
    // The line that ends the block is not consumed, so the position stays in front of it at 0.
    EXPECT_EQ(q.headers.GetParsePosition(), 0u);
}

TEST(CMIMEHeaders, ContentTypes)
{
    // Listed types match in any case, as TEXT/PLAIN shows. For an unlisted subtype the major type
    // alone is used, and there case counts: text/x-foo is still text, Text/x-foo gives 0.
    struct Case {
        const char* field;
        MimeMajorType major;
        bool known;
    } cases[] = {
        {"Content-Type: TEXT/PLAIN; charset=us-ascii", kMimeMajorText, true},
        {"Content-Type: image/jpeg", kMimeMajorImage, true},
        {"Content-Type: Text/x-foo", 0, false},
        {"Content-Type: text/x-foo", kMimeMajorText, false},
        {"Content-Type: x-weird/thing", kMimeMajorInternal, false},
        {"Content-Type: multipart/x-unlisted; boundary=a", 0, false},
    };
    for (const auto& c : cases) {
        Parsed p(std::string("MIME-Version: 1.0\r\n") + c.field + "\r\n\r\n");
        EXPECT_EQ(p.headers.GetMajorType(), c.major) << c.field;
        // The file kind is compared with 0 alone, so the table asks whether a type is listed and
        // not which kind it maps to.
        EXPECT_EQ(p.headers.GetFileKind() != 0, c.known) << c.field;
        EXPECT_EQ(p.headers.GetForm(), kMIMEFormMIME);
        EXPECT_EQ(p.headers.GetMIMEVersion(), 100);
    }
    Parsed only("Content-Type: text/plain\r\n\r\n");
    EXPECT_EQ(only.headers.GetForm(), kMIMEFormContentTypeOnly);
}

TEST(CMIMEHeaders, MIMEVersionsKeepToTheirField)
{
    // The version is major times 100 plus minor, so 1.1 gives 101, and 2 without a minor part
    // gives 200. The result is held to the 16-bit range: 715827882 times 100 is 71582788200, which
    // ends as 32767. A huge minor part reaches the limit in the same way as a huge major part.
    const struct {
        const char* value;
        std::int16_t version;
    } cases[] = {
        {"1.0", 100},
        {" 1.1 (produced by x)", 101},
        {"2", 200},
        {"junk", 0},
        {"715827882.0", INT16_MAX},   // times 100 overflows an int
        {"00000000000016053895067280779942", INT16_MAX},
        {"1.99999999999999999999", INT16_MAX},
        {"-99999999999.0", INT16_MIN},
    };
    for (const auto& c : cases) {
        Parsed p(std::string("MIME-Version: ") + c.value + "\r\nContent-Type: text/plain\r\n\r\n");
        EXPECT_EQ(p.headers.GetMIMEVersion(), c.version) << c.value;
        // The presence of the field decides the form, not its value: "junk" reads as version 0 and
        // still counts as MIME.
        EXPECT_EQ(p.headers.GetForm(), kMIMEFormMIME) << c.value;
    }
}

TEST(CMIMEHeaders, Parameters)
{
    Parsed p("Content-Type: multipart/mixed; boundary=\"AbC\"\r\n"
             "Content-Transfer-Encoding: X-yEnc\r\n"
             "Content-Disposition: attachment; filename=\"a \\\"b\\\".txt\"\r\n"
             "\r\n");
    // The boundary comes back in lower case, so a search for it in a body must disregard case.
    EXPECT_STREQ(p.headers.GetBoundary(), "abc");
    EXPECT_EQ(p.headers.GetTransferEncoding(), kTransferYEnc);
    EXPECT_EQ(p.headers.GetDisposition(), 2);
    EXPECT_STREQ(p.headers.GetFileName(), "a \"b\".txt");

    Parsed size("Content-Disposition: attachment; size=100; filename=\"x.bin\"\r\n\r\n");
    EXPECT_EQ(size.headers.GetFileName(), nullptr);
    EXPECT_EQ(size.headers.GetDisposition(), 2);

    // The tab at the start of the second line continues the field, and the space in "total =5" is
    // accepted. The Mac codes are hex digits, quoted or not: 54 45 58 54 are the letters TEXT.
    Parsed q("Content-Type: application/octet-stream; name=\"p\\\\q.bin\"; number=2; total =5;\r\n"
             "\tx-mac-type=\"54455854\"; x-mac-creator=74747874; charset=ISO-8859-1\r\n"
             "Content-Transfer-Encoding: quoted-printable\r\n"
             "Content-Disposition: inline\r\n\r\n");
    EXPECT_STREQ(q.headers.GetName(), "p\\q.bin");
    EXPECT_EQ(q.headers.GetPartNumber(), 2);
    EXPECT_EQ(q.headers.GetPartTotal(), 5);
    EXPECT_EQ(q.headers.GetType(), OSType('TEXT'));
    EXPECT_EQ(q.headers.GetCreator(), OSType('ttxt'));
    EXPECT_EQ(q.headers.GetCharset(), kMIMECharsetLatin1);
    EXPECT_EQ(q.headers.GetTransferEncoding(), kTransferQuotedPrintable);
    EXPECT_EQ(q.headers.GetDisposition(), 1);
    // Asking again after the other getters shows that reading a parameter does not use it up.
    EXPECT_EQ(q.headers.GetPartNumber(), 2);

    // Quotes and letter case make no difference to the code. A charset without a code of its own,
    // here koi8-r, gives 0.
    struct Charset {
        const char* value;
        std::int16_t code;
    } charsets[] = {{"utf-8", 4}, {"\"UTF-8\"", 4}, {"x-mac-roman", 5}, {"macintosh", 9},
                    {"iso-2022-jp", 10}, {"koi8-r", 0}, {"iso-8859-2", 3}};
    for (const auto& c : charsets) {
        Parsed cs(std::string("Content-Type: text/plain; charset=") + c.value + "\r\n\r\n");
        EXPECT_EQ(cs.headers.GetCharset(), c.code) << c.value;
    }
}

TEST(CMIMEHeaders, FirstFieldCountsAndReplyToWins)
{
    // Reply-To wins whether it stands before or after From, and From keeps its own value. Of two
    // Subject fields the first one stays.
    Parsed before("Reply-To: <r@example.com>\r\nFrom: f@example.com\r\nSubject: one\r\nSubject: two\r\n\r\n");
    EXPECT_STREQ(before.headers.GetReplyAddress(), "r@example.com");
    EXPECT_STREQ(before.headers.GetSubject(), "one");
    Parsed after("From: f@example.com\r\nReply-To: Someone <r@example.com>\r\n\r\n");
    EXPECT_STREQ(after.headers.GetReplyAddress(), "r@example.com");
    EXPECT_STREQ(after.headers.GetFrom(), "f@example.com");
}

TEST(CMIMEHeaders, LongFieldsAreCut)
{
    // The subject must fit 1023 characters. Finding the body afterwards shows that the rest of the
    // long line was skipped and not taken for further fields.
    const std::string subject(6000, 's');
    Parsed p("Subject: " + subject + "\r\nFrom: a@b.c\r\n\r\nbody");
    ASSERT_NE(p.headers.GetSubject(), nullptr);
    EXPECT_LE(std::strlen(p.headers.GetSubject()), 1023u);
    EXPECT_STREQ(p.headers.GetBodyStart(), "body");
}

TEST(CMIMEHeaders, PropertiesAndRulePredicates)
{
    Parsed p("Date: Sun, 14 Dec 2025 10:00:00 +0000\r\nFrom: ann@example.com\r\nSubject: Holiday photos\r\n\r\n");
    // The variable must fit the type code, since getValue sees only an address: 'magn' fills 32
    // bits, 'strp' a pointer to text. A type that does not suit the key gives false.
    std::uint32_t date = 0;
    EXPECT_TRUE(p.headers.getValue(8808, 'magn', &date));
    EXPECT_NE(date, 0u);
    const char* text = nullptr;
    EXPECT_TRUE(p.headers.getValue(8817, 'strp', &text));
    EXPECT_STREQ(text, "Holiday photos");
    EXPECT_FALSE(p.headers.getValue(8817, 'long', &text));
    EXPECT_FALSE(p.headers.getValue(8815, 'strp', &text));
    EXPECT_FALSE(p.headers.getValue(1234, 'strp', &text));
    EXPECT_FALSE(p.headers.getValue(8828, 'strp', &text));  // only after PreParse
    EXPECT_FALSE(p.headers.setValue(8817, 'strp', "x"));

    CVarnWildCaseSelect subject(8817, "*photos*");
    EXPECT_EQ(subject.compare(p.headers, nullptr), kSelected);
    CVarnWildCaseSelect sender(8816, "*bob*");
    EXPECT_NE(sender.compare(p.headers, nullptr), kSelected);
    CVarnWildCaseSelect ann(8816, "ann@*");
    EXPECT_EQ(ann.compare(p.headers, nullptr), kSelected);
}

TEST(CMIMEHeaders, PreParseKeepsTheBlock)
{
    std::string text = "\r\n\r\nSubject: a\r\n\r\nbody";
    CMIMEHeaders h(text.data(), text.size());
    h.PreParse();
    const char* copy = nullptr;
    // The leading blank lines are dropped and the copy ends with the blank line that closes the
    // block, without the body. The getters work although Parse was not called.
    ASSERT_TRUE(h.getValue(8828, 'strp', &copy));
    EXPECT_STREQ(copy, "Subject: a\r\n\r\n");
    EXPECT_STREQ(h.GetSubject(), "a");
    EXPECT_STREQ(h.GetBodyStart(), "body");
}

TEST(CMIMEHeaders, PreParseOfNothingButBlankLinesStaysInItsBuffer)
{
    // Exactly the bytes, no NUL after them: a read past shows under the
    // address checker.
    for (const std::string& text : {std::string("\r\n\r\n"), std::string("\n"), std::string(1, '\0')}) {
        // A std::string keeps a NUL behind its text, which would hide a read past the end, so the
        // bytes are copied to an array of just their size.
        const auto bytes = std::make_unique<char[]>(text.size());
        std::memcpy(bytes.get(), text.data(), text.size());
        CMIMEHeaders h(bytes.get(), text.size());
        h.SetTopBlock(true);
        h.PreParse();
        const char* copy = nullptr;
        ASSERT_TRUE(h.getValue(8828, 'strp', &copy));
        EXPECT_STREQ(copy, "");
        // All input counts as consumed, for example 4 bytes for two blank lines and 1 for the
        // single NUL.
        EXPECT_EQ(h.GetParsePosition(), text.size());
    }
}

// ---- Encoded words ------------------------------------------------------------

TEST(EncodedWords, InPlace)
{
    // White space between two encoded words disappears, while text between them keeps its spaces.
    // A word that cannot be decoded stays as written, and a decoded NUL is dropped because it
    // would end the string early. The literal with empty text is split in two so that its question
    // marks and equals sign do not form a trigraph.
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"=?iso-8859-1?Q?a_b?= =?iso-8859-1?Q?xy?=", "a bxy"},
        {"=?utf-8?B?QQ==?= and =?utf-8?b?QkM=?=", "A and BC"},
        {"plain text", "plain text"},
        {"=?utf-8?X?abc?= rest", "=?utf-8?X?abc?= rest"},
        {"=?utf-8?Q?" "?= rest", "=?utf-8?Q?" "?= rest"},
        {"=?utf-8?Q?caf=C3=A9?=!", "caf\xC3\xA9!"},
        {"a =?utf-8?Q?=00x?= b", "a x b"},
        {"=?nope?=", "=?nope?="},
        {"?= alone", "?= alone"},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(c.text, c.text + std::strlen(c.text) + 1);
        ProcessMIMEString(buffer.data());
        EXPECT_STREQ(buffer.data(), c.result) << c.text;
        // Decoding happens in the caller's buffer, so the result must not outgrow the source.
        EXPECT_LE(std::strlen(buffer.data()), std::strlen(c.text));
    }
}

TEST(EncodedWords, ControlBytesCanBeCleaned)
{
    char text[] = "=?utf-8?Q?a=09b=0Ac?=";
    ProcessMIMEString(text);
    EXPECT_STREQ(text, "a\tb\nc");
    // Decoding leaves control bytes in place. Cleaning has to come after it, because before
    // decoding the tab is still the plain characters =09.
    ReplaceControlBytes(text);
    EXPECT_STREQ(text, "a b c");
}

TEST(EncodedWords, ToString)
{
    // The result is UTF-8 whatever the charset of the word: Latin-1 E9 becomes C3 A9. An unknown
    // charset, a missing end mark or an unknown encoding letter gives nullopt, where
    // ProcessMIMEString leaves the text alone.
    EXPECT_EQ(StringWithMimeEncodedWord("=?iso-8859-1?Q?caf=E9_au_lait?="), "caf\xC3\xA9 au lait");
    EXPECT_EQ(StringWithMimeEncodedWord("=?UTF-8?B?w6k=?="), "\xC3\xA9");
    EXPECT_EQ(StringWithMimeEncodedWord("=?gb2312?B?1tDOxA==?="), "\xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(StringWithMimeEncodedWord("=?no-such-charset?Q?abc?="), std::nullopt);
    EXPECT_EQ(StringWithMimeEncodedWord("=?utf-8?Q?abc"), std::nullopt);
    EXPECT_EQ(StringWithMimeEncodedWord("=?utf-8?Z?abc?="), std::nullopt);
    EXPECT_TRUE(IsMimeEncodedWord("=?a?Q?b?="));
    EXPECT_FALSE(IsMimeEncodedWord("=?a?Q?b"));
}

}  // namespace
}  // namespace varn
