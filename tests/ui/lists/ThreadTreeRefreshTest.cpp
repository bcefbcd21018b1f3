// How a header's state change reaches the thread tree window: on the main
// thread through the controller's hooks at once, from a worker queued to
// the main thread, and as update code 62 through the browser window's
// worker records; without hooks nothing is asked of the windows.
#include "app/engine/ControllerHeaderRedraws.h"
#include "app/engine/ControllerHooks.h"
#include "headers/CArticleHeader.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "platform/MainThreadQueue.h"
#include "ui/browser/BrowserController.h"
#include "ui/kit/WindowController.h"

#include "headers/HeaderTestSupport.h"
#include "headers/TreeTestSupport.h"
#include "ui/browser/RecordingWorld.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

namespace varn::ui {
namespace {

using varn::test::ListFixture;
using varn::test::ScratchFolder;
using varn::test::ScriptedAnalyzer;

class RefreshRecordingHooks final : public ControllerHooks {
public:
    std::vector<CThreadTreeEntry*> refreshed;
    void refreshThreadTreeEntry(CThreadTreeEntry* entry) override { refreshed.push_back(entry); }
};

TEST(ThreadTreeRefresh, StateChangesReachTheHooksOnTheMainThreadAtOnceAndFromWorkersQueued)
{
    ScriptedAnalyzer analyzer;
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    CArticleHeader* header = f.NewHeader("root", "<root@x>");
    f.list->AddHeader(header, "");
    CThreadTreeEntry* entry = header->GetThreadTreeEntry();
    ASSERT_NE(entry, nullptr);

    RefreshRecordingHooks hooks;
    {
        ControllerHeaderRedraws redraws(hooks);
        header->SetState(kStateRead);
        EXPECT_EQ(hooks.refreshed, std::vector<CThreadTreeEntry*>{entry});

        std::thread worker([entry] { GetHeaderRedraws().RefreshThreadTreeEntry(entry); });
        worker.join();
        EXPECT_EQ(hooks.refreshed.size(), 1u);   // never called on the worker
        for (int turn = 0; turn < 50 && hooks.refreshed.size() < 2; ++turn) {
            QCoreApplication::processEvents();
            test::FakeClock::advance(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(hooks.refreshed, (std::vector<CThreadTreeEntry*>{entry, entry}));

        // A redraw queued before the redraws go does nothing afterwards.
        std::thread late([entry] { GetHeaderRedraws().RefreshThreadTreeEntry(entry); });
        late.join();
    }
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
        test::FakeClock::advance(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(hooks.refreshed.size(), 2u);
    // Without the controller's redraws nothing reaches the hooks.
    header->SetState(kStateUnread);
    EXPECT_EQ(hooks.refreshed.size(), 2u);
}

TEST(ThreadTreeRefresh, Code62ReachesTheThreadTreeHooksWithTheHeaderOrTheSet)
{
    browser::browsertest::RecordingWorld world;
    world.sets[5] = {};
    browser::BrowserController browser(world);
    std::vector<CArticleHeader*> headers;
    std::vector<CMessageSet*> sets;
    browser.executor().execute([] {
        UIUpdate update;
        UThreadUIUpdate::InitUIUpdateStruct(update);
        update.setID = 5;
        update.headerID = 7;
        update.codes[0] = 62;
        return update;
    }());   // no hooks yet: nothing happens
    browser.setThreadTreeHooks({[&](CArticleHeader* header) { headers.push_back(header); },
                                [&](CMessageSet* set) { sets.push_back(set); }});
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = 5;
    update.headerID = 7;
    update.codes[0] = 62;
    browser.executor().execute(update);
    EXPECT_EQ(headers, std::vector<CArticleHeader*>{world.Header()});
    EXPECT_TRUE(sets.empty());

    world.sets[5].hasHeader = false;
    browser.executor().execute(update);
    EXPECT_EQ(headers.size(), 1u);
    EXPECT_EQ(sets.size(), 1u);
}

}  // namespace
}  // namespace varn::ui
