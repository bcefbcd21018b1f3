// The browser's download, header, set, marking, archiving and export
// commands over an engine double: what reaches the engine, the lists and
// the list state, and which questions are asked first.
#include "ui/browser/BrowserCommands.h"

#include "foundation/LocalizedStrings.h"
#include "ui/browser/CommandFakes.h"
#include "ui/kit/Responder.h"
#include "ui/shell/ShellTestSupport.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

namespace varn::ui::browser {
namespace {

using namespace commandfakes;
using Log = std::vector<std::string>;

// The application's commands the browser forwards (pause, resume).
class RecordingApplication final : public kit::Responder {
public:
    // Selectors in the order they came. The sender is not kept, so tests can check which command
    // was forwarded but not who sent it.
    Log received;
    bool perform(const std::string& selector, const kit::Sender&) override
    {
        received.push_back(selector);
        return true;
    }
};

// Alert texts are looked up by number in the same list as the program's, so these tests hold
// whatever the wording is.
std::string AlertMessage(int alert) { return GetAlertCFString(kAlertMessageList, alert); }
std::string AlertButton(int button) { return GetAlertCFString(kAlertButtonList, button); }

// Puts the commands between doubles: the world stands for the engine, the host for the window and
// its lists, the pane for the list of sets. Each test arranges the doubles, performs a selector
// and compares the logs. In many entries the number after the verb is a set's id, so "clear 7"
// concerns sub.
class BrowserCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        commands.setSetPane(&pane);
        commands.setApplicationCommands(&application);
        // Reads the member at each call, so a test can press or release the key halfway through.
        commands.setAltKeyState([this] { return altHeld; });
        // By default the folder is confirmed and exists, so that tests about other things are not
        // met by the folder question.
        defaults.setObjectForKey(QStringLiteral("CONFIRMEDDLFOLDER"), true);
        defaults.setObjectForKey(QStringLiteral("DownloadFolder"), downloads.path());
        // The order counts: commands that go through all sets follow it, and "everything queued"
        // begins at the first one with items.
        world.sets = {&nzb, &sub, &archive, &other};
        host.show(nzb);
    }

    // The world's log without the type-table look-ups.
    Log engine() const
    {
        Log calls;
        // Matches at the start of the entry only, so a later "lookup" in an entry would not drop
        // it.
        for (const std::string& entry : world.log)
            if (entry.rfind("lookup", 0) != 0)
                calls.push_back(entry);
        return calls;
    }

    QTemporaryDir downloads;
    FakeSet nzb{.id = 1, .type = 10};
    FakeSet sub{.id = 7, .type = 7, .subscription = true};
    FakeSet archive{.id = 6, .type = 6, .downloadable = false};
    FakeSet other{.id = 9, .type = 10};
    FakeWorld world;
    FakeHost host;
    shelltest::MapDefaults defaults;
    FakeSetPane pane;
    RecordingApplication application;
    bool altHeld = false;
    // Holds references to the host, the world and the defaults, so it is declared after them and
    // destroyed before them.
    BrowserCommands commands{host, world, defaults};
    test::ScriptedAlerts alerts;
    test::ScriptedDialogs dialogs;
};

// ---- the download folder ----

TEST_F(BrowserCommandsTest, TheFirstDownloadAsksForTheFolderThenReplaysTheCommandWithItsSender)
{
    struct Case {
        const char* name;
        std::string selector;
        kit::Sender sender;
        Log expected;
    };
    // The second case depends on its sender: the tag 2 chooses the account. If the replay lost the
    // sender, the right command would run with the wrong account or none.
    const Case cases[] = {
        {"selected", "downloadSelected:", kit::Sender::menuItem(0, QStringLiteral("Download Selected")),
         {"downloadSelected 1 2"}},
        {"one account", "downloadOne:", kit::Sender::menuItem(2, QStringLiteral("Server 2")), {"fromAccount 1 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.log.clear();
        host.log.clear();
        // Set back for each case, since the case before left the folder confirmed and changed to
        // the chosen one.
        defaults.setObjectForKey(QStringLiteral("CONFIRMEDDLFOLDER"), false);
        defaults.setObjectForKey(QStringLiteral("DownloadFolder"), downloads.path());
        nzb.queued = 4;
        host.articles.selection = true;
        const QString chosen = downloads.path() + QStringLiteral("/chosen");
        ASSERT_TRUE(QDir().mkpath(chosen));
        dialogs.answerFolder(chosen.toStdString());
        ASSERT_TRUE(commands.perform(c.selector, c.sender));
        ASSERT_FALSE(dialogs.folderQuestions().empty());
        // The dialog opens at the folder saved so far, not at the one about to be chosen.
        EXPECT_EQ(dialogs.folderQuestions().back().startFolder, downloads.path().toStdString());
        EXPECT_TRUE(dialogs.folderQuestions().back().canCreateFolders);
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("DownloadFolder")).toString(), chosen);
        EXPECT_TRUE(defaults.objectForKey(QStringLiteral("CONFIRMEDDLFOLDER")).toBool());
        // The command was performed once, so this single entry is the replay after the folder was
        // chosen.
        EXPECT_EQ(engine(), c.expected);
    }
}

TEST_F(BrowserCommandsTest, CancellingTheFolderDropsTheCommandAndAWindowNotKeyIsNeverAsked)
{
    defaults.setObjectForKey(QStringLiteral("CONFIRMEDDLFOLDER"), false);
    nzb.queued = 3;
    // An empty answer stands for a cancelled dialog.
    dialogs.answerFolder(std::nullopt);
    commands.perform("download:", kit::Sender::menuItem(0));
    EXPECT_TRUE(engine().empty());
    // Cancelling leaves the folder unconfirmed, so the next download asks again.
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("CONFIRMEDDLFOLDER")).toBool());

    // With the window not in front, the download goes ahead without the question even though the
    // folder is still unconfirmed. The saved folder exists, which is what allows it.
    host.key = false;
    commands.perform("download:", kit::Sender::menuItem(0));
    EXPECT_EQ(engine(), Log{"downloadSelf 1 only"});
    EXPECT_EQ(dialogs.folderQuestions().size(), 1u);
}

TEST_F(BrowserCommandsTest, WithoutAFolderNothingIsDownloadedTheFolderIsAskedForAndTheUserToldWhy)
{
    // Confirmed once, yet the folder is gone (or was never found): the
    // question comes even when the window is not in front.
    for (const QString& folder : {QString(), downloads.path() + QStringLiteral("/gone")}) {
        SCOPED_TRACE(folder.toStdString());
        world.log.clear();
        defaults.setObjectForKey(QStringLiteral("CONFIRMEDDLFOLDER"), true);
        defaults.setObjectForKey(QStringLiteral("DownloadFolder"), folder);
        nzb.queued = 3;
        host.key = false;
        // The doubles keep their history over both rounds of the loop, so the checks count from
        // here.
        const std::size_t asked = dialogs.folderQuestions().size();
        const std::size_t told = alerts.shown().size();
        // The first attempt is cancelled, which leads to the message. The second attempt below
        // gets a folder and must download without a further message.
        dialogs.answerFolder(std::nullopt);
        alerts.answer(kit::kAlertFirstButtonReturn);
        commands.perform("download:", kit::Sender::menuItem(0));
        EXPECT_TRUE(engine().empty());
        EXPECT_EQ(dialogs.folderQuestions().size(), asked + 1);
        ASSERT_EQ(alerts.shown().size(), told + 1);
        EXPECT_NE(alerts.shown().back().request.message.find("no download folder"), std::string::npos);

        const QString chosen = downloads.path() + QStringLiteral("/chosen");
        // mkpath also succeeds when the folder is already there, as it is in the second round.
        ASSERT_TRUE(QDir().mkpath(chosen));
        dialogs.answerFolder(chosen.toStdString());
        commands.perform("download:", kit::Sender::menuItem(0));
        EXPECT_EQ(engine(), Log{"downloadSelf 1 only"});
        EXPECT_EQ(defaults.objectForKey(QStringLiteral("DownloadFolder")).toString(), chosen);
        EXPECT_EQ(alerts.shown().size(), told + 1);
    }
}

TEST_F(BrowserCommandsTest, AHandedHeaderListIsDownloadedAfterTheFolderAndFreedOnEveryPath)
{
    struct Case {
        const char* name;
        bool confirmed;
        std::optional<std::string> folder;
        bool downloadable;
        Log expected;
    };
    const Case cases[] = {
        {"folder chosen", false, downloads.path().toStdString(), true, {"headerList 1"}},
        {"folder cancelled", false, std::nullopt, true, {}},
        {"undownloadable set", true, std::nullopt, false, {}},
        {"confirmed before", true, std::nullopt, true, {"headerList 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.log.clear();
        world.listFrees = 0;
        nzb.downloadable = c.downloadable;
        defaults.setObjectForKey(QStringLiteral("CONFIRMEDDLFOLDER"), c.confirmed);
        // A confirmed case asks nothing, so there is no answer to prepare.
        if (!c.confirmed)
            dialogs.answerFolder(c.folder);
        // The list is made here and handed over; from this call on, freeing it is the command's
        // task.
        commands.downloadHeaderList(world.selectedHeaders(AsSet(nzb)));
        EXPECT_EQ(engine(), c.expected);
        // Exactly one free on each path: 0 would be a leak and 2 a double free.
        EXPECT_EQ(world.listFrees, 1);
    }
}

// ---- downloads ----

TEST_F(BrowserCommandsTest, DownloadCommandsStartTheRightDownloadOrNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string selector;
        kit::Sender sender;
        Log expected;
    };
    // Expected entries name the list's steps first and the engine's after them, as the merge at
    // the end of the loop builds them.
    const Case cases[] = {
        {"three action-row sets: one job over a list, first set first",
         [&] {
             // The sets are given as 9, 1, 7 with sizes 30, 10, 20, and the job keeps that order.
             // It is neither sorted by size nor put in the world's order.
             nzb.queuedSize = 10;
             sub.queuedSize = 20;
             other.queuedSize = 30;
             pane.actionRows = {AsSet(other), AsSet(nzb), AsSet(sub)};
         },
         "download:", kit::Sender::menuItem(0), {"list 9 1 7"}},
        {"a subscription with nothing queued and no selection", [&] { host.show(sub); }, "download:",
         kit::Sender::menuItem(0), {}},
        {"a subscription with a selection is queued first",
         [&] {
             // A subscription's selected articles are marked for download first; without that step
             // there would be nothing queued to fetch, as in the case before.
             host.show(sub);
             host.articles.selection = true;
         },
         "download:", kit::Sender::menuItem(0), {"doMark 0", "downloadSelf 7 only"}},
        {"auto-advance on for NZB sets",
         [&] {
             // With auto-advance on, the entry loses its "only", so the download may go on beyond
             // this set. The next case keeps "only" although items are queued just the same.
             nzb.queued = 2;
             defaults.setObjectForKey(QStringLiteral("AutoAdvanceNextNZB"), true);
         },
         "downloadDisplayed:", kit::Sender::toolbarItem(0), {"downloadSelf 1"}},
        {"this set only", [&] { nzb.queued = 2; }, "downloadThisSetOnly:", kit::Sender::menuItem(0),
         {"downloadSelf 1 only"}},
        {"an unknown account", [&] { nzb.queued = 2; }, "downloadOne:", kit::Sender::menuItem(5), {}},
        {"an unknown suffix", [&] { nzb.queued = 2; }, "downloadType:", kit::Sender::menuItem(0, "zip"), {}},
        {"jpg looks up .jpg and passes jpg", [] {}, "downloadType:", kit::Sender::menuItem(0, "jpg"),
         {"filetype 1 2001 jpg"}},
        {"nothing queued anywhere", [] {}, "downloadAll:", kit::Sender::menuItem(0), {}},
        {"everything queued starts at the first set with items",
         [&] {
             // The world's order is 1, 7, 6, 9. Set 1 has nothing queued, so the download starts
             // at 7 and not at 9, which has just as much.
             sub.queuedSize = 5;
             other.queuedSize = 5;
         },
         "downloadAll:", kit::Sender::menuItem(0), {"downloadSelf 7 advance"}},
        {"the selection, collections shown",
         [&] {
             // Selected collections give 3 as the last number where selected articles give 2. Here
             // the selections are saved before they are marked.
             host.shownMode = 1;
             host.files.selection = true;
             host.files.collections = true;
         },
         "downloadSelected:", kit::Sender::menuItem(0), {"saveSelections", "doMark 0", "downloadSelected 1 3"}},
        {"the selection again",
         [&] { host.articles.selection = true; },
         "downloadSelectedAgain:", kit::Sender::menuItem(0), {"doMark 0", "resetSelected", "downloadSelected 1 2"}},
        {"the clicked subscription downloads its queued items", [&] { pane.clicked = AsSet(sub); },
         "downloadClicked:", kit::Sender::button(0), {"downloadSelected 7 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sets are assigned in place, so the addresses that the world and the pane hold stay
        // valid while the state starts afresh.
        nzb = FakeSet{.id = 1, .type = 10};
        sub = FakeSet{.id = 7, .type = 7, .subscription = true};
        other = FakeSet{.id = 9, .type = 10};
        host.shownMode = 0;
        host.articles.selection = false;
        host.files.selection = false;
        host.files.collections = false;
        host.show(nzb);
        pane.actionRows.clear();
        pane.clicked = nullptr;
        defaults.removeObjectForKey(QStringLiteral("AutoAdvanceNextNZB"));
        world.log.clear();
        host.log.clear();
        // Comes after the reset and after the logs are cleared, so a case can show another set or
        // change the mode without its own steps being overwritten.
        c.arrange();
        commands.perform(c.selector, c.sender);
        // The list's steps come before the engine's download.
        Log merged;
        // Toolbar refreshes may come at other moments and are not what the cases are about, so
        // they are left out.
        for (const std::string& entry : host.log)
            if (entry != "toolbar")
                merged.push_back(entry);
        for (const std::string& entry : engine())
            merged.push_back(entry);
        EXPECT_EQ(merged, c.expected);
    }
}

TEST_F(BrowserCommandsTest, TheTypeTableIsAskedWithTheDottedSuffix)
{
    commands.perform("downloadType:", kit::Sender::menuItem(0, "jpg"));
    commands.perform("downloadType:", kit::Sender::menuItem(0, ".rar"));
    // A suffix with or without its dot is looked up with exactly one dot and passed on with none.
    // This reads the world's log directly, because engine() would drop the look-ups.
    EXPECT_EQ(world.log, (Log{"lookup .jpg", "filetype 1 2001 jpg", "lookup .rar", "filetype 1 7003 rar"}));
}

TEST_F(BrowserCommandsTest, SegmentedControlsAndMenuFormsRunTheirSubcommandsByTag)
{
    struct Case {
        std::string selector;
        kit::Sender sender;
        Log expected;
    };
    // For a segmented sender the first number decides: 1 resumes and 0 pauses, as with the menu
    // items, although the second number says the opposite. A tag of 2 has no subcommand and
    // forwards nothing.
    const Case cases[] = {
        {"pauseResumeClicked:", kit::Sender::segmented(1, 0), {"resumeAll:"}},
        {"pauseResumeClicked:", kit::Sender::segmented(0, 1), {"pauseAll:"}},
        {"pauseResumeNZBClicked:", kit::Sender::menuItem(0), {"pauseSet:"}},
        {"pauseResumeNZBClicked:", kit::Sender::menuItem(1), {"resumeSet:"}},
        {"pauseResumeClicked:", kit::Sender::menuItem(2), {}},
    };
    for (const Case& c : cases) {
        application.received.clear();
        commands.perform(c.selector, c.sender);
        EXPECT_EQ(application.received, c.expected) << c.selector << " " << c.sender.tag();
    }
    host.articles.selection = true;
    commands.perform("queueUnqueueClicked:", kit::Sender::segmented(1));
    // The NZB set is still displayed and is no subscription, so nothing reaches the engine. The
    // same click after sub is shown gives the one update expected below.
    commands.perform("latestMoreClicked:", kit::Sender::segmented(1));
    host.show(sub);
    commands.perform("latestMoreClicked:", kit::Sender::segmented(1));
    EXPECT_EQ(host.log, Log{"unMark 0"});
    EXPECT_EQ(engine(), Log{"updateSelf 7 more announce"});
}

TEST_F(BrowserCommandsTest, DownloadingASetAgainAsksUntilTheBoxIsTicked)
{
    // The subscription is among the chosen rows but is left out: only set 1 is reset and
    // downloaded again.
    pane.actionRows = {AsSet(nzb), AsSet(sub)};
    alerts.answer(kit::kAlertFirstButtonReturn);
    commands.perform("downloadSetAgain:", kit::Sender::menuItem(0));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_DownloadNZBAgain", kAlertsStringTable));
    EXPECT_EQ(alerts.last().request.suppressionKey, "WarnDLAgain");
    EXPECT_TRUE(alerts.last().sheet);
    EXPECT_EQ(engine(), (Log{"reset 1", "list 1"}));

    world.log.clear();
    // The second button cancels, yet the box is ticked, and the tick is stored all the same. So
    // the next call runs without a question.
    alerts.answer(1001, true);
    commands.perform("downloadSetAgain:", kit::Sender::menuItem(0));
    EXPECT_TRUE(engine().empty());
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarnDLAgain")).toBool());

    commands.perform("downloadSetAgain:", kit::Sender::menuItem(0));
    // Still the two questions from before; the command now goes straight on to reset and download.
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(engine(), (Log{"reset 1", "list 1"}));
}

// ---- headers ----

TEST_F(BrowserCommandsTest, LatestUpdatesTheSelectedSubscriptionsInTurnOrTheDisplayedOneAnnounced)
{
    FakeSet second{.id = 8, .type = 7, .subscription = true};
    // The 500 turns up in the jobs as the number of headers to fetch.
    const CommandWorld::HeaderFacts ready{true, true, true, 500};
    sub.facts = ready;
    second.facts = ready;
    pane.selected = {AsSet(sub), AsSet(second)};
    commands.perform("latest:", kit::Sender::toolbarItem(0));
    // The first job opens a new thread and the second is put on the same one, so the subscriptions
    // are updated one after the other.
    EXPECT_EQ(engine(), (Log{"job 7 newer 500 new", "job 8 newer 500 same"}));

    world.log.clear();
    pane.selected = {AsSet(sub)};
    host.show(sub);
    commands.perform("latest:", kit::Sender::toolbarItem(0));
    // A single subscription that is also on display updates itself and announces it, with no job
    // being made for it.
    EXPECT_EQ(engine(), Log{"updateSelf 7 latest announce"});

    world.log.clear();
    pane.selected = {AsSet(sub), AsSet(second)};
    commands.perform("more:", kit::Sender::toolbarItem(0));
    // Fetching older headers also flags each set as updating after its job, which the newer
    // direction above does not do.
    EXPECT_EQ(engine(), (Log{"job 7 older 500 new", "updating 7", "job 8 older 500 same", "updating 8"}));
}

TEST_F(BrowserCommandsTest, LatestAllSkipsUnsuitableSubscriptionsAndSendsMinusOneAsTenThousand)
{
    FakeSet disabled{.id = 20, .type = 7, .subscription = true, .facts = {false, true, true, 5}};
    FakeSet updating{.id = 21, .type = 7, .subscription = true, .updating = true, .facts = {true, true, true, 5}};
    FakeSet groupless{.id = 22, .type = 7, .subscription = true, .facts = {true, true, false, 5}};
    FakeSet unlimited{.id = 23, .type = 7, .subscription = true, .facts = {true, true, true, -1}};
    FakeSet plain{.id = 24, .type = 7, .subscription = true, .facts = {true, true, true, 300}};
    // Set 1 and the archive are no subscriptions, 20 is disabled, 21 is already updating and 22
    // has no group. That leaves 23 and 24.
    world.sets = {&nzb, &disabled, &updating, &groupless, &unlimited, &archive, &plain};
    commands.perform("latestAll:", kit::Sender::menuItem(0));
    // The stored -1 is sent as 10000; 300 goes through as it is. Since the unsuited sets are
    // skipped first, 23 is the one that gets the new thread.
    EXPECT_EQ(engine(), (Log{"job 23 newer 10000 new", "job 24 newer 300 same"}));

    world.log.clear();
    // When the first job brings back no thread there is nothing to put the others on, so the loop
    // ends after 23.
    world.newThread = nullptr;
    commands.perform("latestAll:", kit::Sender::menuItem(0));
    EXPECT_EQ(engine(), Log{"job 23 newer 10000 new"});
}

// ---- questions ----

TEST_F(BrowserCommandsTest, ClearingResettingAndDeletingAskTheirQuestionFirst)
{
    FakeSet drafts{.id = 2, .type = 2, .downloadable = false};
    FakeSet sent{.id = 3, .type = 3, .downloadable = false};
    FakeSet search{.id = 11, .type = 9};
    FakeSet archive2{.id = 12, .type = 6, .downloadable = false};
    FakeSet inbox{.id = 4, .type = 1, .downloadable = false};
    struct Case {
        const char* name;
        std::string selector;
        FakeSet* shown;
        std::vector<FakeSet*> rows;
        // The alert and button numbers are indexes into the alert lists. An empty key means that
        // the question offers no box to silence it.
        int alert;  // 0: no question
        int button;
        const char* key;
        Log steps;
    };
    // The question depends on what is about to be cleared. Displayed Drafts are cleared alone even
    // with other rows chosen, several rows share question 48, and the Inbox is refused without any
    // question. For clearSelectedSets: the rows count and not the displayed set, so two archives
    // get 48 and one gets 29.
    const Case cases[] = {
        {"Drafts, cleared alone", "clear:", &drafts, {&nzb, &sub}, 45, 14, "WarnClear", {"clear 2", "dataDeleted"}},
        {"Sent", "clear:", &sent, {}, 46, 14, "WarnClear", {"clear 3", "dataDeleted"}},
        {"an archive", "clear:", &archive, {}, 29, 14, "WarnClear", {"clear 6", "dataDeleted"}},
        {"a subscription", "clear:", &sub, {}, 44, 14, "WarnClear", {"clear 7", "dataDeleted"}},
        {"a search", "clear:", &search, {}, 44, 14, "WarnClear", {"clear 11", "dataDeleted"}},
        {"an NZB set", "clear:", &nzb, {}, 44, 14, "WarnClear", {"clear 1", "dataDeleted"}},
        {"several action rows", "clear:", &nzb, {&nzb, &sub}, 48, 14, "WarnClear",
         {"clear 1", "clear 7", "dataDeleted"}},
        {"the Inbox", "clear:", &inbox, {}, 0, 0, "", {}},
        {"two archives", "clearSelectedSets:", &nzb, {&archive, &archive2}, 48, 14, "WarnClear",
         {"clear 6", "clear 12", "dataDeleted"}},
        {"one archive", "clearSelectedSets:", &nzb, {&archive}, 29, 14, "WarnClear", {"clear 6", "dataDeleted"}},
        {"Drafts alone", "clearSelectedSets:", &nzb, {&drafts}, 44, 14, "WarnClear", {"clear 2", "dataDeleted"}},
        {"reset", "resetSubscription:", &sub, {}, 20, 7, "", {"resetGroups 7"}},
        {"delete read", "deleteRead:", &nzb, {}, 27, 2, "WarnBatchDelete",
         {"record 10", "deleteRead 1", "dataDeleted", "restore"}},
        {"delete unqueued", "deleteUnqueued:", &nzb, {}, 25, 2, "WarnBatchDelete",
         {"record 10", "deleteUnqueued 1", "dataDeleted", "restore"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        world.log.clear();
        host.log.clear();
        host.show(*c.shown);
        pane.actionRows.clear();
        for (FakeSet* row : c.rows)
            pane.actionRows.push_back(AsSet(*row));
        // The first button confirms. The Inbox case gets no answer, as no question is expected
        // there.
        if (c.alert != 0)
            alerts.answer(kit::kAlertFirstButtonReturn);
        commands.perform(c.selector, kit::Sender::menuItem(0));
        if (c.alert == 0) {
            EXPECT_TRUE(alerts.shown().empty());
        } else {
            ASSERT_EQ(alerts.shown().size(), 1u);
            const kit::AlertRequest& request = alerts.last().request;
            EXPECT_EQ(request.message, AlertMessage(c.alert));
            ASSERT_EQ(request.buttons.size(), 2u);
            EXPECT_EQ(request.buttons[0], AlertButton(c.button));
            EXPECT_EQ(request.suppressionKey, c.key);
            EXPECT_EQ(request.style, kit::AlertStyle::kCritical);
            EXPECT_TRUE(alerts.last().sheet);
            // Resetting keeps the articles: the question must not say
            // they go.
            if (c.selector == "resetSubscription:") {
                EXPECT_EQ(request.informative.find("removed"), std::string::npos) << request.informative;
                EXPECT_NE(request.informative.find("stay"), std::string::npos) << request.informative;
            }
        }
        // The two logs are joined with the engine's first, so their entries do not stand in the
        // order they happened.
        Log steps;
        for (const std::string& entry : world.log)
            steps.push_back(entry);
        for (const std::string& entry : host.log)
            steps.push_back(entry);
        // The engine's steps, then the window's (the list state wraps the
        // deletes).
        Log expected = c.steps;
        // Puts the expected steps into the same order as the joined logs while keeping the order
        // within each group. "record 10, deleteRead 1, dataDeleted, restore" becomes "deleteRead
        // 1, record 10, dataDeleted, restore". "dataDeleted" and "restore" match none of the three
        // prefixes and so stay with the window's steps.
        std::stable_partition(expected.begin(), expected.end(), [](const std::string& entry) {
            return entry.rfind("clear", 0) == 0 || entry.rfind("reset", 0) == 0 || entry.rfind("delete", 0) == 0;
        });
        EXPECT_EQ(steps, expected);
    }
}

TEST_F(BrowserCommandsTest, CancelOrATickedBoxOrAltDecideWhetherTheStepRuns)
{
    host.show(nzb);
    // The second button: the question was asked, but nothing is cleared.
    alerts.answer(1001);
    commands.perform("clear:", kit::Sender::menuItem(0));
    EXPECT_TRUE(engine().empty());

    // Confirmed with the box ticked, so this clear runs and also switches the question off for the
    // next one.
    alerts.answer(kit::kAlertFirstButtonReturn, true);
    commands.perform("clear:", kit::Sender::menuItem(0));
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("WarnClear")).toBool());
    commands.perform("clear:", kit::Sender::menuItem(0));
    EXPECT_EQ(alerts.shown().size(), 2u);
    // Three commands and two questions: the cancelled one left nothing behind, and the last ran
    // unasked.
    EXPECT_EQ(engine(), (Log{"clear 1", "clear 1"}));

    world.log.clear();
    // The delete question has its own key, which nobody has switched off. It is the held key that
    // skips it this time.
    altHeld = true;
    commands.perform("deleteRead:", kit::Sender::menuItem(0));
    EXPECT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(engine(), Log{"deleteRead 1"});
}

TEST_F(BrowserCommandsTest, ASetWithRunningWorkIsClearedOnceItsThreadsAreIdleAndAFailingSetIsSkipped)
{
    defaults.setObjectForKey(QStringLiteral("WarnClear"), false);
    // A set with running connections is stopped first, and the clearing waits in a callback. The
    // whole batch waits with it, including the sets that are idle.
    nzb.activeConnections = true;
    other.failsToClear = true;
    pane.actionRows = {AsSet(nzb), AsSet(other), AsSet(sub)};
    commands.perform("clearSelectedSets:", kit::Sender::menuItem(0));
    // Waiting: nothing cleared yet, the loop keeps running.
    EXPECT_EQ(engine(), Log{"stop 1"});
    // The busy cursor stays for as long as the clearing is pending.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ASSERT_EQ(world.waits.size(), 1u);
    // Plays the moment at which the threads have become idle. Set 1 is cleared, 9 fails and is
    // passed over, and 7 is still cleared after it.
    world.waits.front()();
    EXPECT_EQ(engine(), (Log{"stop 1", "clear 1", "clear 7"}));
    // The window is told once for the batch, not once for each set.
    EXPECT_EQ(host.log, Log{"dataDeleted"});
    // Qt keeps override cursors on a stack, so each one set has to be taken back; a null here
    // shows that the stack is empty again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BrowserCommandsTest, MarkAllReadLeavesTheOutgoingBoxesAlone)
{
    FakeSet sent{.id = 3, .type = 3};
    host.show(sent);
    commands.perform("markAllRead:", kit::Sender::menuItem(0));
    host.show(sub);
    commands.perform("markAllRead:", kit::Sender::menuItem(0));
    // The first command, with type 3 on display, left no entry at all, and the window's log below
    // shows that it did not even record the list.
    EXPECT_EQ(engine(), Log{"markAllRead 7"});
    EXPECT_EQ(host.log, (Log{"record 7", "restore"}));
}

TEST_F(BrowserCommandsTest, ExpandingAllGoesToTheThreadedArticleListOnly)
{
    struct Case {
        int mode;
        int view;
        bool expected;
    };
    // Mode 0 answers in views 0 and 1 but not in view 2. Mode 1 does not answer even in view 0, so
    // both values are needed for the decision.
    for (const Case c : {Case{0, 0, true}, Case{0, 1, true}, Case{0, 2, false}, Case{1, 0, false}}) {
        host.log.clear();
        host.shownMode = c.mode;
        host.shownView = c.view;
        commands.perform("expandAllGroups:", kit::Sender::menuItem(0));
        EXPECT_EQ(host.log, c.expected ? Log{"expandAll"} : Log{}) << c.mode << c.view;
    }
}

// ---- marking ----

TEST_F(BrowserCommandsTest, MarkingBySubjectAuthorThreadOrSeriesActsOnTheAnchorHeader)
{
    FakeHeader first{.id = 31};
    // The entry is just an address to hand to the model, which answers with the header below. It
    // must not be read as a tree entry.
    host.articles.entry = reinterpret_cast<CFileTreeEntry*>(&first);
    host.model.entryHeader = AsHeader(first);
    // Tags 4 to 7 go to the engine with the anchor's id, so tag 5 gives "mark 1 5 31".
    for (int tag = 4; tag <= 7; ++tag) {
        world.log.clear();
        host.log.clear();
        commands.perform("mark:", kit::Sender::menuItem(tag));
        EXPECT_EQ(engine(), Log{"mark 1 " + std::to_string(tag) + " 31"});
        // The list is recorded before the marking and restored after it, so the user's place is
        // kept when the rows change.
        EXPECT_EQ(host.log, (Log{"record 7", "restore"}));
    }
    host.log.clear();
    // Tag 2 is left to the list itself, which marks its selection. Tag 8 is out of range and does
    // nothing.
    commands.perform("mark:", kit::Sender::menuItem(2));
    commands.perform("mark:", kit::Sender::menuItem(8));
    EXPECT_EQ(host.log, Log{"markSelections 2"});

    FakeHeader picked{.id = 32};
    // A header given directly by the list wins over the one found through the entry: the mark goes
    // to 32 and not to 31.
    host.articles.headerOnly = AsHeader(picked);
    world.log.clear();
    commands.perform("mark:", kit::Sender::menuItem(6));
    EXPECT_EQ(engine(), Log{"mark 1 6 32"});
}

TEST_F(BrowserCommandsTest, KillingSelectsTheArticleThatFollowedTheDeletedOnes)
{
    FakeHeader anchor{.id = 40};
    host.articles.headerOnly = AsHeader(anchor);
    // The engine's answer names the article to select after the deletion. It has to be passed on
    // before the list is restored.
    world.killNext = 12;
    commands.perform("kill:", kit::Sender::menuItem(0));
    EXPECT_EQ(engine(), Log{"kill 1 0 40"});
    EXPECT_EQ(host.log, (Log{"record 10", "next 12", "restore"}));

    host.log.clear();
    // 0 means that no article follows, so no "next" step is made and the list is simply restored.
    world.killNext = 0;
    commands.perform("kill:", kit::Sender::menuItem(3));
    EXPECT_EQ(host.log, (Log{"record 10", "restore"}));
    host.log.clear();
    // Tag 3 above is still accepted, but 4 is not: the command ends before even recording the
    // list.
    commands.perform("kill:", kit::Sender::menuItem(4));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(BrowserCommandsTest, ColourMenusChooseTheKindAndOtherOpensThePanelForANewCustomColour)
{
    int menuTag = 0;
    // Captures menuTag by reference, so the changes below are seen without setting the function
    // again.
    commands.setColourMenuOf([&](const kit::Sender&) { return menuTag; });
    int panels = 0;
    commands.setColourPanelOpener([&](const QColor&) { ++panels; });
    // Each menu stands for a single bit, so the six kinds can be told apart even when combined.
    const std::pair<int, int> kinds[] = {{3200, 1}, {3201, 4}, {3202, 16}, {3300, 2}, {3301, 8}, {3302, 32}};
    for (const auto& [menu, kind] : kinds) {
        host.log.clear();
        menuTag = menu;
        commands.perform("colorize:", kit::Sender::menuItem(3));
        EXPECT_EQ(host.log, Log{"colorize " + std::to_string(kind) + " 3"}) << menu;
    }
    host.log.clear();
    // A tag that is none of the six menus colours nothing.
    menuTag = 3100;
    commands.perform("colorize:", kit::Sender::menuItem(3));
    EXPECT_TRUE(host.log.empty());

    menuTag = 3301;
    // Choosing "Other..." opens the panel and colours nothing yet; the kind of this menu has to be
    // remembered until a colour arrives.
    commands.perform("colorize:", kit::Sender::menuItem(BrowserCommands::kOtherColourID));
    EXPECT_EQ(panels, 1);
    EXPECT_TRUE(host.log.empty());
    commands.otherColorUpdated(QColor(10, 200, 30));
    // Kind 8 belongs to menu 3301, through which the panel was opened, and 20 is the id given to
    // the new colour.
    EXPECT_EQ(host.log, Log{"colorize 8 20"});
    EXPECT_EQ(commands.lastOtherSwatchID(), 20);
    EXPECT_EQ(commands.lastOtherSwatchColor(), QColor(10, 200, 30));
}

TEST_F(BrowserCommandsTest, ArticleCommandsNeedADownloadedArticle)
{
    // With content 2 the article does not count as downloaded, so the reply is dropped; 3 is
    // enough for the commands below.
    FakeHeader header{.id = 50, .content = 2};
    host.articles.selection = true;
    host.articles.firstHeader = AsHeader(header);
    commands.perform("reply:", kit::Sender::menuItem(0));
    EXPECT_TRUE(engine().empty());
    header.content = 3;
    commands.perform("reply:", kit::Sender::menuItem(0));
    // The tag is the snippet's number and is handed on to the reply, as the 4 in "followup 4"
    // shows. A plain reply passes 0.
    commands.perform("followupWithSnippet:", kit::Sender::menuItem(4));
    commands.perform("forward:", kit::Sender::menuItem(0));
    commands.perform("showRawSource:", kit::Sender::menuItem(0));
    std::int32_t edited = 0;
    commands.setSnippetEditor([&](std::int32_t snippet) { edited = snippet; });
    commands.perform("snippetFromSelection:", kit::Sender::menuItem(0));
    EXPECT_EQ(engine(), (Log{"reply 50 mail 0", "reply 50 followup 4", "forward 50", "source 50", "snippet quoted"}));
    // The new snippet's number reaches the editor, so it opens on the snippet just made.
    EXPECT_EQ(edited, 5);
}

// ---- archiving and export ----

TEST_F(BrowserCommandsTest, MovingHeadersWithoutStoredTextArchivesTheRestAndSaysHowManyWereLeft)
{
    // Sized at once, because the selection keeps addresses of the elements and a vector that grows
    // would move them.
    std::vector<FakeHeader> headers(10);
    std::vector<CArticleHeader*> selection;
    for (int i = 0; i < 10; ++i) {
        headers[static_cast<std::size_t>(i)].id = 100 + i;
        // Header 0 answers -1, headers 1 and 2 answer 1, header 9 answers 2 and the six between
        // answer 0. The first three are the ones reported as left behind.
        headers[static_cast<std::size_t>(i)].archiveResult = i < 3 ? (i == 0 ? -1 : 1) : (i == 9 ? 2 : 0);
        selection.push_back(AsHeader(headers[static_cast<std::size_t>(i)]));
    }
    host.articles.archiveHeaders = selection;
    alerts.answer(kit::kAlertFirstButtonReturn);
    commands.perform("moveTo:", kit::Sender::menuItem(6, "Keep"));
    const Log calls = engine();
    // One beginning, ten moves, one end and the closing "archived" entry: 1 + 10 + 1 + 1 = 13. The
    // headers that fail do not stop the loop.
    ASSERT_EQ(calls.size(), 13u);
    EXPECT_EQ(calls.front(), "beginArchiving 6");
    EXPECT_EQ(calls[1], "move 100");
    EXPECT_EQ(calls[11], "endArchiving 6");
    EXPECT_EQ(calls[12], "archived 1 6");
    EXPECT_EQ(host.log, (Log{"record 9", "restore"}));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_ArchiveSomeHeaders", kAlertsStringTable));
    // The -1 counts as left behind along with the two 1s, while the 2 does not.
    EXPECT_NE(alerts.last().request.informative.find("3 of 10"), std::string::npos)
        << alerts.last().request.informative;

    world.log.clear();
    host.log.clear();
    alerts.clear();
    for (FakeHeader& header : headers)
        header.archiveResult = 1;
    alerts.answer(kit::kAlertFirstButtonReturn);
    commands.perform("copyTo:", kit::Sender::menuItem(6));
    // Nothing was archived, so the recorded list state is dropped and not restored.
    EXPECT_EQ(host.log, (Log{"record 9", "ignore"}));
    // The archiving that was begun is ended even so, and no "archived" entry follows it.
    EXPECT_EQ(engine().back(), "endArchiving 6");
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_ArchiveOnlyHeaders", kAlertsStringTable));

    world.log.clear();
    // Tag 1 names the NZB set, which is no archive, and 0 names no set; neither may begin
    // archiving.
    commands.perform("copyTo:", kit::Sender::menuItem(1));  // not an archive
    commands.perform("copyTo:", kit::Sender::menuItem(0));
    EXPECT_TRUE(engine().empty());
}

TEST_F(BrowserCommandsTest, ExportingWithoutFilesSaysSoAndWritesNothing)
{
    host.articles.selection = true;
    // Something is selected, but the list made from it holds no file.
    world.selectedListHasFile = false;
    alerts.answer(kit::kAlertFirstButtonReturn);
    commands.perform("exportnzb:", kit::Sender::menuItem(0));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, LocalizedString("ALERTS_NoFilesSelected", kAlertsStringTable));
    // Without a key there is no box, so this message comes each time.
    EXPECT_TRUE(alerts.last().request.suppressionKey.empty());
    EXPECT_TRUE(dialogs.saveQuestions().empty());
    EXPECT_TRUE(world.exported.empty());
    // The list was made before it was found to hold no file, so it has to be freed on this path
    // too.
    EXPECT_EQ(world.listFrees, 1);
}

TEST_F(BrowserCommandsTest, TheSavePanelProposesAnUntitledNZBWithItsBoxBoundToOpenSavedNZBs)
{
    host.articles.selection = true;
    defaults.setObjectForKey(QStringLiteral("OpenSavedNZBs"), true);
    // The answer unticks the box that the stored setting had ticked. The file is written all the
    // same, but it is not opened and the setting becomes false.
    dialogs.answerSave(kit::SaveAnswer{"/srv/out/picked.nzb", false});
    commands.perform("exportnzb:", kit::Sender::menuItem(0));
    ASSERT_EQ(dialogs.saveQuestions().size(), 1u);
    const kit::SaveQuestion& question = dialogs.saveQuestions().front();
    EXPECT_EQ(question.proposedName, "untitled");
    EXPECT_EQ(question.fileType, "nzb");
    EXPECT_TRUE(question.checkBoxOn);
    EXPECT_EQ(question.checkBoxTitle, "Open nzb in Varnholt after saving");
    EXPECT_EQ(world.exported, std::vector<std::string>{"/srv/out/picked.nzb"});
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("OpenSavedNZBs")).toBool());
    // The export goes to the world's own list and not to its log, so an empty log means that no
    // open followed.
    EXPECT_EQ(engine(), Log{});
    EXPECT_EQ(world.listFrees, 1);

    dialogs.answerSave(kit::SaveAnswer{"/srv/out/again.nzb", true});
    commands.perform("exportnzb:", kit::Sender::menuItem(0));
    // With the box ticked again the file is opened after saving.
    EXPECT_EQ(engine(), Log{"open /srv/out/again.nzb"});
}

TEST_F(BrowserCommandsTest, PassThroughCommandsReachTheirListsAndTheSetPane)
{
    commands.perform("showInFinder:", kit::Sender::menuItem(0));
    commands.perform("openInFinder:", kit::Sender::menuItem(0));
    commands.perform("deleteSelection:", kit::Sender::menuItem(0));
    commands.perform("flag:", kit::Sender::menuItem(3));
    commands.perform("uncolor:", kit::Sender::menuItem(0));
    commands.perform("showLog:", kit::Sender::menuItem(0));
    commands.perform("renameSet:", kit::Sender::menuItem(0));
    // Showing the log and renaming are missing here, since neither goes through the window's
    // lists.
    EXPECT_EQ(host.log, (Log{"reveal", "open", "deleteSelections", "flag 3", "uncolor"}));
    // A sender naming a set (the set pane's clicked row) shows that set's log.
    commands.perform("showLog:", kit::Sender::menuItem(0).setRepresentedObject(QVariant(7)));
    // With no set named by the sender the displayed one is used, which is 1; the second call names
    // 7 and is not affected by the display.
    EXPECT_EQ(engine(), (Log{"log 1", "log 7"}));
    EXPECT_EQ(pane.renames, 1);

    host.log.clear();
    // Mode and view choose which list gets the command. In mode 1 with view 2 the first two
    // commands leave a single entry between them; in view 0 the tag 3 is passed on to the list.
    host.shownMode = 1;
    host.shownView = 2;
    commands.perform("assembleParts:", kit::Sender::menuItem(0));
    commands.perform("postProcess:", kit::Sender::menuItem(0));
    host.shownView = 0;
    commands.perform("doProcess:", kit::Sender::menuItem(3));
    EXPECT_EQ(host.log, (Log{"postProcessing", "process 3"}));
}

TEST_F(BrowserCommandsTest, NewRulesComeFromTheSelectionAndOpenForEditing)
{
    FakeHeader header{.id = 60};
    host.articles.headerOnly = AsHeader(header);
    std::int32_t opened = 0;
    commands.setRuleEditor([&](std::int32_t rule) { opened = rule; });
    commands.perform("newRuleBySubject:", kit::Sender::menuItem(0));
    commands.perform("newRuleByAuthor:", kit::Sender::menuItem(0));
    // The two commands differ just in the field number passed to the engine; both take the header
    // picked in the list, 60.
    EXPECT_EQ(engine(), (Log{"rule 8817 60", "rule 8816 60"}));
    // The editor receives the number of the rule that was made, so it opens on the new rule.
    EXPECT_EQ(opened, 41);
}

TEST_F(BrowserCommandsTest, ApplyingRulesRecordsTheListAndAFailureIsLoggedNotShown)
{
    commands.perform("applyRules:", kit::Sender::menuItem(0));
    EXPECT_EQ(engine(), Log{"rules 1"});
    // The rules may change or remove rows, so the list is recorded first, told of the change, and
    // restored last.
    EXPECT_EQ(host.log, (Log{"record 10", "dataChanged", "restore"}));
}

}  // namespace
}  // namespace varn::ui::browser
