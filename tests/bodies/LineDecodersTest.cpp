/*
 * Runs the uuencode, Base64, quoted-printable, yEnc, BinHex, MacBinary and AppleDouble code on
 * short literals, fixture files and malformed bytes. The first four decoders are built over a
 * buffer and capacity that the test owns, are fed through Decode a line or a piece at a time, and
 * are then asked how much they wrote. The Base64 and quoted-printable tests make an empty call
 * after the last piece, before they read the length and error count. Fixture tests skip themselves
 * when the encodings folder is absent. The last test puts guard bytes behind a shared buffer to
 * catch writes past the capacity.
 */
#include "bodies/MacBinaryDecoder.h"
#include "bodies/UUDecoder.h"
#include "bodies/yEncDecoder.h"
#include "subjects/Base64Decoder.h"
#include "subjects/QPDecoder.h"

#include "DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace varn {
namespace {

using test::ReadAll;

std::filesystem::path Encodings() { return test::FixtureFolder("encodings"); }

// Gives lines without their line ends, the form in which the uuencode tests feed their decoder.
// "a\r\nb\n" becomes "a" and "b"; the final newline adds no empty entry.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // back() on an empty string is undefined, so the empty check has to come first.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// ---- uuencode ---------------------------------------------------------------

TEST(UUDecoder, LineTest)
{
    // M is 77, and 77 - 32 announces 45 bytes. Those need 15 groups of four characters, so a full
    // line is one count character and 60 data characters.
    const std::string full = "M" + std::string(30, '!') + std::string(30, '"');
    EXPECT_TRUE(UUDecoder::IsUULine(full.data(), full.size()));
    // Same length and same count character as the full line, yet refused: a matching length alone
    // does not make a uuencode line.
    const std::string same(61, 'M');
    EXPECT_FALSE(UUDecoder::IsUULine(same.data(), same.size()));
    EXPECT_TRUE(UUDecoder::IsUULine("`", 1));
    EXPECT_TRUE(UUDecoder::IsUULine("end", 3));
    EXPECT_FALSE(UUDecoder::IsUULine("M", 1));
    EXPECT_FALSE(UUDecoder::IsUULine("", 0));
    // The length is 61 again, but the last character is a, 97, one above the backquote at 96 that
    // ends the uuencode alphabet.
    const std::string lower = "M" + std::string(59, '!') + "a";
    EXPECT_FALSE(UUDecoder::IsUULine(lower.data(), lower.size()));
}

TEST(UUDecoder, FullLineGivesFortyFiveBytes)
{
    std::vector<unsigned char> out(62);
    UUDecoder d(out.data(), out.size());
    const std::string begin = "begin 644 a.bin";
    EXPECT_EQ(d.Decode(begin.data(), begin.size()), kDecodeGoOn);
    const std::string line = "M" + std::string(30, '!') + std::string(30, '"');
    EXPECT_EQ(d.Decode(line.data(), line.size()), kDecodeGoOn);
    // The begin line adds nothing to the length; the 45 bytes come from the one data line.
    EXPECT_EQ(d.GetActualLength(), 45u);
    // A backquote is a count of zero. It does not finish the file; the end line after it does.
    EXPECT_EQ(d.Decode("`", 1), kDecodeGoOn);
    EXPECT_EQ(d.Decode("end", 3), kDecodeEnd);
}

TEST(UUDecoder, BeginLineNames)
{
    // The mode may have three or four digits, a missing or blank name becomes "untitled", and
    // spaces after the name are cut off.
    struct Case {
        const char* line;
        const char* name;
    } cases[] = {
        {"begin 0644 x.bin", "x.bin"},
        {"begin 644 x.bin", "x.bin"},
        {"begin 644", "untitled"},
        {"begin 644 ", "untitled"},
        {"begin 644 pic.jpg  ", "pic.jpg"},
    };
    for (const auto& c : cases) {
        char out[8];
        UUDecoder d(out, sizeof out);
        EXPECT_EQ(d.Decode(c.line, std::strlen(c.line)), kDecodeGoOn);
        EXPECT_STREQ(d.GetFileName(), c.name) << c.line;
    }
    char out[8];
    UUDecoder d(out, sizeof out);
    // The type is already known after the begin line, before any data has been decoded.
    d.Decode("begin 644 pic.jpg", 17);
    EXPECT_NE(d.GetGuessedFileType(), 0);
}

TEST(UUDecoder, ShortLinesDecodeOnlyWhatIsThere)
{
    // The count says 45 bytes but only eight characters follow.
    std::vector<unsigned char> out(10, 0xEE);
    // The decoder is told of nine bytes while the vector has ten, so out[9] keeps its 0xEE unless
    // something writes past the capacity.
    UUDecoder d(out.data(), 9);
    d.Decode("begin 644 a", 11);
    EXPECT_EQ(d.Decode("M!!!!!!!!", 9), kDecodeError);  // fails the line test
    UUDecoder lenient(out.data(), 9);
    // A first line that is data but not uuencode is refused.
    EXPECT_EQ(lenient.Decode("Mxyz", 4), kDecodeError);
    EXPECT_EQ(out[9], 0xEE);
}

TEST(UUDecoder, PhotoFixtureDecodes)
{
    if (!std::filesystem::exists(Encodings()))
        GTEST_SKIP() << "no encodings fixtures";
    const std::string photo = ReadAll(Encodings() / "photo.jpg");
    for (const char* file : {"photo.uu", "photo.uu-states"}) {
        const std::string text = ReadAll(Encodings() / file);
        // Uuencoded text is longer than the data it carries, so a buffer sized by the text has
        // room for the whole photo.
        std::vector<unsigned char> out(text.size() + 1);
        UUDecoder d(out.data(), out.size());
        bool begun = false;
        DecodeLineResult last = kDecodeGoOn;
        for (const std::string& line : Lines(text)) {
            if (!begun && !UUDecoder::IsBeginLine(line.data(), line.size()))
                continue;  // what the body parser's search passes over
            begun = true;
            last = d.Decode(line.data(), line.size());
            ASSERT_NE(last, kDecodeError) << line;
            // Stopping here keeps whatever follows the end line away from the decoder.
            if (last == kDecodeEnd)
                break;
        }
        // last starts as kDecodeGoOn, so a file without a begin line, for which Decode is never
        // called, fails here.
        EXPECT_EQ(last, kDecodeEnd);
        EXPECT_STREQ(d.GetFileName(), "photo.jpg");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.data()), d.GetActualLength()), photo) << file;
    }
}

// Encodes lines by hand for each count up to 45, the full line, so lengths that do not fill the
// last group of three bytes are covered as well.
TEST(UUDecoder, EveryLengthRoundTrips)
{
    for (std::size_t n = 1; n <= 45; ++n) {
        std::vector<unsigned char> data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<unsigned char>(i * 37 + n);
        std::string line(1, static_cast<char>(n + 32));
        for (std::size_t i = 0; i < n; i += 3) {
            // Bytes past the end are taken as zero to fill the last group, and the count character
            // lets the decoder drop them again. For n = 1 the only byte is 1, v is 0, 16, 0, 0,
            // and the line is an exclamation mark followed by backquote, 0, backquote, backquote.
            const unsigned b0 = data[i], b1 = i + 1 < n ? data[i + 1] : 0, b2 = i + 2 < n ? data[i + 2] : 0;
            const unsigned v[4] = {b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6), b2 & 63};
            for (unsigned x : v)
                line += static_cast<char>(x ? x + 32 : '`');
        }
        std::vector<unsigned char> out(line.size() + 1);
        UUDecoder d(out.data(), out.size());
        d.Decode("begin 644 a", 11);
        EXPECT_EQ(d.Decode(line.data(), line.size()), kDecodeGoOn) << n;
        // An assertion that stops the test, because the memcmp below is only meaningful when n
        // bytes were really written.
        ASSERT_EQ(d.GetActualLength(), n);
        EXPECT_EQ(std::memcmp(out.data(), data.data(), n), 0) << n;
    }
}

// ---- Base64 -----------------------------------------------------------------

TEST(Base64Decoder, PaddingAndErrorCounts)
{
    // Errors are counted while decoding goes on, so Decode still answers kDecodeGoOn for the
    // faulty rows. "QQ" lacks two padding characters and counts two errors, yet its one whole byte
    // is delivered. Line breaks are skipped without an error.
    struct Case {
        const char* text;
        const char* decoded;
        int errors;
    } cases[] = {
        {"QQ==", "A", 0},
        {"QUJD", "ABC", 0},
        {"QUI=", "AB", 0},
        {"QQ", "A", 2},           // padding missing
        {"Q", "", 1},             // a lone character
        {"=QUJD", "ABC", 1},      // padding before data
        {"QU*JD", "ABC", 1},      // a byte outside the alphabet
        {"QU\r\nJD", "ABC", 0},
    };
    for (const auto& c : cases) {
        char out[16];
        Base64Decoder d(out, sizeof out);
        EXPECT_EQ(d.Decode(c.text, std::strlen(c.text)), kDecodeGoOn);
        // The empty call follows the last data, so a group left incomplete, as in "Q", has been
        // counted by the time the results are read.
        EXPECT_EQ(d.Decode("", 0), kDecodeGoOn);
        EXPECT_EQ(std::string(out, d.GetActualLength()), c.decoded) << c.text;
        EXPECT_EQ(d.GetNumDecodeErrors(), c.errors) << c.text;
    }
    // Groups joined mid-line: the padding between them counts as errors
    // when data follows; the bytes after it are not realigned.
    char joined[16];
    Base64Decoder j(joined, sizeof joined);
    // "YQ==" alone is the letter a. The two errors are its two padding characters, and only the
    // first byte is compared since the rest is out of step.
    j.Decode("YQ==YWJj", 8);
    EXPECT_EQ(j.GetNumDecodeErrors(), 2);
    EXPECT_EQ(joined[0], 'a');

    // "QUJD" holds three bytes for a buffer of two. The call fails, but the two bytes that fit
    // stay counted.
    char small[2];
    Base64Decoder full(small, 2);
    EXPECT_EQ(full.Decode("QUJD", 4), kDecodeError);
    EXPECT_EQ(full.GetActualLength(), 2u);
    EXPECT_EQ(full.Decode(nullptr, 1), kDecodeError);
}

TEST(Base64Decoder, PhotoFixtureDecodesInAnyPieces)
{
    if (!std::filesystem::exists(Encodings()))
        GTEST_SKIP() << "no encodings fixtures";
    const std::string photo = ReadAll(Encodings() / "photo.jpg");
    const std::string text = ReadAll(Encodings() / "photo.b64");
    // Pieces of one byte split every group of four over several calls, so the decoder has to carry
    // a partial group from call to call.
    for (std::size_t piece : {std::size_t(1), std::size_t(16), std::size_t(1024), std::size_t(4096)}) {
        std::vector<char> out(text.size() + 1);
        Base64Decoder d(out.data(), out.size());
        // The last piece is usually shorter; min keeps the read inside the text.
        for (std::size_t at = 0; at < text.size(); at += piece)
            d.Decode(text.data() + at, std::min(piece, text.size() - at));
        d.Decode("", 0);
        EXPECT_EQ(d.GetNumDecodeErrors(), 0);
        EXPECT_EQ(std::string(out.data(), d.GetActualLength()), photo) << piece;
    }
}

// ---- Quoted-printable ---------------------------------------------------------

TEST(QPDecoder, Cases)
{
    // decoded is a std::string because one result contains a zero byte, which a C string would cut
    // short. With underscores set, an underscore becomes a space and an encoded zero byte is
    // dropped. Blanks before a line break vanish, also after a soft break's equals sign. The
    // malformed "=ZZ" disappears whole and counts one error.
    struct Case {
        const char* text;
        bool underscores;
        std::string decoded;
        int errors;
    } cases[] = {
        {"a=3Db", false, "a=b", 0},
        {"a=3db", false, "a=b", 0},
        {"line  \r\nnext\t \n", false, "line\r\nnext\n", 0},
        {"soft=\r\nbreak", false, "softbreak", 0},
        {"soft=\nbreak", false, "softbreak", 0},
        {"soft= \t\r\nbreak", false, "softbreak", 0},
        {"a=00b", false, std::string("a\0b", 3), 0},
        {"a=00b", true, "ab", 0},
        {"a_b", true, "a b", 0},
        {"a_b", false, "a_b", 0},
        {"a=ZZb", false, "ab", 1},
        {"end=", false, "end", 1},
        {"in  middle", false, "in  middle", 0},
    };
    for (const auto& c : cases) {
        char out[32];
        QPDecoder d(out, sizeof out, c.underscores);
        EXPECT_EQ(d.Decode(c.text, std::strlen(c.text)), kDecodeGoOn);
        d.Decode("", 0);
        EXPECT_EQ(std::string(out, d.GetActualLength()), c.decoded) << c.text;
        EXPECT_EQ(d.GetNumDecodeErrors(), c.errors) << c.text;
    }
    char small[3];
    QPDecoder full(small, 3);
    EXPECT_EQ(full.Decode("abcdef", 6), kDecodeError);
    EXPECT_EQ(full.GetActualLength(), 3u);
}

TEST(QPDecoder, WikipediaFixtureDecodesInAnyPieces)
{
    if (!std::filesystem::exists(Encodings()))
        GTEST_SKIP() << "no encodings fixtures";
    const std::string want = ReadAll(Encodings() / "wikipedia.txt");
    const std::string text = ReadAll(Encodings() / "wikipedia.qp");
    // With one-byte pieces an equals sign and its two hex digits arrive in three calls, and blanks
    // arrive before it is known whether a line break follows.
    for (std::size_t piece : {std::size_t(1), std::size_t(16), std::size_t(4096)}) {
        std::vector<char> out(text.size() + 1);
        QPDecoder d(out.data(), out.size());
        for (std::size_t at = 0; at < text.size(); at += piece)
            d.Decode(text.data() + at, std::min(piece, text.size() - at));
        d.Decode("", 0);
        EXPECT_EQ(std::string(out.data(), d.GetActualLength()), want) << piece;
    }
}

// ---- Macintosh wrappers -------------------------------------------------------

std::vector<unsigned char> MacBinaryHeader(unsigned char writer)
{
    std::vector<unsigned char> h(128, 0);
    h[1] = 5;
    std::memcpy(&h[2], "hello", 5);
    std::memcpy(&h[65], "TEXTttxt", 8);
    h[122] = writer;
    h[123] = 0x81;
    // The CRC covers bytes 0 to 123, so it has to be computed after the version bytes are set. It
    // is stored high byte first.
    const std::uint16_t crc = MacBinaryDecoder::CRC16(h.data(), 124);
    h[124] = static_cast<unsigned char>(crc >> 8);
    h[125] = static_cast<unsigned char>(crc);
    return h;
}

TEST(MacBinaryDecoder, HeaderCheck)
{
    std::int16_t version = 0;
    auto h = MacBinaryHeader(0x81);
    EXPECT_TRUE(MacBinaryDecoder::IsValidMacBinary(h.data(), h.size(), &version));
    EXPECT_EQ(version, 1);
    EXPECT_FALSE(MacBinaryDecoder::IsValidMacBinary(h.data(), 127, &version));
    // Byte 123 lies under the CRC, which is not computed anew, so this header differs from a good
    // one in its checksum as well.
    h[123] = 0x82;
    EXPECT_FALSE(MacBinaryDecoder::IsValidMacBinary(h.data(), h.size(), &version));
    EXPECT_EQ(version, -1);
    // This header has a CRC that fits its contents, so the refusal comes from the writer byte
    // 0x82.
    auto three = MacBinaryHeader(0x82);
    EXPECT_FALSE(MacBinaryDecoder::IsValidMacBinary(three.data(), three.size(), &version));
    auto bad = MacBinaryHeader(0x81);
    bad[124] ^= 1;
    EXPECT_FALSE(MacBinaryDecoder::IsValidMacBinary(bad.data(), bad.size(), &version));
    EXPECT_EQ(MacBinaryDecoder::CRC16("123456789", 9), 0x31C3);  // XMODEM check value
}

// Writes one entry whatever count is passed, so a test can make the count lie. The fixed part ends
// at 26 and the entry at 38; offset must be at least 38, or the resize below would cut the entry
// off.
std::vector<unsigned char> AppleDouble(std::uint16_t entries, std::uint32_t offset, std::uint32_t length)
{
    std::vector<unsigned char> d = {0, 5, 0x16, 0x07, 0, 2, 0, 0};
    d.resize(24, 0);
    d.push_back(static_cast<unsigned char>(entries >> 8));
    d.push_back(static_cast<unsigned char>(entries));
    auto put32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            d.push_back(static_cast<unsigned char>(v >> s));
    };
    // The entry is an ID, an offset and a length, four bytes each with the high byte first. ID 9
    // is Finder info, which begins with the type and creator codes.
    put32(9);
    put32(offset);
    put32(length);
    d.resize(offset, 0);
    for (char c : std::string("JPEGGKON"))
        d.push_back(static_cast<unsigned char>(c));
    d.resize(offset + 32, 0);
    return d;
}

TEST(AppleFileDecoder, FinderInfoEntry)
{
    OSType type = 0, creator = 0;
    auto d = AppleDouble(1, 50, 32);
    EXPECT_EQ(AppleFileDecoder::GetFileInfo(d.data(), d.size(), &type, &creator), kDecodeGoOn);
    EXPECT_EQ(type, OSType('JPEG'));
    EXPECT_EQ(creator, OSType('GKON'));
    // 40 bytes hold the complete entry, which ends at 38, but not the data it points to at 50.
    EXPECT_EQ(AppleFileDecoder::GetFileInfo(d.data(), 40, &type, &creator), kDecodeError);   // truncated
    auto far = AppleDouble(1, 50, 32);
    // Byte 30 is the high byte of the offset, which turns 50 into 0x7F000032.
    far[30] = 0x7F;  // the offset points far past the data
    EXPECT_EQ(AppleFileDecoder::GetFileInfo(far.data(), far.size(), &type, &creator), kDecodeError);
    // 500 entries of 12 bytes would take 6000 bytes, while the data has 82.
    auto many = AppleDouble(500, 50, 32);  // more entries than the data holds
    EXPECT_EQ(AppleFileDecoder::GetFileInfo(many.data(), many.size(), &type, &creator), kDecodeError);
    auto single = AppleDouble(1, 50, 32);
    // The last byte of the magic number: 0x00051600 is AppleSingle and accepted like AppleDouble's
    // 0x00051607, while 0x00051601 is neither.
    single[3] = 0x00;
    EXPECT_EQ(AppleFileDecoder::GetFileInfo(single.data(), single.size(), &type, &creator), kDecodeGoOn);
    single[3] = 0x01;
    EXPECT_EQ(AppleFileDecoder::GetFileInfo(single.data(), single.size(), &type, &creator), kDecodeError);
}

TEST(BinHexDecoder, LinesAndEnd)
{
    // The colon that opens BinHex data, then all 64 characters of its alphabet. The digit 7 is not
    // among them, which is why the next line is refused.
    EXPECT_TRUE(BinHexDecoder::IsBinHexLine(":!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr", 65));
    EXPECT_FALSE(BinHexDecoder::IsBinHexLine("abc7", 4));
    EXPECT_TRUE(BinHexDecoder::IsBinHexLine("", 0));
    BinHexDecoder d;
    EXPECT_EQ(d.Decode(":ABCD", 5), kDecodeGoOn);
    EXPECT_EQ(d.Decode("", 0), kDecodeGoOn);
    // Neither this line nor the next is BinHex data, but the results differ: the dashed line
    // reports a size mismatch, plain words report the end.
    EXPECT_EQ(d.Decode("--- end of part", 15), kDecodeSizeMismatch);
    EXPECT_EQ(d.Decode("plain words", 11), kDecodeEnd);
}

// ---- Every decoder on malformed input -----------------------------------------

TEST(Decoders, MalformedInputStaysInTheBuffer)
{
    std::vector<std::string> inputs = {
        "", "M", "begin 644", "=", "==========", std::string(100 * 1024, 'M'),
        std::string("a\0b\0", 4), "\x80\xff\x01\x7f", "=ybegin", "=ybegin size=5 name=x",
        "=ypart begin=500 end=100", "=yend size=-1", "begin 644 " + std::string(400, 'n'),
        "`", "end", "=\r\n", "=y", "..", "=ybegin part=1 size=1 name=a",
    };
    // The fixed seed makes a failing input come back on the next run of the same build.
    std::mt19937 rng(42);
    for (int i = 0; i < 200; ++i) {
        // Lengths run from 0 to 299. Characters come from the decoders' own keywords and marks to
        // get past the first checks, and about one in seven is shifted to an arbitrary byte.
        std::string s(rng() % 300, '\0');
        for (auto& c : s)
            c = static_cast<char>("=y.\r\n M`!begin0123456789 size=crc32"[rng() % 34] + (rng() % 7 == 0 ? rng() : 0));
        inputs.push_back(s);
    }
    // 2 is the one value from 0 to 6 left out, so a decoder that answers it fails the test.
    auto allowed = [](DecodeLineResult r) { return r == 0 || r == 1 || r == 3 || r == 4 || r == 5 || r == 6; };
    constexpr unsigned char kGuard = 0xA5;
    for (const std::string& in : inputs) {
        const std::size_t capacity = in.size() + 1;
        // The decoders are told only of capacity; the 64 guard bytes behind it show a write that
        // runs over.
        std::vector<unsigned char> buffer(capacity + 64, kGuard);
        auto intact = [&] {
            for (std::size_t i = capacity; i < buffer.size(); ++i)
                if (buffer[i] != kGuard)
                    return false;
            return true;
        };
        UUDecoder uu(buffer.data(), capacity);
        Base64Decoder b64(buffer.data(), capacity);
        QPDecoder qp(buffer.data(), capacity, true);
        yEncDecoder y(buffer.data(), capacity);
        BinHexDecoder bh;
        // Each decoder sees the input several times, as following lines.
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(allowed(uu.Decode(in.data(), in.size())));
            EXPECT_TRUE(allowed(b64.Decode(in.data(), in.size())));
            EXPECT_TRUE(allowed(qp.Decode(in.data(), in.size())));
            EXPECT_TRUE(allowed(y.Decode(in.data(), in.size())));
            EXPECT_TRUE(allowed(bh.Decode(in.data(), in.size())));
            // Separate buffers per decoder would hide nothing more: each
            // writes from the start and stops at the capacity.
            uu = UUDecoder(buffer.data(), capacity);
            b64 = Base64Decoder(buffer.data(), capacity);
            // From the second round on, qp runs without its underscore flag. y and bh are not
            // rebuilt and carry their state through all three rounds.
            qp = QPDecoder(buffer.data(), capacity, false);
        }
        std::size_t used = 0;
        yEncDecoder block(buffer.data(), capacity);
        EXPECT_TRUE(allowed(block.DecodeBlock(in.data(), in.size(), &used, true, true)));
        // A caller would advance by used, so it must not exceed what was passed in.
        EXPECT_LE(used, in.size());
        std::int16_t version;
        // The answers of the two header checks are ignored; they only have to return for inputs of
        // any length, including none.
        MacBinaryDecoder::IsValidMacBinary(in.data(), in.size(), &version);
        OSType t, c;
        AppleFileDecoder::GetFileInfo(in.data(), in.size(), &t, &c);
        EXPECT_TRUE(intact()) << in.substr(0, 40);
    }
}

}  // namespace
}  // namespace varn
