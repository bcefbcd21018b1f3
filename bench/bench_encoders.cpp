// Encoder throughput: a 200 MB file posted in yEnc parts of 400 KB through
// 64 KB buffers (CRC included), the same file in Base64 and uuencode, and
// the text encoder's line building over 10 MB of text with
// quoted-printable.  Rates are in bytes of input per second.

#include "bodies/CBase64Encoder.h"
#include "bodies/CTextEncoder.h"
#include "bodies/CUUEncoder.h"
#include "bodies/CyEncoder.h"
#include "platform/UserDefaultsStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace varn;

// 200 MiB is 209,715,200 bytes, a whole number of the 1 MiB blocks the file is written in; the
// write loop would overshoot any size that is not.
constexpr std::size_t kBinarySize = 200u << 20;
constexpr std::size_t kTextSize = 10u << 20;
constexpr std::size_t kBuffer = 64 * 1024;

// A scratch folder holding the input files; removed at exit.
struct Inputs {
    std::filesystem::path folder;
    std::filesystem::path binary;
    std::filesystem::path text;
    platform::UserDefaultsStore defaults{std::filesystem::path()};

    Inputs()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp() replaces the X's in place, so it
        // needs this writable string, which afterwards holds the real folder name.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varn-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        binary = folder / "data.bin";
        text = folder / "text.txt";
        // The fixed seed makes both files the same on every run, so rates can be compared. The
        // text draws from the generator after the binary file, so changing kBinarySize also
        // changes the text.
        std::mt19937_64 rng(99);
        {
            std::ofstream out(binary, std::ios::binary);
            std::vector<char> block(1 << 20);
            for (std::size_t done = 0; done < kBinarySize; done += block.size()) {
                // The block length is a multiple of 8, so the last copy ends exactly at the end of
                // the block.
                for (std::size_t i = 0; i < block.size(); i += 8) {
                    const std::uint64_t r = rng();
                    std::memcpy(&block[i], &r, 8);
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        {
            // Prose with accented letters, quoted lines and long lines.
            static const char* const words[] = {"the", "news", "reader", "caf\xC3\xA9", "M\xC3\xBCller",
                                                "posting", "a=b", "line", "wrapping", "quoted"};
            std::string body;
            body.reserve(kTextSize + 256);
            std::size_t column = 0;
            // The size is tested before each word, so the text ends at most ten bytes past
            // kTextSize: a quote mark, the longest word (8 bytes) and its separator. The reserve
            // covers this.
            while (body.size() < kTextSize) {
                if (column == 0 && rng() % 4 == 0)
                    body += "> ";
                const char* word = words[rng() % 10];
                body += word;
                column += std::strlen(word) + 1;
                // The limit is drawn anew after every word, from 60 to 179: no line breaks at
                // column 60 or below, and one that reaches 180 always does. Columns count bytes,
                // separators included, but not the quote mark.
                if (column > 60 + rng() % 120) {
                    body += '\n';
                    column = 0;
                } else {
                    body += ' ';
                }
            }
            std::ofstream(text, std::ios::binary) << body;
        }
        defaults.SetObjectForKey("MaxPartLength", platform::PropertyValue(std::int64_t(400)));
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
    }
    // The standard store is reset first, since it points at the member that is destroyed right
    // after this body. The error_code overload keeps a failed removal from throwing out of a
    // destructor.
    ~Inputs()
    {
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// The files are made on the first call and shared by all benchmarks; each calls this before its
// timing loop, so the setup is not measured.
Inputs& GetInputs()
{
    static Inputs inputs;
    return inputs;
}

// Runs Encode() until it returns 0. Every call overwrites the buffer, so the output is discarded.
// In the yEnc benchmark that 0 ends one part, not the whole file.
void Drain(CEncoder& encoder, std::vector<char>& buffer)
{
    while (std::size_t written = encoder.Encode(buffer.data(), buffer.size()))
        benchmark::DoNotOptimize(written);
}

void BM_yEncEncode(benchmark::State& state)
{
    Inputs& inputs = GetInputs();
    std::vector<char> buffer(kBuffer);
    // Rounds up so that a shorter last part is counted: with parts of 409,600 bytes the file makes
    // exactly 512, and one byte more would make 513.
    const int total = static_cast<int>((kBinarySize + CyEncoder::MaxPartBytes() - 1) / CyEncoder::MaxPartBytes());
    for (auto _ : state) {
        CyEncoder encoder(inputs.binary);
        encoder.PreEncode();
        for (int part = 1; part <= total; ++part) {
            benchmark::DoNotOptimize(encoder.BeginPart(part, total, buffer.data(), buffer.size()));
            Drain(encoder, buffer);
            benchmark::DoNotOptimize(encoder.EndPart(part, total, buffer.data(), buffer.size()));
        }
        encoder.PostEncode();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBinarySize);
}
BENCHMARK(BM_yEncEncode)->Unit(benchmark::kMillisecond);

// Encoder must derive from CEncoder for Drain() and be constructible from a path. The file goes
// through as a single run, without BeginPart() or EndPart().
template <typename Encoder>
void BM_LineEncode(benchmark::State& state)
{
    Inputs& inputs = GetInputs();
    std::vector<char> buffer(kBuffer);
    for (auto _ : state) {
        Encoder encoder(inputs.binary);
        encoder.PreEncode();
        Drain(encoder, buffer);
        encoder.PostEncode();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBinarySize);
}
BENCHMARK(BM_LineEncode<CBase64Encoder>)->Name("BM_Base64Encode")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineEncode<CUUEncoder>)->Name("BM_UUEncode")->Unit(benchmark::kMillisecond);

void BM_TextEmitLineQP(benchmark::State& state)
{
    Inputs& inputs = GetInputs();
    std::vector<char> buffer(kBuffer);
    for (auto _ : state) {
        CTextEncoder encoder(inputs.text);
        encoder.SetTextEncoding(2);
        encoder.PreEncode();
        Drain(encoder, buffer);
        encoder.PostEncode();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTextSize);
}
BENCHMARK(BM_TextEmitLineQP)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
