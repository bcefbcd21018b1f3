// The web search's download list with transfers of our own: names in the
// search folder, opening NZB files, the strip, cancelling, failures and the
// folder chooser when the move is refused.
#include "ui/shell/websearch/URLDownloadController.h"

#include "platform/NotificationCenter.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/support/FakeWorkspace.h"
#include "ui/support/ScriptedDialogs.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

namespace varn::ui {
namespace {

namespace fs = std::filesystem;

// Stands in for a network transfer and only counts cancel() calls. The counter belongs to the
// test, so several transfers can add to one count.
class CountingTransfer final : public DownloadTransfer {
public:
    explicit CountingTransfer(int* cancels) : fCancels(cancels) {}
    void cancel() override { ++*fCancels; }

private:
    int* fCancels;
};

// Gives each test a search folder named after it, a list whose clock the test moves by hand, and a
// record of the files announced for opening. No network is involved: the tests report arriving
// data, success and failure to the list themselves.
class DownloadListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fFolder = test::TestRoot() / ("search-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(fFolder);
        // The list finds its target folder through this default, so it has to be set before a
        // download finishes.
        PlatformUserDefaults().setObjectForKey(QStringLiteral("SearchFolder"), QString::fromStdString(fFolder.string()));
        // Opening is announced by a notification, not by a direct call, so this observer sees what
        // the application's opener would be given.
        fToken = platform::NotificationCenter::Default().AddObserver(
            "OpenDownloadedNZBFile", nullptr, [this](const platform::Notification& note) {
                fOpened.push_back(std::any_cast<std::string>(note.userInfo.at("FilePath")));
            });
        fList.setOnChange([this] { ++fChanges; });
        fList.setClock([this] { return fNow; });
    }
    void TearDown() override
    {
        // The observer captures the fixture, and the notification center outlives it, so the
        // observer has to go before the fixture does.
        platform::NotificationCenter::Default().RemoveObserver(fToken);
        // This also drops a folder that a test picked through the chooser, which would otherwise
        // leak into the next test.
        PlatformUserDefaults().removeObjectForKey(QStringLiteral("SearchFolder"));
    }

    // Starts a download and writes its received file.
    std::size_t start(const std::string& name, bool nzb = true, const char* content = "<nzb/>")
    {
        auto index = fList.begin(std::make_unique<CountingTransfer>(&fCancels),
                                 QUrl(QStringLiteral("http://127.0.0.1/get/") + QString::fromStdString(name)), name, nzb);
        EXPECT_TRUE(index.has_value()) << name;
        // The list chooses receivedPath in begin(); writing the bytes there is the transfer's
        // part. The temporary stream closes at the end of the statement, so the file is complete
        // before a test calls finished().
        std::ofstream(fList.downloadAtIndex(*index).receivedPath) << content;
        return *index;
    }

    fs::path fFolder;
    URLDownloadController fList;
    std::vector<std::string> fOpened;
    platform::ObserverToken fToken = 0;
    int fChanges = 0;
    int fCancels = 0;
    // The time in seconds that the list's clock returns; it stands still unless a test advances
    // it.
    double fNow = 100;
};

TEST_F(DownloadListTest, FinishedNZBTakesAFreeNameAndOpensOnlyNZBFiles)
{
    test::FakeWorkspace workspace;
    // Taking the name beforehand forces the finished download to become name-1.nzb and leaves the
    // old file alone.
    std::ofstream(fFolder / "name.nzb") << "old";
    const std::size_t nzb = start("name.nzb");
    const std::size_t other = start("notes.txt", false, "text");
    EXPECT_EQ(fList.downloadsInProgress(), 2);
    fList.finished(nzb);
    fList.finished(other);

    // Once a download has finished, receivedPath names its final place in the search folder, not
    // where it was received.
    EXPECT_EQ(fList.downloadAtIndex(nzb).receivedPath, fFolder / "name-1.nzb");
    EXPECT_TRUE(fs::exists(fFolder / "name-1.nzb"));
    EXPECT_TRUE(fs::exists(fFolder / "notes.txt"));
    ASSERT_EQ(fOpened.size(), 1u) << "only the NZB file goes to the opener";
    EXPECT_EQ(fOpened[0], (fFolder / "name-1.nzb").string());
    EXPECT_EQ(fList.downloadsInProgress(), 0);
    EXPECT_EQ(fList.downloadsInHistory(), 2u);

    // The strip describes the newest record, so it shows notes.txt, and reveal() acts on that same
    // record.
    const DownloadStrip strip = fList.strip();
    EXPECT_EQ(strip.text, QStringLiteral("notes.txt"));
    EXPECT_FALSE(strip.progressVisible);
    EXPECT_EQ(strip.button, DownloadStrip::Button::kReveal);
    fList.reveal();
    EXPECT_EQ(workspace.revealed, QStringList{QString::fromStdString((fFolder / "notes.txt").string())});
}

TEST_F(DownloadListTest, StripCountsRunningDownloadsAndCancelEndsThemAll)
{
    start("a.nzb");
    EXPECT_EQ(fList.strip().text, QStringLiteral("Downloading a.nzb..."));
    start("b.nzb");
    EXPECT_EQ(fList.strip().text, QStringLiteral("Downloading b.nzb (plus 1 other)..."));
    const std::size_t c = start("c.nzb");
    EXPECT_EQ(fList.strip().text, QStringLiteral("Downloading c.nzb (plus 2 others)..."));
    EXPECT_EQ(fList.strip().button, DownloadStrip::Button::kCancel);
    EXPECT_EQ(fList.strip().shiftLeft, 0) << "laid-out places while downloads run";

    // The clock doesn't move in this test, yet strip() shows each new value at once: only the
    // change callback is held back, not the data. One below 3000000 the bar stays indeterminate;
    // at 3000000 half received reads 50.
    fList.received(c, 100, 2999999);
    EXPECT_FALSE(fList.strip().determinate);
    fList.received(c, 1500000, 3000000);
    EXPECT_TRUE(fList.strip().determinate);
    EXPECT_EQ(fList.strip().percent, 50);
    // A later report may withdraw the total: -1 replaces the known size and the bar turns
    // indeterminate again.
    fList.received(c, 10, -1);
    EXPECT_EQ(fList.downloadAtIndex(c).expected, -1);
    EXPECT_FALSE(fList.strip().determinate);

    fList.cancelDownloads();
    // One cancel reaches each of the three transfers, not just the one the strip names.
    EXPECT_EQ(fCancels, 3);
    EXPECT_EQ(fList.downloadsInProgress(), 0);
    const DownloadStrip strip = fList.strip();
    EXPECT_TRUE(strip.text.isEmpty()) << "a cancelled newest record shows no text";
    EXPECT_EQ(strip.button, DownloadStrip::Button::kReveal);
    EXPECT_EQ(strip.shiftLeft, 18) << "the bar's room is given up";
    EXPECT_TRUE(fOpened.empty());
}

TEST_F(DownloadListTest, ArrivingDataRefreshesTheStripAtMostOnceASecond)
{
    const std::size_t index = start("a.nzb");
    // Taken after the start, so changes caused by beginning the download aren't counted.
    const int before = fChanges;
    for (int chunk = 1; chunk <= 10; ++chunk) {
        // Chunks arrive from 100.25 to 102.5. The callback runs at 100.25, 101.25 and 102.25, that
        // is for chunks 1, 5 and 9. Steps of 0.25 are exact in binary, so no rounding can shift a
        // boundary.
        fNow += 0.25;
        fList.received(index, chunk * 1000, 10000);
    }
    // The first chunk, then one a second over 2.5 s.
    EXPECT_EQ(fChanges - before, 3);
}

TEST_F(DownloadListTest, BrokenTransferEndsFailedWithoutItsFile)
{
    const std::size_t index = start("a.nzb");
    const fs::path received = fList.downloadAtIndex(index).receivedPath;
    // The file has to exist first, or its absence after failed() would prove nothing.
    ASSERT_TRUE(fs::exists(received));
    fList.failed(index, QStringLiteral("Network error"));
    EXPECT_FALSE(fs::exists(received));
    EXPECT_EQ(fList.downloadAtIndex(index).status, DownloadStatus::kFailed);
    EXPECT_EQ(fList.downloadsInProgress(), 0);
    EXPECT_TRUE(fList.strip().text.contains(QStringLiteral("Network error")));
    EXPECT_TRUE(fOpened.empty());
    EXPECT_TRUE(fs::is_empty(fFolder));
}

TEST_F(DownloadListTest, TheReceivingFolderGoesWithTheListUnlessAWholeFileIsLeftInIt)
{
    const auto receive = [](URLDownloadController& list, const std::string& name) {
        int cancels = 0;
        const auto index = list.begin(std::make_unique<CountingTransfer>(&cancels),
                                      QUrl(QStringLiteral("http://127.0.0.1/get/") + QString::fromStdString(name)),
                                      name, true);
        std::ofstream(list.downloadAtIndex(*index).receivedPath) << "<nzb/>";
        return *index;
    };
    fs::path partialsOnly;
    {
        // Still running and cancelled transfers leave only partial files.
        URLDownloadController list;
        receive(list, "running.nzb");
        receive(list, "cancelled.nzb");
        list.cancelDownloads();
        // The path is copied while the list is alive, because the check comes after the list's
        // destructor has run.
        partialsOnly = list.receivingFolder();
        ASSERT_TRUE(fs::is_directory(partialsOnly));
    }
    EXPECT_FALSE(fs::exists(partialsOnly));

    fs::path keeping;
    {
        // A whole file the user declined to place is not thrown away.
        URLDownloadController list;
        // The move reports an errno value, with 0 for success. Refusing each move with EACCES
        // makes the list ask for a folder, and the nullopt answer below is the user cancelling
        // that question.
        list.setFileMove([](const fs::path&, const fs::path&) { return EACCES; });
        test::ScriptedDialogs dialogs;
        dialogs.answerFolder(std::nullopt);
        const std::size_t whole = receive(list, "whole.nzb");
        receive(list, "partial.nzb");
        list.finished(whole);
        keeping = list.receivingFolder();
    }
    // The destructor goes by file, not by folder: the complete download stays, the partial one
    // beside it is deleted, and the folder remains because something is left in it.
    EXPECT_TRUE(fs::exists(keeping / "whole.nzb"));
    EXPECT_FALSE(fs::exists(keeping / "partial.nzb"));
    // The list leaves this folder behind on purpose, so the test has to remove it.
    fs::remove_all(keeping);
}

TEST_F(DownloadListTest, NamesThatLeaveNothingAreRefusedAndUnsafeOnesStayInTheFolder)
{
    // Nothing is left of "../" once its folders are cut off. begin() then returns no index,
    // cancels the transfer it was handed and adds no record to the history.
    EXPECT_FALSE(fList.begin(std::make_unique<CountingTransfer>(&fCancels), QUrl(QStringLiteral("http://127.0.0.1/")),
                             "../", true));
    EXPECT_EQ(fCancels, 1);
    EXPECT_EQ(fList.downloadsInHistory(), 0u);
    // Only the last component survives, so the climb out of the folder is lost and the file lands
    // as escape.nzb directly in the search folder.
    const std::size_t index = start("../../escape.nzb");
    fList.finished(index);
    EXPECT_EQ(fList.downloadAtIndex(index).receivedPath, fFolder / "escape.nzb");
    EXPECT_TRUE(fs::exists(fFolder / "escape.nzb"));
}

TEST_F(DownloadListTest, RefusedMoveAsksForAFolder)
{
    int refusals = 0;
    // Refuses moves into the search folder only and does a real rename elsewhere, so a folder
    // chosen in the dialog can succeed. On success error.value() is 0.
    fList.setFileMove([&](const fs::path& from, const fs::path& to) {
        if (to.parent_path() == fFolder) {
            ++refusals;
            return EACCES;
        }
        std::error_code error;
        fs::rename(from, to, error);
        return error.value();
    });

    {
        // Cancelled: every running download ends cancelled, nothing opens.
        test::ScriptedDialogs dialogs;
        dialogs.answerFolder(std::nullopt);
        const std::size_t first = start("a.nzb");
        start("b.nzb");
        // Only the first download finishes, but cancelling the question ends the second one as
        // well, so none is in progress afterwards.
        fList.finished(first);
        ASSERT_EQ(dialogs.folderQuestions().size(), 1u);
        EXPECT_EQ(dialogs.folderQuestions()[0].prompt, "Choose folder");
        EXPECT_EQ(dialogs.folderQuestions()[0].message, "Save nzb files to:");
        EXPECT_EQ(fList.downloadsInProgress(), 0);
        EXPECT_EQ(fList.downloadAtIndex(first).status, DownloadStatus::kCancelled);
        EXPECT_TRUE(fList.strip().text.isEmpty());
        EXPECT_TRUE(fOpened.empty());
    }
    {
        // A chosen folder takes the file and becomes the search folder.
        const fs::path chosen = fFolder.parent_path() / "chosen-folder";
        fs::create_directories(chosen);
        test::ScriptedDialogs dialogs;
        dialogs.answerFolder(chosen.string());
        const std::size_t index = start("c.nzb");
        fList.finished(index);
        EXPECT_EQ(fList.downloadAtIndex(index).receivedPath, chosen / "c.nzb");
        ASSERT_EQ(fOpened.size(), 1u);
        EXPECT_EQ(fOpened[0], (chosen / "c.nzb").string());
        // The choice is stored in the defaults, so later downloads go there without another
        // question; searchFolder() reads it back.
        EXPECT_EQ(PlatformUserDefaults().objectForKey(QStringLiteral("SearchFolder")).toString().toStdString(),
                  chosen.string());
        EXPECT_EQ(URLDownloadController::searchFolder(), chosen);
    }
    // One refusal each for a.nzb and c.nzb. b.nzb was cancelled before it finished, so no move was
    // tried for it.
    EXPECT_EQ(refusals, 2);
}

}  // namespace
}  // namespace varn::ui
