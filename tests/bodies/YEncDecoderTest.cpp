/*
 * Exercises the CRC-32 routines and the yEnc decoder at three levels: whole lines through Decode,
 * raw pieces of an article through DecodeBlock, and single runs of body bytes through
 * YEncDecodeRun. Most bodies are made from seeded random bytes, encoded with YEncLines and
 * compared with the source after decoding. The scalar kernel is first checked against known data
 * and then serves as the reference for the SIMD kernels. The last tests decode stored articles and
 * skip themselves when the fixture folder is absent.
 */
#include "bodies/Crc32.h"
#include "bodies/yEncDecoder.h"

#include "DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varn {
namespace {

using test::FixtureFolder;
using test::RandomBytes;
using test::ReadAll;
using test::YEncLines;

std::string Hex8(std::uint32_t v)
{
    // Eight digits and the terminating zero fit easily in 16 bytes. The zero padding matters to
    // the tests that cut or extend the CRC text by position.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// Feeds text line by line (without line ends) and collects the answers.
struct LineFeeder {
    // The decoder writes straight into this vector, so it must not be resized once the constructor
    // has handed its address over. The extra byte keeps the buffer non-empty for a capacity of 0.
    std::vector<unsigned char> buffer;
    yEncDecoder decoder;
    std::vector<DecodeLineResult> answers;

    explicit LineFeeder(std::size_t capacity) : buffer(capacity + 1)
    {
        decoder.SetBufferANDLength(buffer.data(), buffer.size());
    }
    void Feed(const std::string& text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // getline removes only the LF, so the CR of a CR LF pair has to go here, or Decode
            // would receive it as part of the line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            answers.push_back(decoder.Decode(line.data(), line.size()));
        }
    }
    std::string Output() const
    {
        return std::string(reinterpret_cast<const char*>(buffer.data()), decoder.GetActualLength());
    }
};

TEST(Crc32, MatchesTheReferenceValueAndTheTable)
{
    // 0xCBF43926 is the standard check value of CRC-32 for the digits 1 to 9. The third check
    // feeds the same digits in two calls, which shows that a returned CRC can be passed back in as
    // the start value for the next bytes.
    EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32UpdateTable(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32Update(Crc32Update(0, "1234", 4), "56789", 5), 0xCBF43926u);
    // The odd length leaves a few bytes over after any whole words or blocks, so the tail handling
    // is compared as well.
    const auto data = RandomBytes(100003, 7);
    EXPECT_EQ(Crc32Update(0, data.data(), data.size()), Crc32UpdateTable(0, data.data(), data.size()));
    EXPECT_EQ(gYENC_CRC_TAB[1], 0x77073096u);
}

TEST(yEncDecoder, SingleFileChecksSizeAndCRC)
{
    const auto data = RandomBytes(1000, 1);
    const std::uint32_t crc = Crc32Update(0, data.data(), data.size());
    const std::string body = YEncLines(data, 128);
    // Each end line follows the same good body. A CRC off by one bit and a size off by one byte
    // give different answers, while a missing field is simply not compared. The output, the name
    // and the final state must be the same in every case, even after a mismatch.
    struct Case {
        std::string end;
        DecodeLineResult answer;
    } cases[] = {
        {"=yend size=1000 crc32=" + Hex8(crc), kDecodeGoOn},
        {"=yend size=1000 crc32=" + Hex8(crc ^ 1), kDecodeCRCMismatch},
        {"=yend size=999 crc32=" + Hex8(crc), kDecodeSizeMismatch},
        {"=yend size=1000", kDecodeGoOn},
        {"=yend", kDecodeGoOn},
    };
    for (const auto& c : cases) {
        LineFeeder f(body.size());
        f.Feed("=ybegin line=128 size=1000 name=a.bin\r\n" + body + c.end + "\r\n");
        EXPECT_EQ(f.answers.back(), c.answer) << c.end;
        EXPECT_EQ(f.Output(), std::string(data.begin(), data.end()));
        EXPECT_STREQ(f.decoder.GetFileName(), "a.bin");
        EXPECT_EQ(f.decoder.GetState(), 0);
    }
}

TEST(yEncDecoder, PartCRCWinsOverTheWholeFileCRC)
{
    const auto data = RandomBytes(500, 2);
    const std::uint32_t crc = Crc32Update(0, data.data(), data.size());
    const std::string body = YEncLines(data, 128);
    LineFeeder f(body.size());
    // Part positions count from 1 and include both ends, so 501 to 1000 is 500 bytes. The size on
    // the end line is that of the part, not the 5000 of the whole file. The crc32 value does not
    // belong to this data and must be ignored because pcrc32 is present.
    f.Feed("=ybegin part=2 total=3 line=128 size=5000 name=\"x y.bin\"\r\n=ypart begin=501 end=1000\r\n" +
           body + "=yend size=500 part=2 pcrc32=" + Hex8(crc) + " crc32=12345678\r\n");
    EXPECT_EQ(f.answers.back(), kDecodeGoOn);
    EXPECT_STREQ(f.decoder.GetFileName(), "x y.bin");
    EXPECT_EQ(f.decoder.GetPartNumber(), 2u);
    EXPECT_EQ(f.decoder.GetTotalParts(), 3u);
    EXPECT_EQ(f.decoder.GetPartBegin(), 501u);
    EXPECT_EQ(f.decoder.GetPartEnd(), 1000u);
    EXPECT_EQ(f.Output(), std::string(data.begin(), data.end()));

    LineFeeder bad(body.size());
    bad.Feed("=ybegin part=2 line=128 size=5000 name=a\r\n=ypart begin=501 end=1000\r\n" + body +
             "=yend size=500 part=2 pcrc32=" + Hex8(~crc) + "\r\n");
    EXPECT_EQ(bad.answers.back(), kDecodeCRCMismatch);
}

TEST(yEncDecoder, NamesAndKeys)
{
    struct Case {
        const char* begin;
        const char* name;
    } cases[] = {
        {"=ybegin line=128 size=3 name=\"  spaced  \"", "  spaced  "},
        {"=ybegin line=128 size=3 name=\"unclosed", "\"unclosed"},
        {"=ybegin line=128 size=3 name=  plain.txt  ", "plain.txt"},
        {"=ybegin line=128 size=3 name=size=9 crc32=1.bin", "size=9 crc32=1.bin"},
        {"=ybegin line=128 size=3 ", ""},
    };
    for (const auto& c : cases) {
        LineFeeder f(16);
        f.Feed(std::string(c.begin) + "\r\nkkk\r\n=yend size=3\r\n");
        EXPECT_STREQ(f.decoder.GetFileName(), c.name) << c.begin;
        EXPECT_EQ(f.answers.back(), kDecodeGoOn) << c.begin;
    }
}

TEST(yEncDecoder, EscapeAtLineEndKeepsTheBytesBefore)
{
    LineFeeder f(16);
    // yEnc adds 42 to each byte, so k (107) decodes to A (65) and l to B. The final = has no byte
    // left to escape, which is reported without losing the two bytes already decoded.
    f.Feed("=ybegin line=128 size=2 name=a\r\nkl=\r\n");
    EXPECT_EQ(f.answers.back(), kDecodeEscapeAtEnd);
    EXPECT_EQ(f.Output(), "AB");
}

TEST(yEncDecoder, SecondFileInOneArticleHasItsOwnSize)
{
    const auto a = RandomBytes(300, 3);
    const auto b = RandomBytes(200, 4);
    // Both files go into one buffer. The second end line says 200, so the size check must count
    // from the latest =ybegin, while GetTotalDecoded goes on to 300 + 200 = 500.
    std::string text = "=ybegin line=128 size=300 name=a\r\n" + YEncLines(a, 128) +
                       "=yend size=300 crc32=" + Hex8(Crc32Update(0, a.data(), a.size())) + "\r\n" +
                       "=ybegin line=128 size=200 name=b\r\n" + YEncLines(b, 128) +
                       "=yend size=200 crc32=" + Hex8(Crc32Update(0, b.data(), b.size())) + "\r\n";
    LineFeeder f(text.size());
    f.Feed(text);
    for (DecodeLineResult r : f.answers)
        EXPECT_EQ(r, kDecodeGoOn);
    EXPECT_STREQ(f.decoder.GetFileName(), "b");
    EXPECT_EQ(f.decoder.GetTotalDecoded(), 500u);
}

TEST(yEncDecoder, SizesAboveFourGiBParse)
{
    LineFeeder f(16);
    // 4294967297 is 2^32 + 1, which would become 1 in 32 bits. The part runs to 4294967299, so it
    // holds 3 bytes, just what the line kkk decodes to.
    f.Feed("=ybegin part=1 line=128 size=5000000000 name=big\r\n=ypart begin=4294967297 end=4294967299\r\n"
           "kkk\r\n=yend size=3 part=1\r\n");
    EXPECT_EQ(f.decoder.GetBeginSize(), 5000000000u);
    EXPECT_EQ(f.decoder.GetPartBegin(), 4294967297u);
    EXPECT_EQ(f.answers.back(), kDecodeGoOn);

    LineFeeder single(16);
    single.Feed("=ybegin line=128 size=5000000000 name=big\r\nkkk\r\n=yend size=5000000000\r\n");
    EXPECT_EQ(single.answers.back(), kDecodeSizeMismatch);  // 3 bytes, not 5 GB
    LineFeeder huge(16);
    // Twenty-one nines do not fit in 64 bits either. The value must still count as a size that
    // differs from the 3 bytes decoded.
    huge.Feed("=ybegin size=999999999999999999999 name=h\r\nkkk\r\n=yend size=999999999999999999999\r\n");
    EXPECT_EQ(huge.answers.back(), kDecodeSizeMismatch);
}

TEST(yEncDecoder, CRCValuesParseAsTheirLastEightDigits)
{
    // "Hello world!" encoded, then end lines with different CRC spellings.
    const std::string hello = "Hello world!";
    const std::vector<unsigned char> data(hello.begin(), hello.end());
    const std::string body = YEncLines(data, 128);
    const std::string crc = Hex8(Crc32Update(0, data.data(), data.size()));
    std::string upper = crc;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string crc;
        DecodeLineResult answer;
    } cases[] = {
        {crc, kDecodeGoOn},
        {upper + " ", kDecodeGoOn},
        {"ffffffff" + crc, kDecodeGoOn},
        {crc.substr(0, 7), kDecodeCRCMismatch},
        {"", kDecodeCRCMismatch},
        {"GGGGGGGG", kDecodeGoOn},  // no value: nothing to compare
    };
    for (const auto& c : cases) {
        LineFeeder f(32);
        f.Feed("=ybegin part=1 size=12 name=h\r\n=ypart begin=1 end=12\r\n" + body +
               "=yend size=12 part=1 pcrc32=" + c.crc + "\r\n");
        EXPECT_EQ(f.answers.back(), c.answer) << c.crc;
    }
}

TEST(yEncDecoder, DecoyLinesAndOtherKeywordLinesCarryNoData)
{
    LineFeeder f(64);
    // The first kkk stands before any real =ybegin and the =yx line stands inside the body.
    // Neither may add output, so only the second kkk shows up, as AAA.
    f.Feed("=ybeginx no\r\n=ybegi no\r\nkkk\r\n=ybegin line=128 size=3 name=t\r\n=yxcontent\r\nkkk\r\n"
           "=yend size=3\r\n");
    EXPECT_EQ(f.Output(), "AAA");
    EXPECT_EQ(f.answers.back(), kDecodeGoOn);
}

TEST(yEncDecoder, NothingIsWrittenPastTheBuffer)
{
    // The decoder is told of 4 bytes out of 8. The other four keep the marker 0xEE unless
    // something writes past the limit.
    std::vector<unsigned char> buffer(8, 0xEE);
    yEncDecoder d(buffer.data(), 4);
    const std::string begin = "=ybegin size=10 name=a";
    d.Decode(begin.data(), begin.size());
    const std::string line = "kkkkkkkkkk";
    EXPECT_EQ(d.Decode(line.data(), line.size()), kDecodeError);
    EXPECT_EQ(d.GetActualLength(), 4u);
    for (std::size_t i = 4; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE);
    std::size_t used = 0;
    const std::string text = "kkkkkkkkkk\r\n";
    // The same limit is now checked through DecodeBlock. No new =ybegin is fed, so the body line
    // is decoded in the state left by the first half.
    d.SetBufferANDLength(buffer.data(), 4);
    d.DecodeBlock(text.data(), text.size(), &used, true);
    EXPECT_EQ(d.GetActualLength(), 4u);
    for (std::size_t i = 4; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE);
}

// ---- The fast loop against the scalar loop ---------------------------------

std::vector<YEncKernel> AvailableKernels()
{
    std::vector<YEncKernel> kernels;
    // Scalar is left out because it is the reference. On a processor with none of these
    // instruction sets the list is empty and ExpectSameRun has nothing to compare.
    for (YEncKernel k : {YEncKernel::SSSE3, YEncKernel::AVX2, YEncKernel::AVX512})
        if (YEncKernelAvailable(k))
            kernels.push_back(k);
    return kernels;
}

// Decodes text once with the scalar kernel and once with each available SIMD kernel, and requires
// the same bytes, counts and escape flag. A failed ASSERT leaves only this function, so the loops
// of the calling test go on with their next input.
void ExpectSameRun(const std::string& text, bool dotStuffed, const char* what)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // Decoding never yields more bytes than it reads, so text.size() is always enough room and a
    // full buffer cannot end the run early.
    std::vector<unsigned char> ref(text.size() + 1);
    const YEncRun want = YEncDecodeRun(YEncKernel::Scalar, in, text.size(), ref.data(), ref.size(), dotStuffed);
    for (YEncKernel k : AvailableKernels()) {
        std::vector<unsigned char> out(text.size() + 1);
        const YEncRun got = YEncDecodeRun(k, in, text.size(), out.data(), out.size(), dotStuffed);
        ASSERT_EQ(got.consumed, want.consumed) << what << " kernel " << int(k);
        ASSERT_EQ(got.written, want.written) << what << " kernel " << int(k);
        ASSERT_EQ(got.escapeAtLineEnd, want.escapeAtLineEnd) << what << " kernel " << int(k);
        // The written counts are known to be equal here, so comparing that many bytes stays inside
        // both vectors.
        ASSERT_TRUE(std::equal(out.begin(), out.begin() + long(got.written), ref.begin()))
            << what << " kernel " << int(k);
    }
}

TEST(yEncKernels, RandomDataDecodesAlike)
{
    for (std::uint32_t seed = 0; seed < 8; ++seed) {
        const auto data = RandomBytes(20000 + seed * 777, seed);
        // Odd seeds use CR LF and even ones LF; seeds divisible by 3 are dot-stuffed. Seeds 0 to 3
        // already cover all four combinations. The decoder must be given the same stuffing flag as
        // the encoder.
        const std::string text = YEncLines(data, 128, seed % 2 ? "\r\n" : "\n", seed % 3 == 0);
        std::vector<unsigned char> out(text.size() + 1);
        const YEncRun run = YEncDecodeRun(YEncKernel::Scalar, reinterpret_cast<const unsigned char*>(text.data()),
                                          text.size(), out.data(), out.size(), seed % 3 == 0);
        // Proves the scalar result against the source data first. Without this, kernels that share
        // one mistake would still agree with each other.
        ASSERT_EQ(run.written, data.size());
        ASSERT_EQ(std::memcmp(out.data(), data.data(), data.size()), 0);
        ExpectSameRun(text, seed % 3 == 0, "random");
    }
}

TEST(yEncKernels, EveryLineLengthDecodesAlike)
{
    const auto data = RandomBytes(4000, 11);
    for (std::size_t length = 1; length <= 1000; ++length) {
        // Gives three full lines and a rest of 5 bytes, so for length 100 it takes 305 bytes. Line
        // ends thus fall at changing offsets within a SIMD block.
        const std::vector<unsigned char> slice(data.begin(), data.begin() + std::min<std::size_t>(data.size(), length * 3 + 5));
        ExpectSameRun(YEncLines(slice, length), length % 2 == 0, "line length");
    }
}

TEST(yEncKernels, EveryEscapePositionDecodesAlike)
{
    // A line of plain bytes with an escape (or a hostile pair, or a line
    // end) at every position of the first blocks, and dots at line starts.
    const std::string plain(150, 'k');
    const char* inserts[] = {"=}", "==", "=\r", "=\n", "\r\n.", "\r\n..", "\r\n=y", "\n=", "=J", "..", "\r\n.\r\n"};
    for (const char* insert : inserts) {
        // 140 positions carry each insert across the borders of 16, 32 and 64 byte registers,
        // including the places where a pair or a line end is split between two blocks.
        for (std::size_t pos = 0; pos < 140; ++pos) {
            std::string text = plain;
            text.insert(pos, insert);
            // The tail adds an escape cut off by a line end and one more line after it, so each
            // run also has to carry on correctly after the insert.
            text += "\r\nkkkk=\r\nkk\r\n";
            ExpectSameRun(text, true, insert);
            ExpectSameRun(text, false, insert);
        }
    }
}

TEST(yEncKernels, EveryEscapePositionInTheLastBlockDecodesAlike)
{
    // The rest after the last whole block, of every length, with the same
    // hostile bytes at every place from its end.
    const char* inserts[] = {"=}", "==", "=\r", "\r\n.", "\r\n..", "\r\n=y", "\n=", "=J", "\r\n.\r\n"};
    // A step of 7 shares no factor with the register widths, so the rest after the last whole
    // block keeps changing in length.
    for (std::size_t length = 60; length <= 200; length += 7) {
        const std::string plain(length, 'k');
        for (const char* insert : inserts) {
            // Going back 70 bytes covers more than one 64 byte block. The second condition matters
            // for lengths 60 and 67, where length - fromEnd would otherwise wrap around.
            for (std::size_t fromEnd = 0; fromEnd <= 70 && fromEnd <= length; ++fromEnd) {
                std::string text = plain;
                text.insert(length - fromEnd, insert);
                text += "\r\n";
                ExpectSameRun(text, true, insert);
                ExpectSameRun(text, false, insert);
            }
        }
    }
}

TEST(yEncKernels, SmallOutputBuffersAreNeverOverrun)
{
    const auto data = RandomBytes(600, 21);
    const std::string text = YEncLines(data, 128);
    std::vector<YEncKernel> kernels = AvailableKernels();
    kernels.push_back(YEncKernel::Scalar);
    for (YEncKernel k : kernels) {
        for (std::size_t capacity = 0; capacity <= data.size(); capacity += 7) {
            // The 80 marker bytes are more than one 64 byte store, so a kernel that writes a whole
            // register too far is caught inside the vector.
            std::vector<unsigned char> out(capacity + 80, 0x5A);
            const YEncRun run = YEncDecodeRun(k, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                              out.data(), capacity, false);
            EXPECT_EQ(run.outputFull, capacity < data.size()) << int(k) << " " << capacity;
            // Stopping early is not enough: the run must fill the buffer to its last byte before
            // it reports that it is full.
            EXPECT_EQ(run.written, std::min(capacity, data.size()));
            for (std::size_t i = capacity; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0x5A) << "kernel " << int(k) << " capacity " << capacity;
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(run.written), data.begin()));
        }
    }
}

TEST(yEncKernels, StopsBeforeKeywordAndTerminatorLines)
{
    const std::string text = "kkkk\r\n..kk\r\n=yend size=7\r\nkk\r\n";
    for (YEncKernel k : {YEncKernel::Scalar, YEncKernel::Auto}) {
        std::vector<unsigned char> out(text.size());
        const YEncRun run = YEncDecodeRun(k, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                          out.data(), out.size(), true);
        // The two data lines take 6 bytes each, and the run must end right before =yend. In the
        // second line one of the two dots is removed as stuffing and the other decodes to 46 - 42
        // = 4.
        EXPECT_EQ(run.consumed, 12u);
        // The literal is split because the letters AA after \x04 would otherwise be read as
        // further hex digits.
        EXPECT_EQ(std::string(out.begin(), out.begin() + long(run.written)), std::string("AAAA\x04" "AA"));
    }
}

TEST(yEncDecoder, BlockDecodingMatchesLineDecoding)
{
    const auto data = RandomBytes(50000, 5);
    const std::uint32_t crc = Crc32Update(0, data.data(), data.size());
    const std::string article = "Subject: x\r\n\r\n=ybegin line=128 size=50000 name=r.bin\r\n" +
                                YEncLines(data, 128, "\r\n", true) + "=yend size=50000 crc32=" + Hex8(crc) +
                                "\r\n.\r\n";
    for (YEncKernel k : {YEncKernel::Scalar, YEncKernel::Auto}) {
        // Fed in pieces of different sizes, keeping what was not taken.
        for (std::size_t piece : {std::size_t(7), std::size_t(1000), article.size()}) {
            std::vector<unsigned char> buffer(article.size() + 1);
            yEncDecoder d(buffer.data(), buffer.size());
            d.SetKernel(k);
            std::string pending;
            DecodeLineResult worst = kDecodeGoOn;
            for (std::size_t at = 0; at < article.size(); at += piece) {
                pending += article.substr(at, piece);
                std::size_t used = 0;
                const DecodeLineResult r = d.DecodeBlock(pending.data(), pending.size(), &used, true);
                if (r != kDecodeGoOn)
                    worst = r;
                // DecodeBlock reports in used how much it took. The rest must be offered again in
                // front of the next piece, or the bytes of an unfinished line would be lost.
                pending.erase(0, used);
            }
            // The terminator line is left to the caller and is not counted as used, so it is all
            // that remains.
            EXPECT_EQ(pending, ".\r\n");
            EXPECT_EQ(worst, kDecodeGoOn);
            EXPECT_EQ(d.GetActualLength(), data.size());
            EXPECT_EQ(std::memcmp(buffer.data(), data.data(), data.size()), 0);
            EXPECT_EQ(d.GetCRC(), crc);
            EXPECT_STREQ(d.GetFileName(), "r.bin");
        }
    }
}

// ---- Published sample articles ---------------------------------------------

struct ArticleResult {
    std::string data;
    std::uint32_t crc = 0;
    std::uint32_t seen = 0;
    std::string name;
    bool hasName = false;
};

// Decodes an article in pieces of the given size, as if it came from a connection. piece must not
// be 0, or the loop would never advance.
ArticleResult DecodeArticle(const std::string& text, bool dotStuffed, std::size_t piece)
{
    ArticleResult result;
    std::vector<unsigned char> buffer(text.size() + 1);
    yEncDecoder d(buffer.data(), buffer.size());
    std::string pending;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        pending += text.substr(at, piece);
        std::size_t used = 0;
        // The last argument is true only for the final piece, which tells the decoder that no more
        // text follows an unfinished line.
        d.DecodeBlock(pending.data(), pending.size(), &used, dotStuffed, at + piece >= text.size());
        pending.erase(0, used);
    }
    result.data.assign(reinterpret_cast<const char*>(buffer.data()), d.GetActualLength());
    // Calculated afresh from the output bytes, so it can be compared with a known value whatever
    // the decoder or the end line says.
    result.crc = Crc32Update(0, buffer.data(), d.GetActualLength());
    result.seen = d.GetResultsSeen();
    result.name = d.GetFileName();
    result.hasName = d.HasFileName();
    return result;
}

TEST(yEncDecoder, EarlyPostingsDecode)
{
    const auto dir = FixtureFolder("yenc-spec");
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no yenc-spec fixtures";
    const std::string joystick = ReadAll(dir / "joystick.jpg");
    std::string joined;
    for (const char* file : {"00000020.ntx", "00000021.ntx"}) {
        for (std::size_t piece : {std::size_t(1), std::size_t(4096)}) {
            const ArticleResult r = DecodeArticle(ReadAll(dir / file), false, piece);
            EXPECT_EQ(r.seen, 0u) << file;  // both part CRCs match
            EXPECT_EQ(r.name, "joystick.jpg");
            // Each part is decoded twice, but its data may be added only once. The files are
            // listed in part order, so appending them rebuilds the picture.
            if (piece == 1)
                joined += r.data;
        }
    }
    EXPECT_EQ(joined, joystick);
    for (const char* file : {"simple.msg", "state-changes.ntx"}) {
        const ArticleResult r = DecodeArticle(ReadAll(dir / file), false, 1);
        EXPECT_EQ(r.data.size(), 584u) << file;
        EXPECT_EQ(r.crc, 0xded29f4fu) << file;
        EXPECT_EQ(r.seen, 0u) << file;
        EXPECT_EQ(r.name, "testfile.txt");
    }
}

TEST(yEncDecoder, ServerResponsesDecodeOrFailCleanly)
{
    const auto dir = FixtureFolder("yenc-hostile");
    if (!std::filesystem::exists(dir))
        GTEST_SKIP() << "no yenc-hostile fixtures";
    struct Case {
        const char* file;
        std::size_t size;
        std::uint32_t crc;
        bool crcMatches;
        const char* name;
    } cases[] = {
        {"test_regular.yenc", 384000, 0x084e170f, true, "90E2Sdvsmds0801dvsmds90E.part06.rar"},
        {"test_regular_2.yenc", 384000, 0xe83e50e7, true, "Applideck Revenue 980788779079648.z12"},
        {"test_article.yenc", 716800, 0x665839dc, true, "sometestfile-100MB.part01.rar"},
        {"test_bad_crc.yenc", 768000, 0xad765df6, true, "4fd5dbf1db9b34ad2835d4079003627b.r07"},
        {"test_padded_crc.yenc", 409600, 0, true, "The Man In The Bowler Hat 1973.vol015+016.par2"},
        {"test_bad_crc_end.yenc", 384000, 0x084e170f, false, nullptr},
        {"test_no_name.yenc", 384000, 0x084e170f, true, ""},
        {"test_special_utf8_chars.yenc", 6, 0x31963516, true, "Hi Kingdom 你好世界.txt"},
        {"test_partial.yenc", 549, 0xf30d9a06, false, nullptr},
    };
    for (const auto& c : cases) {
        const std::string text = ReadAll(dir / c.file);
        for (std::size_t piece : {std::size_t(1024), text.size()}) {
            const ArticleResult r = DecodeArticle(text, true, piece);
            EXPECT_EQ(r.data.size(), c.size) << c.file;
            if (c.crc) {
                EXPECT_EQ(r.crc, c.crc) << c.file;
            }
            // Tests just the bit for the CRC mismatch, since other results may also have been seen
            // in these files.
            EXPECT_EQ((r.seen & (1u << kDecodeCRCMismatch)) == 0, c.crcMatches) << c.file;
            if (c.name) {
                EXPECT_EQ(r.name, c.name) << c.file;
            }
        }
    }
    // Every file, hostile ones included, decodes without harm in any
    // piece size.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".yenc" && entry.path().extension() != ".nntp")
            continue;
        const std::string text = ReadAll(entry.path());
        // One call with everything is compared with one call per byte. Where the input is cut must
        // never change the output.
        const ArticleResult whole = DecodeArticle(text, true, text.size() + 1);
        const ArticleResult bytes = DecodeArticle(text, true, 1);
        EXPECT_EQ(whole.data, bytes.data) << entry.path();
        EXPECT_LE(whole.data.size(), text.size());
    }
}

}  // namespace
}  // namespace varn
