// The body parser end to end: a 200 MB yEnc post assembled from 750 KB part
// files fed in 589,824-byte chunks (decoding, naming, writing), with and
// without a 1-ms pause after every 100 lines (the pause an older design took
// to stay responsive, measured here to show what dropping it gains); and a
// mail with a 50 MB Base64 attachment fed in 131,072-byte chunks, whose
// text-saving path must stay linear.

#include "BenchHeaderSupport.h"

#include "bodies/Crc32.h"
#include "bodies/DownloadFolders.h"
#include "bodies/TMessageHandler.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace varn;
using bench::BenchSet;
using bench::Scratch;

constexpr std::size_t kPostBytes = 200u << 20;
// A full line holds 128 columns and takes 130 bytes with its CR LF, so 738,461 raw bytes encode to
// about 750,000; escapes add a little more. The post then splits into 284 parts, the last of
// 730,737 bytes.
constexpr std::size_t kPartBytes = 750000 * 128 / 130;  // about 750 KB encoded
constexpr std::size_t kChunkBytes = 589824;
constexpr std::size_t kAttachmentBytes = 50u << 20;
constexpr std::size_t kMailChunkBytes = 131072;

// The fixed seed gives the same bytes in each run, so timings stay comparable. The generator
// yields eight bytes at a time, and the last copy is cut to what is left: for size 10 it takes 2.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = rng();
        std::memcpy(&data[i], &r, std::min<std::size_t>(8, size - i));
    }
    return data;
}

void AppendYEncLines(std::string& out, const char* data, std::size_t size)
{
    std::size_t column = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i] + 42);
        // Tabs and blanks are escaped only at the first and last column, where they could be lost
        // as line padding. The other four values are escaped anywhere, and a dot only at a line's
        // start.
        const bool critical = c == 0 || c == '\n' || c == '\r' || c == '=' ||
                              ((c == '\t' || c == ' ') && (column == 0 || column == 127)) ||
                              (c == '.' && column == 0);
        if (critical) {
            out += '=';
            out += static_cast<char>(c + 64);
            column += 2;
        } else {
            out += static_cast<char>(c);
            ++column;
        }
        // One condition covers both a full line and the end of the data, so data ending on a full
        // line gets a single break. An escape can take the column to 129, hence >=.
        if (column >= 128 || i + 1 == size) {
            out += "\r\n";
            column = 0;
        }
    }
}

// The part files of the post, each a whole article.
const std::vector<std::string>& PartFiles()
{
    // Built on the first call and kept for the life of the process. The benchmark calls this
    // before its loop, so the encoding is not timed.
    static const std::vector<std::string> parts = [] {
        const std::string data = RandomBytes(kPostBytes, 99);
        const std::size_t total = (data.size() + kPartBytes - 1) / kPartBytes;
        std::vector<std::string> files;
        for (std::size_t n = 0; n < total; ++n) {
            const std::size_t begin = n * kPartBytes;
            const std::size_t size = std::min(kPartBytes, data.size() - begin);
            std::string s;
            s.reserve(size * 103 / 100 + 512);
            char line[512];
            // Positions in =ypart are one-based and inclusive: the second part says begin=738462
            // end=1476922. Part numbers start at 1 too, while the Message-ID uses the zero-based
            // n.
            std::snprintf(line, sizeof line,
                          "From: poster@example.com\r\nSubject: \"bench.bin\" yEnc (%zu/%zu)\r\n"
                          "Message-ID: <p%zu@example.com>\r\n\r\n"
                          "=ybegin part=%zu total=%zu line=128 size=%zu name=bench.bin\r\n"
                          "=ypart begin=%zu end=%zu\r\n",
                          n + 1, total, n, n + 1, total, data.size(), begin + 1, begin + size);
            s += line;
            AppendYEncLines(s, data.data() + begin, size);
            std::snprintf(line, sizeof line, "=yend size=%zu part=%zu pcrc32=%08x\r\n", size, n + 1,
                          Crc32Update(0, data.data() + begin, size));
            s += line;
            files.push_back(std::move(s));
        }
        return files;
    }();
    return parts;
}

std::string Base64Lines(const std::string& data)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() * 4 / 3 + data.size() / 38 + 16);
    int column = 0;
    // Only whole groups of three bytes are encoded, with no '=' padding: one or two bytes left
    // over would be dropped. The caller therefore has to pass a multiple of three.
    for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
        const unsigned b0 = static_cast<unsigned char>(data[i]);
        const unsigned b1 = static_cast<unsigned char>(data[i + 1]);
        const unsigned b2 = static_cast<unsigned char>(data[i + 2]);
        // Three bytes become four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5 and 46, which
        // is "TWFu".
        out += kAlphabet[b0 >> 2];
        out += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out += kAlphabet[b2 & 63];
        // 76 characters are 19 groups, or 57 bytes of data, so a line never breaks inside a group.
        if ((column += 4) >= 76) {
            out += "\r\n";
            column = 0;
        }
    }
    return out + "\r\n";
}

const std::string& MailWithAttachment()
{
    static const std::string mail = [] {
        std::string s = "From: friend@example.com\r\nTo: me@example.com\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: multipart/mixed; boundary=\"BOUNDARY\"\r\n\r\n--BOUNDARY\r\n"
                        "Content-Type: text/plain\r\n\r\nHere it is.\r\n--BOUNDARY\r\n"
                        "Content-Type: application/zip; name=\"big.zip\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        // Trims 52,428,800 to 52,428,798 bytes, the multiple of three that Base64Lines needs to
        // encode everything.
        s += Base64Lines(RandomBytes(kAttachmentBytes - kAttachmentBytes % 3, 7));
        return s + "--BOUNDARY--\r\n";
    }();
    return mail;
}

// Folders and a stored article that only counts what it is given.
class BenchFolders : public DownloadFolderSource {
public:
    // fFolder is declared before fPrevious and so is set first; by the time the object is
    // registered, it can already answer Folder.
    explicit BenchFolders(std::filesystem::path folder) : fFolder(std::move(folder)), fPrevious(SetDownloadFolderSource(this)) {}
    ~BenchFolders() override { SetDownloadFolderSource(fPrevious); }
    bool HasNewsPreferences() override { return true; }
    bool Switch(std::int32_t) override { return false; }
    // Whatever folder is asked for, the answer is the same one, so all output of a run lands in
    // the scratch folder.
    bool Folder(std::int32_t, bool, std::filesystem::path& folder) override
    {
        folder = fFolder;
        return true;
    }
    bool LocationFolder(CArticleHeader*, std::filesystem::path&) override { return false; }
    bool CollectionFolder(CArticleHeader*, std::filesystem::path&) override { return false; }
    bool CacheFolder(std::filesystem::path&) override { return false; }
    std::int16_t CachePolicy(CArticleHeader*) override { return 0; }

private:
    std::filesystem::path fFolder;
    DownloadFolderSource* fPrevious;
};

// Stands in for a stored article: text and file URLs are only counted, so the timing covers the
// parser and not an article's storage. The two counters are what the benchmarks check afterwards;
// header stays null until the caller sets it.
class BenchArticle : public HeaderStoredArticle {
public:
    std::int32_t GetID() const override { return 1; }
    CArticleHeader* GetHeader() const override { return header; }
    void SaveTextFile(const char*, std::size_t length) override { textBytes += length; }
    bool AddFileURL(const std::filesystem::path&) override
    {
        ++files;
        return true;
    }
    void SetMIMEHeaders(const CMIMEHeaders&, bool) override {}
    void SetState(HeaderReadState) override {}
    void SetContent(HeaderContentState) override {}
    CArticleHeader* header = nullptr;
    std::size_t textBytes = 0;
    int files = 0;
};

// Feeds text in chunks of at most size bytes that end at a line end; the
// first chunk carries partStart.
void FeedChunks(TMessageHandler& handler, const std::string& text, std::size_t size, bool partStart, bool pause)
{
    bool first = partStart;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.size(), at + size);
        // Moves the cut back to just after the last line end, so no line is split between chunks.
        // This relies on each chunk holding at least one line end: size must exceed the longest
        // line, or end would not move past at.
        if (end < text.size())
            end = text.rfind('\n', end - 1) + 1;
        if (pause) {
            // What the old pause cost: 1 ms per 100 lines of the chunk.
            const std::size_t lines = (end - at) / 130;
            // Lines are estimated at 130 bytes each: a full chunk of 589,824 bytes counts as 4,537
            // lines and sleeps 45 ms. Chunks under 100 lines sleep for 0 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(lines / 100));
        }
        handler.ParseChunk(text.data() + at, end - at, first);
        // Cleared after the first chunk, so a part split over several chunks is announced as a new
        // part only once.
        first = false;
        at = end;
    }
}

// Member order matters: the list takes the address of set, folders takes the scratch path, and the
// header is allocated through the list. Destruction runs the other way, so the scratch folder
// outlives its users.
struct Ground {
    Scratch scratch;
    BenchSet set;
    CArticleHeaderList list{&set, nullptr};
    BenchFolders folders{scratch.Path()};
    CArticleHeader* header = new (&list) CArticleHeader(&list, "poster@example.com", "\"bench.bin\" yEnc (1/1)",
                                                          "<b@example.com>", 1, 1, 1, 10, 1000, 1000, "");
};

void BM_AssembledYEncPost(benchmark::State& state)
{
    const bool pause = state.range(0) != 0;
    const auto& parts = PartFiles();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Ground ground;
        BenchArticle article;
        article.header = ground.header;
        TMessageHandler handler(&article, false);
        // Set before the first chunk. The one handler then takes all the parts in order, which
        // lets them join into a single file.
        handler.SetAssemblyMode(true);
        for (const std::string& part : parts) {
            FeedChunks(handler, part, kChunkBytes, true, pause);
            bytes += part.size();
        }
        // Guards the figure: a run that decoded nothing, or made a file for each part, would
        // otherwise report a meaningless speed.
        if (!handler.DecodedFile() || article.files != 1)
            state.SkipWithError("the post did not decode into one file");
    }
    // Counts the encoded bytes fed in, headers and escapes included, not the smaller decoded file.
    state.SetBytesProcessed(std::int64_t(bytes));
}
// Real time is needed for the comparison, since a sleeping thread uses no CPU time and the pause
// would not show. Process CPU time also includes work done on other threads.
BENCHMARK(BM_AssembledYEncPost)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_MailWithBase64Attachment(benchmark::State& state)
{
    const std::string& mail = MailWithAttachment();
    std::size_t bytes = 0;
    for (auto _ : state) {
        Ground ground;
        BenchArticle article;
        article.header = ground.header;
        TMessageHandler handler(&article, false);
        // No part start is signalled, as the mail is one whole message and not a piece of a post.
        FeedChunks(handler, mail, kMailChunkBytes, false, false);
        // The text saved must match the mail's length to the byte, attachment lines included, and
        // the attachment must have produced exactly one file.
        if (article.textBytes != mail.size() || article.files != 1)
            state.SkipWithError("the mail was not kept whole with one file");
        bytes += mail.size();
    }
    state.SetBytesProcessed(std::int64_t(bytes));
}
BENCHMARK(BM_MailWithBase64Attachment)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
