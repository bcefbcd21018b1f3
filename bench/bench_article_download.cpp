// A 100 MB file posted as yEnc in 700 KB parts, downloaded part by part
// over one connection on loopback by the part task, from NServ (NZBGet's
// test server, Debian nzbget) and from a real INN (the tests' script; root
// and inn2 needed; the parts are fed to it by streaming).  Reported: MB/s
// end to end, and the split of the time between the fetch and storing of
// the parts (transfer, reply handling, part files and the batched
// commits), the part-file writes of their own, and the assembly and
// decoding of the file after the last part.
#include "bodies/CArticleObject.h"
#include "bodies/DownloadFolders.h"
#include "headers/HeaderServices.h"
#include "bodies/Crc32.h"
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "network/CThreadProgressTracker.h"
#include "network/NetworkServices.h"
#include "network/TArticleTaskBase.h"
#include "network/TPartTask.h"

#include "../tests/support/NServServer.h"
#include "BenchNewsWorld.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace varn;
using namespace varn::bench;
namespace fs = std::filesystem;

// With the 716,800-byte parts below, these 104,857,600 bytes make 146 full parts and a last one of
// 204,800 bytes, so code that walks the parts has to allow for a short tail.
constexpr std::size_t kFileBytes = 100u * 1024 * 1024;
constexpr std::size_t kPartBytes = 700u * 1024;
const char* const kFileName = "bench.bin";

// Rounds up so the short tail counts as a part: (104,857,600 + 716,799) / 716,800 gives 147. The
// ids, the subjects and the yEnc headers all take their total from the same rounding, so they
// agree.
int PartCount()
{
    return int((kFileBytes + kPartBytes - 1) / kPartBytes);
}

// yEnc lines of 128 columns; NUL, CR, LF, '=', blanks, tabs and a '.' at a
// line's start are escaped, so the lines need no dot-stuffing.
std::string YEncLines(const std::string& data)
{
    std::string out;
    // A capacity hint, not a limit: line breaks and escapes together may need more, and the string
    // then grows by itself.
    out.reserve(data.size() + data.size() / 32 + 16);
    std::size_t column = 0;
    for (const char byte : data) {
        // The sum wraps at 256, which is why the cast matters: byte 214 becomes 0 and has to be
        // escaped.
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(byte) + 42);
        if (c == 0 || c == '\n' || c == '\r' || c == '=' || c == ' ' || c == '\t' || (column == 0 && c == '.')) {
            out += '=';
            // An escaped character is shifted by a further 64, again modulo 256, so 0 goes out as
            // "=@" and '=' (61) as "=}".
            out += static_cast<char>(static_cast<unsigned char>(c + 64));
            // An escape pair is never split. One that starts at column 127 takes the line to 129
            // characters, so the test below uses >= and not ==.
            column += 2;
        } else {
            out += static_cast<char>(c);
            ++column;
        }
        if (column >= 128) {
            out += "\r\n";
            column = 0;
        }
    }
    // Closes an unfinished last line only. Data that ends exactly on a full line has its break
    // already, and a second one would add an empty line.
    if (column > 0)
        out += "\r\n";
    return out;
}

// The yEnc body of part number (1-based), dot-stuffed for the wire.
std::string YEncPartBody(const std::string& data, int number)
{
    // Offsets are zero-based here but one-based and inclusive in the =ypart line: part 2 starts at
    // offset 716,800 and is announced as begin=716801 end=1433600.
    const std::size_t begin = std::size_t(number - 1) * kPartBytes;
    // substr stops at the end of the data, which gives part 147 its 204,800 bytes without a
    // special case. A number beyond the last part would put begin past the end and make substr
    // throw.
    const std::string piece = data.substr(begin, kPartBytes);
    char crc[16];
    // The checksum covers the raw bytes, before the shift by 42 and the escapes, because a decoder
    // checks pcrc32 against its decoded output. Eight hex digits and the terminator fit the
    // buffer.
    std::snprintf(crc, sizeof crc, "%08x", Crc32Update(0, piece.data(), piece.size()));
    return "=ybegin part=" + std::to_string(number) + " total=" + std::to_string(PartCount()) +
           " line=128 size=" + std::to_string(data.size()) + " name=" + kFileName + "\r\n=ypart begin=" +
           std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size()) + "\r\n" +
           YEncLines(piece) +
           "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(number) + " pcrc32=" + crc +
           "\r\n";
}

// Feeds the parts to innd; answers the number taken.
int FeedParts(std::uint16_t feedPort, const std::string& group, const std::string& data)
{
    StreamingFeed feed(feedPort);
    // Zero can't equal PartCount(), so the caller's comparison turns a feed that isn't good into a
    // skipped benchmark.
    if (!feed.Good())
        return 0;
    int taken = 0;
    for (int i = 1; i <= PartCount(); ++i) {
        const std::string subject =
            std::string("\"") + kFileName + "\" yEnc (" + std::to_string(i) + "/" + std::to_string(PartCount()) + ")";
        // The Message-ID pattern is repeated in BM_DownloadFromINN, which asks for the articles by
        // it. Change both together or the download requests articles that were not fed.
        feed.Send(StreamingFeed::Article("<part" + std::to_string(i) + "@bench.invalid>", group, subject, feed.Date(),
                                         "", YEncPartBody(data, i)));
        taken += feed.Taken(1);
    }
    return taken;
}

// Times the part-file writes (copies of replies kept in memory; larger
// replies are moved into place and write nothing).
class TimedWrites : public DownloadTaskHooks {
public:
    // Installs itself for its own lifetime and puts the former hooks back at the end, so
    // overlapping instances must be destroyed in reverse order of creation.
    TimedWrites() : fPrevious(SetDownloadTaskHooks(this)) {}
    ~TimedWrites() override { SetDownloadTaskHooks(fPrevious); }
    OSErr WritePart(int fd, std::int64_t& count, const void* bytes) override
    {
        // Only the inherited write lies between the two clock readings. Its code and the count it
        // updates pass through unchanged, so the task behaves as it would without the timing.
        const auto start = std::chrono::steady_clock::now();
        const OSErr code = DownloadTaskHooks::WritePart(fd, count, bytes);
        seconds += SecondsSince(start);
        ++writes;
        return code;
    }
    // Overridden to do nothing, so a finished download triggers no export during the measurement.
    void ExportToMusic(CArticleObject*) override {}
    double seconds = 0;
    int writes = 0;

private:
    DownloadTaskHooks* fPrevious;
};

// The news thread's set-download tracker, as the program makes it.
class TrackerServices : public NetworkServices {
public:
    TrackerServices() : fPrevious(SetNetworkServices(this)) {}
    ~TrackerServices() override { SetNetworkServices(fPrevious); }
    ThreadProgressTracker* MakeThreadTracker(TNetworkThread* thread, HeaderMessageSet* set) override
    {
        // A new tracker is made for each call and no pointer to it is kept here, so its lifetime
        // is up to the caller.
        return new CThreadProgressTracker(thread, set);
    }

private:
    NetworkServices* fPrevious;
};

// The download and partial-files folders inside the benchmark's home.
class BenchFolders : public DownloadFolderSource, public HeaderSettings {
public:
    explicit BenchFolders(const fs::path& home) : fPartial(home / "partial"), fDownloads(home / "downloads")
    {
        // Both folders exist before this object is registered as a source, so no lookup can answer
        // with a path that is not there yet. Existing folders are not an error.
        fs::create_directories(fPartial);
        fs::create_directories(fDownloads);
        fPreviousSource = SetDownloadFolderSource(this);
        fSettingsScope.emplace(HeaderContext{.settings = this});
    }
    ~BenchFolders() override
    {
        // Undoes the constructor in reverse. The context holds a pointer to this object, so it has
        // to go while the object is still alive.
        fSettingsScope.reset();
        SetDownloadFolderSource(fPreviousSource);
    }
    bool Folder(std::int32_t number, bool, fs::path& folder) override
    {
        // Only these two numbers are answered. For others the result is false and the caller's
        // folder is left untouched.
        if (number == kFolderPrefPartialFolder)
            folder = fPartial;
        else if (number == kFolderPrefDownloadFolder)
            folder = fDownloads;
        else
            return false;
        return true;
    }
    bool HasNewsPreferences() override { return true; }
    fs::path PartialFilesFolder() override { return fPartial; }
    const fs::path& Downloads() const { return fDownloads; }

private:
    fs::path fPartial, fDownloads;
    DownloadFolderSource* fPreviousSource = nullptr;
    // Optional so that the scope can begin in the constructor's body, after the folders are made,
    // and end at a chosen point in the destructor.
    std::optional<ScopedHeaderContext> fSettingsScope;
};

// On success parts and lastPart add up to nearly total, and writes is a share of that time, not an
// addition to it. After a failure the failed part's time is in total alone, because the loop
// breaks before adding it to either.
struct Result {
    bool ok = true;
    double total = 0;
    double parts = 0;      // every part but the last
    double lastPart = 0;   // the last part, its assembly included
    double writes = 0;
    int writeCalls = 0;
};

// Downloads the file's parts (Message-IDs ids) through account into a new
// subscription, one after the other on one news thread.
Result Download(CAccountObject* account, const std::string& group, const std::vector<std::string>& ids)
{
    Result result;
    CNewsSet* set = NewsWorld::Subscription("Download " + group, group, account);
    SMessageSetOpen open(set);
    CNewsgroupObject* newsgroup = set->GetFirstGroup();
    CArticleHeaderList* list = set->GetHeaderList();
    const std::string subject = std::string("\"") + kFileName + "\" yEnc (1/" + std::to_string(ids.size()) + ")";
    // The placement form hands the list to the header's operator new, so the list must exist
    // first. ids[0] is read here without a check, so ids must not be empty.
    auto* header = new (list) CArticleHeader(list, "Poster <poster@example.com>", subject.c_str(), ids[0].c_str(),
                                             newsgroup->GetID(), set->GetID(), 1, 5600, std::int32_t(kPartBytes),
                                             GetCurrentDate(), "");
    // The part slots are created before SetPart fills them. Part numbers are 16-bit and one-based,
    // so ids[0] belongs to part 1; the 147 parts used here fit easily.
    header->CreateParts(std::int16_t(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
        header->SetPart(std::int16_t(i + 1), std::int64_t(i + 1), newsgroup->GetID(), std::int32_t(kPartBytes), set,
                        ids[i].c_str());
    list->BeginAddingHeaders();
    list->AddHeader(header, "");
    list->EndAddingHeaders();
    // A null covers both no article and a stored article of another class. Returning here leaves
    // the times at zero, and Report guards its division against that.
    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    if (!article) {
        result.ok = false;
        return result;
    }
    // These locals are destroyed in reverse order, so the thread declared last goes first, while
    // the hooks, the tracker services and the folders are still installed.
    TimedWrites writes;
    TrackerServices trackers;
    // HOME must be set, and must lie in the world's home folder, because Report searches there for
    // the decoded file.
    BenchFolders folders(fs::path(std::getenv("HOME")));
    TNNTPThread thread(account);
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto partStart = std::chrono::steady_clock::now();
        const std::int16_t part = std::int16_t(i + 1);
        // Header and article are told of the download before the task exists, and PreTask ties the
        // task to the thread before PerformTask runs.
        header->BeginDownloadingPart(part);
        article->BeginDownload(nullptr);
        TPartTask task(nullptr, article, header, newsgroup, part, false, 0);
        thread.PreTask(&task);
        OSErr code = kNoErr;
        // A task can fail by returning a code or by throwing one. Both end up in code, so
        // TaskFinished is called either way before the loop stops; an exception of another type
        // would leave the function.
        try {
            code = task.PerformTask();
        } catch (OSErr thrown) {
            code = thrown;
        }
        task.TaskFinished(code == kNoErr);
        if (code != kNoErr) {
            std::printf("part %d failed with %d\n", int(part), int(code));
            result.ok = false;
            break;
        }
        (i + 1 < ids.size() ? result.parts : result.lastPart) += SecondsSince(partStart);
    }
    result.total = SecondsSince(start);
    result.writes = writes.seconds;
    result.writeCalls = writes.writes;
    return result;
}

void Report(const char* peer, const Result& r, const fs::path& downloads, const std::string& data)
{
    const int parts = PartCount();
    // The mean of the 146 full parts, with the last one left out because its time includes
    // assembly. A single-part file would divide by zero, hence the guard.
    const double average = parts > 1 ? r.parts / (parts - 1) : 0;
    bool same = false;
    // The folder searched may also hold NServ's source copy in "fol". That copy is passed over,
    // since comparing it with the data would report success without a download. If several other
    // files match, the last one visited decides.
    for (const auto& entry : fs::recursive_directory_iterator(downloads))
        if (entry.is_regular_file() && entry.path().filename() == kFileName &&
            entry.path().parent_path().filename() != "fol") {
            std::ifstream in(entry.path(), std::ios::binary);
            same = std::string(std::istreambuf_iterator<char>(in), {}) == data;
        }
    // Assembly is estimated as the last part's time less an average part: with 20 ms on average
    // and 0.52 s for the last part, it prints about 0.50 s. Megabytes are decimal, so the file
    // counts as 104.9 MB.
    std::printf("%-5s %s: %.1f MB in %.2f s = %.1f MB/s end to end; parts fetched and stored %.2f s "
                "(%.1f ms each, part-file writes %.3f s in %d calls); last part with assembly and decoding "
                "%.2f s (assembly about %.2f s); file %s\n",
                peer, r.ok ? "done" : "FAILED", double(kFileBytes) / 1e6, r.total,
                r.total > 0 ? double(kFileBytes) / 1e6 / r.total : 0.0, r.parts, average * 1000, r.writes,
                r.writeCalls, r.lastPart, r.lastPart - average, same ? "identical" : "NOT FOUND OR DIFFERENT");
    std::fflush(stdout);
}

void BM_DownloadFromNServ(benchmark::State& state)
{
    if (!test::NServServer::Available()) {
        state.SkipWithError("nzbget (NServ) is not installed");
        return;
    }
    // Made before the loop, so generating the 100 MB is not timed. The same string is later
    // compared with the decoded file.
    const std::string data = RandomData(kFileBytes);
    for (auto _ : state) {
        // Declared before the server, so it is destroyed after it: the server's folder lies inside
        // this world's home.
        NewsWorld world;
        const fs::path served = world.Home() / "nserv";
        fs::create_directories(served / "fol");
        // The temporary stream is closed at the end of this statement, so the file is fully
        // written before the server starts.
        std::ofstream(served / "fol" / kFileName, std::ios::binary) << data;
        test::NServServer nserv(served, 1);
        if (!nserv.Running()) {
            state.SkipWithError("NServ did not start");
            return;
        }
        // Each id spells out the slice wanted as part number, zero-based offset and size: the
        // second is <fol/bench.bin?2=716800:716800>, the last
        // <fol/bench.bin?147=104652800:204800>.
        std::vector<std::string> ids;
        for (int i = 1; i <= PartCount(); ++i) {
            const std::size_t begin = std::size_t(i - 1) * kPartBytes;
            const std::size_t size = std::min(kPartBytes, kFileBytes - begin);
            ids.push_back("<fol/" + std::string(kFileName) + "?" + std::to_string(i) + "=" + std::to_string(begin) +
                          ":" + std::to_string(size) + ">");
        }
        CAccountObject* account = NewsWorld::NewsAccount(nserv.Port(1));
        const Result result = Download(account, "alt.bench.nserv", ids);
        Report("NServ", result, world.Home(), data);
        // The loop's own time also includes writing the served file, starting the server and
        // checking the result. This counter uses only the time measured in Download, so it is the
        // figure to compare.
        state.counters["MB_per_s"] = result.total > 0 ? double(kFileBytes) / 1e6 / result.total : 0.0;
    }
}
BENCHMARK(BM_DownloadFromNServ)->Iterations(1)->Unit(benchmark::kSecond);

void BM_DownloadFromINN(benchmark::State& state)
{
    const std::string group = "alt.bench.binaries";
    std::string why;
    // A null result means there is no server to use, and why then holds the text shown as the
    // reason for skipping.
    test::InnServer* inn = InnWithGroup(group, why);
    if (!inn) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::string data = RandomData(kFileBytes);
    // Fed once, ahead of the loop, so streaming the parts in does not count towards the download.
    // A partial feed is refused below, since the file could not be completed from it.
    const int fed = FeedParts(inn->feedPort, group, data);
    if (fed != PartCount()) {
        std::printf("INN took %d of %d parts\n", fed, PartCount());
        state.SkipWithError("INN did not take every part");
        return;
    }
    std::vector<std::string> ids;
    for (int i = 1; i <= PartCount(); ++i)
        ids.push_back("<part" + std::to_string(i) + "@bench.invalid>");
    for (auto _ : state) {
        // Each pass gets a new world, so nothing stored by an earlier download can stand in for a
        // fetch.
        NewsWorld world;
        CAccountObject* account = NewsWorld::NewsAccount(inn->readerPort);
        const Result result = Download(account, group, ids);
        Report("INN", result, world.Home(), data);
        state.counters["MB_per_s"] = result.total > 0 ? double(kFileBytes) / 1e6 / result.total : 0.0;
    }
}
BENCHMARK(BM_DownloadFromINN)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
