/*
 * Sends NZB files through the ApplicationShell by its several entrances: a direct open, a list of
 * paths, opened contents and a hand-over from a second start. An opened file becomes a CNZBSet in
 * gMessageSets and its path is remembered by the shell, which is how the watch folder knows to
 * skip it. The last test goes the other way, from the set ID and Message-ID in a notification back
 * to the set and its article. Doubles record what reaches the controller, the network and the set
 * pane.
 */
#include "app/ShellDoubles.h"

#include "app/engine/SingleInstance.h"
#include "headers/CArticleHeader.h"
#include "sets/CAutoOpenNZB.h"
#include "sets/CGroupSet.h"
#include "sets/NZBTestSupport.h"
#include "sets/SetListDoubles.h"
#include "store/CPreferenceObjectList.h"

#include <poll.h>
#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

class OpenNZB : public NZBSetsTest {
protected:
    OpenNZB()
    {
        gMessageSets->SetSetPane(&pane);
        CPreferenceObjectList::Init(UserDataFileURL("Settings"));
    }
    ~OpenNZB() override
    {
        // Members are destroyed after this body, so the shell is dropped by hand while the pane
        // and the preference list are still in place. The global set list must then let go of the
        // pane, which is a member of this fixture.
        shell.reset();
        gMessageSets->SetSetPane(nullptr);
        CPreferenceObjectList::Dispose();
    }
    fs::path GoodNZB(const std::string& name)
    {
        return WriteNZB(name, MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")}));
    }
    // With type 1 the file goes as soon as it has given a set; type 2 keeps it until the set is
    // deleted.
    void SetAutoDelete(bool on, std::int16_t type)
    {
        defaults.SetObjectForKey("AutoDeleteNZB", platform::PropertyValue(on));
        defaults.SetObjectForKey("DeleteNZBType", platform::PropertyValue(int(type)));
    }
    CNZBSet* NewestNZBSet() const
    {
        CNZBSet* newest = nullptr;
        // The list counts from 1 and also holds folders, which the cast turns into null and the
        // condition skips. The highest ID is taken as the newest set, since a set's place in the
        // list depends on its sort position.
        for (ArrayIndexT i = 1; i <= gMessageSets->GetCount(); ++i)
            if (auto* set = dynamic_cast<CNZBSet*>((*gMessageSets)[i]); set && (!newest || set->GetID() > newest->GetID()))
                newest = set;
        return newest;
    }
    bool Selected() const
    {
        // Work queued for the main thread has to run first, or a selection still waiting there
        // would be missed.
        platform::MainThreadQueue::Shared().RunPending();
        for (const std::string& call : pane.calls)
            if (call.rfind("select ", 0) == 0)
                return true;
        return false;
    }

    // The order matters: the doubles keep a reference to the log, and the shell is built from the
    // doubles, so each is declared before what uses it and destroyed after it.
    ShellLog log;
    ShellControllerDouble controller{log};
    ShellNetworkDouble network{log};
    PaneRecorder pane;
    std::unique_ptr<ApplicationShell> shell =
        std::make_unique<ApplicationShell>(controller, ShellServices{}, network);
};

}  // namespace

TEST_F(OpenNZB, OpeningChecksTheNamePlacesTheSetAndDeletesTheFileWhenAsked)
{
    CGroupSet* folder = AddFolderAt("Downloads", 30);
    // This child at position 40 is the last one in the folder, so a set placed behind it is
    // expected at 41.
    AddFolderAt("Older", 40, folder->GetID());

    struct Case {
        const char* name;
        std::string file;
        std::string text;
        std::int64_t sortID;
        bool nzbFolder;
        bool autoDelete;
        bool opened;
        bool kept;
        std::int16_t setSortID;   // -1: not checked
        bool underFolder;
        bool selected;
    };
    const std::string good = MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")});
    const std::string empty = MakeNZB({});
    const Case cases[] = {
        {"a five-character name is read", "x.nzb", good, 0, false, false, true, true, -1, false, true},
        {"a four-character name is refused", ".nzb", good, 0, false, false, false, true, -1, false, false},
        {"the NZB folder takes the set after its last child", "f.nzb", good, 0, true, false, true, true, 41, true, true},
        {"sort position -1 keeps the selection", "m.nzb", good, -1, false, false, true, true, -1, false, false},
        {"auto-delete removes an opened file", "d.nzb", good, 0, false, true, true, false, -1, false, true},
        {"auto-delete keeps a file that gave no set", "e.nzb", empty, 0, false, true, false, true, -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults persist from one case to the next, so each case writes all of its settings
        // again.
        defaults.SetObjectForKey("NZBFolder", platform::PropertyValue(c.nzbFolder));
        defaults.SetObjectForKey("NZBFolderID", platform::PropertyValue(std::int64_t(folder->GetID())));
        SetAutoDelete(c.autoDelete, 1);
        pane.calls.clear();
        const fs::path file = WriteNZB(c.file, c.text);
        const int before = NZBSetCount();
        EXPECT_EQ(shell->openNZBFile(file, c.sortID, 0), c.opened);
        EXPECT_EQ(NZBSetCount(), before + (c.opened ? 1 : 0));
        EXPECT_EQ(fs::exists(file), c.kept);
        // A path is remembered only when a set came of it, so a refused name or an NZB without
        // files can be tried again.
        EXPECT_EQ(shell->haveOpenedPath(file.string()), c.opened);
        // Without a new set, NewestNZBSet would return the one from an earlier case.
        if (!c.opened)
            continue;
        CNZBSet* set = NewestNZBSet();
        ASSERT_NE(set, nullptr);
        if (c.setSortID >= 0) {
            EXPECT_EQ(set->GetSortID(), c.setSortID);
        }
        // Parent 0 stands for the top level.
        EXPECT_EQ(set->GetParentID(), c.underFolder ? folder->GetID() : 0);
        EXPECT_EQ(Selected(), c.selected);
    }
    // Deletion type 2 waits for the set to be deleted.
    SetAutoDelete(true, 2);
    const fs::path later = GoodNZB("later.nzb");
    EXPECT_TRUE(shell->openNZBFile(later, 0, 0));
    EXPECT_TRUE(fs::exists(later));
}

TEST_F(OpenNZB, TheSameFileOpenedTwiceMakesTwoSetsAndTheWatchFolderSkipsIt)
{
    const fs::path file = GoodNZB("show.nzb");
    // A repeated path is not filtered out: it makes a second set and is counted twice among the
    // opened names, while the missing file adds to neither.
    shell->openNZBFiles({file.string(), file.string(), (home.Path() / "missing.nzb").string()});
    EXPECT_EQ(NZBSetCount(), 2);
    EXPECT_EQ(shell->openedNZBNames().size(), 2u);

    CAutoOpenNZB watch;
    watch.SetController(shell.get());
    // The folder holds show.nzb, which the shell already remembers, so the count stays at two.
    watch.CheckAutoOpenDirectory(file.parent_path());
    EXPECT_EQ(NZBSetCount(), 2);
}

TEST_F(OpenNZB, OpenContentsTakesTheFirstItemWithAPath)
{
    const fs::path first = GoodNZB("first.nzb");
    const fs::path second = GoodNZB("second.nzb");
    // The item without a path is passed over, the first path is opened, and the second is left
    // alone.
    shell->handleOpenContents({std::nullopt, first.string(), second.string()});
    EXPECT_EQ(NZBSetCount(), 1);
    EXPECT_TRUE(shell->haveOpenedPath(first.string()));
    shell->handleOpenContents({});
    // Text in the form of a URL opens nothing, and neither does an empty list, so the one set from
    // before remains the only one.
    shell->handleOpenContents({std::string("file:///not/a/plain/path.nzb")});
    EXPECT_EQ(NZBSetCount(), 1);
}

TEST_F(OpenNZB, ASecondStartHandsItsFilesToTheRunningProgram)
{
    SingleInstance running(home.Path() / "runtime");
    ASSERT_EQ(running.Claim(), SingleInstance::Role::kPrimary);
    EXPECT_EQ(fs::status(home.Path() / "runtime").permissions() & fs::perms::all, fs::perms::owner_all);
    SingleInstance second(home.Path() / "runtime");
    ASSERT_EQ(second.Claim(), SingleInstance::Role::kSecondary);

    const fs::path file = GoodNZB("handed.nzb");
    bool taken = false;
    // The hand-over runs on its own thread so that this one is free to play the running program
    // and accept it.
    std::thread sender([&] { taken = second.HandOver({"", file.string()}); });
    // Waits up to five seconds for the listening descriptor to become readable before accepting.
    pollfd entry{running.ListenDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    std::optional<std::vector<std::string>> items = running.AcceptHandOver();
    // The join comes before taken is read, because the other thread writes it.
    sender.join();
    ASSERT_TRUE(items.has_value());
    EXPECT_TRUE(taken);
    // The empty item travels along with the path and makes no set of its own.
    shell->openNZBFiles(*items);
    EXPECT_EQ(NZBSetCount(), 1);
    EXPECT_TRUE(shell->haveOpenedPath(file.string()));
}

TEST_F(OpenNZB, ANotificationSelectsItsSetAndOpensItsArticle)
{
    // The set keeps real stored articles, so that the article can be made.
    InstallSetArticleStoreMaker({});
    const fs::path file = GoodNZB("note.nzb");
    ASSERT_TRUE(shell->openNZBFile(file, 0, 0));
    CNZBSet* set = NewestNZBSet();
    const std::string setID = std::to_string(set->GetID());
    std::string messageID;
    {
        // Keeps the set open while its header list is read. The Message-ID is copied into a
        // string, so it is still usable after the set closes.
        SMessageSetOpen open(set);
        CArticleHeader* header = set->GetHeaderList()->GetArticle(1);
        ASSERT_NE(header, nullptr);
        if (header->GetMessageID() != nullptr)
            messageID = header->GetMessageID();
    }
    using Info = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Info info;
        std::size_t selected;
    };
    // The first five cases fail before anything is selected. In the last one the set is found and
    // selected, and only the article is missing, so a selection without an opened article is the
    // expected result.
    const Case cases[] = {
        {"missing Message-ID", {{"SetID", setID}}, 0},
        {"missing set ID", {{"MessageID", "<a@b>"}}, 0},
        {"negative set ID", {{"SetID", "-4"}, {"MessageID", "<a@b>"}}, 0},
        {"no such set", {{"SetID", "999999"}, {"MessageID", "<a@b>"}}, 0},
        {"not a UTF-8 Message-ID", {{"SetID", setID}, {"MessageID", "<\xff@b>"}}, 0},
        {"a Message-ID the set does not hold", {{"SetID", setID}, {"MessageID", "<none@example.com>"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.selected.clear();
        shell->DidActivateNotification(c.info);
        EXPECT_EQ(controller.selected.size(), c.selected);
        EXPECT_TRUE(controller.opened.empty());
    }
    ASSERT_FALSE(messageID.empty());
    {
        // The loop's last case left a selection behind, which would otherwise be counted here.
        controller.selected.clear();
        shell->DidActivateNotification({{"SetID", setID}, {"MessageID", messageID}});
        EXPECT_EQ(controller.selected.size(), 1u);
        EXPECT_EQ(controller.opened.size(), 1u);
    }
}
