// Loading a header file with its trees against the former load, kept here:
// a thread tree that made no room before the records came, a full subject
// analysis for every header that rejoins the series its record names, and
// each header placed in the trees as soon as its record is read (the load
// places a chunk's headers once the chunk is read, their file names worked
// out ahead, by the threads that read the records where several do).  Both
// load copies of one file (the generated lines of a binaries
// group, and randomized posts with reply chains, missing ancestors, read
// and deleted headers) and must give the same list, the same threads
// (order, parents, placeholders), the same series (order, IDs, names,
// derivations, files) and collections (IDs, sort IDs, members, counts,
// order), the same file names and the same headers left to write.
#include "FlatTrees.h"
#include "GeneratedOverviewLines.h"
#include "TreeTestSupport.h"

#include "foundation/ProgramDate.h"
#include "headers/CFileSet.h"
#include "headers/CFileTreeEntry.h"
#include "headers/CHeaderAnalyzer.h"
#include "headers/CThreadTreeEntry.h"
#include "headers/RecentTexts.h"
#include "headers/TreeLoadBatch.h"

#include "../../bench/LeanBaseline.h"
#include "../../bench/OverviewGenerator.h"
#include "headers/HeaderServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace varn::test {
namespace {

using LoadLine = OverviewLine;

// The generator's subjects, repeated ones, images and sound files from a
// few posters, replies to earlier posts (some of whose ancestors never
// arrive), and a few read and deleted headers.
std::vector<LoadLine> RandomLoadLines(std::size_t count, std::uint32_t seed)
{
    bench::OverviewGenerator generator(seed);
    std::mt19937 random(seed);
    std::vector<LoadLine> lines;
    std::vector<std::string> recent;
    for (std::size_t i = 0; i < count; ++i) {
        std::string subject;
        const unsigned shape = random() % 10;
        if (shape < 5 || recent.empty())
            subject = generator.Subject();
        else if (shape < 8)
            subject = recent[random() % recent.size()];
        else if (shape == 8)
            subject = "Gallery" + std::to_string(random() % 4) + " pic" + std::to_string(random() % 50) + " - \"IMG_" +
                      std::to_string(random() % 900) + ".jpg\" yEnc (1/1)";
        else
            subject = "Re: Album" + std::to_string(random() % 3) + " - \"Track " + std::to_string(random() % 12) +
                      ".mp3\" yEnc (1/" + std::to_string(1 + random() % 3) + ")";
        recent.push_back(subject);
        if (recent.size() > 40)
            recent.erase(recent.begin());
        std::string references;
        if (i > 0 && random() % 4 == 0) {
            const std::size_t depth = 1 + random() % 3;
            for (std::size_t d = 0; d < depth; ++d) {
                if (!references.empty())
                    references += ' ';
                references += random() % 5 == 0 ? "<gone" + std::to_string(random() % 30) + "@r.example>"
                                                : lines[random() % lines.size()].messageID;
            }
        }
        const std::int32_t lineCount = std::int32_t(random() % 3 == 0 ? random() % 60 : 100 + random() % 6000);
        LoadLine line{subject,
                      "Poster" + std::to_string(random() % 4) + " <p@example.com>",
                      "<" + std::to_string(i) + "@r.example>",
                      references,
                      std::int64_t(i + 1),
                      lineCount * 130,
                      lineCount,
                      ProgramDate(1000000 + (random() % 400) * 3600)};
        line.read = random() % 7 == 0;
        line.deleted = random() % 29 == 0;
        lines.push_back(line);
    }
    return lines;
}

// The former load places each header in the trees as soon as its record
// is read.
class FormerPlacement {
public:
    FormerPlacement() : fPrevious(SetTreePlacementWaits(false)) {}
    ~FormerPlacement() { SetTreePlacementWaits(fPrevious); }

private:
    bool fPrevious;
};

// The former load: no room made in the thread tree before the records.
class FormerLoadThreadTree : public CThreadTree {
public:
    using CThreadTree::CThreadTree;
    void ReserveForLoad(std::size_t) override {}
};

class FormerLoadTrees : public HeaderTrees {
public:
    std::unique_ptr<HeaderThreadTree> MakeThreadTree(CArticleHeaderList& list) override
    {
        return std::make_unique<FormerLoadThreadTree>(CThreadTree::kHeaderListBuckets, &list);
    }
};

// The former load's analysis: a header rejoining its series had its
// subject analysed in full for its file name.
class FormerLoadAnalyzer : public FileTreeAnalyzer {
public:
    FormerLoadAnalyzer() : fInstalled(GetFileTreeAnalyzer()) {}
    bool Parse(CArticleHeader* header, FileTreeTexts& texts) override { return fInstalled.Parse(header, texts); }
    void EstablishFilename(CArticleHeader* header) override
    {
        CHeaderAnalyzer::GetHeaderAnalyzer().EstablishFilenameInPlace(header);
    }

private:
    FileTreeAnalyzer& fInstalled;
    ScopedHeaderContext fScope{{.fileTreeAnalyzer = this}};
};

// The reading of a header file by several threads for the life of the
// object: every file by workers threads in chunks of chunkBytes, or (no
// workers) every file by the loading thread alone.
class ReadingThreads {
public:
    ReadingThreads(std::size_t workers, std::size_t chunkBytes) : fSaved(GetParallelLoadSettings())
    {
        ParallelLoadSettings& settings = GetParallelLoadSettings();
        settings.minimumBytes = workers == 0 ? INT64_MAX : 0;
        settings.workers = workers;
        settings.chunkBytes = chunkBytes;
    }
    ~ReadingThreads() { GetParallelLoadSettings() = fSaved; }
    ReadingThreads(const ReadingThreads&) = delete;
    ReadingThreads& operator=(const ReadingThreads&) = delete;

private:
    ParallelLoadSettings fSaved;
};

struct Reading {
    std::size_t workers;
    std::size_t chunkBytes;
};

// By the loading thread alone, and by several threads in chunks of a few
// records and of many.
constexpr Reading kReadings[] = {{0, 0}, {2, 4096}, {4, 64 << 10}};

void WriteLoadFile(const ScratchFolder& folder, const std::string& name, const std::vector<LoadLine>& lines)
{
    ListFixture f(folder, kSetTypeSubscription, 7, name);
    SHeadersListOpen open(f.list.get());
    f.list->BeginAddingHeaders();
    std::vector<CArticleHeader*> made;
    for (const LoadLine& line : lines) {
        auto* header = new (f.list.get())
            CArticleHeader(f.list.get(), line.from.c_str(), line.subject.c_str(), line.messageID.c_str(), 3, f.set.id,
                           line.number, line.lines, line.bytes, line.date, "");
        f.list->AddHeader(header, line.references.c_str());
        made.push_back(header);
    }
    f.list->EndAddingHeaders();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].read)
            made[i]->SetState(kStateRead);
        if (lines[i].deleted)
            made[i]->SetState(kStateDeleted);
    }
    f.list->CommitChanges(true, true, false);
}

std::string LoadEntryName(const CThreadTreeEntry* entry,
                          const std::unordered_map<const CArticleHeader*, std::size_t>& place)
{
    if (CArticleHeader* header = entry->GetHeader())
        return "h" + std::to_string(place.at(header));
    return entry->GetMessageID();
}

// Everything the load decides, in one text; headers are named by their
// place in the loaded list.
std::string LoadSnapshot(CArticleHeaderList& list)
{
    std::unordered_map<const CArticleHeader*, std::size_t> place;
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i)
        place.emplace(list.GetArticle(i), std::size_t(i));
    std::ostringstream out;
    out << "count " << list.GetCount() << " dirty " << list.GetDirtyCount() << "\n";
    for (ArrayIndexT i = 1; i <= list.GetCount(); ++i) {
        CArticleHeader* header = list.GetArticle(i);
        const CFileSet* set = header->GetFileSet();
        out << "header " << i << " " << header->GetMessageID() << " " << header->GetFileTreeEntryID() << "/"
            << int(header->GetFileTreeStatus()) << "/" << (set ? set->GetFileSetID() : -1) << "/"
            << (header->GetFilename() ? header->GetFilename() : "") << " dirty " << header->IsDirty() << "\n";
    }
    auto& threads = *dynamic_cast<CThreadTree*>(list.GetThreadTree());
    out << "threads " << threads.GetCount() << "\n";
    for (ArrayIndexT r = 1; r <= threads.GetCount(); ++r) {
        const CThreadTreeEntry* root = threads[r];
        root->VisitPreorder([&](const CThreadTreeEntry* entry) {
            const CThreadTreeEntry* parent = entry->GetParent();
            out << " " << LoadEntryName(entry, place) << "<" << (parent ? LoadEntryName(parent, place) : "-") << ":"
                << entry->GetChildCount();
            return true;
        });
        out << "\n";
    }
    auto& tree = *dynamic_cast<CFileTree*>(list.GetFileTree());
    out << "last " << tree.GetLastSeriesID() << " roots " << tree.GetRootCount() << "\n";
    for (std::int32_t r = 0; r < tree.GetRootCount(); ++r) {
        CFileTreeEntry* root = tree.GetEntry(r);
        out << "root " << root->GetSeriesID() << " d" << root->GetSeriesNameDerivation() << " [" << root->GetSeriesName()
            << "|" << root->GetFileSeries() << "|" << root->GetFirstWord() << "|" << root->GetCanonSeries() << "] "
            << root->GetEarliestDate() << "-" << root->GetLatestDate() << " full " << root->IsFull() << " files";
        for (std::int32_t c = 0; c < root->GetChildCount(); ++c)
            out << " " << place.at(root->GetChild(c)->GetHeader());
        if (const CFileSet* set = root->GetFileSet()) {
            out << " set " << set->GetFileSetID() << "/" << set->GetSortID() << " " << set->GetSeriesName() << " r"
                << set->GetRARCount() << " p" << set->GetPar2Count() << " z" << set->GetZIPCount() << " s"
                << set->GetSplitCount() << " o" << set->GetOtherCount() << " i" << set->GetImageCount() << " :";
            for (std::int32_t h = 1; h <= set->NumHeadersInSet(); ++h)
                out << " " << place.at(set->GetHeader(h));
        }
        out << "\n";
    }
    auto& sets = *dynamic_cast<CFileSetList*>(list.GetCollectionList());
    out << "sets " << sets.GetLastFileSetID() << " " << sets.GetNextSortID() << ":";
    for (ArrayIndexT i = 1; i <= sets.GetCount(); ++i)
        out << " " << sets[i]->GetFileSetID();
    out << "\n";
    return out.str();
}

void ExpectSameLoad(const std::string& loaded, const std::string& former)
{
    std::istringstream x(loaded), y(former);
    std::string a, b;
    for (int row = 0;; ++row) {
        const bool moreA = bool(std::getline(x, a));
        const bool moreB = bool(std::getline(y, b));
        ASSERT_EQ(moreA, moreB) << "row " << row;
        if (!moreA)
            return;
        ASSERT_EQ(a, b) << "row " << row;
    }
}

// withoutSeries: the file is written by a list that groups nothing, so that
// no record names a series and the load analyses every subject in full
// (worked out ahead for each chunk, on several threads for large ones).
void ExpectLoadsAsTheFormerLoad(const std::vector<LoadLine>& lines, std::size_t fewestThreads,
                                bool withoutSeries = false)
{
    ScratchFolder folder;
    if (withoutSeries) {
        InstalledFlatTrees flat;
        WriteLoadFile(folder, "written.lst", lines);
    } else {
        WriteLoadFile(folder, "written.lst", lines);
    }
    std::filesystem::copy_file(folder / "written.lst", folder / "former.lst");

    std::string former;
    {
        FormerLoadTrees trees;
        std::optional<ScopedHeaderContext> treesScope(std::in_place, HeaderContext{.trees = &trees});
        {
            ReadingThreads oneThread(0, 0);
            FormerLoadAnalyzer analyzer;
            FormerPlacement placement;
            ListFixture f(folder, kSetTypeSubscription, 7, "former.lst");
            SHeadersListOpen open(f.list.get());
            former = LoadSnapshot(*f.list);
        }
        treesScope.reset();
    }
    for (const Reading& reading : kReadings) {
        SCOPED_TRACE(std::to_string(reading.workers) + " reading threads, chunks of " +
                     std::to_string(reading.chunkBytes));
        const std::string name = "loaded" + std::to_string(reading.workers) + ".lst";
        std::filesystem::copy_file(folder / "written.lst", folder / name);
        ReadingThreads threads(reading.workers, reading.chunkBytes);
        ListFixture f(folder, kSetTypeSubscription, 7, name);
        SHeadersListOpen open(f.list.get());
        const std::string loaded = LoadSnapshot(*f.list);
        ASSERT_GE(std::size_t(dynamic_cast<CThreadTree*>(f.list->GetThreadTree())->GetCount()), fewestThreads);
        ASSERT_GE(dynamic_cast<CFileTree*>(f.list->GetFileTree())->GetRootCount(), 10);
        ExpectSameLoad(loaded, former);
    }
}

TEST(TreeLoadEquivalence, GeneratedGroupLoadsAsTheFormerLoad)
{
    ExpectLoadsAsTheFormerLoad(GeneratedOverviewLines(5000, 41), 100);
}

TEST(TreeLoadEquivalence, RandomizedPostsLoadAsTheFormerLoad)
{
    ExpectLoadsAsTheFormerLoad(RandomLoadLines(3000, 43), 100);
}

TEST(TreeLoadEquivalence, HeadersNamingNoStoredSeriesLoadAsTheFormerLoad)
{
    {
        SCOPED_TRACE("generated");
        ExpectLoadsAsTheFormerLoad(GeneratedOverviewLines(6000, 47), 100, true);
    }
    {
        SCOPED_TRACE("randomized");
        ExpectLoadsAsTheFormerLoad(RandomLoadLines(4000, 53), 100, true);
    }
}

// What a load makes of each object size, in the list's arena once it is
// open: the headers, the trees' entries and the rest.
std::map<std::size_t, std::size_t> ObjectsMade(CArticleHeaderList& list)
{
    // Not the headers: those of deleted records are made and given back by
    // the threads that read them, their room serving the next record the
    // same thread reads, so how many are made depends on how the records
    // are shared out.
    const std::size_t headerUnit = (sizeof(CArticleHeader) + 7) / 8 * 8;
    std::map<std::size_t, std::size_t> made;
    for (const HeaderArena::KindUse& use : list.ArenaUsage())
        if (use.unit != 0 && use.unit != headerUnit)
            made[use.unit] += use.carved;
    return made;
}

// The threads that read a file place its headers in the trees with arenas
// of their own; once the list is open, every object they made for it is the
// list's, as every object the reading by one thread makes: the same bytes
// of each object size (the thread and file entries, the placeholders of
// missing ancestors, the entries deleted records leave and the rest).
TEST(TreeLoadEquivalence, ObjectsMadeWhilePlacingAreTheLists)
{
    ScratchFolder folder;
    WriteLoadFile(folder, "written.lst", RandomLoadLines(3000, 59));
    std::map<std::size_t, std::size_t> byOneThread;
    for (const Reading& reading : kReadings) {
        SCOPED_TRACE(std::to_string(reading.workers) + " reading threads, chunks of " +
                     std::to_string(reading.chunkBytes));
        const std::string name = "loaded" + std::to_string(reading.workers) + ".lst";
        std::filesystem::copy_file(folder / "written.lst", folder / name);
        ReadingThreads threads(reading.workers, reading.chunkBytes);
        ListFixture f(folder, kSetTypeSubscription, 7, name);
        SHeadersListOpen open(f.list.get());
        const std::map<std::size_t, std::size_t> made = ObjectsMade(*f.list);
        ASSERT_GT(made.count((sizeof(CThreadTreeEntry) + 7) / 8 * 8), 0u);
        if (reading.workers == 0)
            byOneThread = made;
        else
            EXPECT_EQ(made, byOneThread);
    }
}

}  // namespace
}  // namespace varn::test
