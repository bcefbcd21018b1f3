/*
 * Checks the encoders that turn an attachment or text file into lines for posting, from the
 * factory's choice of encoder to the exact bytes each one writes. Most encoder tests write a
 * scratch file, open the encoder with PreEncode and call Encode until it returns 0; yEnc tests
 * also bracket each part with BeginPart and EndPart. The output is then compared with literal text
 * or fed to the matching decoder. The encoder tests share a private defaults store through their
 * fixture, so a part length has to be set there before the yEnc encoder is built.
 */
#include "bodies/CBase64Encoder.h"
#include "bodies/CTextEncoder.h"
#include "bodies/CUUEncoder.h"
#include "bodies/Crc32.h"
#include "bodies/CyEncoder.h"
#include "bodies/DecoderTestSupport.h"
#include "bodies/UUDecoder.h"
#include "bodies/yEncDecoder.h"
#include "platform/UserDefaultsStore.h"
#include "store/PrefsAccessor.h"
#include "store/SettingsFixture.h"
#include "subjects/Base64Decoder.h"
#include "subjects/PreferenceSource.h"
#include "subjects/QPDecoder.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <regex>

using namespace varn;
using varn::test::RandomBytes;

namespace {

// The constructor body runs after the members exist and the destructor body before they go, so the
// standard store does not point at a dead object. Each test gets a new fixture, which keeps a
// MaxPartLength set by one test out of the next.
class EncoderTest : public ::testing::Test {
protected:
    EncoderTest() { platform::UserDefaultsStore::ReplaceStandard(&defaults); }
    ~EncoderTest() override { platform::UserDefaultsStore::ReplaceStandard(nullptr); }

    std::filesystem::path Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        const std::filesystem::path file = folder / name;
        // The string is built from an iterator range rather than a C string, so zero bytes in the
        // data reach the file.
        test::WriteText(file, std::string(bytes.begin(), bytes.end()));
        return file;
    }
    std::filesystem::path WriteText(const std::string& name, const std::string& text)
    {
        const std::filesystem::path file = folder / name;
        test::WriteText(file, text);
        return file;
    }

    test::ScratchFolder folder;
    platform::UserDefaultsStore defaults{std::filesystem::path()};
};

// Drains Encode with buffers of the given room (a generator of sizes), and
// checks that no call writes past its room.
template <typename NextRoom>
std::string DrainBy(CEncoder& encoder, NextRoom nextRoom)
{
    // A return of 0 ends the loop, but Encode also returns 0 when the next line does not fit into
    // the room. A caller must therefore offer rooms the encoder can use, or the text comes back
    // cut short.
    std::string out;
    std::vector<char> buffer;
    for (;;) {
        const std::size_t room = nextRoom();
        // The 16 bytes behind the room are refilled before each call, because the check below
        // compares them with this mark to notice a write past the end.
        buffer.assign(room + 16, '\x7E');
        const std::size_t written = encoder.Encode(buffer.data(), room);
        EXPECT_LE(written, room);
        for (std::size_t i = room; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '\x7E') << "written past the room of " << room;
        if (written == 0)
            return out;
        out.append(buffer.data(), written);
    }
}

std::string Drain(CEncoder& encoder, std::size_t room = 256 * 1024)
{
    return DrainBy(encoder, [room] { return room; });
}

// One whole yEnc post of total parts: begin, data and end of each part.
template <typename NextRoom>
std::string YEncPost(CyEncoder& encoder, int total, NextRoom nextRoom)
{
    // The order matters: one PreEncode opens the file for all parts, BeginPart must come before
    // the part's data, and EndPart follows once Encode has returned 0 for that part. That 0 ends
    // only the part, so the next BeginPart carries on in the same file.
    std::string out;
    char line[512];
    encoder.PreEncode();
    for (int part = 1; part <= total; ++part) {
        out.append(line, encoder.BeginPart(part, total, line, sizeof line));
        out += DrainBy(encoder, nextRoom);
        out.append(line, encoder.EndPart(part, total, line, sizeof line));
    }
    encoder.PostEncode();
    return out;
}

std::string YEncPost(CyEncoder& encoder, int total)
{
    return YEncPost(encoder, total, [] { return std::size_t(64 * 1024); });
}

// The 4 bytes whose CRC-32 is target (CRC-32 over 4 bytes is an affine
// bijection, so the linear system has exactly one solution).
std::array<unsigned char, 4> BytesWithCRC(std::uint32_t target)
{
    // Feeds the number in low byte first, the same order in which the result is split at the end;
    // a different order there would give bytes with another CRC.
    auto crc = [](std::uint32_t v) {
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        return Crc32Update(0, b, 4);
    };
    // The CRC of four zero bytes is the constant of the affine map. Taking it out by XOR leaves a
    // linear one, where the effect of several input bits is the XOR of their single effects.
    const std::uint32_t zero = crc(0);
    std::uint32_t rows[32];
    std::uint32_t inputs[32];
    for (int bit = 0; bit < 32; ++bit) {
        // Each row holds what flipping one input bit does to the CRC, and inputs remembers which
        // input bits were combined to get that row. Both arrays must go through the same swaps and
        // XORs to stay matched.
        rows[bit] = crc(1u << bit) ^ zero;
        inputs[bit] = 1u << bit;
    }
    // Gaussian elimination over GF(2).
    std::uint32_t want = target ^ zero;
    std::uint32_t solution = 0;
    // Works from the highest CRC bit down. Rows before used already serve as pivots, so the search
    // starts behind them.
    for (int bit = 31, used = 0; bit >= 0; --bit) {
        int pivot = -1;
        for (int r = used; r < 32 && pivot < 0; ++r)
            if (rows[r] >> bit & 1)
                pivot = r;
        if (pivot < 0)
            continue;
        std::swap(rows[pivot], rows[used]);
        std::swap(inputs[pivot], inputs[used]);
        // Clearing the bit from every other row also keeps it out of later pivots, so bits of want
        // that were settled earlier are not set again.
        for (int r = 0; r < 32; ++r)
            if (r != used && (rows[r] >> bit & 1)) {
                rows[r] ^= rows[used];
                inputs[r] ^= inputs[used];
            }
        // When the wanted CRC has this bit, the pivot row is taken into the solution. At the end
        // want is 0 and solution holds the four bytes as one number.
        if (want >> bit & 1) {
            want ^= rows[used];
            solution ^= inputs[used];
        }
        ++used;
    }
    return {static_cast<unsigned char>(solution), static_cast<unsigned char>(solution >> 8),
            static_cast<unsigned char>(solution >> 16), static_cast<unsigned char>(solution >> 24)};
}

// The lines of a text without their CR LF.
std::vector<std::string> Lines(const std::string& text)
{
    // Only CR LF separates lines. A closing CR LF adds no empty line, but one in the middle is
    // kept: "a", CR LF, CR LF, "b" gives "a", "" and "b". Text after the last CR LF counts as a
    // line, and an empty text gives no lines at all.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

}  // namespace

// ---- Factories ------------------------------------------------------------

class EncoderFactoryTest : public test::SettingsFixture {
protected:
    void SetDefaultEncoding(std::int16_t code)
    {
        // Reading the old value only serves to find out which settings object holds the
        // preference; the first that answers is changed. A failed assertion in here leaves this
        // helper but not the calling test.
        for (std::int32_t id = 2; id <= 12; ++id) {
            std::int16_t old = 0;
            CPrefObject* object = CPreferenceObjectList::GetObject(id);
            if (object != nullptr && object->getValue(kPrefDefaultAttachmentEncoding, 'shor', &old, sizeof old)) {
                ASSERT_TRUE(object->setValue(kPrefDefaultAttachmentEncoding, 'shor', &code));
                return;
            }
        }
        FAIL() << "no settings object holds the default attachment encoding";
    }
    test::ScratchFolder files;
};

TEST_F(EncoderFactoryTest, TextAndBinHexFilesGetATextEncoderOthersThePreferredOne)
{
    Start();
    for (const char* name : {"notes.txt", "notes.hqx"}) {
        auto encoder = CEncoder::MakeEncoderForFile(files / name, 0, false);
        ASSERT_NE(dynamic_cast<CTextEncoder*>(encoder.get()), nullptr) << name;
        EXPECT_EQ(encoder->GetEncodingCode(), 1) << name;
    }
    struct Case {
        std::int16_t preference;
        const char* transferEncoding;
    };
    // A code of 0 in the call leaves the choice to the preference. Codes 2 and 3 both come out as
    // uuencode, yet each encoder reports the code it was chosen by. The yEnc case has to stay
    // last, because the mail check after the loop relies on that preference still being set.
    for (const Case& c : {Case{1, "Base64"}, Case{2, "x-uuencode"}, Case{3, "x-uuencode"}, Case{4, "x-yenc"}}) {
        SetDefaultEncoding(c.preference);
        auto encoder = CEncoder::MakeEncoderForFile(files / "data.bin", 0, false);
        ASSERT_NE(encoder, nullptr);
        EXPECT_STREQ(encoder->GetContentTransferEncoding(), c.transferEncoding) << c.preference;
        EXPECT_EQ(encoder->GetEncodingCode(), c.preference);
    }
    // Mail never sends yEnc.
    auto mail = CEncoder::MakeEncoderForFile(files / "data.bin", 0, true);
    EXPECT_STREQ(mail->GetContentTransferEncoding(), "Base64");
}

// No preference is set here, so the factory meets the stored default and is expected to throw
// kNilPointerErr. MakeEncoderForEncoding differs: for an unknown code such as 9 it returns null.
TEST_F(EncoderFactoryTest, TheStoredDefaultNamesNoEncoderAndThrows)
{
    Start();
    try {
        CEncoder::MakeEncoderForFile(files / "data.bin", 0, false);
        FAIL() << "no exception";
    } catch (OSErr error) {
        EXPECT_EQ(error, kNilPointerErr);
    }
}

TEST_F(EncoderFactoryTest, CodesPickTheirEncoder)
{
    auto mail = CEncoder::MakeEncoderForEncoding(files / "a.bin", kEncodingYEnc, true);
    ASSERT_NE(dynamic_cast<CBase64Encoder*>(mail.get()), nullptr);
    // Mail gets a Base64 encoder in place of yEnc, but the encoder still reports the code that was
    // asked for. The code alone thus does not tell which format is written.
    EXPECT_EQ(mail->GetEncodingCode(), kEncodingYEnc);
    EXPECT_NE(dynamic_cast<CyEncoder*>(CEncoder::MakeEncoderForEncoding(files / "a.bin", 4, false).get()), nullptr);
    EXPECT_NE(dynamic_cast<CUUEncoder*>(CEncoder::MakeEncoderForEncoding(files / "a.bin", 3, false).get()), nullptr);
    EXPECT_EQ(CEncoder::MakeEncoderForEncoding(files / "a.bin", 9, false), nullptr);
    // A named code wins over the file's kind.
    EXPECT_NE(dynamic_cast<CBase64Encoder*>(CEncoder::MakeEncoderForFile(files / "n.txt", 1, false).get()), nullptr);
}

// ---- Base64 ----------------------------------------------------------------

TEST_F(EncoderTest, Base64WritesLinesOf72AndAShortPaddedLast)
{
    // 54 bytes make 18 groups of "AAA", each "QUFB", which fills a line of 72 characters. The 55th
    // byte is left for a line of its own, "QQ==".
    CBase64Encoder encoder(Write("a.bin", std::vector<unsigned char>(55, 'A')));
    encoder.PreEncode();
    std::string expected;
    for (int i = 0; i < 18; ++i)
        expected += "QUFB";
    expected += "\r\n";
    char buffer[200];
    // The full line needs 74 bytes; 73 holds nothing.
    EXPECT_EQ(encoder.Encode(buffer, 73), 0u);
    // After the 74 bytes of the full line, a room of 79 has 5 left, one too few for the 6 bytes of
    // the last line. Encode writes whole lines only and keeps the rest for the next call, so the
    // failed tries with 73 and 5 lose no data.
    ASSERT_EQ(encoder.Encode(buffer, 79), 74u);
    EXPECT_EQ(std::string(buffer, 74), expected);
    EXPECT_EQ(encoder.Encode(buffer, 5), 0u);
    ASSERT_EQ(encoder.Encode(buffer, 6), 6u);
    EXPECT_EQ(std::string(buffer, 6), "QQ==\r\n");
    EXPECT_EQ(encoder.Encode(buffer, sizeof buffer), 0u);

    CBase64Encoder exact(Write("b.bin", std::vector<unsigned char>(54, 'A')));
    exact.PreEncode();
    // Data that ends exactly at a line's end must not be followed by an empty or padded line.
    EXPECT_EQ(Drain(exact), expected);
    EXPECT_EQ(exact.GetEncodedSize(), 74u);
}

// ---- uuencode ---------------------------------------------------------------

TEST_F(EncoderTest, UUEncodeFramesTheDataWithBeginAndEndLines)
{
    // A full line holds 45 bytes. Its length character is 32 + 45 = 77, 'M', and the data become
    // 15 groups of four characters. A value of zero is written as a backquote instead of a blank.
    CUUEncoder encoder(Write("data.bin", std::vector<unsigned char>(45, 0)));
    encoder.PreEncode();
    EXPECT_EQ(Drain(encoder), "begin 644 data.bin\r\nM" + std::string(60, '`') + "\r\n`\r\nend\r\n");

    CUUEncoder empty(Write("empty.bin", {}));
    empty.PreEncode();
    EXPECT_EQ(Drain(empty), "begin 644 empty.bin\r\n`\r\nend\r\n");

    // A short last line counts its real bytes; blanks pad the group.
    CUUEncoder shortLine(Write("s.bin", {'C', 'a', 't', '!'}));
    shortLine.PreEncode();
    // The length character is 32 + 4 = 36, '$', and "Cat" gives "0V%T". The '!' is filled up with
    // two blanks, bytes 21 20 20 in hex, which split into 8, 18, 0 and 32 and so print as "(2`@".
    EXPECT_EQ(Drain(shortLine), "begin 644 s.bin\r\n$0V%T(2`@\r\n`\r\nend\r\n");
}

TEST_F(EncoderTest, BeginLinesCarryTheUtf8NameWithoutLineBreaks)
{
    // A CR LF kept from the file name would split the begin line in two, so both characters have
    // to be dropped while the UTF-8 bytes stay.
    const std::string name = "caf\xC3\xA9\r\nx.bin";
    CUUEncoder uu(Write(name, {1}));
    uu.PreEncode();
    EXPECT_EQ(Lines(Drain(uu))[0], "begin 644 caf\xC3\xA9x.bin");
    CyEncoder y(Write(name, {1}));
    EXPECT_EQ(Lines(YEncPost(y, 1))[0], "=ybegin line=128 size=1 name=caf\xC3\xA9x.bin");
}

// ---- yEnc --------------------------------------------------------------------

TEST_F(EncoderTest, YEncEscapesCriticalCharactersAndEdgeBlanks)
{
    // 0xE3 becomes CR, 0x04 becomes '.', 0xF6 becomes a blank.
    std::vector<unsigned char> data = {0xE3, 0x04, 0x41, 0xF6, 0x04, 0x41, 0xF6};
    CyEncoder encoder(Write("x.bin", data));
    const std::string post = YEncPost(encoder, 1);
    // An escaped character is written as '=' and its value plus 64: CR (13) gives "=M", '.' (46)
    // gives "=n" and a blank (32) gives "=`". The dot is escaped in the middle of the line as
    // well.
    const std::vector<std::string> lines = Lines(post);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "=ybegin line=128 size=7 name=x.bin");
    // The blank inside the line stays; the one ending the part is escaped.
    EXPECT_EQ(lines[1], "=M=nk =nk=`");
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32Update(0, data.data(), data.size()));
    EXPECT_EQ(lines[2], std::string("=yend size=7 crc32=") + crc + " ");

    // A blank opening a line or standing in its last column is escaped too.
    std::vector<unsigned char> row(256, 0x41 - 42);
    row[0] = 0xF6;
    row[126] = 0xF6;
    row[127] = 0xF6;
    CyEncoder edges(Write("e.bin", row));
    const std::vector<std::string> edgeLines = Lines(YEncPost(edges, 1));
    ASSERT_GE(edgeLines.size(), 3u);
    EXPECT_EQ(edgeLines[1], "=`" + std::string(125, 'A') + "=`");
    EXPECT_EQ(edgeLines[2].substr(0, 3), "=`A");
}

TEST_F(EncoderTest, YEncEndLinesPrintEightDigitCRCsAndOneLineEnd)
{
    // A CRC with leading zeros is needed here, since one printed without padding would look right
    // for most data.
    const auto bytes = BytesWithCRC(0x0000ABCD);
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    ASSERT_EQ(Crc32Update(0, data.data(), data.size()), 0x0000ABCDu);
    CyEncoder encoder(Write("c.bin", data));
    const std::string post = YEncPost(encoder, 2);
    EXPECT_NE(post.find("pcrc32=0000abcd \r\n"), std::string::npos) << post;
    // The four bytes all fit into part one, so part two has no data and a CRC of 0, still printed
    // as eight digits. The 18 characters compared are "pcrc32=", eight digits, a blank and CR LF.
    EXPECT_EQ(post.substr(post.size() - 18), "pcrc32=00000000 \r\n");  // the empty second part

    // 128 plain bytes fill exactly one line: no empty line follows.
    CyEncoder full(Write("f.bin", std::vector<unsigned char>(256, 0)));
    const std::string text = YEncPost(full, 1);
    EXPECT_EQ(text, "=ybegin line=128 size=256 name=f.bin\r\n" + std::string(128, '*') + "\r\n" +
                        std::string(128, '*') + "\r\n=yend size=256 crc32=" +
                        [&] {
                            char crc[9];
                            std::vector<unsigned char> zeros(256, 0);
                            std::snprintf(crc, sizeof crc, "%08x", Crc32Update(0, zeros.data(), 256));
                            return std::string(crc);
                        }() + " \r\n");
}

TEST_F(EncoderTest, YEncPartsAreCutAtMaxPartLength)
{
    // The setting counts units of 1024 bytes. 3000 bytes thus give two parts of 1024 and a last
    // one of 952, and the =ypart ranges count from 1 and include their end.
    defaults.SetObjectForKey("MaxPartLength", platform::PropertyValue(std::int64_t(1)));
    const auto data = RandomBytes(3000, 7);
    CyEncoder encoder(Write("p.bin", data));
    const std::string post = YEncPost(encoder, 3);
    for (const char* range : {"=ypart begin=1 end=1024\r\n", "=ypart begin=1025 end=2048\r\n",
                              "=ypart begin=2049 end=3000\r\n"})
        EXPECT_NE(post.find(range), std::string::npos) << range;
    EXPECT_NE(post.find("=ybegin part=2 total=3 line=128 size=3000 name=p.bin\r\n"), std::string::npos);
    EXPECT_NE(post.find("=yend size=952 part=3 pcrc32="), std::string::npos);
    EXPECT_EQ(post.find("\r\n\r\n"), std::string::npos);
}

TEST_F(EncoderTest, YEncOutputDoesNotDependOnTheBufferSizes)
{
    // Parts of 3072 bytes cut 10000 bytes into four, so the comparison covers part ends as well as
    // line ends.
    defaults.SetObjectForKey("MaxPartLength", platform::PropertyValue(std::int64_t(3)));
    const auto data = RandomBytes(10000, 11);
    CyEncoder big(Write("r.bin", data));
    const std::string expected = YEncPost(big, 4);
    std::mt19937 rng(5);
    CyEncoder small(Write("r.bin", data));
    // The rooms run from 4 to 300 bytes, some shorter than a yEnc line and some longer. None is 0,
    // which would end the draining early, and the fixed seed repeats the same sizes in each run.
    EXPECT_EQ(YEncPost(small, 4, [&] { return std::size_t(4 + rng() % 297); }), expected);
}

// ---- Round trips through the decoders ---------------------------------------

class EncoderRoundTrip : public EncoderTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(EncoderRoundTrip, DecodersGiveBackTheOriginalBytes)
{
    const std::size_t size = GetParam();
    const auto data = RandomBytes(size, static_cast<std::uint32_t>(size) + 1);
    const std::filesystem::path file = Write("round.bin", data);
    std::vector<unsigned char> out(size + 64);

    CBase64Encoder base64(file);
    base64.PreEncode();
    const std::string base64Text = Drain(base64, 1000);
    Base64Decoder base64Decoder(out.data(), out.size());
    base64Decoder.Decode(base64Text.data(), base64Text.size());
    base64Decoder.Decode(base64Text.data(), 0);
    EXPECT_EQ(base64Decoder.GetNumDecodeErrors(), 0);
    ASSERT_EQ(base64Decoder.GetActualLength(), size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));

    CUUEncoder uu(file);
    uu.PreEncode();
    const std::string uuText = Drain(uu, 1000);
    UUDecoder uuDecoder(out.data(), out.size());
    // This decoder is given one line at a time without its CR LF, while the other two take the
    // whole text.
    for (const std::string& line : Lines(uuText))
        uuDecoder.Decode(line.data(), line.size());
    EXPECT_EQ(uuDecoder.GetNumDecodeErrors(), 0);
    EXPECT_STREQ(uuDecoder.GetFileName(), "round.bin");
    ASSERT_EQ(uuDecoder.GetActualLength(), size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));

    for (std::int64_t kilobytes : {400, 100}) {
        defaults.SetObjectForKey("MaxPartLength", platform::PropertyValue(kilobytes));
        // Rounds up to whole parts: 1000000 bytes need 3 parts of 409600 or 10 of 102400. The
        // separate case for small files matters for size 0, where the division would give no part
        // at all.
        const int total = size <= std::size_t(kilobytes) * 1024 ? 1 : int((size + kilobytes * 1024 - 1) / (kilobytes * 1024));
        CyEncoder y(file);
        const std::string yText = YEncPost(y, total);
        yEncDecoder yDecoder(out.data(), out.size());
        std::size_t used = 0;
        const DecodeLineResult result = yDecoder.DecodeBlock(yText.data(), yText.size(), &used, false, true);
        EXPECT_EQ(result, 0) << total;
        EXPECT_EQ(yDecoder.GetResultsSeen() & ((1u << 4) | (1u << 5)), 0u) << "size or CRC check failed";
        EXPECT_EQ(yDecoder.GetNumDecodeErrors(), 0);
        ASSERT_EQ(yDecoder.GetActualLength(), size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_STREQ(yDecoder.GetFileName(), "round.bin");
        EXPECT_TRUE(yDecoder.HasFileCRC() || yDecoder.HasPartCRC());
    }
}

// 127, 128 and 129 lie around the yEnc line length, 0 and 1 are the smallest files, and 1000000
// needs several yEnc parts.
INSTANTIATE_TEST_SUITE_P(Sizes, EncoderRoundTrip, ::testing::Values(0, 1, 127, 128, 129, 1000000));

// ---- Text -------------------------------------------------------------------

namespace {

// Text encoding and line width are set before this call. The charset and transfer encoding are
// read after it, when the encoder has seen the text.
std::string EncodeText(CTextEncoder& encoder)
{
    encoder.PreEncode();
    return Drain(encoder, 4096);
}

// Tests only for cut characters: a lead byte must have all its continuation bytes, and a stray
// continuation byte gets size 0 and fails. Overlong forms are not looked for.
bool IsWholeUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t size = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (size == 0 || i + size > text.size())
            return false;
        for (std::size_t k = 1; k < size; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += size;
    }
    return true;
}

}  // namespace

TEST_F(EncoderTest, QuotedPrintableBreaksHardAtNarrowWidthsAndSoftAtWideOnes)
{
    std::string words;
    while (words.size() < 200)
        words += "word ";
    const std::string text = "caf\xC3\xA9\n" + words + "end\n";

    CTextEncoder narrow(WriteText("n.txt", text));
    narrow.SetTextEncoding(2);
    const std::string narrowOut = EncodeText(narrow);
    EXPECT_STREQ(narrow.GetCharSet(), "iso-8859-1");
    EXPECT_STREQ(narrow.GetContentTransferEncoding(), "quoted-printable");
    const auto narrowLines = Lines(narrowOut);
    ASSERT_GE(narrowLines.size(), 4u);
    EXPECT_EQ(narrowLines[0], "caf=E9");
    // Broken after the last blank that fits into 78, with a plain line end.
    EXPECT_EQ(narrowLines[1], words.substr(0, 75));
    EXPECT_EQ(narrowOut.find("=\r\n"), std::string::npos);

    CTextEncoder wide(WriteText("w.txt", text));
    wide.SetTextEncoding(2);
    // With this width the same paragraph is broken softly: 16 words, 80 characters, then a '='
    // that the decoder removes together with the line end.
    wide.SetLineWidth(998);
    const std::string wideOut = EncodeText(wide);
    const auto wideLines = Lines(wideOut);
    ASSERT_GE(wideLines.size(), 3u);
    EXPECT_EQ(wideLines[1], words.substr(0, 80) + "=");
    // Soft breaks vanish in the decoder: the text comes back as ISO Latin 1.
    std::vector<char> decoded(wideOut.size());
    QPDecoder decoder(decoded.data(), decoded.size());
    decoder.Decode(wideOut.data(), wideOut.size());
    decoder.Decode(nullptr, 0);
    EXPECT_EQ(std::string(decoded.data(), decoder.GetActualLength()), "caf\xE9\r\n" + words + "end\r\n");
}

TEST_F(EncoderTest, LineEndsComeOutAsOneCRLFEach)
{
    CTextEncoder encoder(WriteText("crlf.txt", "one\r\ntwo\r\n\r\nthree\rfour\nfive"));
    // CR LF, a lone CR and a lone LF each become one CR LF, the empty line survives, and the last
    // line gets the line end it lacked.
    EXPECT_EQ(EncodeText(encoder), "one\r\ntwo\r\n\r\nthree\r\nfour\r\nfive\r\n");
    // A CR LF pair split across the width is still one line end.
    const std::string exact(78, 'x');
    CTextEncoder wide(WriteText("exact.txt", exact + "\r\n" + exact + "\r\n"));
    EXPECT_EQ(EncodeText(wide), exact + "\r\n" + exact + "\r\n");
}

TEST_F(EncoderTest, QuotedLinesGetTheirQuoteAllowance)
{
    std::string body;
    for (int i = 0; body.size() < 78; ++i)
        body += "quoted ";
    body.resize(78);
    body.back() = 'x';
    // Two markers and a blank do not count against the width.
    CTextEncoder quoted(WriteText("q.txt", ">> " + body.substr(0, 77) + "\n"));
    // Marker and text come to 80 characters, over the width of 78, and still stay on one line. The
    // plain text below has the same length and is broken.
    EXPECT_EQ(Lines(EncodeText(quoted)).size(), 1u);
    CTextEncoder plain(WriteText("p.txt", "ab " + body.substr(0, 77) + "\n"));
    EXPECT_EQ(Lines(EncodeText(plain)).size(), 2u);

    // A buffer that cannot hold the quoted line still gets all the text.
    CTextEncoder tight(WriteText("t.txt", ">> " + body.substr(0, 77) + "\n"));
    tight.PreEncode();
    std::string joined;
    // The line needs 80 characters and CR LF, 82 bytes in all, so a room of 81 forces a break.
    // Joining the pieces shows that no character, blanks included, is lost at it.
    for (const std::string& line : Lines(Drain(tight, 81)))
        joined += line;
    EXPECT_EQ(joined, ">> " + body.substr(0, 77));
}

TEST_F(EncoderTest, LongWordsBreakOnlyBetweenCharacters)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "\xE6\x97\xA5";  // a three-byte character, no blanks
    CTextEncoder encoder(WriteText("cjk.txt", text + "\n"));
    const std::string out = EncodeText(encoder);
    std::string joined;
    for (const std::string& line : Lines(out)) {
        EXPECT_TRUE(IsWholeUtf8(line)) << line.size();
        EXPECT_LE(line.size(), 78u);
        joined += line;
    }
    EXPECT_EQ(joined, text);

    // Under ISO Latin 1 with quoted-printable every piece converts: no
    // fragment of a character is copied raw.
    std::string accents;
    for (int i = 0; i < 60; ++i)
        accents += "\xC3\xA9";
    CTextEncoder latin(WriteText("e.txt", accents + "\n"));
    latin.SetTextEncoding(2);
    std::size_t count = 0;
    for (const std::string& line : Lines(EncodeText(latin))) {
        // The pattern allows nothing but whole "=E9" groups, so a raw byte or a soft break would
        // fail it. Each group is three characters and stands for one accent, which is what the
        // count relies on.
        EXPECT_TRUE(std::regex_match(line, std::regex("(=E9)+"))) << line;
        count += line.size() / 3;
    }
    EXPECT_EQ(count, 60u);
}

TEST_F(EncoderTest, TheWholeTextDecidesTheCharset)
{
    // The accents come after 5000 plain letters, more than one 4096-byte buffer. A charset chosen
    // from the first buffer alone would be wrong.
    const std::string text = std::string(5000, 'a') + "\n\xC3\xA9t\xC3\xA9\n";
    CTextEncoder latin(WriteText("late.txt", text));
    latin.SetTextEncoding(1);
    const std::string out = EncodeText(latin);
    EXPECT_STREQ(latin.GetCharSet(), "iso-8859-1");
    EXPECT_STREQ(latin.GetContentTransferEncoding(), "8bit");
    EXPECT_NE(out.find("\xE9t\xE9\r\n"), std::string::npos);

    CTextEncoder ascii(WriteText("ascii.txt", std::string(5000, 'a')));
    ascii.SetTextEncoding(2);
    EncodeText(ascii);
    // Plain ASCII text is labelled us-ascii and 7bit even though quoted-printable was asked for.
    EXPECT_STREQ(ascii.GetCharSet(), "us-ascii");
    EXPECT_STREQ(ascii.GetContentTransferEncoding(), "7bit");
}

TEST_F(EncoderTest, OpenFailuresAndClosedFilesAreReported)
{
    CBase64Encoder missing(folder / "missing.bin");
    try {
        missing.PreEncode();
        FAIL() << "no exception";
    } catch (OSErr error) {
        EXPECT_EQ(error, kFileNotFoundErr);
    }
    char buffer[8];
    try {
        missing.ReadData(buffer, sizeof buffer);
        FAIL() << "no exception";
    } catch (OSErr error) {
        EXPECT_EQ(error, kNilPointerErr);
    }
    // Without an open file ReadData throws, but Encode only returns 0, the same answer as at the
    // end of the data.
    EXPECT_EQ(missing.Encode(buffer, sizeof buffer), 0u);
    EXPECT_EQ(missing.GetRawSize(), 0u);

    // Closed and opened again, an encoder starts over.
    CUUEncoder again(Write("again.bin", {1, 2, 3}));
    again.PreEncode();
    const std::string first = Drain(again);
    // Closing and opening again has to reset the position and the begin line; otherwise the second
    // drain would differ from the first.
    again.PostEncode();
    again.PreEncode();
    EXPECT_EQ(Drain(again), first);
}
