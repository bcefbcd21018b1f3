// Reading a large header file with several threads: the records are read
// into headers by worker threads and entered by the loading thread in file
// order, so the list, its lookup tables, what the trees keep, the record
// offsets and what is marked for compaction come out exactly as the reading
// by one thread leaves them, also for records that are corrupt, deleted,
// laid out at other widths or end their lines with CR LF or a bare CR.
#include "FlatTrees.h"
#include "HeaderTestSupport.h"

#include "foundation/ProgramDate.h"
#include "headers/RecentTexts.h"
#include "platform/MainThreadQueue.h"
#include "support/Thrown.h"

#include "../../bench/OverviewGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace varn::test {
namespace {

// The parallel reading's settings for the life of the object: every file is
// read by workers threads in chunks of chunkBytes, their arenas taking the
// largest blocks from the start (0 workers: the reading by one thread).
class LoadSettings {
public:
    LoadSettings(std::size_t workers, std::size_t chunkBytes) : fSaved(GetParallelLoadSettings())
    {
        ParallelLoadSettings& settings = GetParallelLoadSettings();
        if (workers == 0) {
            settings.minimumBytes = INT64_MAX;
        } else {
            settings.minimumBytes = 0;
            settings.workers = workers;
            settings.chunkBytes = chunkBytes;
            // The threads' arenas start with blocks of the largest size, as
            // for a large file.
            settings.largeShareBytes = 0;
        }
    }
    ~LoadSettings() { GetParallelLoadSettings() = fSaved; }
    LoadSettings(const LoadSettings&) = delete;
    LoadSettings& operator=(const LoadSettings&) = delete;

private:
    ParallelLoadSettings fSaved;
};

// The part entries of a record (as HeaderFileLoadTest writes them).
std::string PartEntries(const std::vector<std::pair<std::uint32_t, const char*>>& parts, std::uint32_t status = 0)
{
    std::string text;
    char numbers[32];
    for (const auto& [bytes, id] : parts) {
        std::snprintf(numbers, sizeof numbers, "%08X\t%08X\t", bytes, status);
        text += numbers;
        text += id ? id : "\t";
        text += ' ';
    }
    return text;
}

// A header file of a binaries group written by a list from the generated
// corpus (some headers read, References of the discussion), with records
// of every awkward kind mixed in: corrupt ones, deleted ones, blank lines,
// CR LF and bare CR line ends, fields not at their widths, part lists,
// records longer than a chunk.
std::string MixedFileText(const ScratchFolder& folder, std::size_t headers)
{
    std::string written;
    {
        ListFixture fixture(folder, kSetTypeSubscription, 7, "Source.lst");
        SHeadersListOpen open(fixture.list.get());
        bench::OverviewGenerator generator(31);
        const bench::OverviewCorpus corpus = generator.Generate(headers);
        fixture.list->BeginAddingHeaders();
        for (std::size_t i = 0; i < corpus.Count(); ++i) {
            const std::vector<std::string> f = SplitTabs(corpus.Line(i));
            if (f.size() < 8)
                continue;
            CArticleHeader* header = new (fixture.list.get()) CArticleHeader(
                fixture.list.get(), f[2].c_str(), f[1].c_str(), f[4].c_str(), 3, fixture.set.id, std::stoll(f[0]),
                std::stoi(f[7]), std::stoi(f[6]), MsgDateToDate(f[3].c_str()), f.size() > 8 ? f[8].c_str() : "");
            if (i % 7 == 0)
                header->SetState(kStateRead);
            fixture.list->AddHeader(header, f[5].c_str());
        }
        fixture.list->EndAddingHeaders();
        fixture.list->StopCommitTimer();
        written = fixture.Text();
    }
    // The records, with the awkward ones put in between.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (int skip = 0; skip < 3; ++skip)
        start = written.find('\n', start) + 1;
    while (start < written.size()) {
        const std::size_t end = written.find('\n', start);
        lines.push_back(written.substr(start, end + 1 - start));
        start = end + 1;
    }
    const std::string state = "2\t0\tA\t0\t0\t0\t0\t0\t";
    std::uint32_t id = 0x100000;
    std::mt19937 random(5);
    std::string text = FileHeaderLines(9, std::uint32_t(lines.size()), id + 100000, 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        switch (random() % 40) {
        case 0: line = "not a record\n"; break;
        case 1: line.insert(line.size() - 1, "\r"); break;
        case 2: line.back() = '\r'; break;
        case 3: line = "\n" + line + "\n"; break;
        case 4:
            ++id;
            text += MakeRecord(id, "2\t5\tA\t0\t0\t0\t0\t0\t", "<gone" + std::to_string(id) + "@x>",
                               "Deleted", 0, "", "<ref@x>");
            break;
        case 5: text += "1\t10\t0\tA\t3E8\t1388\t0\t7\t3\t0\t0\t0\t0\t2\t0\tA\t0\t0\t0\t0\t0\tF\tS\t \t<s" +
                        std::to_string(i) + "@x>\t\n"; break;
        case 6:
            ++id;
            text += MakeRecord(id, state, "<p" + std::to_string(id) + "@x>", "Parts of a post", 2,
                               PartEntries({{0, nullptr}, {0x1234, "<p1@x>"}, {0x99, nullptr}}));
            break;
        case 7:
            ++id;
            text += MakeRecord(id, "5\t0\tA\t0\t0\t0\t0\t0\t", "<s" + std::to_string(id) + "@x>",
                               "Short part list", 4, PartEntries({{0, nullptr}, {0x10, "<q1@x>"}}));
            break;
        case 8:
            ++id;
            text += MakeRecord(id, "2\t0\tA\t0\t0\t0\t0\t0\t", "<d" + std::to_string(id) + "@x>",
                               "Was downloading", 1, PartEntries({{0, nullptr}, {0x20, "<r1@x>"}}, 3));
            break;
        case 9: line = line.substr(0, 60) + "\n"; break;
        case 10: {
            // Longer than the smallest chunk: its chunk grows to hold it.
            std::string references;
            for (int r = 0; r < 400; ++r)
                references += (r ? " <ref" : "<ref") + std::to_string(r) + "." + std::to_string(i) + "@x>";
            ++id;
            text += MakeRecord(id, state, "<long" + std::to_string(id) + "@x>", "Long references", 0, "",
                               references);
            break;
        }
        default: break;
        }
        text += line;
    }
    return text;
}

// The text of a header file that `count` added headers were written to.
std::string AddedHeadersText(const ScratchFolder& folder, int count)
{
    ListFixture fixture(folder, kSetTypeSubscription, 7, "Source.lst");
    SHeadersListOpen open(fixture.list.get());
    fixture.AddHeaders(count);
    fixture.list->StopCommitTimer();
    return fixture.Text();
}

// What a loaded list holds, header by header, and what its file and tables
// say: the same text for equal lists.
std::string Snapshot(CArticleHeaderList& list)
{
    std::string out = "count " + std::to_string(list.GetCount()) + " dead " + std::to_string(list.GetDeadCount()) +
                      " dirty " + std::to_string(list.GetDirtyCount()) + " compaction " +
                      std::to_string(list.IsCompactionNeeded()) + "\n";
    auto text = [](const char* t) { return std::string(t ? t : "(none)"); };
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CArticleHeader* h = list.GetArticle(i);
        out += std::to_string(h->GetID()) + "|" + std::to_string(h->GetArticleNumber()) + "|" +
               std::to_string(h->GetLines()) + "|" + std::to_string(h->GetBytes()) + "|" +
               std::to_string(h->GetDate()) + "|" + std::to_string(h->GetStoredArticleID()) + "|" +
               std::to_string(h->GetSetID()) + "|" + std::to_string(h->GetGroupID()) + "|" +
               std::to_string(h->GetSortID()) + "|" + std::to_string(h->GetScore()) + "|" +
               std::to_string(h->GetPartCount()) + "|" + std::to_string(int(h->GetContent())) +
               std::to_string(int(h->GetState())) + std::to_string(int(h->GetLabel())) +
               std::to_string(int(h->GetType())) + std::to_string(int(h->GetCacheStatus())) +
               std::to_string(int(h->GetWatchStatus())) + std::to_string(int(h->GetColorMask())) +
               std::to_string(int(h->GetFileTreeStatus())) + "|" + text(h->GetFrom()) + "|" +
               text(h->GetDisplayAuthor()) + "|" + text(h->GetSubject()) + "|" + text(h->GetSortSubject()) + "|" +
               std::to_string(h->GetStrippedSubjectLength()) + "|" + h->XrefText() + "|" +
               std::to_string(h->GetCrosspostCount()) + "|" + text(h->GetMessageID()) + "|" + h->GetReferences() +
               "|" + std::to_string(h->GetRecordOffset()) + "|" + std::to_string(h->GetRefsLength()) + "|" +
               std::to_string(h->IsDirty());
        for (std::int16_t part = 0; part <= h->GetPartCount() && h->GetPartCount() > 0; ++part) {
            std::int32_t bytes = 0, status = 0;
            h->GetPartIDs(part, bytes, status);
            out += " " + std::to_string(bytes) + "/" + std::to_string(status) + "/" + text(h->GetPartMessageIDs(part));
        }
        // The Message-ID table answers the newest header of each ID.
        if (h->GetMessageID()) {
            const CArticleHeader* found = list.FindByMessageID(h->GetMessageID());
            out += " id->" + std::to_string(found ? list.GetArticleIndex(const_cast<CArticleHeader*>(found)) : 0);
        }
        // And the stripped subject table the newest of each subject and
        // part count.
        if (h->GetStrippedSubjectLength() >= 0) {
            CArticleHeader* found = list.FindByStrippedSubject(h->StrippedSubjectView(), h->GetPartCount());
            out += " subject->" + std::to_string(found ? list.GetArticleIndex(found) : 0);
        }
        out += "\n";
    }
    return out;
}

// The headers the lookup tables answer other than the newest header of the
// key in the list (a plain model built from the array), one line each.
std::string WrongLookups(CArticleHeaderList& list)
{
    std::map<std::string, CArticleHeader*> newestByID;
    std::map<std::pair<std::string, std::int16_t>, CArticleHeader*> newestBySubject;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CArticleHeader* h = list.GetArticle(i);
        if (h->GetMessageID() && *h->GetMessageID())
            newestByID[h->GetMessageID()] = h;
        if (h->GetStrippedSubjectLength() > 0)
            newestBySubject[{std::string(h->StrippedSubjectView()), h->GetPartCount()}] = h;
    }
    std::string wrong;
    for (const auto& [id, newest] : newestByID)
        if (list.FindByMessageID(id) != newest)
            wrong += "id " + id + "\n";
    for (const auto& [key, newest] : newestBySubject)
        if (list.FindByStrippedSubject(key.first, key.second) != newest)
            wrong += "subject " + key.first + "\n";
    return wrong;
}

struct LoadResult {
    std::string snapshot;
    std::string wrongLookups;
    // The file after the list was closed, and after a compaction.
    std::string closed;
    std::string compacted;
};

LoadResult Load(const ScratchFolder& folder, const std::string& text, std::size_t workers, std::size_t chunkBytes)
{
    LoadSettings settings(workers, chunkBytes);
    LoadResult result;
    {
        ListFixture fixture(folder, kSetTypeSubscription);
        WriteText(fixture.Path(), text);
        {
            SHeadersListOpen open(fixture.list.get());
            result.snapshot = Snapshot(*fixture.list);
            result.wrongLookups = WrongLookups(*fixture.list);
            fixture.list->StopCommitTimer();
        }
        result.closed = fixture.Text();
    }
    ListFixture fixture(folder, kSetTypeSubscription);
    SHeadersListOpen open(fixture.list.get());
    fixture.list->CompactFile(true);
    result.compacted = fixture.Text();
    return result;
}

struct Configuration {
    std::size_t workers;
    std::size_t chunkBytes;
};

const Configuration kConfigurations[] = {{2, 4096}, {3, 64 << 10}, {8, 1 << 20}, {5, 16 << 20}};

}  // namespace

// With flat trees: the headers as the records stand.
TEST(HeaderFileParallelLoad, FlatLoadGivesWhatTheReadingByOneThreadGives)
{
    InstalledFlatTrees flat;
    ScratchFolder folder;
    const std::string text = MixedFileText(folder, 2500);
    const LoadResult expected = Load(folder, text, 0, 0);
    ASSERT_NE(expected.snapshot.find("compaction 1"), std::string::npos);
    EXPECT_EQ(expected.wrongLookups, "");
    for (const Configuration& c : kConfigurations) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, chunks of " + std::to_string(c.chunkBytes));
        const LoadResult loaded = Load(folder, text, c.workers, c.chunkBytes);
        EXPECT_EQ(loaded.wrongLookups, "");
        EXPECT_EQ(loaded.snapshot, expected.snapshot);
        EXPECT_EQ(loaded.closed, expected.closed);
        EXPECT_EQ(loaded.compacted, expected.compacted);
    }
}

// The count the file's header line announces only guides the room the
// records take while they are read: a count far below the records' number,
// none at all or one beyond what the file can hold reads the same headers
// as the reading by one thread.
TEST(HeaderFileParallelLoad, AnyAnnouncedCountReadsTheSameHeaders)
{
    InstalledFlatTrees flat;
    ScratchFolder folder;
    const std::string text = MixedFileText(folder, 1500);
    const std::size_t second = text.find('\n') + 1;
    for (const char* count : {"00000001", "00000000", "00FFFFFF"}) {
        SCOPED_TRACE(count);
        std::string announced = text;
        announced.replace(second, 8, count);
        const LoadResult expected = Load(folder, announced, 0, 0);
        EXPECT_EQ(expected.wrongLookups, "");
        for (const Configuration& c : {kConfigurations[1], kConfigurations[2]}) {
            SCOPED_TRACE(std::to_string(c.workers) + " workers, chunks of " + std::to_string(c.chunkBytes));
            const LoadResult loaded = Load(folder, announced, c.workers, c.chunkBytes);
            EXPECT_EQ(loaded.wrongLookups, "");
            EXPECT_EQ(loaded.snapshot, expected.snapshot);
            EXPECT_EQ(loaded.closed, expected.closed);
        }
    }
}

// With the real trees: threads and series are built from the headers in file
// order as before, and what they give back to the records is the same.
TEST(HeaderFileParallelLoad, LoadWithTreesGivesWhatTheReadingByOneThreadGives)
{
    ScratchFolder folder;
    const std::string text = MixedFileText(folder, 2000);
    const LoadResult expected = Load(folder, text, 0, 0);
    for (const Configuration& c : {kConfigurations[0], kConfigurations[2]}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, chunks of " + std::to_string(c.chunkBytes));
        const LoadResult loaded = Load(folder, text, c.workers, c.chunkBytes);
        EXPECT_EQ(loaded.snapshot, expected.snapshot);
        EXPECT_EQ(loaded.closed, expected.closed);
        EXPECT_EQ(loaded.compacted, expected.compacted);
    }
}

// A file that is only read stays byte for byte as it was, and its records'
// subjects repeated nearby share one copy within each thread's range.
TEST(HeaderFileParallelLoad, AFileThatIsOnlyReadIsLeftAlone)
{
    InstalledFlatTrees flat;
    ScratchFolder folder;
    const std::string text = AddedHeadersText(folder, 4000);
    const LoadResult loaded = Load(folder, text, 4, 32 << 10);
    EXPECT_EQ(loaded.closed, text);
    EXPECT_EQ(loaded.compacted, text);
    EXPECT_NE(loaded.snapshot.find("compaction 0"), std::string::npos);
}

// A read aborted while the threads are at work fails as the reading by one
// thread fails, leaves the list incomplete and the file as it was, and
// gives back every header read so far.
TEST(HeaderFileParallelLoad, AnAbortedReadFailsAsBeforeAndLeavesTheFileAlone)
{
    InstalledFlatTrees flat;
    ScratchFolder folder;
    const std::string text = AddedHeadersText(folder, 3000);
    platform::MainThreadQueue::SetMainThread();
    for (const Configuration& c : {Configuration{0, 0}, kConfigurations[0], kConfigurations[1]}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, chunks of " + std::to_string(c.chunkBytes));
        LoadSettings settings(c.workers, c.chunkBytes);
        ListFixture fixture(folder, kSetTypeSubscription);
        WriteText(fixture.Path(), text);
        OSErr err = kNoErr;
        std::thread reader([&] {
            fixture.list->SetAbortLoading();
            err = Thrown([&] { fixture.list->IncrementOpenCount(); });
        });
        reader.join();
        EXPECT_EQ(err, kNetAbortedErr);
        EXPECT_TRUE(fixture.list->IsIncomplete());
        EXPECT_EQ(fixture.list->GetCount(), 0);
        fixture.list->DecrementOpenCount();
        EXPECT_EQ(fixture.Text(), text);
    }
}

// Corrupt records count up to the limit: past it the open fails as the
// reading by one thread fails, wherever the threads' ranges end.
TEST(HeaderFileParallelLoad, TooManyCorruptRecordsFailTheOpenAsBefore)
{
    InstalledFlatTrees flat;
    for (const int bad : {kMaxBadRecords, kMaxBadRecords + 1}) {
        SCOPED_TRACE(bad);
        std::string text = FileHeaderLines(9, 3000, 3001, 0);
        for (std::uint32_t id = 1; id <= 3000; ++id) {
            text += MakeRecord(id, "2\t0\tA\t0\t0\t0\t0\t0\t", "<m" + std::to_string(id) + "@x>", "Subject");
            if (id % 5 == 0 && int(id / 5) <= bad)
                text += "corrupt record\n";
        }
        std::vector<std::string> outcomes;
        for (const Configuration& c : {Configuration{0, 0}, kConfigurations[0], kConfigurations[1]}) {
            ScratchFolder folder;
            LoadSettings settings(c.workers, c.chunkBytes);
            ListFixture fixture(folder, kSetTypeSubscription);
            WriteText(fixture.Path(), text);
            std::string outcome;
            try {
                fixture.list->IncrementOpenCount();
                outcome = Snapshot(*fixture.list);
            } catch (OSErr code) {
                outcome = "failed " + std::to_string(code) + " " + std::to_string(fixture.list->GetCount());
            }
            fixture.list->DecrementOpenCount();
            outcomes.push_back(outcome);
        }
        EXPECT_EQ(outcomes[1], outcomes[0]);
        EXPECT_EQ(outcomes[2], outcomes[0]);
        EXPECT_EQ(outcomes[0].rfind("failed", 0) == 0, bad > kMaxBadRecords);
    }
}

}  // namespace varn::test
