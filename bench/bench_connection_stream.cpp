// A multi-line reply streamed over loopback through TConnection::WaitResponse:
// throughput and CPU time per MB without limits, and the rate achieved under
// a per-connection limit of 500 KB/s and an overall limit of 2,000 KB/s over
// four connections (each measured for about ten seconds; the achieved rate
// should sit within about 10 % of the limit).
#include "network/TConnection.h"
#include "network/TNNTPResponse.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

// Serves, on every connection, one reply of the given size per command.
class StreamServer {
public:
    // The port is left to the kernel: the address stays zeroed apart from family and loopback, so
    // bind sees port 0 and picks a free one. getsockname then reads it back for Port(), which
    // clients must use to connect.
    explicit StreamServer(std::size_t replyBytes) : fReply(MakeReply(replyBytes))
    {
        fListen = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fListen, 16);
        socklen_t size = sizeof address;
        getsockname(fListen, reinterpret_cast<sockaddr*>(&address), &size);
        fPort = ntohs(address.sin_port);
        // The accept loop has no stop flag; it ends when accept fails, which the destructor brings
        // about by shutting the listening socket down. Until then only this thread touches
        // fWorkers, so the vector needs no lock.
        fAcceptor = std::thread([this] {
            while (true) {
                const int fd = ::accept(fListen, nullptr, nullptr);
                if (fd < 0)
                    return;
                fWorkers.emplace_back([this, fd] {
                    char buffer[512];
                    // Whatever one recv returns counts as one command; the text is not looked at.
                    // That suits a client which sends a short line and waits for the whole reply
                    // before the next.
                    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
                        const char* at = fReply.data();
                        std::size_t left = fReply.size();
                        while (left > 0) {
                            // send may take only part of the reply, hence the loop over the rest.
                            // MSG_NOSIGNAL turns a client that has gone away into an error here
                            // instead of a SIGPIPE that would end the whole benchmark.
                            const ssize_t n = ::send(fd, at, left, MSG_NOSIGNAL);
                            if (n <= 0)
                                break;
                            at += n;
                            left -= std::size_t(n);
                        }
                    }
                    ::close(fd);
                });
            }
        });
    }
    ~StreamServer()
    {
        ::shutdown(fListen, SHUT_RDWR);
        ::close(fListen);
        // The acceptor must be joined first, since it may still be adding to fWorkers. Each worker
        // ends only when its recv reports a closed or failed connection, so clients have to be
        // gone before the server is destroyed, or the joins below wait for them.
        fAcceptor.join();
        for (auto& worker : fWorkers)
            worker.join();
    }
    std::uint16_t Port() const { return fPort; }

private:
    // Lines are 128 bytes with their CRLF and never start with a dot, so the only lone dot is the
    // terminator. The size is rounded up: for 1,048,576 bytes, the 18-byte status line plus 8,192
    // lines and the 3-byte end make 1,048,597.
    static std::string MakeReply(std::size_t bytes)
    {
        std::string line(126, 'x');
        line += "\r\n";
        std::string reply = "222 body follows\r\n";
        reply.reserve(bytes + 64);
        while (reply.size() < bytes)
            reply += line;
        return reply + ".\r\n";
    }

    std::string fReply;
    int fListen = -1;
    std::uint16_t fPort = 0;
    std::thread fAcceptor;
    std::vector<std::thread> fWorkers;
};

// Process time covers all threads, so the figure taken around a download includes the server
// thread's sending as well as the client's receiving.
double CPUSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void BM_StreamUnlimited(benchmark::State& state)
{
    constexpr std::size_t kBytes = 200u << 20;
    StreamServer server(kBytes);
    varn::TConnection connection;
    connection.Connect("127.0.0.1", server.Port());
    double cpu = 0;
    for (auto _ : state) {
        varn::TNNTPResponse reply;
        const double before = CPUSeconds();
        connection.SendCommandWithReply("BODY", &reply);
        cpu += CPUSeconds() - before;
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kBytes));
    // The 200 is kBytes in MB: 3 iterations that used 0.6 s of CPU give 600 / (3 * 200) = 1 ms per
    // MB.
    state.counters["cpu_ms_per_MB"] = cpu * 1000.0 / (double(state.iterations()) * 200.0);
}
BENCHMARK(BM_StreamUnlimited)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Streams for about ten seconds on count connections with the limits set;
// reports the achieved KB/s overall.
void Limited(benchmark::State& state, int count, std::int16_t overall, std::int16_t perConnection, double limit)
{
    constexpr std::size_t kBytes = 1u << 20;
    StreamServer server(kBytes);
    // This is a static call, so the setting outlives the connections made here; the call with -1
    // for both at the end keeps it from reaching whatever runs next.
    varn::TConnection::UpdateTracking(overall, perConnection);
    for (auto _ : state) {
        std::vector<std::thread> readers;
        std::atomic<std::int64_t> total{0};
        std::atomic<int> failures{0};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            readers.emplace_back([&] {
                varn::TConnection connection;
                connection.DownloadTracker().SetLimit(perConnection);
                if (connection.Connect("127.0.0.1", server.Port()) != varn::kNoErr) {
                    ++failures;
                    return;
                }
                // The time is checked only between replies. At 500 KB/s a 1 MB reply takes about
                // two seconds, so the last one can run past the end; the rate is therefore divided
                // by the time measured after all readers have joined.
                while (std::chrono::steady_clock::now() < end) {
                    varn::TNNTPResponse reply;
                    if (connection.SendCommandWithReply("BODY", &reply) != varn::kNoErr || reply.GetCode() != 222) {
                        ++failures;
                        return;
                    }
                    total += std::int64_t(kBytes);
                }
            });
        for (auto& reader : readers)
            reader.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Five replies in 10.24 s, for example, give 5 * 1024 / 10.24 = 500 KB/s, a ratio of 1.0
        // against a limit of 500.
        const double rate = double(total.load()) / 1024.0 / seconds;
        state.counters["KB_per_s"] = rate;
        state.counters["ratio_to_limit"] = rate / limit;
        state.counters["failed_connections"] = failures.load();
    }
    varn::TConnection::UpdateTracking(-1, -1);
}

void BM_PerConnectionLimit500(benchmark::State& state)
{
    Limited(state, 1, -1, 500, 500.0);
}
BENCHMARK(BM_PerConnectionLimit500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_OverallLimit2000Over4(benchmark::State& state)
{
    Limited(state, 4, 2000, -1, 2000.0);
}
BENCHMARK(BM_OverallLimit2000Over4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
