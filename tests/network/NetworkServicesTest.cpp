// The network services the engine answers itself, with no windows
// installed: a set's download list cleared and recounted when the network
// manager rebuilds it; and what the engine asks of the installed services
// (the sounds).
#include "network/NetworkServices.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderTestSupport.h"
#include "network/OutgoingWire.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace varn;
using namespace varn::test;

TEST(NetworkServices, TheSetsDownloadListIsRecountedFromItsHeadersAndCleared)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeInbox);
    SHeadersListOpen open(f.list.get());
    f.AddHeaders(2);
    CArticleHeaderList& list = *f.list;
    CArticleHeader* first = list.GetArticle(1);
    CArticleHeader* second = list.GetArticle(2);
    first->SetSelected(true);
    second->SetSelected(true);
    auto selected = list.FindSelected();
    list.AddDownloadList(0, selected.get());
    ASSERT_EQ(list.DownloadListCount(), 2);
    NetworkServices services;   // the base the program's services derive from

    // Only the header still queued counts once the totals are recounted.
    first->SetState(kStateMarked);
    services.RecountDownloadList(&f.set);
    std::int64_t toGo = -1;
    std::int64_t done = -1;
    list.GetDownloadListCounts(toGo, done, false);
    EXPECT_EQ(toGo, first->GetNZBFileSize());

    services.ClearDownloadList(&f.set);
    EXPECT_EQ(list.DownloadListCount(), 0);
    list.GetDownloadListCounts(toGo, done, false);
    EXPECT_EQ(toGo, 0);
    EXPECT_EQ(done, 0);
}

// A finished post's or mail's sound is played by the installed services,
// with the program's own file for its own sounds.
TEST(NetworkServices, TheSentSoundIsPlayedByTheInstalledServices)
{
    struct Sounds : NetworkServices {
        void PlaySound(const std::string& name, const std::string& programFile) override
        {
            played.emplace_back(name, programFile);
        }
        std::vector<std::pair<std::string, std::string>> played;
    } sounds;
    platform::UserDefaultsStore defaults{std::filesystem::path()};
    platform::UserDefaultsStore::ReplaceStandard(&defaults);
    NetworkServices* const previous = SetNetworkServices(&sounds);
    struct Case {
        bool on;
        const char* name;
        std::vector<std::pair<std::string, std::string>> played;
    } cases[] = {
        {true, "Sent News", {{"Sent News", "Sounds/Sent News.aiff"}}},
        {true, "Glass", {{"Glass", ""}}},
        {true, "", {}},
        {false, "Sent News", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sounds.played.clear();
        defaults.SetObjectForKey("PostPlaySound", platform::PropertyValue(c.on));
        defaults.SetObjectForKey("PostSentSound", platform::PropertyValue(std::string(c.name)));
        PlaySentSound();
        EXPECT_EQ(sounds.played, c.played);
    }
    SetNetworkServices(previous);
    platform::UserDefaultsStore::ReplaceStandard(nullptr);
}
