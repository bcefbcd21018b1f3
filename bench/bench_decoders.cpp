// Decoder throughput on 50 MB of random data in the usual line lengths:
// yEnc (128 columns, with CRC) for every form of the data loop, uuencode,
// Base64 and quoted-printable, CRC-32 alone through both packaged CRC
// libraries, and header-block parsing.  After the benchmarks the yEnc
// decoder is timed against the python3-sabyenc package's decoder on one
// segment-sized article, whole and in 16 KiB chunks, in alternating rounds,
// and the ratios are printed.

#include "bodies/CMIMEHeaders.h"
#include "bodies/Crc32.h"
#include "bodies/UUDecoder.h"
#include "bodies/yEncDecoder.h"
#include "subjects/Base64Decoder.h"
#include "subjects/QPDecoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace varn;

// 52,428,800 bytes; the encoders below meet a remainder of 20 with 45-byte lines and of 2 with
// 3-byte groups.
constexpr std::size_t kDataSize = 50u << 20;

const std::vector<unsigned char>& RandomData()
{
    // Built once, on the first call, from a fixed seed, so each run decodes the same bytes and
    // results can be compared between runs. The generator yields eight bytes at a time; the min
    // keeps the last copy within the vector when the size is not a multiple of eight.
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(kDataSize);
        std::mt19937_64 rng(12345);
        for (std::size_t i = 0; i < v.size(); i += 8) {
            const std::uint64_t r = rng();
            std::memcpy(&v[i], &r, std::min<std::size_t>(8, v.size() - i));
        }
        return v;
    }();
    return data;
}

// A yEnc article as a server sends it: part lines, dot-stuffed data lines
// of 128 columns, end line with the part CRC, and the terminating dot.
std::string MakeYEncArticle(std::size_t size)
{
    {
        // Takes the first size bytes of the shared random data, so size must not exceed kDataSize.
        const std::vector<unsigned char> data(RandomData().begin(), RandomData().begin() + std::ptrdiff_t(size));
        std::string s;
        // An estimate: about 4 in 256 byte values need an escape, and each 128 columns add a CRLF.
        // The string still grows by itself if the estimate falls short.
        s.reserve(data.size() * 103 / 100 + 4096);
        char line[160];
        std::snprintf(line, sizeof line, "=ybegin part=1 total=1 line=128 size=%zu name=bench.bin\r\n=ypart begin=1 end=%zu\r\n",
                      data.size(), data.size());
        s += line;
        std::size_t column = 0;
        for (std::size_t i = 0; i < data.size(); ++i) {
            // yEnc adds 42 modulo 256. A data byte of 214 becomes 0, which is critical, and is
            // written as '=' followed by 0 + 64, '@'.
            const unsigned char c = static_cast<unsigned char>(data[i] + 42);
            // NUL, LF, CR and '=' are escaped wherever they fall; tab and space only at the edges
            // of a line, and a dot only in the first column. There it becomes "=n", so no data
            // line starts with a dot that a server would have to double.
            const bool critical = c == 0 || c == '\n' || c == '\r' || c == '=' ||
                                  ((c == '\t' || c == ' ') && (column == 0 || column == 127)) ||
                                  (c == '.' && column == 0);
            if (critical) {
                s += '=';
                s += static_cast<char>(c + 64);
                column += 2;
            } else {
                s += static_cast<char>(c);
                ++column;
            }
            // An escape counts two columns and is not split, so one that starts in column 127
            // makes a line of 129 characters. The test for the last byte closes a short final
            // line, so that =yend always starts a line of its own.
            if (column >= 128 || i + 1 == data.size()) {
                s += "\r\n";
                column = 0;
            }
        }
        // The CRC covers the raw bytes before encoding, which is what the decoder has produced
        // once it is done.
        std::snprintf(line, sizeof line, "=yend size=%zu part=1 pcrc32=%08x\r\n.\r\n", data.size(),
                      Crc32Update(0, data.data(), data.size()));
        s += line;
        return s;
    }
}

// Built on the first call and kept for the rest of the run. Callers should touch it before their
// timed part, or the encoding is measured too.
const std::string& YEncArticle()
{
    static const std::string article = MakeYEncArticle(kDataSize);
    return article;
}

// The size of a usual segment: the comparison with the baseline decodes
// articles of this size, as the download does.
constexpr std::size_t kSegmentSize = 750000;

// Separate from the 50 MB article, so that the comparison works on a buffer of the size a download
// really handles.
const std::string& SegmentArticle()
{
    static const std::string article = MakeYEncArticle(kSegmentSize);
    return article;
}

// Splits at LF and drops it but leaves a CR in place: "a\r\nb" gives "a\r" and "b". Text after the
// last LF becomes a line too, while a closing LF adds no empty one.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.emplace_back(text, at, end - at);
        at = end + 1;
    }
    return lines;
}

// The default article is evaluated at the call, before the clock starts, so building it is not
// timed. out must have room for the decoded data and is overwritten by each call.
double DecodeArticleOnce(YEncKernel kernel, std::vector<unsigned char>& out,
                         const std::string& article = YEncArticle(), std::size_t size = kDataSize)
{
    yEncDecoder d(out.data(), out.size());
    d.SetKernel(kernel);
    std::size_t used = 0;
    const auto start = std::chrono::steady_clock::now();
    d.DecodeBlock(article.data(), article.size(), &used, true, true);
    const auto stop = std::chrono::steady_clock::now();
    // A wrong result is only reported on stderr; the time is still returned and enters the
    // caller's best value, so look for this message before trusting the rates.
    if (d.GetResultsSeen() != 0 || d.GetActualLength() != size)
        std::fprintf(stderr, "yEnc decode failed: answers %#x, %zu bytes\n", d.GetResultsSeen(), d.GetActualLength());
    return std::chrono::duration<double>(stop - start).count();
}

// The article handed over in 16 KiB pieces, as a socket gives it: whole
// lines go straight to the decoder, the line cut by a piece's end is put
// together with the start of the next piece.
double DecodeArticleInChunksOnce(std::vector<unsigned char>& out, const std::string& article, std::size_t size)
{
    constexpr std::size_t kChunk = 16384;
    yEncDecoder d(out.data(), out.size());
    // Holds the bytes the decoder did not use, in article order, until the next piece supplies the
    // rest of their line.
    std::string carry;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < article.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, article.size() - at);
        const bool last = at + n == article.size();
        const char* piece = article.data() + at;
        std::size_t skip = 0;
        // Completes the cut line with the piece's bytes up to and including its first LF. With
        // that LF at offset 99, 100 bytes are copied and the other 16,284 are decoded in place. A
        // piece without any LF goes into carry whole, and skip == n then bypasses the second call.
        if (!carry.empty()) {
            const void* feed = std::memchr(piece, '\n', n);
            skip = feed ? std::size_t(static_cast<const char*>(feed) - piece) + 1 : n;
            carry.append(piece, skip);
            std::size_t used = 0;
            // The last argument marks the end of the input. It may be set here only if this call
            // holds the article's final bytes; otherwise the call below still has data to hand
            // over and sets it itself.
            d.DecodeBlock(carry.data(), carry.size(), &used, true, last && skip == n);
            carry.erase(0, used);
        }
        // The bulk of each piece is decoded where it lies, without a copy; only the tail the
        // decoder left unused is saved for the next round.
        if (skip < n) {
            std::size_t used = 0;
            d.DecodeBlock(piece + skip, n - skip, &used, true, last);
            carry.append(piece + skip + used, n - skip - used);
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    if (d.GetResultsSeen() != 0 || d.GetActualLength() != size)
        std::fprintf(stderr, "yEnc decode in chunks failed: answers %#x, %zu bytes\n", d.GetResultsSeen(),
                     d.GetActualLength());
    return std::chrono::duration<double>(stop - start).count();
}

void BM_yEncDecode(benchmark::State& state)
{
    const auto kernel = static_cast<YEncKernel>(state.range(0));
    // The kernel comes from the registered argument, so one binary measures each form the
    // processor supports and reports the others as skipped instead of running instructions it does
    // not have.
    if (!YEncKernelAvailable(kernel)) {
        state.SkipWithError("not available on this processor");
        return;
    }
    // Decoding shrinks the data, so a buffer of the encoded size is ample. Asking for that size
    // also builds the article before the timed loop.
    std::vector<unsigned char> out(YEncArticle().size() + 1);
    for (auto _ : state) {
        yEncDecoder d(out.data(), out.size());
        d.SetKernel(kernel);
        std::size_t used = 0;
        benchmark::DoNotOptimize(d.DecodeBlock(YEncArticle().data(), YEncArticle().size(), &used, true, true));
        // Makes the compiler treat the decoded bytes as read, so that the writes into out cannot
        // be dropped.
        benchmark::ClobberMemory();
    }
    // Rates count encoded input, line ends and yEnc lines included, not the smaller decoded
    // output.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(YEncArticle().size()));
}
BENCHMARK(BM_yEncDecode)
    ->Arg(int(YEncKernel::Scalar))->Arg(int(YEncKernel::SSSE3))->Arg(int(YEncKernel::AVX2))->Arg(int(YEncKernel::AVX512))
    ->Unit(benchmark::kMillisecond);

// The same article through the line interface, to set against DecodeBlock. Splitting happens once,
// outside the timing; removing the CR left by Lines is part of the measured loop. The byte count
// is again that of the whole article, which keeps the two rates comparable.
void BM_yEncDecodeLines(benchmark::State& state)
{
    static const std::vector<std::string> lines = Lines(YEncArticle());
    std::vector<unsigned char> out(YEncArticle().size() + 1);
    for (auto _ : state) {
        yEncDecoder d(out.data(), out.size());
        for (const std::string& line : lines) {
            std::size_t n = line.size();
            if (n > 0 && line[n - 1] == '\r')
                --n;
            benchmark::DoNotOptimize(d.Decode(line.data(), n));
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(YEncArticle().size()));
}
BENCHMARK(BM_yEncDecodeLines)->Unit(benchmark::kMillisecond);

// The input is encoded here once: 45 bytes make a line of 60 characters behind a length character,
// 45 + 32 = 'M'. The final line holds the remaining 20 bytes, so it starts with '4' and has seven
// groups, the last filled up with a zero byte.
void BM_UUDecode(benchmark::State& state)
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> v{"begin 644 bench.bin"};
        const auto& data = RandomData();
        for (std::size_t i = 0; i < data.size(); i += 45) {
            const std::size_t n = std::min<std::size_t>(45, data.size() - i);
            std::string line(1, static_cast<char>(n + 32));
            for (std::size_t k = 0; k < n; k += 3) {
                const unsigned b0 = data[i + k], b1 = k + 1 < n ? data[i + k + 1] : 0, b2 = k + 2 < n ? data[i + k + 2] : 0;
                // Three bytes become four 6-bit values, each shifted by 32 into printable
                // characters: "Cat" gives 16, 54, 5 and 52, written "0V%T". Zero would come out as
                // a space, which is easily lost at a line's end, so it is written as a backquote.
                for (unsigned x : {b0 >> 2, ((b0 & 3) << 4) | (b1 >> 4), ((b1 & 15) << 2) | (b2 >> 6), b2 & 63})
                    line += static_cast<char>(x ? x + 32 : '`');
            }
            v.push_back(line);
        }
        // A line of length zero closes the data before "end".
        v.push_back("`");
        v.push_back("end");
        return v;
    }();
    // The stored lines have no line ends, so one byte is added for each to come near the size of
    // the text as it would be read.
    std::int64_t bytes = 0;
    for (const auto& l : lines)
        bytes += std::int64_t(l.size() + 1);
    std::vector<unsigned char> out(kDataSize + 64);
    for (auto _ : state) {
        UUDecoder d(out.data(), out.size());
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(d.Decode(line.data(), line.size()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_UUDecode)->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state)
{
    static const std::string text = [] {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const auto& data = RandomData();
        std::string s;
        std::size_t column = 0;
        // Only full groups of three are encoded. The two bytes left over from 52,428,800 are
        // dropped, and the text therefore needs no '=' padding.
        for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
            const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
            for (int shift = 18; shift >= 0; shift -= 6)
                s += alphabet[(v >> shift) & 63];
            column += 4;
            // 76 characters and the CRLF make 78 bytes, the step used by the decoding loop below,
            // so each call there gets exactly one line. Changing one of these numbers means
            // changing the other.
            if (column == 76) {
                s += "\r\n";
                column = 0;
            }
        }
        return s;
    }();
    std::vector<char> out(text.size());
    for (auto _ : state) {
        Base64Decoder d(out.data(), out.size());
        // The body parser hands over a line at a time.
        for (std::size_t at = 0; at < text.size(); at += 78)
            d.Decode(text.data() + at, std::min<std::size_t>(78, text.size() - at));
        benchmark::DoNotOptimize(d.GetActualLength());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

void BM_QPDecode(benchmark::State& state)
{
    static const std::string text = [] {
        const auto& data = RandomData();
        std::string s;
        std::size_t column = 0;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : data) {
            // Mostly text: map random bytes onto printable ones, escape a few.
            const unsigned char t = static_cast<unsigned char>(c % 100 < 90 ? 'a' + c % 26 : c);
            std::string piece;
            if (t == '=' || t < 32 || t > 126) {
                piece = {'=', hex[t >> 4], hex[t & 15]};
            } else {
                piece = std::string(1, static_cast<char>(t));
            }
            // The limit is 75 because the soft break adds a '=', which gives at most 76 columns.
            // The whole piece is tested before it is added, so an escape is never split by a
            // break.
            if (column + piece.size() > 75) {
                s += "=\r\n";
                column = 0;
            }
            s += piece;
            column += piece.size();
        }
        return s;
    }();
    std::vector<char> out(text.size());
    for (auto _ : state) {
        // Lines here differ in length, as an escape that does not fit moves to the next line. The
        // 78-byte steps thus drift against the line ends, and a call may start in the middle of a
        // line or an escape.
        QPDecoder d(out.data(), out.size());
        for (std::size_t at = 0; at < text.size(); at += 78)
            d.Decode(text.data() + at, std::min<std::size_t>(78, text.size() - at));
        benchmark::DoNotOptimize(d.GetActualLength());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_QPDecode)->Unit(benchmark::kMillisecond);

// ---- CRC-32: the engine's library and the other candidate ---------------------

using DeflateCrc = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

// The library is looked up at run time, so the benchmark builds and starts without it. The
// outcome, null included, is cached after the first call, and the handle stays open because the
// function pointer depends on it.
DeflateCrc LibdeflateCrc()
{
    static DeflateCrc fn = [] {
        void* lib = dlopen("libdeflate.so.0", RTLD_NOW);
        return lib ? reinterpret_cast<DeflateCrc>(dlsym(lib, "libdeflate_crc32")) : nullptr;
    }();
    return fn;
}

void BM_Crc32Engine(benchmark::State& state)
{
    const auto& data = RandomData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Update(0, data.data(), data.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_Crc32Engine)->Unit(benchmark::kMillisecond);

void BM_Crc32Libdeflate(benchmark::State& state)
{
    DeflateCrc crc = LibdeflateCrc();
    if (!crc) {
        state.SkipWithError("libdeflate not installed");
        return;
    }
    const auto& data = RandomData();
    // Both libraries must agree before their speeds mean anything. No return is needed after the
    // error: the benchmark library does not run the loop body of a skipped benchmark.
    if (crc(0, data.data(), data.size()) != Crc32Update(0, data.data(), data.size()))
        state.SkipWithError("libdeflate disagrees");
    for (auto _ : state)
        benchmark::DoNotOptimize(crc(0, data.data(), data.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}
BENCHMARK(BM_Crc32Libdeflate)->Unit(benchmark::kMillisecond);

// Runs on an eighth of the data, 6,553,600 bytes, and reports the same eighth as processed. The
// rate can be compared with the other CRC benchmarks, the time per iteration cannot.
void BM_Crc32Table(benchmark::State& state)
{
    const auto& data = RandomData();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32UpdateTable(0, data.data(), data.size() / 8));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size() / 8));
}
BENCHMARK(BM_Crc32Table)->Unit(benchmark::kMillisecond);

// ---- Header blocks ----------------------------------------------------------------

void BM_MIMEHeadersParse(benchmark::State& state)
{
    // The blocks differ in their numbers so that the parser does not see one text over and over.
    // For i = 57 the subject names part07 of a file with 101 segments, and the minute is 57. The
    // empty line at the end closes the block.
    static const std::vector<std::string> blocks = [] {
        std::vector<std::string> v;
        for (int i = 0; i < 10000; ++i) {
            char block[1024];
            std::snprintf(block, sizeof block,
                          "Path: news.example.com!not-for-mail\r\n"
                          "From: Poster %d <poster%d@example.com>\r\n"
                          "Newsgroups: alt.binaries.test\r\n"
                          "Subject: [%d/50] - \"holiday.part%02d.rar\" yEnc (1/%d)\r\n"
                          "Date: Sun, 14 Dec 2025 10:%02d:00 +0000\r\n"
                          "Message-ID: <part%dof50.abc%d@example.com>\r\n"
                          "MIME-Version: 1.0\r\n"
                          "Content-Type: application/octet-stream; name=\"holiday.part%02d.rar\"\r\n"
                          "Content-Transfer-Encoding: x-yenc\r\n"
                          "Content-Disposition: attachment; filename=\"holiday.part%02d.rar\"\r\n"
                          "Lines: 3000\r\n\r\n",
                          i, i, i % 50, i % 50, 100 + i % 7, i % 60, i, i, i % 50, i % 50);
            v.emplace_back(block);
        }
        return v;
    }();
    for (auto _ : state) {
        for (const std::string& block : blocks) {
            // A fresh object for each block, with its construction timed as part of the parsing;
            // SetTopBlock has to come before Parse to have an effect on it.
            CMIMEHeaders h(block.data(), block.size());
            h.SetTopBlock(true);
            h.Parse();
            benchmark::DoNotOptimize(h.GetParsePosition());
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(blocks.size()));
}
BENCHMARK(BM_MIMEHeadersParse)->Unit(benchmark::kMillisecond);

// ---- Against the baseline ----------------------------------------------------------

// Runs the Python driver on the article file; its MB/s on the whole
// article and on 16 KiB chunks, or zeros.
std::pair<double, double> BaselineRates(const std::filesystem::path& article)
{
    // Found beside this source file through the path known at compile time, so the source tree
    // must still be there when the benchmark runs.
    const std::filesystem::path driver = std::filesystem::path(__FILE__).parent_path() / "sabyenc_driver.py";
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return {0, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and it closes the read end, which
    // it has no use for.
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    const std::string driverPath = driver.string();
    const std::string articlePath = article.string();
    char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(driverPath.c_str()),
                    const_cast<char*>(articlePath.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must be closed before reading; while it is open, the read loop
    // would never see the end of the output.
    close(pipeFd[1]);
    std::string output;
    char buf[256];
    ssize_t n;
    // The output is drained before waitpid, so the driver cannot block on a full pipe while we
    // wait for it to exit.
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0)
        output.append(buf, std::size_t(n));
    close(pipeFd[0]);
    // Checked only now so that both pipe ends are closed on this path as well. Without a child
    // there is nothing to wait for.
    if (rc != 0)
        return {0, 0};
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {0, 0};
    double whole = 0, chunks = 0;
    if (std::sscanf(output.c_str(), "%lf %lf", &whole, &chunks) != 2)
        return {0, 0};
    return {whole, chunks};
}

// The decoder against the baseline in alternating rounds (VARNHOLT_BENCH_ROUNDS,
// 5 unless set): in each, the best of 50 decodes of ours, then the
// driver's best of 50; on a shared machine a ratio taken within one round
// compares like with like, so the rounds' ratios are printed (min /
// median / max) beside the best rates of all rounds.
void CompareWithBaseline()
{
    const std::string& article = SegmentArticle();
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "varnholt-bench-article.yenc";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(article.data(), std::streamsize(article.size()));
    }
    const char* roundsText = std::getenv("VARNHOLT_BENCH_ROUNDS");
    // Text that is not a number reads as 0 and is raised to one round, as are negative values.
    const int rounds = roundsText != nullptr ? std::max(1, std::atoi(roundsText)) : 5;
    std::vector<unsigned char> buffer(article.size() + 1);
    double oursWhole = 0, oursChunks = 0, theirsWhole = 0, theirsChunks = 0;
    std::vector<double> wholeRatios, chunkRatios;
    for (int round = 0; round < rounds; ++round) {
        double bestWhole = 1e9, bestChunks = 1e9;
        for (int i = 0; i < 50; ++i) {
            bestWhole = std::min(bestWhole, DecodeArticleOnce(YEncKernel::Auto, buffer, article, kSegmentSize));
            bestChunks = std::min(bestChunks, DecodeArticleInChunksOnce(buffer, article, kSegmentSize));
        }
        // Encoded bytes over the shortest time, in units of 1,000,000 bytes: 750,000 bytes in 0.5
        // ms would be 1,500 MB/s.
        const double whole = double(article.size()) / bestWhole / 1e6;
        const double chunks = double(article.size()) / bestChunks / 1e6;
        oursWhole = std::max(oursWhole, whole);
        oursChunks = std::max(oursChunks, chunks);
        const auto [theirWhole, theirChunks] = BaselineRates(file);
        // A round in which the driver gave no rates still counts towards our best rates but adds
        // no ratio; this also keeps zero out of the divisions below.
        if (theirWhole <= 0 || theirChunks <= 0)
            continue;
        theirsWhole = std::max(theirsWhole, theirWhole);
        theirsChunks = std::max(theirsChunks, theirChunks);
        wholeRatios.push_back(whole / theirWhole);
        chunkRatios.push_back(chunks / theirChunks);
    }
    std::filesystem::remove(file);
    std::printf("\nyEnc decode, 750,000-byte segment, 128 columns, with CRC (MB/s of encoded input, single "
                "thread, best of %d rounds of 50)\n",
                rounds);
    std::printf("  varnholt (%s): whole article %.1f, 16 KiB chunks %.1f\n",
                YEncBestKernel() == YEncKernel::AVX512 ? "AVX-512 VBMI2"
                : YEncBestKernel() == YEncKernel::AVX2 ? "AVX2"
                : YEncBestKernel() == YEncKernel::SSSE3 ? "SSSE3" : "scalar",
                oursWhole, oursChunks);
    // No ratio means that no round had baseline rates, so theirsWhole and theirsChunks are still
    // 0. Leaving here avoids dividing by them and calling spread on an empty list.
    if (wholeRatios.empty()) {
        std::printf("  python3-sabyenc: not available (install python3-sabyenc)\n");
        return;
    }
    // Takes its own copy to sort and needs at least one value. With an even count the two middle
    // values are averaged: 1.2, 0.9, 1.0 and 1.1 give 0.9, 1.05 and 1.2.
    auto spread = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        return std::array<double, 3>{values.front(), median, values.back()};
    };
    const auto whole = spread(wholeRatios);
    const auto chunks = spread(chunkRatios);
    std::printf("  python3-sabyenc: whole article %.1f, 16 KiB chunks %.1f\n"
                "  ratio varnholt / sabyenc of the best rates: whole article %.2f, 16 KiB chunks %.2f\n"
                "  ratio within a round (%zu rounds, min / median / max): whole article %.2f / %.2f / %.2f, "
                "16 KiB chunks %.2f / %.2f / %.2f\n",
                theirsWhole, theirsChunks, oursWhole / theirsWhole, oursChunks / theirsChunks, wholeRatios.size(),
                whole[0], whole[1], whole[2], chunks[0], chunks[1], chunks[2]);
}

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the comparison can follow the registered
// benchmarks. It runs whatever filter is given on the command line; only an unrecognized argument
// ends the program before it.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CompareWithBaseline();
    return 0;
}
