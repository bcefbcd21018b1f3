/*
 * Checks the files a message set keeps on disk: how its name becomes file names, which folder its
 * type uses, and what renaming, settings, log appends and deletion do to them. A typical test
 * takes a set from MakeSet, lets it settle on a base name through DetermineFileNameX or
 * InitDataFiles, and looks at the disk through PathOf. The fixture swaps the shared secret store
 * for one in memory, so archive passwords stay in the process. Tests that change the timer clock
 * put it back before they return.
 */
#include "platform/AtomicFile.h"
#include "platform/MainLoopTimer.h"
#include "platform/SecretStore.h"
#include "sets/SetDoubles.h"

#include <fstream>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

class SetFiles : public SetFilesTest {
protected:
    SetFiles() { fPreviousStore = platform::SecretStore::SetShared(&secrets); }
    // The body runs before secrets is destroyed, so the shared pointer is back on the earlier
    // store by the time the memory store goes.
    ~SetFiles() override { platform::SecretStore::SetShared(fPreviousStore); }

    // Asks the set on every call, so after a rename it follows the new base name, and a test that
    // needs the old path must copy it first. A set without a URL for the kind gives an empty path.
    static fs::path PathOf(CMessageSet* set, int kind)
    {
        std::optional<URL> url = set->GetFileURL(kind, false, nullptr, nullptr);
        return url ? url->FilePath() : fs::path();
    }
    static void Touch(const fs::path& path)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "";
    }

    platform::MemorySecretStore secrets;

private:
    platform::SecretStore* fPreviousStore = nullptr;
};

TEST_F(SetFiles, FileNamesFollowTheSetFileNameRuleAndTheTypeFolder)
{
    // The leading dot becomes an underscore, the slash and the colon become hyphens: .odd/name:x
    // gives _odd-name-x.
    CMessageSet* set = MakeSet(".odd/name:x");
    set->DetermineFileNameX();
    const struct {
        int kind;
        const char* folder;
        const char* name;
    } cases[] = {
        {kSetFileKindArticles, "Messages", "_odd-name-x.dat"},
        {kSetFileKindHeaders, "Headers", "_odd-name-x.lst"},
        {kSetFileKindLog, "Headers", "_odd-name-x.log"},
        {kSetFileKindSettings, "Headers", "_odd-name-x.plist"},
        {kSetFileKindTextFolder, "Messages", "_odd-name-x.articles"},
    };
    // Reads each path from its end, for example Archives/Headers/_odd-name-x.lst. For the text
    // folder the last part is itself a folder.
    for (const auto& c : cases) {
        const fs::path path = PathOf(set, c.kind);
        EXPECT_EQ(path.filename(), c.name) << c.kind;
        EXPECT_EQ(path.parent_path().filename(), c.folder) << c.kind;
        EXPECT_EQ(path.parent_path().parent_path().filename(), "Archives") << c.kind;
    }
}

TEST_F(SetFiles, EachTypeHasItsFolderAndOnlySomeKeepALog)
{
    const struct {
        std::int16_t type;
        const char* folder;
        bool log;
    } cases[] = {
        {1, "Standard", false}, {2, "Standard", true},       {3, "Standard", false}, {4, "Standard", false},
        {5, "Errors", false},   {6, "Archives", false},      {7, "Subscriptions", true},
        {9, "Searches", true},  {10, "NZB", true},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(CMessageSet::TypeFolderName(c.type), c.folder) << c.type;
        CMessageSet set(gMessageSets);
        set.SetType(c.type);
        EXPECT_EQ(set.HasLogFile(), c.log) << c.type;
    }
    // Type 11 has no file URL even with a base name set, so a missing name cannot be the reason.
    CMessageSet without(gMessageSets);
    without.SetType(11);
    without.setValue(kPropFileBaseName, 'cstr', "x");
    EXPECT_FALSE(without.GetFileURL(kSetFileKindHeaders, true, nullptr, nullptr));
    try {
        without.InitDataFiles();
        ADD_FAILURE() << "no error";
    } catch (OSErr code) {
        EXPECT_EQ(code, 520);
    }
}

TEST_F(SetFiles, AFreeBaseNameGetsACounterWhileAnotherSetsFilesExist)
{
    // InitDataFiles puts the files on disk, and that is what makes a name count as taken. The
    // second set must create its own files too before the third can move on from Misc0 to Misc1.
    CMessageSet* first = MakeSet("Misc");
    first->InitDataFiles();
    EXPECT_STREQ(first->GetFileBaseName().c_str(), "Misc");
    CMessageSet* second = MakeSet("Misc");
    second->DetermineFileNameX();
    EXPECT_STREQ(second->GetFileBaseName().c_str(), "Misc0");
    second->InitDataFiles();
    CMessageSet* third = MakeSet("Misc");
    third->DetermineFileNameX();
    EXPECT_STREQ(third->GetFileBaseName().c_str(), "Misc1");
    // A leftover text folder alone also takes the name.
    Touch(PathOf(first, kSetFileKindTextFolder).parent_path() / "Lone.articles" / "1.txt");
    CMessageSet* lone = MakeSet("Lone");
    lone->DetermineFileNameX();
    EXPECT_STREQ(lone->GetFileBaseName().c_str(), "Lone0");
}

TEST_F(SetFiles, LongNamesSharingTheirEndStillGetTheirOwnFiles)
{
    const std::string tail = "-common-twenty-chars";
    ASSERT_EQ(tail.size(), 20u);
    // All three names are 30 characters long and end in the same 20. Their last 25 characters
    // begin with 56789, fghij and XXXXX.
    CMessageSet* a = MakeSet("0123456789" + tail);
    CMessageSet* b = MakeSet("abcdefghij" + tail);
    CMessageSet* c = MakeSet("abcdeXXXXX" + tail);  // same last 25 characters as b
    for (CMessageSet* set : {a, b, c})
        set->InitDataFiles();
    // The long name is cut to its last 25 characters behind a tilde: five from the front part and
    // the 20 of the tail.
    EXPECT_EQ(PathOf(a, kSetFileKindHeaders).filename(), "~56789" + tail + ".lst");
    for (int kind : {kSetFileKindHeaders, kSetFileKindArticles, kSetFileKindTextFolder}) {
        EXPECT_NE(PathOf(a, kind), PathOf(b, kind)) << kind;
        EXPECT_NE(PathOf(b, kind), PathOf(c, kind)) << kind;
    }
    // Both folders hold a 7.txt, so only the folder tells the two files apart when c clears its
    // own.
    const fs::path bText = PathOf(b, kSetFileKindTextFolder) / "7.txt";
    Touch(bText);
    Touch(PathOf(c, kSetFileKindTextFolder) / "7.txt");
    c->ClearAllTextFiles();
    EXPECT_TRUE(fs::exists(bText));
    EXPECT_FALSE(fs::exists(PathOf(c, kSetFileKindTextFolder) / "7.txt"));
}

TEST_F(SetFiles, RenamingMovesEveryFileToTheNewBaseName)
{
    CMessageSet* set = MakeSet("Before");
    set->InitDataFiles();
    const fs::path oldHeaders = PathOf(set, kSetFileKindHeaders);
    set->setValue(kPropSetName, 'cstr', "After");
    set->RenameDatabases();
    EXPECT_STREQ(set->GetFileBaseName().c_str(), "After");
    EXPECT_FALSE(fs::exists(oldHeaders));
    for (int kind : {kSetFileKindHeaders, kSetFileKindArticles, kSetFileKindSettings, kSetFileKindTextFolder})
        EXPECT_TRUE(fs::exists(PathOf(set, kind))) << kind;
    // The header list holds a path of its own, which has to follow the rename just as the files on
    // disk do.
    SMessageSetOpen open(set);
    EXPECT_EQ(set->GetHeaderList()->GetFilePath(), PathOf(set, kSetFileKindHeaders));
}

TEST_F(SetFiles, SettingsDefaultsAndTheZeroesThatMeanDefault)
{
    CMessageSet* set = MakeSet("Plain");
    set->InitDataFiles();
    ASSERT_TRUE(fs::exists(PathOf(set, kSetFileKindSettings)));
    // A new set's first settings keep its article pane shown.
    HeaderTableState fresh;
    set->GetTableState(fresh);
    EXPECT_EQ(fresh.articleViewCollapsed, 0);
    const std::string stored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Restriction</key><integer>0</integer><key>SearchTag</key><integer>0</integer>"
        "<key>SortColumn</key><integer>5</integer></dict></plist>\n";
    platform::WriteFileAtomically(PathOf(set, kSetFileKindSettings), stored);
    CMessageSet* again = MakeSet("Plain");
    // Given by hand so that InitSettings reads the file just written; determining a name would
    // find Plain taken and add a counter.
    again->setValue(kPropFileBaseName, 'cstr', "Plain");
    again->InitSettings();
    HeaderTableState state;
    again->GetTableState(state);
    // A stored 0 reads as the default for these two, 600 and 500, while the stored 5 is kept and
    // the direction, which has no key in the file, reads as 1.
    EXPECT_EQ(state.restriction, 600);
    EXPECT_EQ(state.searchTag, 500);
    EXPECT_EQ(state.sortColumn, 5);
    EXPECT_EQ(state.reversed, 1);

    CMessageSet* nzb = MakeSet("Files", kSetTypeNZB);
    // Starts at -1 so that the expected 1 can only come from the call.
    std::int16_t mode = -1;
    std::int16_t index = -1;
    nzb->GetModeAndViewIndex(mode, index);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(index, 1);
}

TEST_F(SetFiles, FilesModeSavesNoColumnsAndOnlyItsOwnScrollKey)
{
    CMessageSet* set = MakeSet("Shown");
    set->InitDataFiles();
    BrowserDouble browser;
    // With view index 2 the position saved is entry 2 of the table, 100 + 2 = 102, under
    // ScrollPosImage. The five columns and the width of 80 are there to show that the saved zeros
    // leave them out.
    browser.mode = 1;
    browser.index = 2;
    browser.table.columns = 5;
    browser.table.columnWidths[0] = 80;
    for (int i = 0; i < 6; ++i)
        browser.table.scrollPositions[i] = 100 + i;
    set->SetBrowserController(&browser);
    set->SaveTableState(&browser);
    // The browser double is a local of this test, so the set must not keep pointing at it.
    set->SetBrowserController(nullptr);
    const auto& dict = *set->GetSettings();
    EXPECT_EQ(dict.at("Columns").IntegerValue(), 0);
    EXPECT_EQ(dict.at("ColumnWidths").ArrayValue().at(0).IntegerValue(), 0);
    EXPECT_EQ(dict.at("ScrollPosImage").IntegerValue(), 102);
    // The other scroll keys keep what they held (the defaults: text mode,
    // view index 0).
    EXPECT_EQ(dict.count("ScrollPosFile"), 0u);
    EXPECT_EQ(dict.count("ScrollPosSet"), 0u);
    EXPECT_EQ(dict.at("ScrollPosThreadGroup").IntegerValue(), 0);
    EXPECT_EQ(dict.at("ViewMode").IntegerValue(), 1);
}

TEST_F(SetFiles, AnOlderArchivePasswordMovesToTheSecretStore)
{
    CMessageSet* set = MakeSet("Secret");
    set->InitDataFiles();
    const fs::path plist = PathOf(set, kSetFileKindSettings);
    platform::WriteFileAtomically(plist,
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                  "<key>UnRARPassword</key><string>hunter2</string></dict></plist>\n");
    CMessageSet* again = MakeSet("Secret");
    again->setValue(kPropFileBaseName, 'cstr', "Secret");
    // Loading moves the password into the secret store and writes the plist back without the key.
    again->InitSettings();
    EXPECT_EQ(ReadText(plist).find("hunter2"), std::string::npos);
    EXPECT_EQ(ReadText(plist).find("UnRARPassword"), std::string::npos);
    char buffer[64];
    EXPECT_TRUE(again->GetUnRarPassword(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "hunter2");
    // Cut to the buffer; a missing password answers false and empty.
    char small[4];
    EXPECT_TRUE(again->GetUnRarPassword(small, sizeof small));
    EXPECT_STREQ(small, "hun");
    // The buffer still holds the password read above, so the empty string shows that a miss clears
    // it.
    EXPECT_FALSE(set->GetUnRarPassword(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(SetFiles, TwoLogAppendsWithinASecondPostTwice)
{
    platform::MainLoopTimers& timers = platform::MainLoopTimers::Shared();
    auto now = timers.Now();
    // The clock stands still until now is moved. The first append posts at once; the second falls
    // within the same second and waits for a timer, which is due after 1001 ms.
    timers.SetClock([&now]() { return now; });
    CMessageSet* set = MakeSet("Posts", kSetTypeNZB);
    set->InitDataFiles();
    set->AppendLogFile("one\r\n", 5);
    set->AppendLogFile("two\r\n", 5);
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeLogAppended), 1);
    now += std::chrono::milliseconds(1001);
    timers.FireDue();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeLogAppended), 2);
    // The clock function refers to the local now, so it has to go before the test returns.
    timers.SetClock(nullptr);

    EXPECT_EQ(set->GetNewLogFileText(0).value_or("?"), "one\r\ntwo\r\n");
    // The log holds 5 + 5 = 10 bytes, so offset 10 is its end and nothing is new. After the next
    // append the same offset yields just the added text.
    EXPECT_FALSE(set->GetNewLogFileText(10));
    set->AppendLogFile("three\r\n", 7);
    EXPECT_EQ(set->GetNewLogFileText(10).value_or("?"), "three\r\n");
    timers.FireDue();
}

TEST_F(SetFiles, DeletingASetRemovesItsFilesAndPassword)
{
    CMessageSet* set = MakeSet("Gone", kSetTypeNZB);
    set->InitDataFiles();
    set->SaveUnRarPassword("pw");
    set->AppendLogFile("x\r\n", 3);
    std::vector<fs::path> paths;
    // Relies on the kinds having consecutive values from articles to text folder. The paths are
    // collected while the files exist and checked again after the deletion.
    for (int kind = kSetFileKindArticles; kind <= kSetFileKindTextFolder; ++kind) {
        paths.push_back(PathOf(set, kind));
        EXPECT_TRUE(fs::exists(paths.back())) << kind;
    }
    set->AboutToBeDeleted();
    for (const fs::path& path : paths)
        EXPECT_FALSE(fs::exists(path)) << path;
    EXPECT_FALSE(secrets.FindGenericPassword({"Varnholt archive password", "set-" + std::to_string(set->GetID())}));
    // With the clock an hour ahead, a timer left over from the log append would fire here, after
    // the set has dropped its files.
    platform::MainLoopTimers::Shared().SetClock([]() { return platform::MainLoopTimers::Clock::now() + std::chrono::hours(1); });
    platform::MainLoopTimers::Shared().FireDue();
    platform::MainLoopTimers::Shared().SetClock(nullptr);
}

}  // namespace
