// The saved files, windows and archiving of stored articles in real message
// sets: the steps after a download, moves that never replace a file, cached
// files, the music export, NZB hand-offs, alert 72 for a file that is gone,
// and archiving into another set without losing anything.
#include "bodies/CArticleObjectList.h"
#include "bodies/DownloadFolders.h"
#include "bodies/StoredArticleServices.h"
#include "foundation/AlertManager.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CThreadTreeEntry.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with a text that is not
// empty also shows that the file exists.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path MakeFile(const fs::path& path, const std::string& text = "data")
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before the path is returned. A file already there is overwritten.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Records what the article asks of the program.
class ServicesDouble : public StoredArticleServices {
public:
    void* MakeSourceWindow(CArticleObject*) override
    {
        calls.push_back("make window");
        // The address of a member serves as the window handle. ShowSourceWindow compares against
        // it and logs "show ?" for any other pointer, so a wrong handle fails the comparison of
        // calls.
        return &window;
    }
    void ShowSourceWindow(void* shown) override { calls.push_back(shown == &window ? "show window" : "show ?"); }
    CArticleObject* ReaderArticle(void*) override { return readerArticle; }
    std::string ReaderSelectionHTML(void*) override { return selection; }
    int RevealFile(const fs::path& file) override
    {
        calls.push_back("reveal " + file.filename().string());
        return 0;
    }
    int OpenFile(const fs::path& file) override
    {
        calls.push_back("open " + file.filename().string());
        return 0;
    }
    // A number that was never set reads as false, and its text as empty, so a test names only the
    // preferences it turns on.
    bool PreferenceSwitch(std::int32_t number) override { return switches[number]; }
    std::string PreferenceText(std::int32_t number) override { return texts[number]; }
    void AddFileToLibrary(const fs::path& file, std::int32_t playlist, const std::string& persistID,
                          CArticleObject*, std::int32_t index) override
    {
        calls.push_back("library " + file.filename().string() + " " + std::to_string(playlist) + " " + persistID +
                        " " + std::to_string(index));
    }
    std::int16_t ApplyLocationRules(const fs::path& file, fs::path& newPath, bool& moved, CArticleHeader*) override
    {
        calls.push_back("location " + file.filename().string());
        // Result 4 really moves the file and reports the new path, and result 2 really deletes it.
        // Any other result leaves the disk alone and is simply passed back.
        if (locationResult == 4) {
            newPath = locationFolder / file.filename();
            fs::rename(file, newPath);
            moved = true;
        } else if (locationResult == 2) {
            fs::remove(file);
        }
        return locationResult;
    }
    std::int16_t ApplyDownloadActions(CArticleObject*) override
    {
        calls.push_back("actions");
        return actionResult;
    }
    bool CacheFolder(fs::path& folder) override
    {
        folder = cache;
        // Without a cache path the answer is no, as if the program had no cache folder.
        return !cache.empty();
    }

    // One list takes the calls of all services, and tests add entries of their own such as
    // "worker", so a single comparison checks both what was called and in which order.
    std::vector<std::string> calls;
    int window = 0;
    CArticleObject* readerArticle = nullptr;
    std::string selection;
    std::map<std::int32_t, bool> switches;
    std::map<std::int32_t, std::string> texts;
    std::int16_t locationResult = 0;
    fs::path locationFolder;
    std::int16_t actionResult = 0;
    fs::path cache;
};

class AlertDouble : public AlertPresenter {
public:
    bool DisplayAlertWithCancel(std::int16_t, std::int16_t) override { return false; }
    void DisplayAlert(std::int16_t alert, std::int16_t buttonText, std::int16_t style, bool useSheet) override
    {
        // The sheet flag is stored as 1 or 0 in last place, so {72, 1, 0, 1} reads as alert 72,
        // button text 1, style 0, shown as a sheet.
        shown.push_back({alert, buttonText, style, std::int16_t(useSheet)});
    }
    std::vector<std::vector<std::int16_t>> shown;
};

// The archiving brackets of a target set, as the callers of archiving set
// them.
class SArchiving {
public:
    explicit SArchiving(CMessageSet* set) : fSet(set)
    {
        // Headers and articles each have their own bracket, and both must be open while a set is
        // archived into. The destructor closes them in the same order, also when a failed
        // assertion leaves the scope early.
        fSet->GetHeaderList()->BeginArchivingHeaders();
        fSet->BeginArchivingArticles();
    }
    ~SArchiving()
    {
        fSet->GetHeaderList()->EndArchivingHeaders();
        fSet->EndArchivingArticles();
    }
    // A copy would close both brackets a second time.
    SArchiving(const SArchiving&) = delete;
    SArchiving& operator=(const SArchiving&) = delete;

private:
    CMessageSet* fSet;
};

class StoredArticleFiles : public SetsTest {
protected:
    StoredArticleFiles()
    {
        Open();
        // The previous services and presenter are kept so that the destructor can put them back.
        // The doubles are members, so they already exist when this body runs.
        fPreviousServices = SetStoredArticleServices(&services);
        fPreviousPresenter = AlertManager::sharedAlertManager().SetPresenter(&alerts);
    }
    ~StoredArticleFiles() override
    {
        // Gives back the one open count that MakeOpenSet took for each set.
        for (CMessageSet* set : fOpen)
            set->DecrementOpenCount();
        // Work still queued for the main thread runs while the doubles are installed. Restoring
        // the real services first would let that work reach them.
        platform::MainThreadQueue::Shared().RunPending();
        AlertManager::sharedAlertManager().SetPresenter(fPreviousPresenter);
        SetStoredArticleServices(fPreviousServices);
    }

    CMessageSet* MakeOpenSet()
    {
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        // The name is numbered from the sets made so far, "Files 1" and then "Files 2", so two
        // sets in one test differ in name.
        const std::string name = "Files " + std::to_string(fOpen.size() + 1);
        set->setValue(kPropSetName, 'cstr', name.c_str());
        gMessageSets->AddObject(set);
        set->IncrementOpenCount();
        // Being on this list is what gets the set's open count returned at the end, so a test that
        // closes a set itself has to open it again.
        fOpen.push_back(set);
        return set;
    }
    static CArticleHeader* AddHeader(CMessageSet* set, const std::string& id)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        // The header is added between the begin and end calls of the list. The message ID is the
        // part tests vary, and FindHeader later looks a header up by it.
        list->BeginAddingHeaders();
        auto* header = new (list) CArticleHeader(list, "Poster <poster@example.com>", "Subject", id.c_str(), 3,
                                                 set->GetID(), list->GetCount() + 1, 10, 1234, 1000,
                                                 "news.example.com alt.test:1");
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        return header;
    }
    // A downloaded article: its text saved and its files listed.
    CArticleObject* Downloaded(CMessageSet* set, const std::string& id, const std::string& text,
                               const std::vector<fs::path>& files = {})
    {
        CArticleHeader* header = AddHeader(set, id);
        auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
        EXPECT_NE(article, nullptr);
        // The expectation above has already recorded the failure; returning here avoids using the
        // null pointer below.
        if (article == nullptr)
            return nullptr;
        EXPECT_TRUE(article->SaveTextFile(text.data(), text.size(), true));
        // The content state follows from the files: body only when there are none, decoded file
        // otherwise. It is set on the article and on the header, since both carry one and tests
        // read both.
        const std::int16_t content = files.empty() ? kContentBody : kContentDecodedFile;
        article->setValue(kArticleKeyContent, 'shor', &content);
        header->SetContent(HeaderContentState(content));
        for (const fs::path& file : files)
            EXPECT_TRUE(article->AddFileURL(file));
        return article;
    }
    static std::vector<std::string> PathsOf(const CArticleObject* article)
    {
        std::vector<std::string> paths;
        // File indexes start at 0, unlike the header list in FindHeader, which counts from 1 up to
        // and including its count.
        for (std::int32_t i = 0; i < article->GetFileCount(); ++i)
            paths.emplace_back(article->GetFilePath(i));
        return paths;
    }
    static CArticleObjectList* ListOfSet(CMessageSet* set)
    {
        return dynamic_cast<CArticleObjectList*>(set->GetArticleStore());
    }
    static fs::path TextFolder(CMessageSet* set) { return set->GetArticleFolder()->FilePath(); }
    static CArticleObject* StoredOf(CArticleHeader* header)
    {
        return dynamic_cast<CArticleObject*>(header->FindArticle());
    }
    static CArticleHeader* FindHeader(CMessageSet* set, const std::string& id)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        // Headers without a message ID are passed over, since comparing a null pointer with a
        // string is not allowed. The first match is returned, or null when there is none.
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (CArticleHeader* header = list->GetArticle(i); header->GetMessageID() && id == header->GetMessageID())
                return header;
        return nullptr;
    }

    ScratchFolder files;
    ServicesDouble services;
    AlertDouble alerts;
    std::vector<CMessageSet*> fOpen;

private:
    StoredArticleServices* fPreviousServices = nullptr;
    AlertPresenter* fPreviousPresenter = nullptr;
};

TEST_F(StoredArticleFiles, TheSourceWindowIsMadeOnceAndASelectionComesOnlyFromTheArticlesOwnReader)
{
    CMessageSet* set = MakeOpenSet();
    CArticleObject* article = Downloaded(set, "<a@x>", "Subject: a\r\n\r\nbody\r\n");
    CArticleObject* other = Downloaded(set, "<b@x>", "Subject: b\r\n\r\nbody\r\n");
    article->ShowRawSource();
    article->ShowRawSource();
    // Two requests make one window and show it twice, so the article has to keep the handle from
    // the first call.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"make window", "show window", "show window"}));

    // Covers entities by name and by number, a line break, nested quotes, and a script whose text
    // must not show up in the result.
    services.selection = "<p>One &amp; two</p><blockquote>quoted<br>line<blockquote>deeper</blockquote></blockquote>"
                         "<div>after&#33;</div><script>ignored()</script>";
    EXPECT_EQ(article->GetTextSelectionInArticleView(), "");  // no reader
    int reader = 0;
    // Any address that is not null will do as the reader, because the double ignores the pointer
    // and answers with readerArticle.
    article->SetArticleViewController(&reader);
    services.readerArticle = other;  // the reader moved on to another article
    EXPECT_EQ(article->GetTextSelectionInArticleView(), "");
    services.readerArticle = article;
    // Each level of blockquote adds one "> " to its lines, so "deeper" at level two gets "> > ".
    // The break starts a new quoted line, &amp; and &#33; become & and !, and the script is
    // dropped.
    EXPECT_EQ(article->GetTextSelectionInArticleView(), "One & two\n> quoted\n> line\n> > deeper\nafter!");
    services.selection.clear();
    EXPECT_EQ(article->GetTextSelectionInArticleView(), "");
}

TEST_F(StoredArticleFiles, StepsAfterADownloadRunInOrderAndSkipWhatCachedOrMovedArticlesMustNot)
{
    CMessageSet* set = MakeOpenSet();
    services.switches[3350] = true;
    // Status 2 skips the location rules and the library but still runs the actions and the worker.
    // Status 4 takes every step and ends as 1. An action result of 2 makes the call answer false
    // and leaves out the library, yet the worker has already run.
    const struct {
        std::int8_t cacheStatus;
        std::int16_t actionResult;
        bool stays;
        std::vector<std::string> calls;
        std::int8_t statusAfter;
    } cases[] = {
        {0, 0, true, {"location song.mp3", "actions", "worker", "library song.mp3 -1  0"}, 0},
        {2, 0, true, {"actions", "worker"}, 2},
        {4, 0, true, {"location song.mp3", "actions", "worker", "library song.mp3 -1  0"}, 1},
        {0, 2, false, {"location song.mp3", "actions", "worker"}, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Every case has its own folder because the file name is the same each time and appears in
        // the expected calls. The two spaces in "-1  0" surround an empty persist ID.
        const fs::path song = MakeFile(files / ("case" + std::to_string(n)) / "song.mp3");
        CArticleObject* article = Downloaded(set, "<d" + std::to_string(n++) + "@x>", "text", {song});
        CArticleHeader* header = article->GetHeader();
        header->SetCacheStatus(c.cacheStatus);
        services.calls.clear();
        // Only the result of the actions varies. The location result stays 0, so the double moves
        // and deletes nothing here.
        services.actionResult = c.actionResult;
        EXPECT_EQ(article->RunStepsAfterDownload([&]() { services.calls.push_back("worker"); }), c.stays);
        EXPECT_EQ(services.calls, c.calls) << int(c.cacheStatus);
        EXPECT_EQ(header->GetCacheStatus(), c.statusAfter);
    }
}

TEST_F(StoredArticleFiles, LocationRulesMoveFilesAndADeletedFileKeepsItsPath)
{
    CMessageSet* set = MakeOpenSet();
    const fs::path a = MakeFile(files / "in" / "a.bin");
    const fs::path b = MakeFile(files / "in" / "b.bin");
    CArticleObject* article = Downloaded(set, "<l@x>", "text", {a, b});
    services.locationFolder = files / "filed";
    // The folder has to exist beforehand, because the double moves files with a plain rename,
    // which does not create it.
    fs::create_directories(services.locationFolder);
    services.locationResult = 4;
    EXPECT_EQ(article->ApplyLocationsToAllFiles(), 4);
    // The list has to take the new path of each moved file, or later steps would look for it in
    // the old folder.
    EXPECT_EQ(PathsOf(article), (std::vector<std::string>{(files / "filed" / "a.bin").string(),
                                                          (files / "filed" / "b.bin").string()}));
    // The second pass deletes the files where the first one put them. The article still lists both
    // paths, so the count stays 2 although nothing is left on the disk.
    services.locationResult = 2;
    EXPECT_EQ(article->ApplyLocationsToAllFiles(), 2);
    EXPECT_FALSE(fs::exists(files / "filed" / "a.bin"));
    EXPECT_EQ(article->GetFileCount(), 2);
    EXPECT_EQ(PathsOf(article)[0], (files / "filed" / "a.bin").string());
}

TEST_F(StoredArticleFiles, MovesNumberTakenNamesAndSaveACachedArticlesFiles)
{
    CMessageSet* set = MakeOpenSet();
    const fs::path movie = MakeFile(files / "cache" / "movie.avi", "new movie");
    const fs::path readme = MakeFile(files / "cache" / "README", "new readme");
    const fs::path target = files / "target";
    // With movie.avi and movie-1.avi both taken, the next free name is movie-2.avi: the number
    // goes before the extension. README has no extension, so the number goes at its end, giving
    // README-1.
    MakeFile(target / "movie.avi", "old");
    MakeFile(target / "movie-1.avi", "old");
    MakeFile(target / "README", "old");
    CArticleObject* article = Downloaded(set, "<m@x>", "text", {movie, readme});
    article->GetHeader()->SetCacheStatus(2);

    // Not cached by this status: nothing to save.
    article->GetHeader()->SetCacheStatus(0);
    // The answer 0 means there was nothing to do, as distinct from 1 for files moved and 2 for a
    // folder that cannot be used.
    EXPECT_EQ(article->SaveCachedFiles(), 0);
    article->GetHeader()->SetCacheStatus(2);

    // A missing folder is not created. The files stay where they were, which is why the next move
    // still finds them.
    EXPECT_EQ(article->MoveAll(files / "missing", false, false), 2);
    EXPECT_EQ(article->MoveAll(target, false, false), 1);
    EXPECT_EQ(PathsOf(article),
              (std::vector<std::string>{(target / "movie-2.avi").string(), (target / "README-1").string()}));
    EXPECT_EQ(ReadAll(target / "movie-2.avi"), "new movie");
    EXPECT_EQ(ReadAll(target / "movie.avi"), "old");
    // Moving the files out of the cache changes the status from 2 to 1, so they no longer count as
    // cached.
    EXPECT_EQ(article->GetHeader()->GetCacheStatus(), 1);

    // Copies never replace a file either.
    const fs::path copies = files / "copies";
    MakeFile(copies / "README-1", "kept");
    // README-1 is already there, so the call answers 2, as a move into a missing folder does. The
    // other file is still copied, so this answer does not mean that nothing happened.
    EXPECT_EQ(article->CopyAll(copies, false, false), 2);
    EXPECT_EQ(ReadAll(copies / "movie-2.avi"), "new movie");
    EXPECT_EQ(ReadAll(copies / "README-1"), "kept");
}

// Every save goes to one folder, which may not exist.
class OneSaveFolder final : public DownloadFolderSource {
public:
    // The object makes itself the folder source as soon as it exists, and its destructor puts the
    // previous one back, so its scope decides how long it applies. The folder member is declared
    // first and is therefore set before the source is installed.
    explicit OneSaveFolder(fs::path folder) : fFolder(std::move(folder)), fPrevious(SetDownloadFolderSource(this)) {}
    ~OneSaveFolder() override { SetDownloadFolderSource(fPrevious); }
    bool HasNewsPreferences() override { return true; }
    // The other questions are answered with no, nothing or 0, which leaves LocationFolder as the
    // only one that supplies a folder.
    bool Switch(std::int32_t) override { return false; }
    bool Folder(std::int32_t, bool, fs::path&) override { return false; }
    bool LocationFolder(CArticleHeader*, fs::path& folder) override
    {
        folder = fFolder;
        return true;
    }
    bool CollectionFolder(CArticleHeader*, fs::path&) override { return false; }
    std::string SeriesName(CArticleHeader*) override { return {}; }
    bool CacheFolder(fs::path&) override { return false; }
    std::int16_t CachePolicy(CArticleHeader*) override { return 0; }
    void LogAccessDenied(CArticleHeader*) override {}

private:
    fs::path fFolder;
    DownloadFolderSource* fPrevious;
};

TEST_F(StoredArticleFiles, SavingCachedFilesIntoAnUnreachableFolderFailsAndMovesNothing)
{
    CMessageSet* set = MakeOpenSet();
    const fs::path cover = MakeFile(files / "cache" / "cover.jpg", "image");
    CArticleObject* article = Downloaded(set, "<s@x>", "text", {cover});
    article->GetHeader()->SetCacheStatus(2);
    {
        // The inner scope removes this source before the second one is installed, so the two never
        // overlap.
        OneSaveFolder gone(files / "not-there");
        // The path list and the file must both be as before. The status must also still say
        // cached, because the second save below works on the same article without setting it
        // again.
        EXPECT_EQ(article->SaveCachedFiles(), 2);
        EXPECT_EQ(PathsOf(article), std::vector<std::string>{cover.string()});
        EXPECT_EQ(ReadAll(cover), "image");
    }
    const fs::path saved = files / "saved";
    fs::create_directories(saved);
    OneSaveFolder there(saved);
    EXPECT_EQ(article->SaveCachedFiles(), 1);
    EXPECT_EQ(PathsOf(article), std::vector<std::string>{(saved / "cover.jpg").string()});
    // The save is a move: after it the file exists only in the new folder.
    EXPECT_FALSE(fs::exists(cover));
}

TEST_F(StoredArticleFiles, CachedFilesAreDeletedOnlyInsideTheCacheCountedAndFetchedAgain)
{
    CMessageSet* set = MakeOpenSet();
    // Only the first of the three files lies inside this folder. The second is in an unrelated
    // one, and the third in "cache-other", which a plain comparison of leading characters would
    // take for the cache.
    services.cache = files / "cache";
    const fs::path cached = MakeFile(services.cache / "a.jpg");
    const fs::path movedOut = MakeFile(files / "pictures" / "b.jpg");
    const fs::path sneaky = MakeFile(files / "cache-other" / "c.jpg");  // shares the cache's prefix
    CArticleObject* article = Downloaded(set, "<c@x>", "text", {cached, movedOut, sneaky});
    CArticleHeader* header = article->GetHeader();

    article->DeleteCachedFiles();  // status 0: nothing is cached
    EXPECT_TRUE(fs::exists(cached));
    header->SetCacheStatus(2);
    article->DeleteCachedFiles();
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_TRUE(fs::exists(movedOut));
    EXPECT_TRUE(fs::exists(sneaky));

    // Both start at -1, a value no count can have, so a result that was never filled in would be
    // noticed.
    std::int32_t present = -1;
    std::int32_t missing = -1;
    article->VerifyCachedFiles(present, missing);
    // Files are counted by whether they exist, wherever they lie: the two outside the cache are
    // present and the deleted one is missing. Its path must still be on the list for that.
    EXPECT_EQ(present, 2);
    EXPECT_EQ(missing, 1);

    // A second header list of the same set, which collects what should be downloaded again.
    CArticleHeaderList again(set, set->GetHeaderList());
    // With no list to collect into, the call answers false. The article has to stay as it was,
    // since the same call with a list succeeds right after.
    EXPECT_FALSE(article->AddMissingCachedFiles(nullptr));
    EXPECT_TRUE(article->AddMissingCachedFiles(&again));
    // Fetching again starts over: the status goes from 2 to 4, the content falls back to complete
    // on both article and header, and the file list is emptied, including the two files that still
    // exist.
    EXPECT_EQ(header->GetCacheStatus(), 4);
    EXPECT_EQ(article->GetContent(), kContentComplete);
    EXPECT_EQ(header->GetContent(), kContentComplete);
    EXPECT_EQ(article->GetFileCount(), 0);
    EXPECT_EQ(again.GetCount(), 1);
    EXPECT_FALSE(article->AddMissingCachedFiles(&again));  // status 4 is not cached
}

TEST_F(StoredArticleFiles, NZBFilesAreHandedOnAndAFileThatIsGoneShowsAlert72)
{
    CMessageSet* set = MakeOpenSet();
    const fs::path first = MakeFile(files / "one.nzb");
    const fs::path picture = MakeFile(files / "p.jpg");
    const fs::path second = MakeFile(files / "two.nzb");
    CArticleObject* article = Downloaded(set, "<n@x>", "text", {first, picture, second});
    fs::path nzb;
    // GetNZB answers with the first NZB of the list, whereas the call below counts them all and
    // gives the name of the last one. The picture between them is passed over.
    EXPECT_TRUE(article->GetNZB(nzb));
    EXPECT_EQ(nzb, first);
    std::int32_t count = 0;
    std::string name;
    EXPECT_TRUE(article->OpenNZBOnMainThread(count, name));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(name, "two.nzb");
    // The files are handed on through the main-thread queue, so the updates can be relied on only
    // after it has run. Those with code 44 carry the path of one file each, in list order.
    platform::MainThreadQueue::Shared().RunPending();
    std::vector<std::string> opened;
    for (const UIUpdate& update : updates)
        if (update.codes[0] == 44)
            opened.push_back(update.fileRef);
    EXPECT_EQ(opened, (std::vector<std::string>{first.string(), second.string()}));

    // Index 1 is the picture, since the list starts at 0.
    article->RevealFile(1, true);
    article->OpenFile(1);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"reveal p.jpg", "open p.jpg"}));
    EXPECT_TRUE(alerts.shown.empty());
    fs::remove(picture);
    article->RevealFile(1, false);
    article->OpenFile(1);
    article->RevealFile(3, true);  // no such file: nothing at all
    // Both calls on the deleted file show the alert and neither reaches the services, so the
    // number of recorded calls stays at 2. The call with index 3, past the end of the list, adds
    // no alert.
    EXPECT_EQ(alerts.shown, (std::vector<std::vector<std::int16_t>>{{72, 1, 0, 1}, {72, 1, 0, 1}}));
    EXPECT_EQ(services.calls.size(), 2u);
}

TEST_F(StoredArticleFiles, TheMusicExportFollowsItsFourSwitches)
{
    CMessageSet* set = MakeOpenSet();
    const fs::path song = MakeFile(files / "song.mp3");
    const fs::path clip = MakeFile(files / "clip.mpg");
    const fs::path text = MakeFile(files / "notes.txt");
    CArticleObject* article = Downloaded(set, "<t@x>", "text", {song, clip, text});
    // The audio list uses texts 3210 and 3216, giving playlist 3 and ID AUDIO. The video list uses
    // 3209 and 3217, giving 7 and VIDEO.
    services.texts = {{3209, "7"}, {3210, "3"}, {3216, "AUDIO"}, {3217, "VIDEO"}};
    // The first two switches decide whether a kind is exported at all, so the list switches alone
    // do nothing. Without its list switch, audio goes to playlist -1 and video to -2 with an empty
    // ID. The last number of a call is the file's index, and notes.txt is in none of them.
    const struct {
        bool audio, video, audioList, videoList;
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, true, true, {}},
        {true, false, false, false, {"library song.mp3 -1  0"}},
        {true, false, true, false, {"library song.mp3 3 AUDIO 0"}},
        {false, true, false, false, {"library clip.mpg -2  1"}},
        {true, true, false, true, {"library song.mp3 -1  0", "library clip.mpg 7 VIDEO 1"}},
    };
    for (const auto& c : cases) {
        services.switches = {{3350, c.audio}, {3351, c.video}, {3352, c.audioList}, {3353, c.videoList}};
        services.calls.clear();
        article->iTunesFile();
        EXPECT_EQ(services.calls, c.calls) << c.audio << c.video << c.audioList << c.videoList;
    }
}

TEST_F(StoredArticleFiles, RenamingKeepsTheNewNameInTheFilesFolder)
{
    CMessageSet* set = MakeOpenSet();
    const fs::path misnamed = MakeFile(files / "dl" / "x.r00", "volume");
    CArticleObject* article = Downloaded(set, "<r@x>", "text", {misnamed});
    // A name the article does not list gives -43, and the file it does list stays as it is for the
    // next call.
    EXPECT_EQ(article->RenameFile("other.r00", "y.rar"), -43);
    // Only the last component of the new name is used, so "../../y.rar" becomes y.rar beside the
    // old file and cannot lead out of the folder. The path list and the file name in the header
    // both follow.
    EXPECT_EQ(article->RenameFile("x.r00", "../../y.rar"), 0);
    EXPECT_EQ(PathsOf(article), std::vector<std::string>{(files / "dl" / "y.rar").string()});
    EXPECT_EQ(ReadAll(files / "dl" / "y.rar"), "volume");
    EXPECT_STREQ(article->GetHeader()->GetFilename(), "y.rar");
    MakeFile(files / "dl" / "z.rar", "taken");
    // Only an answer other than 0 is asked for here, together with the other file keeping its
    // content.
    EXPECT_NE(article->RenameFile("y.rar", "z.rar"), 0);  // never over another file
    EXPECT_EQ(ReadAll(files / "dl" / "z.rar"), "taken");
}

// ---- archiving -------------------------------------------------------------------------------

TEST_F(StoredArticleFiles, ArchivingCopiesWithTheSameFilesAndAFreeTextNumberAndRefusesRepeats)
{
    CMessageSet* source = MakeOpenSet();
    CMessageSet* archive = MakeOpenSet();
    const fs::path a = MakeFile(files / "a.bin");
    const fs::path b = MakeFile(files / "b.bin");
    const std::string text = "Subject: s\r\nMessage-ID: <k@x>\r\n\r\nbody\r\n";
    CArticleObject* article = Downloaded(source, "<k@x>", text, {a, b});
    CArticleHeader* header = article->GetHeader();

    // An article made without a header has nothing to archive, which gives 1. Archiving into the
    // set the article is already in gives 2, the same answer as for a repeat further down.
    CArticleObject* bare = ListOfSet(source)->CreateArticleObject(nullptr);
    EXPECT_EQ(bare->Archive(archive, false, false), 1);  // no header, no body
    EXPECT_EQ(article->Archive(source, false, false), 2);

    // The number the copy would take is in use in the archive's folder.
    const std::int32_t next = ListOfSet(archive)->GetLastID() + 1;
    // The text file is named after its number, so a file called after last ID + 1 blocks the first
    // choice. The copy has to take next + 1 and leave this file alone.
    MakeFile(TextFolder(archive) / (std::to_string(next) + ".txt"), "someone else's");
    {
        SArchiving archiving(archive);
        EXPECT_EQ(article->Archive(archive, false, false), 0);
    }
    CArticleHeader* clone = FindHeader(archive, "<k@x>");
    ASSERT_NE(clone, nullptr);
    CArticleObject* copy = StoredOf(clone);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTextFileNumber(), next + 1);
    EXPECT_EQ(ReadAll(*copy->GetTextPath()), text);
    EXPECT_EQ(ReadAll(TextFolder(archive) / (std::to_string(next) + ".txt")), "someone else's");
    // The copy lists the very same paths: the downloaded files are shared between the two sets,
    // and only the text is written a second time.
    EXPECT_EQ(PathsOf(copy), PathsOf(article));
    EXPECT_EQ(copy->GetContent(), kContentDecodedFile);
    EXPECT_EQ(ReadAll(*article->GetTextPath()), text);  // the source keeps its own

    // Twice: nothing more; only the main-thread form with move drops the
    // source's copy then.
    EXPECT_EQ(article->TS_Archive(archive, true, false), 2);
    EXPECT_EQ(FindHeader(source, "<k@x>"), header);
    EXPECT_EQ(article->Archive(archive, true, false), 2);
    platform::MainThreadQueue::Shared().RunPending();
    // The source header is gone from its set, so neither header nor article may be used from here
    // on.
    EXPECT_EQ(FindHeader(source, "<k@x>"), nullptr);

    // Deleting the archive's copy leaves the shared files.
    clone->DeleteArticleObject();
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));

    // Everything was written: a reopened archive has the copy and its text.
    archive->DecrementOpenCount();
    archive->IncrementOpenCount();
    EXPECT_NE(FindHeader(archive, "<k@x>"), nullptr);
}

TEST_F(StoredArticleFiles, AMoveTakesTheTextAlongOrLeavesEverythingAsItWas)
{
    CMessageSet* source = MakeOpenSet();
    CMessageSet* archive = MakeOpenSet();
    const std::string text = "Subject: s\r\n\r\nmoved body\r\n";
    CArticleObject* article = Downloaded(source, "<v@x>", text);
    // The path is copied now, because the article is gone after the move and could no longer be
    // asked for it.
    const fs::path sourceText = *article->GetTextPath();

    // A link already holds the name the copy's text would take: the move
    // fails, follows no link and changes nothing.
    const std::int32_t next = ListOfSet(archive)->GetLastID() + 1;
    const fs::path blocked = TextFolder(archive) / (std::to_string(next) + ".txt");
    // The link points to a file that does not exist. A check that follows links would see a free
    // name, and an ordinary write through it would create "nowhere". Unlike the regular file in
    // the test before, which is passed over for the next number, this makes the move fail with 3.
    fs::create_symlink(files / "nowhere", blocked);
    const std::int32_t archived = archive->GetHeaderList()->GetCount();
    {
        SArchiving archiving(archive);
        EXPECT_EQ(article->TS_Archive(archive, true, false), 3);
    }
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(ReadAll(sourceText), text);
    ASSERT_NE(FindHeader(source, "<v@x>"), nullptr);
    // The source must still hold the same article object, and the archive's header count must not
    // have grown. A header copied before the text failed would otherwise stay behind without its
    // text.
    EXPECT_EQ(StoredOf(FindHeader(source, "<v@x>")), article);
    EXPECT_EQ(archive->GetHeaderList()->GetCount(), archived);
    EXPECT_FALSE(fs::exists(files / "nowhere"));
    // Removes the link itself and not what it points to, so the name is free for the second try.
    fs::remove(blocked);

    {
        SArchiving archiving(archive);
        // The same call succeeds once the name is free, so the failed try left nothing behind that
        // gets in the way.
        EXPECT_EQ(article->TS_Archive(archive, true, false), 0);
    }
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(FindHeader(source, "<v@x>"), nullptr);
    // The text must exist in one place only after a move: gone from the source folder and readable
    // in full through the archived header.
    EXPECT_FALSE(fs::exists(sourceText));
    CArticleHeader* moved = FindHeader(archive, "<v@x>");
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(StoredOf(moved), nullptr);
    EXPECT_EQ(ReadAll(*StoredOf(moved)->GetTextPath()), text);
}

TEST_F(StoredArticleFiles, ArchivedRepliesAreThreadedByReferencesElseInReplyTo)
{
    CMessageSet* source = MakeOpenSet();
    CMessageSet* archive = MakeOpenSet();
    CArticleObject* parent = Downloaded(source, "<p@x>", "Subject: p\r\n\r\nparent\r\n");
    CArticleObject* reply = Downloaded(source, "<r1@x>", "Subject: r\r\nReferences: <p@x>\r\n\r\nreply\r\n");
    // The line "References: <z@x>" stands after the blank line and is body text. Reading it as a
    // header would give the wrong parent, so the search has to stop where the header block ends
    // and fall back to In-Reply-To.
    CArticleObject* answer =
        Downloaded(source, "<r2@x>", "Subject: r\r\nIn-Reply-To: <r1@x>\r\nX-Body: no\r\n\r\nReferences: <z@x>\r\n");
    {
        // All three go in under one pair of brackets, each parent before its reply. The threads
        // are looked at only after the brackets have closed.
        SArchiving archiving(archive);
        for (CArticleObject* article : {parent, reply, answer})
            EXPECT_EQ(article->Archive(archive, false, false), 0);
    }
    // Gives the message ID of the parent in the archive, or an empty string when the header, its
    // tree entry, the parent or the parent's header is missing. A reply without a thread then
    // fails the comparison and does not crash the test.
    auto parentOf = [&](const char* id) -> std::string {
        CArticleHeader* header = FindHeader(archive, id);
        if (header == nullptr || header->GetThreadTreeEntry() == nullptr ||
            header->GetThreadTreeEntry()->GetParent() == nullptr ||
            header->GetThreadTreeEntry()->GetParent()->GetHeader() == nullptr)
            return "";
        const char* parentID = header->GetThreadTreeEntry()->GetParent()->GetHeader()->GetMessageID();
        return parentID ? parentID : "";
    };
    EXPECT_EQ(parentOf("<r1@x>"), "<p@x>");
    EXPECT_EQ(parentOf("<r2@x>"), "<r1@x>");
}

}  // namespace
