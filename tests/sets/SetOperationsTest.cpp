/*
 * Runs a message set's operations, from queueing, marking and removal to notifying, deleting and
 * clearing, against doubles that record what reaches the view, the network and the store. Show
 * binds the fixture's browser to a set, and its article and file lists then note each call by
 * name. Removals are started on a worker but change the list on the main thread, so those tests
 * must run the main queue before they join the worker.
 */
#include "headers/HeaderArticleSeams.h"
#include "platform/UserNotifications.h"
#include "sets/SetDoubles.h"
#include "sets/SetListInterfaces.h"

#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// The network as the sets reach it, noting the sets whose work is stopped;
// the rest goes to the program's network.
class StopRecorder final : public SetListNetwork {
public:
    // The network found here is kept and put back at the end, so recorders must nest: the last one
    // installed has to go first.
    StopRecorder() { fPrevious = SetSetListNetwork(this); }
    ~StopRecorder() override { SetSetListNetwork(fPrevious); }
    // Keeps the ID and not the pointer, so an entry can still be compared once the set is gone.
    void stopAllForMessageSet(CMessageSet* set) override { stopped.push_back(set->GetID()); }

    std::vector<std::int32_t> stopped;

private:
    SetListNetwork* fPrevious = nullptr;
};

class SetOperations : public SetFilesTest {
protected:

    // Indexes start at 1 while AddHeaders numbers from 0: index 2 is "Subject 1", <m1@x>. The set
    // must be open, since a closed one has an empty list.
    static CArticleHeader* HeaderAt(CMessageSet* set, ArrayIndexT index)
    {
        return set->GetHeaderList()->GetArticle(index);
    }
    static int MarkedHeaders(CMessageSet* set)
    {
        int count = 0;
        CArticleHeaderList* list = set->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (list->GetArticle(i)->GetState() == kStateMarked)
                ++count;
        return count;
    }
    // A view that shows the set in text mode, bound for the test's length.
    void Show(CMessageSet* set, std::int16_t mode = 0, std::int16_t index = 0)
    {
        // In mode 0 the set's view calls arrive at browser.articles, in mode 1 at browser.files.
        browser.mode = mode;
        browser.index = index;
        browser.set = set;
        set->SetBrowserController(&browser);
    }

    BrowserDouble browser;
    StopRecorder network;
    // Refers into network and so is declared after it: members are built in this order.
    std::vector<std::int32_t>& stopped = network.stopped;
};

TEST_F(SetOperations, AutoQueueActsOnlyWhenSomethingChanged)
{
    CMessageSet* set = MakeSet("Queue", kSetTypeSubscription);
    AddHeaders(set, 3);
    SMessageSetOpen open(set);
    Show(set, 1, 1);
    const bool paused = true;
    set->setValue(kPropPaused, 'bool', &paused);

    set->AutoQueue(false);  // nothing is queued: nothing happens
    EXPECT_TRUE(set->IsPaused());
    EXPECT_TRUE(stopped.empty());
    EXPECT_TRUE(browser.files.Calls().empty());

    set->AutoQueue(true);  // queueing leaves the paused flag alone
    EXPECT_EQ(MarkedHeaders(set), 3);
    EXPECT_EQ(set->GetMarked(), 3);
    EXPECT_TRUE(set->IsPaused());
    EXPECT_TRUE(stopped.empty());
    EXPECT_EQ(browser.files.Calls(), std::vector<std::string>{"dataChanged"});

    set->AutoQueue(false);  // unqueueing a paused set resumes it and stops its connections
    EXPECT_EQ(MarkedHeaders(set), 0);
    EXPECT_FALSE(set->IsPaused());
    EXPECT_EQ(stopped, std::vector<std::int32_t>{set->GetID()});
    // The browser is a member of this fixture and is destroyed before the base fixture is. A set
    // still bound to it after that would hold a dangling pointer.
    set->SetBrowserController(nullptr);
}

TEST_F(SetOperations, MarkingAndKillingCommands)
{
    CMessageSet* set = MakeSet("Commands");
    AddHeaders(set, 4);
    SMessageSetOpen open(set);
    Show(set);

    // A command that MarkObjects does not handle marks nothing and refreshes nothing, even with a
    // subject that matches.
    set->MarkObjects(9714, "Subject 1");
    EXPECT_EQ(MarkedHeaders(set), 0);
    EXPECT_TRUE(browser.articles.Calls().empty());
    set->MarkObjects(kCommandSubject, "Subject 1");
    EXPECT_GE(MarkedHeaders(set), 1);
    // One refresh serves the whole command, however many headers it marked.
    EXPECT_EQ(browser.articles.Calls(), std::vector<std::string>{"refreshView"});

    // The full list given as the shown list: the command runs once.
    CArticleHeaderList* full = set->GetFullHeadersPtr();
    set->KillThread(HeaderAt(set, 2), full);
    EXPECT_EQ(full->GetCount(), 3);
    EXPECT_EQ(browser.articles.Calls().back(), "dataDeleted");
    // A null header and an unhandled command both answer 0 and leave the list as it is, although
    // "Subject 0" is still there to be killed.
    EXPECT_EQ(set->KillThread(nullptr, full), 0);
    EXPECT_EQ(set->KillObjects(9714, "Subject 0", nullptr, nullptr), 0);
    EXPECT_EQ(full->GetCount(), 3);
    set->SetBrowserController(nullptr);
}

TEST_F(SetOperations, AWorkersRemovalChangesTheListOnTheMainThread)
{
    CMessageSet* set = MakeSet("Removal");
    AddHeaders(set, 3);
    SMessageSetOpen open(set);
    const auto mainThread = std::this_thread::get_id();

    // Not shown: the header goes, the view steps do nothing.
    std::atomic<bool> done{false};
    std::thread worker([&]() {
        set->TS_RemoveHeader(HeaderAt(set, 1), true);
        done = true;
    });
    // The worker waits for the main thread to change the list, so the queue must run before the
    // join; joining first would block both for good.
    EXPECT_TRUE(RunMainUntil([&]() { return done.load(); }));
    worker.join();
    // The removal's later step may still wait in the main queue: it runs
    // now, before the set is shown, so that it reaches no view.
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 2);

    // Shown: the state is recorded, the list changes and the view's first
    // step run on the main thread while the worker waits; the second step
    // follows later.
    Show(set);
    struct Watch : ListViewDouble {
        void DataDeletedFromThreadImmediate() override
        {
            onMain = platform::MainThreadQueue::InMainThread();
            countThen = list->GetCount();
            Note("immediate");
        }
        CArticleHeaderList* list = nullptr;
        bool onMain = false;
        ArrayIndexT countThen = -1;
    };
    done = false;
    worker = std::thread([&]() {
        set->TS_RemoveHeader(HeaderAt(set, 1), true);
        done = true;
    });
    EXPECT_TRUE(RunMainUntil([&]() { return done.load(); }));
    worker.join();
    // The worker can be done before the view's second step has run; it runs here so that both
    // calls are on record.
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 1);
    EXPECT_EQ(browser.articles.Calls(), (std::vector<std::string>{"immediate", "followup"}));
    EXPECT_EQ(browser.recorded, 1);
    EXPECT_EQ(browser.restored, 1);
    EXPECT_EQ(browser.setTableRefreshes, 1);
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    set->SetBrowserController(nullptr);
}

TEST_F(SetOperations, RemovingAStoredArticleKeepsItAndLetsGoOfTheHeader)
{
    struct Article : HeaderStoredArticle {
        std::int32_t GetID() const override { return 7; }
        void SetHeader(CArticleHeader* header) override { linked = header; }
        CArticleHeader* GetHeader() const override { return linked; }
        CArticleHeader* linked = nullptr;
    };
    CMessageSet* set = MakeSet("Stored");
    AddHeaders(set, 2);
    SMessageSetOpen open(set);
    Article article;
    // The link is set on the article's side alone. The removal must clear it, or the article would
    // go on pointing to a header that has left the list.
    article.linked = HeaderAt(set, 2);
    std::atomic<bool> done{false};
    std::thread worker([&]() {
        set->TS_RemoveArticle(&article, nullptr, false);
        done = true;
    });
    EXPECT_TRUE(RunMainUntil([&]() { return done.load(); }));
    worker.join();
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 1);
    EXPECT_EQ(article.linked, nullptr);
    EXPECT_EQ(StoreOf(set)->removed, 1);
}

TEST_F(SetOperations, FindingAnswersNothingWhileTheSetIsClosed)
{
    CMessageSet* set = MakeSet("Finding");
    AddHeaders(set, 2);
    // The headers are on file, but a closed set answers null instead of opening to look, so null
    // here does not prove that the message is missing.
    EXPECT_EQ(set->FindHeader(std::string_view("<m1@x>")), nullptr);
    EXPECT_EQ(set->GetCurrentFileHeadersPtr(), nullptr);
    EXPECT_EQ(set->GetSelectedHeaders(false), nullptr);
    EXPECT_FALSE(set->IsOpen());
    // A cross-post look-up opens the set for itself.
    EXPECT_EQ(set->FindCrosspost("<m9@x>"), nullptr);
    SMessageSetOpen open(set);
    CArticleHeader* found = set->FindHeader(std::string_view("<m1@x>"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(set->FindHeader(found->GetID()), found);
    EXPECT_EQ(set->FindCrosspost("<m1@x>"), found);
}

TEST_F(SetOperations, NotificationsSoundOnlyWhileInactiveAndAMinuteApart)
{
    struct Recorder : platform::UserNotificationSink {
        void Deliver(const platform::UserNotification& note) override { notes.push_back(note); }
        std::vector<platform::UserNotification> notes;
    } recorder;
    platform::UserNotificationSink* previous = platform::SetUserNotificationSink(&recorder);
    // A clock moved by hand. The hooks hold now and active by reference, so a change to either
    // takes effect at the next notification.
    auto now = std::chrono::steady_clock::now();
    bool active = false;
    platform::SetUserNotificationHooks(
        {.applicationActive = [&active]() { return active; }, .now = [&now]() { return now; }});
    // A sound from an earlier test would otherwise count towards the minute and could silence the
    // first note.
    platform::ResetUserNotificationSoundGap();

    CMessageSet* set = MakeSet("Alerts");
    AddHeaders(set, 1);
    SMessageSetOpen open(set);
    CArticleHeader* header = HeaderAt(set, 1);
    // At 0 s the note sounds. At 30 s it is too soon after that sound. At 91 s the minute is over,
    // but the application is active, so the note is silent again.
    set->SendNotification(header);
    now += std::chrono::seconds(30);
    set->SendNotification(header);
    now += std::chrono::seconds(61);
    active = true;
    set->SendNotification(header);

    // Hooks and sink refer to locals, so they are taken out before the ASSERT, which can leave the
    // test early.
    platform::SetUserNotificationHooks({});
    platform::SetUserNotificationSink(previous);
    ASSERT_EQ(recorder.notes.size(), 3u);
    EXPECT_TRUE(recorder.notes[0].sound);
    EXPECT_FALSE(recorder.notes[1].sound);
    EXPECT_FALSE(recorder.notes[2].sound);
    EXPECT_EQ(recorder.notes[0].title, "Alerts");
    EXPECT_EQ(recorder.notes[0].text, "Subject 0");
    const auto& info = recorder.notes[0].userInfo;
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], (std::pair<std::string, std::string>{"SetID", std::to_string(set->GetID())}));
    EXPECT_EQ(info[1], (std::pair<std::string, std::string>{"MessageID", "<m0@x>"}));
}

TEST_F(SetOperations, TheViewBridgeForwardsToTheVisibleList)
{
    CMessageSet* set = MakeSet("Bridge");
    AddHeaders(set, 1);
    SMessageSetOpen open(set);
    CArticleHeader* header = HeaderAt(set, 1);
    // Not shown: nothing happens.
    set->UpdateView();
    set->UpdateHeader(header);
    set->UpdateColumnForArticle(header, 3);
    set->CocoaUpdateColumnForFileSet(nullptr, 1);
    set->RefreshView();
    set->SaveSelections();
    EXPECT_TRUE(browser.articles.Calls().empty());

    Show(set);
    // Column numbers are translated for each list: article column 3 arrives as 2, while for file
    // sets 1 arrives as 0 but 3 stays 3. A single shift by one would not do for both.
    set->UpdateColumnForArticle(header, 3);
    EXPECT_EQ(browser.articles.Calls(), std::vector<std::string>{"headerColumn 2"});

    Show(set, 1, 0);
    browser.files.shows = 'c';
    set->CocoaUpdateColumnForFileSet(nullptr, 1);
    set->CocoaUpdateColumnForFileSet(nullptr, 3);
    set->UpdateHeader(header);  // collections shown: no header row
    set->UpdateFileSet(nullptr);
    EXPECT_EQ(browser.files.Calls(),
              (std::vector<std::string>{"fileSetColumn 0", "fileSetColumn 3", "refreshFileSet"}));

    // From a worker without waiting: the call returns before the list reloads.
    std::thread worker([&]() { set->UpdateView_TS(false); });
    // Joining before the queue has run works here because UpdateView_TS(false) does not wait for
    // the main thread.
    worker.join();
    EXPECT_EQ(browser.files.Calls().size(), 3u);
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(browser.files.Calls().back(), "dataChangedTS");
    set->SetBrowserController(nullptr);
}

TEST_F(SetOperations, DeletingAShownSetLeavesTheViewWithoutItFirst)
{
    CMessageSet* set = MakeSet("Shown");
    AddHeaders(set, 1);
    Show(set);
    // Lets the double check, when its view is cleared, whether the header file still exists. The
    // view has to be cleared first, or it would show a set whose files are gone.
    browser.filesOfSet = set->GetFileURL(kSetFileKindHeaders, false, nullptr, nullptr)->FilePath();
    set->AboutToBeDeleted();
    EXPECT_TRUE(browser.clearedWhileFilesExisted);
    // The set lets go of the view by itself, so this test needs no unbinding.
    EXPECT_EQ(set->GetBrowserController(), nullptr);
    EXPECT_FALSE(fs::exists(browser.filesOfSet));
}

TEST_F(SetOperations, ClearingASetEmptiesItsFilesAndStopsItsWork)
{
    CMessageSet* set = MakeSet("Cleared");
    AddHeaders(set, 3);
    // In use but not open: clearing must work on a closed set and leave it closed.
    SMessageSetInUseOnly inUse(set);
    set->RemoveAll();
    EXPECT_EQ(stopped, std::vector<std::int32_t>{set->GetID()});
    EXPECT_EQ(set->GetMessageCount(false), 0);
    EXPECT_EQ(StoreOf(set)->cleared, 1);
    EXPECT_FALSE(set->IsOpen());
    EXPECT_EQ(set->GetMessageCount(true), 0);
}

}  // namespace
