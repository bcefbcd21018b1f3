// The program's receivers of the shell's commands: the connection engine,
// the set list and the set pane.
#include "app/engine/ApplicationShell.h"
#include "app/engine/ControllerHooks.h"
#include "sets/CMessageSet.h"
#include "sets/SetsFixture.h"
#include "ui/shell/EngineCommandTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varn::ui {
namespace {

class CountingNetwork : public ShellNetwork {
public:
    void resumeAllConnections() override { calls.push_back("resume"); }
    void stopAllConnections() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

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
    EXPECT_EQ(network.calls, (std::vector<std::string>{"stop", "resume"}));
}

TEST_F(EngineCommandTargetsTest, TheSetPaneSelectsTheFirstSetWhenNoneWasShownBefore)
{
    targets.selectDefaultSet();  // no set pane yet: nothing to tell
    targets.setBrowserResponders(nullptr, &setPane, nullptr);
    targets.selectDefaultSet();
    EXPECT_TRUE(setPane.performed.empty()) << "no sets";

    CMessageSet* first = addSet("First");
    addSet("Second");
    targets.selectDefaultSet();
    EXPECT_EQ(setPane.performed, std::vector<std::string>{"selectSetWithID:#" + std::to_string(first->GetID())});
}

}  // namespace
}  // namespace varn::ui
