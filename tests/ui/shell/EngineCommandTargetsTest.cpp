// The program's receivers of the shell's commands: the connection engine,
// the set list and the set pane.
#include "app/engine/ApplicationShell.h"
#include "app/engine/ControllerHooks.h"
#include "bodies/CDraftObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CMessageSet.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "sets/StandardBoxes.h"
#include "sets/SetsFixture.h"
#include "ui/shell/EngineCommandTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn::ui {
namespace {

// Keeps the calls by name and in order, so a test sees both which one arrived and when.
class CountingNetwork : public ShellNetwork {
public:
    void resumeAllConnections() override { calls.push_back("resume"); }
    void stopAllConnections() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

// Accepts any selector and writes it down with the sender's tag, as in "selectSetWithID:#5" for a
// set with ID 5. Because it refuses nothing, an empty record means that nothing was sent.
class SetPaneRecorder : public kit::Responder {
public:
    bool respondsTo(const std::string&) const override { return true; }
    bool perform(const std::string& selector, const kit::Sender& sender) override
    {
        performed.push_back(selector + "#" + std::to_string(sender.tag()));
        return true;
    }
    std::vector<std::string> performed;
};

class EngineCommandTargetsTest : public varn::test::SetsTest {
protected:
    // Runs after the members below are built, so targets is made before the sets are open and has
    // to look them up when a command comes.
    EngineCommandTargetsTest() { Open(); }

    CMessageSet* addSet(const char* name)
    {
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(kSetTypeArchive);
        set->setValue(kPropSetName, 'cstr', name);
        gMessageSets->AddObject(set);
        return set;
    }

    ControllerHooks hooks;
    CountingNetwork network;
    EngineCommandTargets targets{hooks, &network};
    SetPaneRecorder setPane;
};

TEST_F(EngineCommandTargetsTest, StopAndResumeReachTheConnectionEngine)
{
    targets.stopAll();
    targets.resumeAll();
    // The calls are made in this order so that a swap of the two commands would show.
    EXPECT_EQ(network.calls, (std::vector<std::string>{"stop", "resume"}));
}

TEST_F(EngineCommandTargetsTest, TheSetPaneSelectsTheFirstSetWhenNoneWasShownBefore)
{
    targets.selectDefaultSet();  // no set pane yet: nothing to tell
    // The set pane is the second of the three responders. The other two stay null, which the
    // command must cope with.
    targets.setBrowserResponders(nullptr, &setPane, nullptr);
    targets.selectDefaultSet();
    EXPECT_TRUE(setPane.performed.empty()) << "no sets";

    CMessageSet* first = addSet("First");
    addSet("Second");
    targets.selectDefaultSet();
    // The set is named to the pane by its ID, carried as the sender's tag. With two sets present,
    // the one added first is chosen.
    EXPECT_EQ(setPane.performed, std::vector<std::string>{"selectSetWithID:#" + std::to_string(first->GetID())});
}

TEST_F(EngineCommandTargetsTest, CheckForNewVersionStartsAnExplicitCheckWithoutABrowser)
{
    std::vector<bool> checks;
    targets.setVersionChecker([&checks](bool explicitCheck) { checks.push_back(explicitCheck); });
    targets.checkForNewVersion();
    targets.setBrowserResponders(&setPane, &setPane, nullptr);
    // Now there are responders that would accept anything, and still the check goes straight to
    // the checker: it runs a second time with true, and the recorder stays empty.
    targets.checkForNewVersion();
    EXPECT_EQ(checks, (std::vector<bool>{true, true}));
    EXPECT_TRUE(setPane.performed.empty());
}

TEST_F(EngineCommandTargetsTest, NewPostTakesTheNewsgroupsOfTheSubscriptionShown)
{
    // The new post is looked for in the outbox, so the test cannot go on without one.
    ASSERT_NE(COutgoingSet::sOutbox, nullptr);
    auto* subscription = new (gMessageSets) CNewsSet(gMessageSets);
    subscription->SetType(kSetTypeSubscription);
    gMessageSets->AddObject(subscription);
    auto* group = static_cast<CNewsgroupObject*>(subscription->GetNewsgroupList()->NewObject());
    group->setValue(kPropNewsgroupName, 'cstr', "alt.test.shown");
    subscription->AddNewsgroup(group, true);
    targets.setDisplayedSet([subscription] { return subscription; });

    // A named object, so that it lasts to the end of the test, while the outbox's list is counted
    // and read.
    SMessageSetOpen open(COutgoingSet::sOutbox);
    CArticleHeaderList* list = COutgoingSet::sOutbox->GetHeaderList();
    const ArrayIndexT before = list->GetCount();
    targets.newPost();
    ASSERT_EQ(list->GetCount(), before + 1);
    // The new draft, wherever the list sorts it.
    int withGroup = 0;
    // The list counts from 1, so the last index is GetCount() itself. Entries that are not drafts
    // give null in the cast and are passed over.
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
        if (auto* draft = dynamic_cast<CDraftObject*>(list->GetArticle(i)->FindOrCreateArticle()))
            if (draft->NumNewsgroups(kGroupsNewsgroups) == 1 &&
                std::string(draft->GetNewsgroups(kGroupsNewsgroups)) == "alt.test.shown")
                ++withGroup;
    // A draft counts only if the shown group is its single newsgroup, so one that carried further
    // groups would fail here.
    EXPECT_EQ(withGroup, 1);
}

}  // namespace
}  // namespace varn::ui
