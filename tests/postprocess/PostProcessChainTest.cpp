// The post-processing chain driven from collections with files on disk:
// which step follows which, fetching recovery files, the manual-only
// setting, the join alerts, clean-up and child collections.  Tasks are
// queued with a recording double and run one after the other on the test
// thread.
#include "postprocess/PostProcessChain.h"

#include "foundation/AlertManager.h"
#include "platform/MainThreadQueue.h"
#include "postprocess/TJoinSplitFileTask.h"
#include "postprocess/TPostProcessingTask.h"
#include "postprocess/TUnRARTask.h"

#include "headers/HeaderServices.h"
#include "postprocess/ToolTaskTestSupport.h"
#include "support/StoredRarWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

using namespace varn;
using namespace varn::test;
namespace fs = std::filesystem;

namespace {

// The program's collection services with a recorded task queue, updates
// and location rules that file extracted files into a folder when one is
// given.
class ChainServices : public FileSetServices {
public:
    ChainServices() = default;

    HeaderProgressTracker* MakeFileSetTracker(CFileSet*) override { return new FakeTracker(log); }
    void FileSetTrackerGoingAway(HeaderProgressTracker*) override {}
    bool IsMainThread() override { return true; }
    void PostNotification(const std::string&, CFileSet*) override {}
    void PostUpdate(HeaderMessageSet* set, std::int16_t code) override { updates.push_back({set != nullptr, code, 0}); }
    void PostItemUpdate(HeaderMessageSet*, std::int16_t code, std::int32_t headerID, std::int32_t) override
    {
        updates.push_back({true, code, headerID});
    }
    void WriteSetLog(HeaderMessageSet*, const std::string& line) override { logText += line; }
    std::string ArchivePassword(HeaderMessageSet*) override { return {}; }
    void CommitIfNecessary(HeaderMessageSet*) override {}
    void SchedulePostProcessTask(TPostProcessingTask* task, HeaderMessageSet* set) override
    {
        queue.emplace_back(task);
        forSet.push_back(set != nullptr);
    }
    bool PostProcessingBusy() override { return busy; }
    bool PostProcessingBusyWithFileSet(CFileSet*) override { return busy; }
    bool ExtractionMoveLocation(const std::vector<std::string>&, fs::path& folder) override
    {
        folder = fileInto;
        return !fileInto.empty();
    }
    std::int16_t ApplyExtractedFileRules(const fs::path&, fs::path&) override { return 0; }
    std::int16_t MoveFileToFolder(const fs::path& file, const fs::path& folder, fs::path& newPath) override
    {
        newPath = folder / file.filename();
        std::error_code ec;
        fs::rename(file, newPath, ec);
        return ec ? 0 : 4;
    }

    // The codes of the queued tasks, in order.
    std::vector<OSType> Queued() const
    {
        std::vector<OSType> codes;
        for (const auto& task : queue)
            codes.push_back(task->GetClassID());
        return codes;
    }
    // Runs queued tasks, and the tasks they queue, until none is left;
    // answers the codes run.
    std::vector<OSType> RunAll()
    {
        std::vector<OSType> ran;
        while (!queue.empty() && ran.size() < 20) {
            std::unique_ptr<TPostProcessingTask> task = std::move(queue.front());
            queue.pop_front();
            ran.push_back(task->GetClassID());
            task->PerformTask();
        }
        return ran;
    }
    bool Posted(std::int16_t code) const
    {
        return std::any_of(updates.begin(), updates.end(), [code](const Update& u) { return u.code == code; });
    }

    struct Update {
        bool forSet;
        std::int16_t code;
        std::int32_t headerID;
    };
    std::vector<Update> updates;
    std::deque<std::unique_ptr<TPostProcessingTask>> queue;
    std::vector<bool> forSet;
    bool busy = false;
    fs::path fileInto;
    std::string logText;
    TrackerLog log;

private:
    ScopedHeaderContext fScope{{.fileSets = this}};
};

class AlertRecorder : public AlertPresenter {
public:
    bool DisplayAlertWithCancel(std::int16_t alert, std::int16_t buttonText) override
    {
        asked.push_back({alert, buttonText});
        return answer;
    }
    void DisplayAlert(std::int16_t alert, std::int16_t, std::int16_t, bool useSheet) override
    {
        shown.push_back({alert, useSheet});
    }
    std::vector<std::pair<int, int>> asked;
    std::vector<std::pair<int, bool>> shown;
    bool answer = true;
};

constexpr OSType kPar2 = TPostProcessingTask::kPar2Task;
constexpr OSType kRAR = TPostProcessingTask::kUnRARTask;
constexpr OSType kZIP = TPostProcessingTask::kUnZIPTask;
constexpr OSType kJoin = TPostProcessingTask::kJoinTask;

class Chain : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        fOldDataHome = data ? std::optional<std::string>(data) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (c.folder / "data").c_str(), 1);
    }
    void TearDown() override
    {
        if (fOldDataHome)
            ::setenv("XDG_DATA_HOME", fOldDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    void Prefs(std::initializer_list<std::int32_t> on)
    {
        for (std::int32_t number : on)
            c.services.switches[number] = true;
    }
    // A downloaded header whose file holds bytes.
    CArticleHeader* Downloaded(const std::string& name, const std::string& bytes = "data")
    {
        WriteText(c.folder / name, bytes);
        return AddFile(c, c.folder / name);
    }
    // A header not downloaded yet.
    CArticleHeader* Missing(const std::string& name) { return c.File(name, 0); }
    // A RAR archive holding one file, as bytes.
    std::string RarBytes(const std::string& inner, const std::string& text)
    {
        const fs::path folder = c.folder / ("rar-" + inner);
        fs::create_directories(folder);
        const auto volumes = StoredRarWriter(RarFormat::kRar5).Write(folder, "x", {{inner, text}});
        return ReadText(volumes.at(0));
    }
    static bool HaveUnar() { return fs::exists("/usr/bin/unar") && fs::exists("/usr/bin/lsar"); }

    Collection c;
    ChainServices chain;

private:
    std::optional<std::string> fOldDataHome;
};

}  // namespace

// With PAR2 off the join runs first; the RAR step then takes the joined
// file when it is a RAR archive, else the collection's first volume.  A
// failed join still lets the RAR step run and cleans no split part.
TEST_F(Chain, JoinComesFirstThenRarOnTheJoinedFileOrTheFirstVolume)
{
    if (!HaveUnar())
        GTEST_SKIP() << "Debian's unar is not installed";
    InitRARPrograms();
    Prefs({PostProcessChain::kPrefPar2Off, PostProcessChain::kPrefCleanUpArchives});
    struct Case {
        const char* name;
        bool joinedIsRar, joinFails;
        const char* extracted;
    };
    for (const Case& k : {Case{"joined rar", true, false, "inner.txt"}, Case{"first volume", false, false, "vol.txt"},
                          Case{"failed join", false, true, "vol.txt"}}) {
        SCOPED_TRACE(k.name);
        chain.queue.clear();
        const std::string base = std::string(k.name).substr(0, 5) + (k.joinedIsRar ? ".bin" : ".avi");
        const std::string joined = k.joinedIsRar ? RarBytes("inner.txt", "inner") : std::string(3000, 'j');
        CArticleHeader* one = Downloaded(base + ".001", joined.substr(0, joined.size() / 2));
        CArticleHeader* two = Downloaded(base + ".002", joined.substr(joined.size() / 2));
        std::vector<CArticleHeader*> headers{one, two};
        const std::string volume = std::string(k.name).substr(0, 5) + "-pack.rar";
        if (!k.joinedIsRar)
            headers.push_back(Downloaded(volume, RarBytes("vol.txt", "volume")));
        if (k.joinFails)
            WriteText(c.folder / base, "in the way");
        CFileSet* set = MakeSet(c, headers);
        set->FileDownloaded(two);
        EXPECT_EQ(chain.RunAll(), (std::vector<OSType>{kJoin, kRAR}));
        EXPECT_TRUE(fs::exists(c.folder / k.extracted)) << chain.logText;
        // Split parts go after a good join only.
        EXPECT_EQ(fs::exists(c.folder / (base + ".001")), k.joinFails);
        fs::remove(c.folder / k.extracted);
    }
}

// Without a named index the smallest recovery file is fetched first.
TEST_F(Chain, WithoutAnIndexTheSmallestRecoveryFileIsFetched)
{
    CArticleHeader* big = Missing("r.vol03+04.par2");
    CArticleHeader* small = Missing("r.vol00+01.par2");
    CArticleHeader* data = Downloaded("r.part1.rar", "Rar!");
    CFileSet* set = MakeSet(c, {big, small, data});
    PostProcessChain::BeginPostProcessing(set);
    EXPECT_TRUE(chain.queue.empty());
    EXPECT_EQ(small->GetState(), kStateMarked);
    EXPECT_NE(big->GetState(), kStateMarked);
    for (std::int16_t code : {8, 16, 36, 41})
        EXPECT_TRUE(chain.Posted(code)) << code;
    EXPECT_FALSE(chain.updates.back().forSet);  // 41 is global
    EXPECT_NE(std::find(chain.log.messages.begin(), chain.log.messages.end(), 1015), chain.log.messages.end());
}

// What a failed PAR2 check asking for blocks marks for download.
TEST_F(Chain, RecoveryBlocksTable)
{
    struct Case {
        const char* name;
        std::int32_t needed;
        std::vector<std::string> recovery;  // not downloaded, in list order
        bool dataFile;
        std::vector<bool> marked;
        bool abort;
        bool continues;  // content 13 and the RAR step
    };
    const Case cases[] = {
        {"too few", 10, {"vol00+02", "vol02+02", "vol04+04"}, true, {false, false, false}, false, true},
        {"too few, abort", 10, {"vol00+02", "vol02+02", "vol04+04"}, true, {false, false, false}, true, false},
        {"enough", 5, {"vol00+01", "vol01+02", "vol03+04", "vol07+08"}, true, {true, true, true, false}, false, false},
        {"par2 only", 1, {"vol00+01"}, false, {false}, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.services.switches[PostProcessChain::kPrefAbortIfPar2Fails] = k.abort;
        chain.queue.clear();
        chain.updates.clear();
        const std::string stem = std::string(k.name).substr(0, 3);
        CArticleHeader* index = Downloaded(stem + ".par2");
        std::vector<CArticleHeader*> headers{index};
        std::vector<CArticleHeader*> recovery;
        for (const std::string& name : k.recovery)
            recovery.push_back(headers.emplace_back(Missing(stem + "." + name + ".par2")));
        if (k.dataFile)
            headers.push_back(Downloaded(stem + ".rar", "Rar!"));
        CFileSet* set = MakeSet(c, headers);
        PostProcessChain::Par2CheckComplete(set, false, k.needed);
        for (std::size_t i = 0; i < recovery.size(); ++i)
            EXPECT_EQ(recovery[i]->GetState() == kStateMarked, k.marked[i]) << i;
        const bool marked = std::find(k.marked.begin(), k.marked.end(), true) != k.marked.end();
        EXPECT_EQ(chain.Posted(16), marked);
        EXPECT_EQ(index->GetContent() == 13, !marked);
        EXPECT_EQ(chain.Queued(), k.continues ? std::vector<OSType>{kRAR} : std::vector<OSType>{});
    }
}

// "PostProcessManualOnly": nothing starts on its own, but a plain ZIP file
// arriving before the collection is complete is expanded at once; a
// collection a post-processing thread works on is not started again.
TEST_F(Chain, ManualOnlyEarlyZipAndBusyCollections)
{
    CArticleHeader* rar = Downloaded("m.rar", "Rar!");
    CFileSet* complete = MakeSet(c, {rar});
    c.services.defaults[PostProcessChain::kManualOnlyKey] = true;
    complete->FileDownloaded(rar);
    EXPECT_TRUE(chain.queue.empty());

    CArticleHeader* zip = Downloaded("early.zip", "PK");
    CFileSet* incomplete = MakeSet(c, {zip, Missing("early.part1.rar")});
    incomplete->FileDownloaded(zip);
    EXPECT_EQ(chain.Queued(), std::vector<OSType>{kZIP});
    EXPECT_TRUE(chain.forSet.back());

    chain.queue.clear();
    c.services.defaults[PostProcessChain::kManualOnlyKey] = false;
    chain.busy = true;
    complete->FileDownloaded(rar);
    EXPECT_TRUE(chain.queue.empty());
    chain.busy = false;
    complete->FileDownloaded(rar);
    EXPECT_EQ(chain.Queued(), std::vector<OSType>{kRAR});
}

// The user's join: alert 96 as a sheet when there is nothing to join or
// part 1 is missing; alert 97 for an incomplete set, "Join" joins anyway.
TEST_F(Chain, JoinCommandAlerts)
{
    platform::MainThreadQueue::SetMainThread();
    AlertRecorder alerts;
    AlertPresenter* before = AlertManager::sharedAlertManager().SetPresenter(&alerts);
    CFileSet* single = MakeSet(c, {Downloaded("one.avi.001")});
    PostProcessChain::ScheduleFileJoin(single, true, true);
    EXPECT_EQ(alerts.shown, (std::vector<std::pair<int, bool>>{{96, true}}));

    CFileSet* noFirst = MakeSet(c, {Missing("nf.avi.001"), Downloaded("nf.avi.002"), Downloaded("nf.avi.003")});
    PostProcessChain::ScheduleFileJoin(noFirst, true, true);
    EXPECT_EQ(alerts.shown.size(), 2u);
    EXPECT_TRUE(chain.queue.empty());

    CFileSet* gap = MakeSet(c, {Downloaded("gap.avi.001"), Missing("gap.avi.002"), Downloaded("gap.avi.003")});
    alerts.answer = false;
    PostProcessChain::ScheduleFileJoin(gap, true, true);
    EXPECT_TRUE(chain.queue.empty());
    alerts.answer = true;
    PostProcessChain::ScheduleFileJoin(gap, true, true);
    EXPECT_EQ(alerts.asked, (std::vector<std::pair<int, int>>{{97, 20}, {97, 20}}));
    EXPECT_EQ(chain.Queued(), std::vector<OSType>{kJoin});
    AlertManager::sharedAlertManager().SetPresenter(before);
}

// Clean-up: a manual extraction keeps its volumes, an automatic one removes
// exactly the reported volumes (to the Trash with "CleanUpMovesToTrash");
// nothing goes after a failed step.
TEST_F(Chain, ArchiveCleanupRules)
{
    Prefs({PostProcessChain::kPrefCleanUpArchives});
    struct Case {
        const char* name;
        bool success, manual, trash;
        bool removed;
    };
    for (const Case& k : {Case{"manual", true, true, false, false}, Case{"failed", false, false, false, false},
                          Case{"deleted", true, false, false, true}, Case{"trashed", true, false, true, true}}) {
        SCOPED_TRACE(k.name);
        c.services.switches[PostProcessChain::kPrefCleanUpToTrash] = k.trash;
        const std::string stem = k.name;
        CArticleHeader* v1 = Downloaded(stem + ".part1.rar", "Rar!");
        CArticleHeader* v2 = Downloaded(stem + ".part2.rar", "Rar!");
        CArticleHeader* other = Downloaded(stem + "-other.rar", "Rar!");
        CFileSet* set = MakeSet(c, {v1, v2, other});
        TFileList extracted, volumes;
        volumes.AddFileToList(c.folder / (stem + ".part1.rar"), false);
        volumes.AddFileToList(c.folder / (stem + ".part2.rar"), false);
        PostProcessChain::UnRARTaskComplete(set, k.success, k.manual, extracted, volumes);
        EXPECT_EQ(fs::exists(c.folder / (stem + ".part1.rar")), !k.removed);
        EXPECT_EQ(fs::exists(c.folder / (stem + ".part2.rar")), !k.removed);
        EXPECT_TRUE(fs::exists(c.folder / (stem + "-other.rar")));
        EXPECT_EQ(fs::exists(c.folder / "data" / "Trash" / "files" / (stem + ".part1.rar")), k.trash);
    }
    // A ZIP step that failed (a wrong password, a bad CRC) keeps its archive.
    CArticleHeader* zip = Downloaded("broken.zip", "PK");
    CFileSet* zipSet = MakeSet(c, {zip});
    TFileList extracted, archives;
    archives.AddFileToList(c.folder / "broken.zip", false);
    PostProcessChain::UnZIPTaskComplete(zipSet, false, false, extracted, archives);
    EXPECT_TRUE(fs::exists(c.folder / "broken.zip"));
    PostProcessChain::UnZIPTaskComplete(zipSet, true, false, extracted, archives);
    EXPECT_FALSE(fs::exists(c.folder / "broken.zip")) << "a verified expansion removes it";
}

// PAR2 clean-up: after a verified check the PAR2 files and par2's ".1"
// backups go; two indexes keep everything; a failed check cleans nothing
// and the chain goes on.
TEST_F(Chain, Par2CleanupRules)
{
    Prefs({PostProcessChain::kPrefCleanUpPar2});
    struct Case {
        const char* stem;
        bool twoIndexes, success;
        bool removed;
    };
    for (const Case& k : {Case{"ok", false, true, true}, Case{"two", true, true, false},
                          Case{"bad", false, false, false}}) {
        SCOPED_TRACE(k.stem);
        chain.queue.clear();
        const std::string stem = k.stem;
        std::vector<CArticleHeader*> headers{Downloaded(stem + ".par2"), Downloaded(stem + ".vol00+01.par2"),
                                             Downloaded(stem + ".rar", "Rar!")};
        if (k.twoIndexes)
            headers.push_back(Downloaded(stem + "-sample.par2"));
        WriteText(c.folder / (stem + ".rar.1"), "damaged original");
        CFileSet* set = MakeSet(c, headers);
        PostProcessChain::Par2CheckComplete(set, k.success, 0);
        EXPECT_EQ(fs::exists(c.folder / (stem + ".par2")), !k.removed);
        EXPECT_EQ(fs::exists(c.folder / (stem + ".vol00+01.par2")), !k.removed);
        EXPECT_EQ(fs::exists(c.folder / (stem + ".rar.1")), !k.removed);
        EXPECT_TRUE(fs::exists(c.folder / (stem + ".rar")));
        EXPECT_EQ(chain.Queued(), std::vector<OSType>{kRAR});
    }
}

// Every step's end redraws the collection and recounts its set: the set's
// failed count reads the steps' results, and a PAR2 index counted while
// the tool ran ("repair required") reads "repaired" once the repair ended,
// so a set whose files were made whole is not left showing as failed.
TEST_F(Chain, EveryStepsEndRecountsTheSet)
{
    CArticleHeader* index = Downloaded("r.par2");
    CFileSet* set = MakeSet(c, {index, Downloaded("r.part1.rar", "Rar!")});
    TFileList none, alsoNone;
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"par2 repaired", [&] { PostProcessChain::Par2CheckComplete(set, true, 0); }},
        {"par2 failed", [&] { PostProcessChain::Par2CheckComplete(set, false, 0); }},
        {"join", [&] { PostProcessChain::JoinSplitFilesComplete(set, false, {}); }},
        {"unrar", [&] { PostProcessChain::UnRARTaskComplete(set, true, false, none, alsoNone); }},
        {"unzip", [&] { PostProcessChain::UnZIPTaskComplete(set, false, false, none, alsoNone); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        chain.updates.clear();
        end();
        EXPECT_TRUE(chain.Posted(PostProcessChain::kRedrawUpdate));
        EXPECT_TRUE(chain.Posted(PostProcessChain::kRecountUpdate));
    }
}

// Extracted RAR contents form child collections that run their own chain
// (an archive inside gets its own RAR step) and are filed by the location
// rules; extracted ZIP contents form none.
TEST_F(Chain, ExtractedArchivesBecomeChildCollections)
{
    CFileSet* set = MakeSet(c, {Downloaded("outer.rar", "Rar!")});
    fs::create_directories(c.folder / "out");
    WriteText(c.folder / "out" / "inner.rar", RarBytes("deep.txt", "deep"));
    WriteText(c.folder / "out" / "notes.txt", "notes");
    TFileList extracted, volumes;
    extracted.AddFileToList(c.folder / "out" / "inner.rar", false);
    extracted.AddFileToList(c.folder / "out" / "notes.txt", false);
    PostProcessChain::UnZIPTaskComplete(set, true, false, extracted, volumes);
    EXPECT_EQ(set->GetChildren(), nullptr);

    PostProcessChain::UnRARTaskComplete(set, true, false, extracted, volumes);
    ASSERT_NE(set->GetChildren(), nullptr);
    ASSERT_EQ(chain.Queued(), std::vector<OSType>{kRAR});
    EXPECT_EQ(chain.queue.front()->GetFileSet()->GetParent(), set);
    ASSERT_NE(set->GetProgressTracker(false), nullptr);
    EXPECT_EQ(chain.queue.front()->GetCollectionTracker(), set->GetProgressTracker(false))
        << "a child's step reports to its top-level collection";
    EXPECT_EQ(chain.queue.front()->GetFileSet()->GetProgressTracker(false), nullptr);

    // Filing: the rules' extraction folder takes the files.
    chain.queue.clear();
    chain.fileInto = c.folder / "filed";
    fs::create_directories(chain.fileInto);
    TFileList again;
    again.AddFileToList(c.folder / "out" / "notes.txt", false);
    PostProcessChain::ApplyLocationsToFileList(set, again);
    EXPECT_TRUE(fs::exists(chain.fileInto / "notes.txt"));
    EXPECT_EQ(again.GetURLListCopy(), std::vector<std::string>{(chain.fileInto / "notes.txt").string()});
}

// The child collection's own chain runs through: its RAR step extracts the
// inner archive into its own folder; the plain file it extracted
// forms a collection of its own with nothing left to run.
TEST_F(Chain, ChildCollectionRunsItsOwnChainToTheEnd)
{
    if (!HaveUnar())
        GTEST_SKIP() << "Debian's unar is not installed";
    InitRARPrograms();
    CFileSet* set = MakeSet(c, {Downloaded("outer.rar", "Rar!")});
    fs::create_directories(c.folder / "out");
    WriteText(c.folder / "out" / "inner.rar", RarBytes("deep.txt", "deep"));
    TFileList extracted, volumes;
    extracted.AddFileToList(c.folder / "out" / "inner.rar", false);
    PostProcessChain::UnRARTaskComplete(set, true, false, extracted, volumes);
    ASSERT_NE(set->GetChildren(), nullptr);
    CFileSet* child = chain.queue.front()->GetFileSet();

    EXPECT_EQ(chain.RunAll(), std::vector<OSType>{kRAR});
    EXPECT_EQ(ReadText(c.folder / "out" / "deep.txt"), "deep") << chain.logText;
    ASSERT_NE(child->GetChildren(), nullptr) << "extracted files always form a collection";
    EXPECT_TRUE(chain.queue.empty());
}
