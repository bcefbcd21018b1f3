// Posting a 50 MB attachment as yEnc parts to a real INN on loopback
// (started by the tests' own script; root and inn2 needed): the yEnc
// encoder, the dot-stuffing of the wire and the news connection's sends,
// one POST per part of "MaxPartLength" KB (the default 400 KB).  Reported:
// MB/s of the file and CPU seconds per MB for encoding plus sending, and
// the time spent waiting for the server's end-of-data replies, apart.
#include "bodies/CyEncoder.h"
#include "foundation/CPooledMemoryMgr.h"
#include "network/OutgoingWire.h"
#include "network/TNNTPConnection.h"
#include "network/TNNTPResponse.h"
#include "network/TNNTPThread.h"
#include "platform/MainThreadQueue.h"
#include "store/CAccountObject.h"

#include "../tests/support/InnServer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A whole number of the 1 MB blocks MakeFile writes, so its loop ends at exactly this size.
constexpr std::size_t kFileBytes = 50u * 1024 * 1024;

// User plus system time of all threads of this process; the news server runs in processes of its
// own and is not counted.
double CPUSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An existing file is reused when its size is exactly right, judged by size alone. One cut short
// by an interrupted run has another size and is written again from the start.
std::filesystem::path MakeFile()
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "varnholt-bench-post.bin";
    if (std::filesystem::exists(file) && std::filesystem::file_size(file) == kFileBytes)
        return file;
    std::ofstream out(file, std::ios::binary);
    std::uint32_t state = 12345;
    std::string block(1 << 20, '\0');
    for (std::size_t done = 0; done < kFileBytes; done += block.size()) {
        for (char& c : block) {
            state = state * 1664525u + 1013904223u;
            // The top byte is the best mixed part of the state. Spread over all byte values, the
            // data also contains those that yEnc must escape.
            c = char(state >> 24);
        }
        out.write(block.data(), std::streamsize(block.size()));
    }
    return file;
}

void BM_PostYEncPartsToInn(benchmark::State& state)
{
    std::string why;
    varn::test::InnServer* inn = varn::test::InnServer::Get(&why);
    if (!inn) {
        state.SkipWithError(why.c_str());
        return;
    }
    if (!inn->CreateGroups({"bench.post"})) {
        state.SkipWithError("the group could not be made");
        return;
    }
    varn::platform::MainThreadQueue::SetMainThread();
    varn::CPooledMemoryMgr pool;
    varn::CAccountObjectList accounts(&pool);
    auto* account = static_cast<varn::CAccountObject*>(accounts.NewObject());
    accounts.AddObjectNoWrite(account);
    account->setValue(varn::kPropAccountHost, 'cstr', "127.0.0.1");
    const std::int16_t port = std::int16_t(inn->readerPort);
    account->setValue(varn::kPropAccountPort, 'shor', &port);
    varn::TNNTPThread thread(account);
    varn::TNNTPConnection& connection = *thread.GetNNTPConnection();
    const std::filesystem::path file = MakeFile();

    // These totals run over all iterations and are turned into counters after the loop.
    double sendSeconds = 0;
    double waitSeconds = 0;
    double cpu = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Connecting and PreEncode come before cpuStart and the first send clock, so they count in
        // the benchmark's own wall time but not in the send and CPU counters.
        if (connection.AutoConnect() != varn::kNoErr) {
            state.SkipWithError("no connection to INN");
            return;
        }
        varn::CyEncoder encoder(file);
        encoder.PreEncode();
        const std::uint64_t partBytes = varn::CyEncoder::MaxPartBytes();
        // Rounded up, so that a shorter last part is counted too: parts of 500,000 bytes would
        // give 105 for the 52,428,800 bytes. The total must be known before the first part, as
        // every subject and BeginPart carry it.
        const auto total = std::uint16_t((kFileBytes + partBytes - 1) / partBytes);
        std::string buffer(16384, '\0');
        std::string wire;
        const double cpuStart = CPUSeconds();
        for (std::uint16_t part = 1; part <= total; ++part) {
            const auto start = std::chrono::steady_clock::now();
            varn::TNNTPResponse reply;
            connection.SendCommandWithReply("POST", &reply);
            // 340 is the server's go-ahead to send the article; without it the lines that follow
            // would be taken as commands.
            if (reply.GetCode() != 340) {
                state.SkipWithError("POST was refused");
                return;
            }
            // One stuffer sees the whole body of an article, because a dot is doubled only at the
            // start of a line and a buffer may end anywhere within one. The header lines bypass
            // it; none of them begins with a dot.
            varn::WireStuffer stuffer;
            wire = "From: bench@example.com\r\nNewsgroups: bench.post\r\nSubject: bench (" + std::to_string(part) +
                   "/" + std::to_string(total) + ")\r\n\r\n";
            connection.DoSend(wire.data(), std::int32_t(wire.size()));
            // BeginPart already leaves output in the buffer, so the loop sends first and encodes
            // afterwards. Encode returning 0 ends the part's data, and EndPart then supplies the
            // closing piece.
            std::size_t got = encoder.BeginPart(part, total, buffer.data(), buffer.size());
            do {
                wire.clear();
                stuffer.Feed(std::string_view(buffer.data(), got), wire);
                connection.DoSend(wire.data(), std::int32_t(wire.size()));
            } while ((got = encoder.Encode(buffer.data(), buffer.size())) != 0);
            got = encoder.EndPart(part, total, buffer.data(), buffer.size());
            wire.clear();
            stuffer.Feed(std::string_view(buffer.data(), got), wire);
            // The final dot must stand on a line of its own, so a line break is added when Finish
            // reports false.
            if (!stuffer.Finish(wire))
                wire += "\r\n";
            connection.DoSend(wire.data(), std::int32_t(wire.size()));
            const auto sent = std::chrono::steady_clock::now();
            // The dot ends the article and is not a command. The qualified name calls
            // TConnection's version directly, even if TNNTPConnection overrides it.
            connection.TConnection::SendCommandWithReply(".", &reply);
            const auto answered = std::chrono::steady_clock::now();
            if (reply.GetCode() != 240) {
                state.SkipWithError("an article was refused");
                return;
            }
            // The send time starts before POST and so includes the round trip for the 340 reply.
            // The wait covers just the time from the final dot to the server's answer.
            sendSeconds += std::chrono::duration<double>(sent - start).count();
            waitSeconds += std::chrono::duration<double>(answered - sent).count();
        }
        cpu += CPUSeconds() - cpuStart;
        encoder.PostEncode();
        bytes += kFileBytes;
    }
    connection.DropConnection();
    const double mb = double(bytes) / (1024.0 * 1024.0);
    state.counters["send_MB_per_s"] = sendSeconds > 0 ? mb / sendSeconds : 0;
    state.counters["cpu_s_per_MB"] = mb > 0 ? cpu / mb : 0;
    // Averaged per iteration, so this is the sum of the waits for all parts of one file, not the
    // wait for one article.
    state.counters["end_of_data_wait_s"] = waitSeconds / double(state.iterations());
}
// Much of the time may go into waiting for the server, which processor time would not show. The
// fixed count limits the run to two postings of the file.
BENCHMARK(BM_PostYEncPartsToInn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
