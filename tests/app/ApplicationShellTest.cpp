/*
 * Drives the application shell through start-up, launch, notifications and quit, working on
 * folders under a scratch home. The controller and network doubles report to one shared log, and
 * tests compare its events, often with their order. Start builds the shell and opens the stores;
 * Launch then runs the launch steps and may be repeated on the same shell. Results are also read
 * from the defaults, the global store lists and the recorded alerts. One test swaps the network
 * double for a real network manager with its own threads, to check that quitting ends a thread
 * before its connection is dropped.
 */
#include "app/ShellDoubles.h"
#include "app/ShellServiceDoubles.h"
#include "network/NetworkDoubles.h"
#include "network/NetworkManager.h"
#include "network/TConnection.h"
#include "network/TMailThread.h"

#include "app/engine/URLManager.h"
#include "app/engine/UserDataStores.h"
#include "foundation/TTemporaryFileStream.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleRangeObject.h"
#include "headers/HeaderTypes.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "platform/UserNotifications.h"
#include "rules/CLocationObject.h"
#include "sets/CGroupList.h"
#include "sets/CMessageSetList.h"
#include "sets/SetListDoubles.h"
#include "store/CAccountObject.h"
#include "store/CPreferenceObjectList.h"
#include "store/CSnippetObject.h"
#include "store/StoreKindsFixture.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// The code under test reaches its defaults, alert presenter, URL manager and stores through
// process-wide objects. The constructor points these at the fixture's members and the destructor
// undoes it, so one test leaves nothing behind for the next.
class Shell : public StoreKindsTest {
protected:
    Shell()
    {
        platform::MainThreadQueue::SetMainThread();
        platform::UserDefaultsStore::ReplaceStandard(&defaults);
        URLManager::sharedURLManager().Reset();
        // The status is only recorded, so a fatal start-up error comes back to the test as a
        // return value instead of ending the whole test process.
        URLManager::sharedURLManager().SetExitFunction([this](int status) { exitStatus = status; });
        fPreviousPresenter = AlertManager::sharedAlertManager().SetPresenter(&controller.presenter);
    }
    // Members are destroyed after this body has run, so the global pointers to the presenter and
    // the defaults must be withdrawn here. The shell goes first, while the stores and defaults it
    // works with still exist; the standard defaults are given back last, after the stores have
    // closed.
    ~Shell() override
    {
        shell.reset();
        CloseUserDataStores();
        CArticleRangeObject::Dispose();
        CGroupList::DisposeAllLists();
        CSnippetObjectList::Close();
        CLocationObject::Close();
        CPreferenceObjectList::Dispose();
        URLManager::sharedURLManager().Reset();
        AlertManager::sharedAlertManager().SetPresenter(fPreviousPresenter);
        TTemporaryFileStream::UseVolumeForDirectory(home.Path() / "no such folder");
        platform::UserDefaultsStore::ReplaceStandard(nullptr);
    }

    fs::path DataFolder() const { return home.Path() / "data" / "Varnholt"; }
    // other: the network the shell stops at quit (the double by default).
    ApplicationShell& Start(ShellNetwork* other = nullptr)
    {
        shell = std::make_unique<ApplicationShell>(controller, RecordingServices(log, now),
                                                   other != nullptr ? *other : network);
        // Class set-up, Init and AwakeFromNib run in this order, but launching is left to Launch.
        // A test can therefore change accounts or defaults between the two and see their effect on
        // the launch steps.
        ApplicationShell::ClassSetUp();
        shell->Init();
        shell->AwakeFromNib();
        return *shell;
    }
    // Clearing the log first means that a later check sees only the events of this launch, not
    // those of Start or of an earlier launch in the same test.
    void Launch(LaunchOptions options = {})
    {
        log.events.clear();
        shell->ApplicationDidFinishLaunching(options);
    }
    // An account with a host counts as set up, which keeps the launch from opening the
    // preferences. The account list is used without a check, so this must come after Start has
    // opened it.
    static void GiveFirstAccountAServer()
    {
        CAccountObject* account = CAccountObject::GetAccountList()->GetFirstNewsAccount();
        account->setValue(kPropAccountHost, 'cstr', "news.example.com");
    }

    platform::UserDefaultsStore defaults{home.Path() / "config" / "Varnholt" / "Varnholt.plist"};
    // The order of declaration matters: the doubles are built from the log, and the shell is built
    // from the controller, the log and a network. Destruction runs the other way round, so the log
    // outlives what writes to it.
    ShellLog log;
    ShellControllerDouble controller{log};
    ShellNetworkDouble network{log};
    std::uint32_t now = 800000000;
    std::unique_ptr<ApplicationShell> shell;
    // Stays 0 unless the exit function is called with another status, so a test can tell a fatal
    // start-up from one that went on.
    int exitStatus = 0;

private:
    AlertPresenter* fPreviousPresenter = nullptr;
};

}  // namespace

TEST_F(Shell, DataFoldersAreMadeUnderTheXDGFoldersAndSetTypesMapToTheirFolders)
{
    // The folders are checked on disk afterwards, parents as well as subfolders, so a name that is
    // changed or left out fails with that name in the message.
    ASSERT_TRUE(URLManager::sharedURLManager().initAppFolders(true, true));
    for (const char* folder : {"Groups", "UserData", "Messages", "Messages/Subscriptions", "Messages/Searches",
                               "Messages/Archives", "Messages/Errors", "Messages/Mail", "Messages/NZB",
                               "Messages/Standard"})
        EXPECT_TRUE(fs::is_directory(DataFolder() / folder)) << folder;
    const URLManager& manager = URLManager::sharedURLManager();
    EXPECT_EQ(manager.getVarnholtCacheFolder(), home.Path() / "cache" / "Varnholt");
    EXPECT_EQ(manager.getFilesFolder(), DataFolder() / "UserData");

    // No value stands for a set type without an articles folder, which is the answer expected for
    // a folder set and for type 0. Types 1 and 4 share one folder, so the mapping cannot be turned
    // round to get a type from a folder.
    struct Case {
        std::int32_t type;
        std::optional<fs::path> folder;
    };
    for (const Case& c : {Case{4, DataFolder() / "Messages" / "Standard"}, Case{1, DataFolder() / "Messages" / "Standard"},
                          Case{5, DataFolder() / "Messages" / "Errors"}, Case{10, DataFolder() / "Messages" / "NZB"},
                          Case{kSetTypeFolder, std::nullopt}, Case{0, std::nullopt}})
        EXPECT_EQ(manager.getArticlesSubFolder(c.type), c.folder) << c.type;
    EXPECT_TRUE(controller.presenter.shown.empty());
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(Shell, APlainFileWhereMessagesShouldBeShowsAlert54AndEndsTheProgram)
{
    fs::create_directories(DataFolder());
    // A plain file already holds the name, so no directory can be made there. Unlike the cache
    // folder, the data folders are required, and the failure must end the program.
    WriteText(DataFolder() / "Messages", "not a folder");
    EXPECT_FALSE(URLManager::sharedURLManager().initAppFolders(true, true));
    ASSERT_EQ(controller.presenter.shown.size(), 1u);
    const ShellAlertRecorder::Shown& alert = controller.presenter.shown[0];
    EXPECT_EQ(alert.alert, 54);
    EXPECT_EQ(alert.button, 13);
    EXPECT_EQ(alert.style, kCriticalAlertStyle);
    EXPECT_FALSE(alert.sheet);
    EXPECT_EQ(exitStatus, -1);
    // POSIX passes only the low eight bits of an exit status to the parent process, so -1 is seen
    // there as 255.
    EXPECT_EQ(std::uint8_t(exitStatus), 255);
    EXPECT_FALSE(fs::exists(DataFolder() / "Messages" / "Subscriptions"));
}

TEST_F(Shell, ACachesFolderThatCannotBeMadeIsNeverFatal)
{
    fs::create_directories(home.Path() / "cache");
    // The same obstacle as for the messages folder, but in the cache: start-up must still succeed,
    // with no alert and no exit.
    WriteText(home.Path() / "cache" / "Varnholt", "in the way");
    EXPECT_TRUE(URLManager::sharedURLManager().initAppFolders(true, true));
    // The failure shows only as a missing value, so whoever asks for the cache folder has to allow
    // for there being none.
    EXPECT_FALSE(URLManager::sharedURLManager().getVarnholtCacheFolder().has_value());
    EXPECT_TRUE(controller.presenter.shown.empty());
    EXPECT_EQ(exitStatus, 0);
}

TEST_F(Shell, DamagedStoresAreLoggedInOpeningOrderAndStartUpGoesOnWithThemEmpty)
{
    fs::create_directories(DataFolder() / "UserData");
    for (const char* name : {"Accounts", "MessageSetList", "Snippets", "ArticleRanges"})
        WriteText(DataFolder() / "UserData" / name, "damaged\n");
    Start();
    std::vector<OSErr> codes;
    for (const LoggedError& entry : errors.entries)
        codes.push_back(entry.code);
    // One code for each damaged file, compared as a sequence, so opening the stores in another
    // order fails here even if each error is still logged.
    EXPECT_EQ(codes, (std::vector<OSErr>{513, 520, 521, 529}));
    ASSERT_NE(CAccountObject::GetAccountList(), nullptr);
    EXPECT_EQ(CAccountObject::GetAccountList()->GetNewsAccountCount(), 0);
    EXPECT_NE(gMessageSets, nullptr);
    EXPECT_NE(CArticleRangeObject::GetList(), nullptr);

    // Without an account the first-run set-up opens the preferences.
    Launch();
    EXPECT_TRUE(log.Has("showPreferencesWindow"));
    // The version check is held back while no server is set up, although this launch did not ask
    // for it to be skipped.
    EXPECT_FALSE(log.Has("startVersionCheck"));
}

TEST_F(Shell, StartUpRemovesTemporaryFilesACrashLeftBehind)
{
    const fs::path leftovers = home.Path() / "cache" / "Varnholt" / "Temporary Items";
    fs::create_directories(leftovers / "partial");
    WriteText(leftovers / "tmp.1234", "half a file");
    Start();
    // The contents go, nested folders included, but the folder itself has to remain, since
    // temporary files are made in it.
    EXPECT_TRUE(fs::is_directory(leftovers));
    EXPECT_TRUE(fs::is_empty(leftovers));
}

TEST_F(Shell, LaunchStepsFollowTheAccountsTheVersionCheckIntervalAndTheNoUpdateSwitch)
{
    struct Case {
        const char* name;
        bool server;
        // Seconds between the last check and now. No value removes the key, which makes a check
        // due.
        std::optional<std::int64_t> lastCheckAgo;
        bool noAutoUpdate;
        bool versionCheck;
        bool headerUpdates;
        bool preferences;
    };
    // The interval is 3 days, 3 * 24 * 3600 = 259,200 seconds, and its end is inclusive: one
    // second less starts no check, exactly 259,200 does. The last row shows that the switch also
    // stops the header updates, even though a check would be due.
    const Case cases[] = {
        {"first launch", false, std::nullopt, false, false, true, true},
        {"never checked", true, std::nullopt, false, true, true, false},
        {"checked 259,199 s ago", true, 259199, false, false, true, false},
        {"checked 259,200 s ago", true, 259200, false, true, true, false},
        {"no-auto-update switch", true, std::nullopt, true, false, false, false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAccountObject* account = CAccountObject::GetAccountList()->GetFirstNewsAccount();
        // One shell serves all rows, so each row sets the host, the setting and the time stamp
        // itself. An empty host puts the account back to its first-run state, which is what brings
        // up the preferences.
        account->setValue(kPropAccountHost, 'cstr', c.server ? "news.example.com" : "");
        defaults.SetObjectForKey("CheckForUpdates", platform::PropertyValue(true));
        if (c.lastCheckAgo)
            defaults.SetObjectForKey("LastUpdateCheck", platform::PropertyValue(std::int64_t(now) - *c.lastCheckAgo));
        else
            defaults.RemoveObjectForKey("LastUpdateCheck");
        // Read before the launch because a launch that starts no check must leave the stamp alone.
        // In the 259,199 row it is 800000000 - 259199 = 799740801 and must stay so; in the 259,200
        // row it must become 800000000.
        const std::int64_t before = defaults.IntegerForKey("LastUpdateCheck");
        Launch(LaunchOptions{c.noAutoUpdate});
        EXPECT_EQ(log.Has("startVersionCheck"), c.versionCheck);
        EXPECT_EQ(log.Has("scheduleAllNow"), c.headerUpdates);
        EXPECT_EQ(log.Has("showPreferencesWindow"), c.preferences);
        EXPECT_EQ(defaults.IntegerForKey("LastUpdateCheck"), c.versionCheck ? std::int64_t(now) : before);
        // These two steps depend on none of the row's inputs, so they are expected even with the
        // no-update switch.
        EXPECT_TRUE(log.Has("startMailCheckTimer"));
        EXPECT_TRUE(log.Has("registerForPowerEvents"));
    }
}

TEST_F(Shell, FirstRunPrefillSetsOnlyTheServerPortAndTLSOfThePresetProvider)
{
    Start();
    // The preset has to be given before the launch, since the launch copies it into the still
    // unconfigured account.
    shell->SetPresetProvider({"Example News", "news.example.net"});
    Launch();
    CAccountObject* account = CAccountObject::GetAccountList()->GetFirstNewsAccount();
    EXPECT_STREQ(account->GetName().c_str(), "Example News");
    char host[256] = {};
    account->getValue(kPropAccountHost, 'cstr', host, sizeof host);
    EXPECT_STREQ(host, "news.example.net");
    std::int16_t port = 0;
    // The value is written into the caller's variable, so the type code, the variable's type and
    // the size passed must agree: 'shor' with a 16-bit integer here, 'bool' with a bool below.
    account->getValue(kPropAccountPort, 'shor', &port, sizeof port);
    // 563 is the registered port for news over TLS, so it belongs together with the TLS switch
    // checked below; one without the other would not connect.
    EXPECT_EQ(port, 563);
    bool tls = false;
    account->getValue(kPropAccountTLS, 'bool', &tls, sizeof tls);
    EXPECT_TRUE(tls);
    // The prefill must store no secret: the user still has to enter any login, which is why the
    // preferences open even though a server is now filled in.
    EXPECT_EQ(secrets.Count(), 0u);
    EXPECT_TRUE(log.Has("showPreferencesWindow"));
}

TEST_F(Shell, WindowsAndLimitsAtLaunch)
{
    Start();
    GiveFirstAccountAServer();
    defaults.SetObjectForKey("BrowserShown", platform::PropertyValue(0));
    defaults.SetObjectForKey("ActivityShown", platform::PropertyValue(0));
    // Whether the opened store already holds sets is asked rather than assumed, because it decides
    // if the browser appears in spite of its stored 0.
    const bool hasSets = gMessageSets->GetCount() > 0;
    Launch();
    EXPECT_FALSE(log.Has("showActivityWindow"));
    EXPECT_EQ(log.Has("showBrowserWindow"), hasSets);
    EXPECT_TRUE(defaults.BoolForKey("CONFIRMEDDLFOLDER"));
    // Any set brings the browser back.
    AddFolderAt("Binaries", 20);
    Launch();
    EXPECT_TRUE(log.Has("showBrowserWindow"));
    // A missing key counts as shown: the same window stayed closed while the key held 0.
    defaults.RemoveObjectForKey("ActivityShown");
    Launch();
    EXPECT_TRUE(log.Has("showActivityWindow"));

    struct Case {
        bool overallOn, perConnectionOn;
        // The overall limit comes first, then the limit per connection; -1 means that no limit
        // applies.
        std::pair<std::int16_t, std::int16_t> limits;
    };
    defaults.SetObjectForKey("OBandwidthLimit", platform::PropertyValue(3000));
    defaults.SetObjectForKey("CBandwidthLimit", platform::PropertyValue(200));
    // The stored numbers stay at 3000 and 200 while only the switches change. With the overall
    // switch on and the other off the result is {3000, -1}, so a stored limit has no effect until
    // its switch is on.
    for (const Case& c : {Case{true, false, {3000, -1}}, Case{false, true, {-1, 200}}, Case{false, false, {-1, -1}},
                          Case{true, true, {3000, 200}}}) {
        defaults.SetObjectForKey("LimitOBandwidth", platform::PropertyValue(c.overallOn));
        defaults.SetObjectForKey("LimitCBandwidth", platform::PropertyValue(c.perConnectionOn));
        Launch();
        EXPECT_EQ(network.limits, c.limits);
    }
}

TEST_F(Shell, QuitAsksBeforeStoppingRunningConnections)
{
    Start();
    network.running = true;
    controller.answerStop = false;
    // No reply function is passed, and the double answers at once, so the decision comes back
    // directly as cancel or now. After a refusal no connection may have been stopped.
    EXPECT_EQ(shell->ApplicationShouldTerminate(nullptr), TerminateReply::kCancel);
    EXPECT_TRUE(log.Has("askStopBeforeQuit"));
    EXPECT_FALSE(log.Has("stopAllConnections"));

    log.events.clear();
    controller.answerStop = true;
    EXPECT_EQ(shell->ApplicationShouldTerminate(nullptr), TerminateReply::kNow);
    // The whole list is compared because the order counts: the question comes before any change to
    // the connections, and the wait comes after the stop, as it would otherwise wait for threads
    // that nobody has told to end.
    EXPECT_EQ(log.events, (std::vector<std::string>{"askStopBeforeQuit", "resumeAllConnections", "stopAllConnections",
                                                    "waitForThreadsToFinish"}));

    // As a sheet the answer comes later, and the quit with it.
    controller.answerLater = true;
    std::optional<bool> quit;
    EXPECT_EQ(shell->ApplicationShouldTerminate([&](bool yes) { quit = yes; }), TerminateReply::kLater);
    ASSERT_TRUE(controller.pendingReply);
    // Calling the kept reply plays the part of the user answering the sheet. Until then the
    // optional has no value, so a quit reported too early could not be mistaken for a refusal.
    controller.pendingReply(true);
    EXPECT_EQ(quit, true);

    // No connection but unsaved preferences: the preferences window first.
    network.running = false;
    controller.unsavedPreferences = true;
    EXPECT_EQ(shell->ApplicationShouldTerminate(nullptr), TerminateReply::kLater);
    EXPECT_TRUE(log.Has("closePreferencesWindowThenQuit"));
    controller.unsavedPreferences = false;
    // With nothing running and nothing unsaved the quit goes through at once.
    EXPECT_EQ(shell->ApplicationShouldTerminate(nullptr), TerminateReply::kNow);
}

TEST_F(Shell, QuitStopsTheNetworkClosesWindowsAndStoresInOrder)
{
    Start();
    GiveFirstAccountAServer();
    Launch();
    log.events.clear();
    // The two flags differ so that a mix-up shows. What is visible at quit is written to the
    // defaults, under the same keys that the next launch reads to decide which windows to open.
    controller.browserVisible = true;
    controller.activityVisible = false;
    shell->ApplicationWillTerminate();
    // Threads are waited for and destroyed before the connections are dropped, so that no thread
    // is left working on a dropped one. The browser state is saved first, while its window still
    // exists, and a pending sleep comes last, when the rest is done.
    EXPECT_EQ(log.events, (std::vector<std::string>{"saveBrowserState", "stopAllConnections", "waitForThreadsToFinish",
                                                    "destroyThreads", "dropAllConnections", "closeAllWindows",
                                                    "cancelSleepTimer", "deleteCachedAvatars", "sleepIfPending"}));
    EXPECT_TRUE(defaults.BoolForKey("BrowserShown"));
    EXPECT_FALSE(defaults.BoolForKey("ActivityShown"));
    // Closing a store also clears its global pointer, so code that runs after the quit steps finds
    // null here and not a list that has been freed.
    EXPECT_EQ(gMessageSets, nullptr);
    EXPECT_EQ(CAccountObject::GetAccountList(), nullptr);
    EXPECT_EQ(CArticleRangeObject::GetList(), nullptr);
    EXPECT_EQ(shell->watchFolder(), nullptr);
}

namespace {

// A connection that a task holds until it is aborted; it counts the drops
// that come while its task still uses it.
class HeldConnection : public TConnection {
public:
    explicit HeldConnection(std::atomic<int>& droppedInUse) : TConnection(nullptr), fDroppedInUse(droppedInUse) {}
    // The check comes before the base class closes anything. It may run on another thread than
    // Use, which is why both the flag and the counter are atomic.
    void DropConnection() override
    {
        if (fInUse.load())
            ++fDroppedInUse;
        TConnection::DropConnection();
    }
    void AbortCurrentOperation() override
    {
        // The flag is set under the mutex that Use waits with, so an abort cannot slip in between
        // its test of the flag and its sleep. The flag stays set, so an abort that comes before
        // Use makes the later wait end at once.
        std::lock_guard lock(fMutex);
        fAborted = true;
        fChanged.notify_all();
    }
    // Used until aborted (the cap is only a safety net).
    void Use()
    {
        fInUse = true;
        {
            std::unique_lock lock(fMutex);
            // The predicate makes the wait go on after a spurious wake-up. The result is not
            // looked at: abort and time limit both lead out of Use.
            fChanged.wait_for(lock, std::chrono::minutes(2), [&] { return fAborted; });
        }
        fInUse = false;
    }

private:
    std::atomic<int>& fDroppedInUse;
    std::atomic<bool> fInUse{false};
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fAborted = false;
};

// The shell's network steps done by a network manager of the test's own,
// as the program's network does them with its shared one.
class ManagedNetwork : public ShellNetworkDouble {
public:
    // The log goes only to the base class. The four overrides below write nothing to it, so a test
    // with this network judges the quit by its effects on the manager and not by logged events.
    ManagedNetwork(ShellLog& log, NetworkManager& manager) : ShellNetworkDouble(log), fManager(manager) {}
    void stopAllConnections() override { fManager.stopAllConnections(); }
    void waitForThreadsToFinish() override { fManager.waitForThreadsToFinish(nullptr, false); }
    void dropAllConnections() override { TConnection::DropAllConnections(); }
    void destroyThreads() override { fManager.safeDestroyThreads(); }

private:
    NetworkManager& fManager;
};

}  // namespace

// Quitting while a thread is still inside its connection (an HTTP fetch,
// which stopping the connections does not reach): the connection is not
// dropped under it; the thread is ended first.
TEST_F(Shell, QuitDropsNoConnectionAThreadStillUses)
{
    // Declared before the manager because the connections it makes keep a reference to this
    // counter.
    std::atomic<int> droppedInUse{0};
    NetworkManager manager(ConnectionMakers{.web = [&](THTTPThread*) { return new HeldConnection(droppedInUse); }},
                           std::chrono::milliseconds(0));
    ManagedNetwork managed(log, manager);
    Start(&managed);
    GiveFirstAccountAServer();
    Launch();
    std::atomic<bool> inUse{false};
    std::atomic<bool> ended{false};
    manager.scheduleHTTPTask(new ActionTask([&](ActionTask& task) {
        auto* connection = dynamic_cast<HeldConnection*>(task.GetConnection());
        // Without the test's own connection the task ends here and inUse stays false, so the wait
        // below fails instead of the test passing without having checked anything.
        if (connection == nullptr)
            return OSErr(kNilPointerErr);
        inUse = true;
        connection->Use();
        // Set only once Use has returned, so finding it true after the quit proves that the thread
        // had left its connection by then.
        ended = true;
        return OSErr(kNetAbortedErr);
    }));
    // The quit may start only when the thread is really inside its connection; an earlier quit
    // would never meet the case under test.
    ASSERT_TRUE(WaitUntil([&] { return inUse.load(); }));

    shell->ApplicationWillTerminate();
    EXPECT_EQ(droppedInUse.load(), 0) << "a connection was dropped while its thread used it";
    EXPECT_TRUE(ended.load());
    // The thread has to be gone from the manager as well, not merely finished with its task.
    EXPECT_EQ(manager.httpThread(), nullptr);
}

TEST_F(Shell, ProgramWideNotificationsOpenDownloadedAndMailedFilesAndShowWorkerAlerts)
{
    Start();
    GiveFirstAccountAServer();
    Launch();
    const fs::path file = home.Path() / "web.nzb";
    // A small but complete NZB file with one file, one group and one segment, so that it can be
    // opened as a set and not merely be noticed.
    WriteText(file,
              "<?xml version=\"1.0\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
              " <file poster=\"p@x\" date=\"1300000000\" subject=\"&quot;a.bin&quot; yEnc (1/1)\">\n"
              "  <groups><group>alt.binaries.test</group></groups>\n"
              "  <segments><segment bytes=\"10\" number=\"1\">a@b</segment></segments>\n </file>\n</nzb>\n");
    platform::NotificationCenter::Default().Post("OpenDownloadedNZBFile", nullptr, {{"FilePath", file.string()}});
    // Checked straight after the post, with no waiting in between, so the file has to be opened
    // before Post returns.
    EXPECT_TRUE(shell->haveOpenedPath(file.string()));

    // An NZB file received by mail.
    const fs::path mailed = home.Path() / "mailed.nzb";
    fs::copy_file(file, mailed);
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    // Here 44 is an update code that comes with a file path. The alert number 44 further down
    // belongs to a different set of numbers.
    update.codes[0] = 44;
    update.fileRef = mailed.string();
    UThreadUIUpdate::DoUIUpdate(update, 1);
    EXPECT_TRUE(shell->haveOpenedPath(mailed.string()));

    // Emptied so that entries 0 and 1 below belong to the two alerts raised in the loop and not to
    // something shown earlier.
    controller.presenter.shown.clear();
    for (std::int16_t style : {1, 2}) {
        UIAlert alert;
        alert.alertNumber = 44;
        alert.style = style;
        UThreadUIUpdate::DoUIAlert(alert, 0);
    }
    ASSERT_EQ(controller.presenter.shown.size(), 2u);
    EXPECT_EQ(controller.presenter.shown[0].alert, 44);
    EXPECT_EQ(controller.presenter.shown[0].button, kOKButtonText);
    // Informational (1) stays informational; anything else warns (0).
    EXPECT_EQ(controller.presenter.shown[0].style, 1);
    EXPECT_EQ(controller.presenter.shown[1].style, 0);
    EXPECT_TRUE(controller.presenter.shown[1].sheet);
}

TEST_F(Shell, AMailedNZBRecordNamingNoRegularFileOpensNothingAndNeverWaits)
{
    Start();
    GiveFirstAccountAServer();
    Launch();
    // A folder, a FIFO (reading it would wait for a writer) and a dangling
    // link, each with an NZB name.
    fs::create_directories(home.Path() / "folder.nzb");
    const fs::path fifo = home.Path() / "pipe.nzb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A symbolic link can be made without its target. Since gone.nzb is never created, following
    // the link finds nothing.
    fs::create_symlink(home.Path() / "gone.nzb", home.Path() / "dangling.nzb");
    for (const char* name : {"folder.nzb", "pipe.nzb", "dangling.nzb"}) {
        UIUpdate update;
        UThreadUIUpdate::InitUIUpdateStruct(update);
        update.codes[0] = 44;
        update.fileRef = (home.Path() / name).string();
        UThreadUIUpdate::DoUIUpdate(update, 1);
        // The extension would fit in all three cases, so the refusal has to come from looking at
        // what the path leads to.
        EXPECT_FALSE(shell->haveOpenedPath(update.fileRef)) << name;
    }
}

TEST_F(Shell, FinishedNZBSetsAreAnnouncedAndAClickOnANotificationSelectsItsSet)
{
    Start();
    GiveFirstAccountAServer();
    Launch();
    // Created before the set finishes, because it has to be in place when the announcement is
    // delivered.
    NoteRecorder recorder;
    defaults.SetObjectForKey("NCNotifyEnabled", platform::PropertyValue(true));
    const fs::path file = home.Path() / "done.nzb";
    WriteText(file,
              "<?xml version=\"1.0\"?>\n<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
              " <file poster=\"p@x\" date=\"1300000000\" subject=\"&quot;a.bin&quot; yEnc (1/1)\">\n"
              "  <groups><group>alt.binaries.test</group></groups>\n"
              "  <segments><segment bytes=\"10\" number=\"1\">a@b</segment></segments>\n </file>\n</nzb>\n");
    ASSERT_TRUE(shell->openNZBFile(file, 0, 0));
    CMessageSetBase* nzb = nullptr;
    // Sets are counted from 1, so the last valid index is the count itself and index 0 is not
    // used.
    for (ArrayIndexT i = 1; i <= gMessageSets->GetCount(); ++i)
        if (gMessageSets->GetSet(i)->GetType() == kSetTypeNZB)
            nzb = gMessageSets->GetSet(i);
    ASSERT_NE(nzb, nullptr);

    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    // The update refers to the set by its ID, not by its position in the list.
    update.setID = nzb->GetID();
    update.codes[0] = 20;
    UThreadUIUpdate::DoUIUpdate(update, 0);
    EXPECT_EQ(recorder.Titles(), std::vector<std::string>{"Download Complete"});

    // The number 5 links the click to the values remembered here. The set ID travels as text and
    // has to be read back as a number. The message ID matches nothing in the set, whose only
    // segment is a@b, and the set must be selected all the same.
    platform::RememberDeliveredNotification(
        5, {{"SetID", std::to_string(nzb->GetID())}, {"MessageID", "<missing@example.com>"}});
    platform::UserNotificationActivated(5, "default");
    EXPECT_EQ(controller.selected, std::vector<CMessageSetBase*>{nzb});
}

TEST_F(Shell, ANotificationSoundsOnlyWhileNoWindowOfTheProgramHasTheFocus)
{
    Start();
    GiveFirstAccountAServer();
    Launch();
    NoteRecorder recorder;
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        controller.active = active;
        // Reset on each pass so that the time since an earlier notification plays no part, and
        // only the focus decides about the sound.
        platform::ResetUserNotificationSoundGap();
        platform::UserNotification note;
        note.title = "Download Complete";
        platform::DeliverUserNotification(note);
        // The recorder keeps the notes of both passes, so the newest one is read below; back() on
        // an empty vector would be undefined behaviour, hence the assertion.
        ASSERT_FALSE(recorder.notes.empty());
        EXPECT_EQ(recorder.notes.back().sound, !active);
    }
}
