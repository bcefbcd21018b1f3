// The article list's file and cache commands over fake rows and fake file
// tasks: open and reveal, assembling, the post-process mapping and the
// password sheet, and the cache commands with their alerts.
#include "ui/base/Guarded.h"
#include "ui/lists/files/ArticleFileCommands.h"

#include "foundation/LocalizedStrings.h"
#include "ui/kit/Services.h"
#include "ui/kit/Sender.h"
#include "ui/lists/files/FakeFileTasks.h"
#include "ui/lists/files/FileCommandAlerts.h"

#include "ui/support/FakeWorkspace.h"
#include "ui/support/ScriptedAlerts.h"
#include "ui/support/UiTestEnvironment.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <deque>

namespace varn::ui {
namespace {

using filesfakes::FakeFileTasks;

// Counts beeps so a test can tell a refused command from one that ran; play() is ignored and
// leaves the count alone.
class ArticleFilesBeeps final : public kit::Sound {
public:
    void beep() override { ++beeps; }
    void play(const std::string&) override {}
    int beeps = 0;
};

// Stands in for the list: the commands read the selection from rows, and redraw() and
// afterAssemble() only record that they were called.
class ArticleFilesRows final : public FileCommandRows {
public:
    std::vector<FileCommandRow> rows;
    bool outgoingSet = false;
    bool bound = true;
    int assembled = 0;
    // Holds each row's own row number, not its place in the selection.
    std::vector<int> redrawn;
    QWidget widget;

    // The widget's address serves only as a non-null set pointer. No message set lies behind it,
    // so it must never be dereferenced.
    CMessageSet* set() override { return bound ? reinterpret_cast<CMessageSet*>(&widget) : nullptr; }
    bool outgoing() override { return outgoingSet; }
    std::vector<FileCommandRow> selectedRows() override { return rows; }
    void redraw(const FileCommandRow& row) override { redrawn.push_back(row.row); }
    void afterAssemble() override { ++assembled; }
    QWidget* window() override { return &widget; }
    QObject* owner() override { return &widget; }
};

// Wires real commands to fake rows and tasks. Tests fill rows through Article() and Series(), run
// a command, then read tasks.done, the beeps and the rows' records.
class ArticleFileCommandsTest : public ::testing::Test {
protected:
    ArticleFileCommandsTest() { kit::Services::setSound(&beeps); }
    // The sound service holds a plain pointer to the beeps member, so it is taken back here,
    // before the members are destroyed.
    ~ArticleFileCommandsTest() override { kit::Services::setSound(nullptr); }

    // An article row named name with its content and decoded file.
    CArticleHeader* Article(const std::string& name, int content, const std::string& path = {})
    {
        // The header is just the address of an int, used as a key for the facts kept by the fake
        // tasks. Code that looked inside it would read garbage.
        CArticleHeader* header = reinterpret_cast<CArticleHeader*>(&objects.emplace_back());
        tasks.facts(header).name = name;
        tasks.facts(header).path = path;
        FileCommandRow row;
        // Numbers follow the current row count, so they start again at 0 once a test clears the
        // rows.
        row.row = static_cast<int>(rows.rows.size());
        row.header = header;
        row.content = content;
        rows.rows.push_back(row);
        return header;
    }
    // A series row: its first shown header and its collection.
    CFileSet* Series(const std::string& name, int content, const std::string& path = {})
    {
        // A series needs two separate keys, one for the header and one for the collection. The
        // ".first" suffix then shows in tasks.done which of the two a command passed on.
        CArticleHeader* first = reinterpret_cast<CArticleHeader*>(&objects.emplace_back());
        CFileSet* collection = reinterpret_cast<CFileSet*>(&objects.emplace_back());
        tasks.facts(first).name = name + ".first";
        tasks.facts(first).path = path;
        // Only series rows get this link. A header made by Article() has no collection, which the
        // joining test relies on.
        tasks.facts(first).collection = collection;
        tasks.facts(collection).name = name;
        FileCommandRow row;
        row.row = static_cast<int>(rows.rows.size());
        row.header = first;
        row.series = true;
        row.collection = collection;
        row.content = content;
        rows.rows.push_back(row);
        return collection;
    }
    static std::string Message(int number) { return GetAlertCFString(kAlertMessageList, number); }

    // A deque keeps its elements in place when it grows at the end, so header and collection
    // pointers handed out earlier stay valid and distinct. A vector could move them.
    std::deque<int> objects;
    ArticleFilesBeeps beeps;
    FakeFileTasks tasks;
    ArticleFilesRows rows;
    // Declared last because it is built from rows and tasks, and so is also destroyed before them.
    ArticleFileCommands commands{rows, tasks};
};

TEST_F(ArticleFileCommandsTest, OpenAndRevealNeedTheDecodedFile)
{
    test::FakeWorkspace workspace;
    test::ScriptedAlerts alerts;
    // Content 3 is the body alone: both beep.
    Article("body", 3, "/downloads/body.txt");
    // The row has a path, yet both commands refuse it: the content value decides, not the path.
    commands.openFile();
    commands.revealFile();
    EXPECT_EQ(beeps.beeps, 2);
    EXPECT_TRUE(workspace.openedURLs.isEmpty());
    EXPECT_TRUE(workspace.revealed.isEmpty());

    // Clearing the rows resets neither the beeps nor the workspace records, so the counts below
    // are running totals.
    rows.rows.clear();
    Article("picture", 4, "/downloads/picture.jpg");
    commands.openFile();
    commands.revealFile();
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_TRUE(workspace.openedURLs[0].endsWith("/downloads/picture.jpg"));
    EXPECT_EQ(workspace.revealed, QStringList{"/downloads/picture.jpg"});

    // A series opens nothing and reveals its folder.
    rows.rows.clear();
    Series("holiday", 4, "/downloads/holiday/part1.rar");
    commands.openFile();
    commands.revealFile();
    // Still 1 from the picture. Opening a series is also silent, as the beep count stays at 2.
    EXPECT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_EQ(workspace.revealed.last(), "/downloads/holiday");
    EXPECT_EQ(beeps.beeps, 2);

    // A decoded file that is gone since says so, as a warning.
    rows.rows.clear();
    Article("gone", 4);
    // One answer is queued for each command, since opening and revealing each show their own
    // alert.
    alerts.answer(kit::kAlertFirstButtonReturn);
    alerts.answer(kit::kAlertFirstButtonReturn);
    commands.openFile();
    commands.revealFile();
    ASSERT_EQ(alerts.shown().size(), 2u);
    for (const auto& shown : alerts.shown()) {
        EXPECT_EQ(shown.request.message, Message(72));
        EXPECT_EQ(shown.request.style, kit::AlertStyle::kWarning);
    }
    EXPECT_EQ(beeps.beeps, 2);
    // Drops the two warnings so that the launcher's alert is counted alone.
    alerts.clear();

    // A downloaded launcher is never handed on: the user is asked.
    rows.rows.clear();
    Article("launcher", 4, "/downloads/run.desktop");
    // The second button declines, so the opened count stays at the picture's 1.
    alerts.answer(kit::kAlertSecondButtonReturn);
    commands.openFile();
    EXPECT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(workspace.openedURLs.size(), 1);
}

TEST_F(ArticleFileCommandsTest, AssemblingTakesOnlyArticlesWithPartsAndAsksFirstWhenTold)
{
    test::ScriptedAlerts alerts;
    Article("whole", 3);
    Series("series", 1);
    // Neither row qualifies: the first has content 3, and the second has content 1 but is a
    // series. With nothing assembled, afterAssemble() is not called either.
    commands.assemble(false);
    EXPECT_TRUE(tasks.done.empty());
    EXPECT_EQ(rows.assembled, 0);

    CArticleHeader* parts = Article("parts", 1);
    // Passing true makes the command ask first; declining leaves the task list empty.
    alerts.answer(kit::kAlertSecondButtonReturn);
    commands.assemble(true);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, Message(kAlertForceAssembleParts));
    EXPECT_TRUE(tasks.done.empty());

    alerts.answer(kit::kAlertFirstButtonReturn);
    commands.assemble(true);
    EXPECT_EQ(tasks.done, std::vector<std::string>{"assemble parts"});
    EXPECT_EQ(rows.assembled, 1);
    // Only the assembled row is redrawn: "whole" is row 0, "series" row 1 and "parts" row 2.
    EXPECT_EQ(rows.redrawn, std::vector<int>{2});

    // A failure ends the walk; what was assembled before it is recorded.
    tasks.done.clear();
    Article("broken", 1);
    Article("after", 1);
    // Index 3 is "broken", after whole, series and parts. "parts" is assembled again before it,
    // and "after" at index 4 is never reached.
    tasks.facts(rows.rows[3].header).assembleFails = true;
    commands.assemble(false);
    EXPECT_EQ(tasks.done, std::vector<std::string>{"assemble parts"});
    // Goes from 1 to 2: afterAssemble() still runs when the walk stops early, because "parts" had
    // succeeded.
    EXPECT_EQ(rows.assembled, 2);
    (void)parts;
}

TEST_F(ArticleFileCommandsTest, PostProcessStepsActOnTheFirstTargetRow)
{
    test::ScriptedAlerts alerts;
    CFileSet* holiday = Series("holiday", 2);
    CArticleHeader* volume = reinterpret_cast<CArticleHeader*>(&objects.emplace_back());
    tasks.facts(volume).name = "holiday.part01";
    // Unrar has to start from this volume, while unzip and join take the collection itself; the
    // distinct names show which was used.
    tasks.facts(holiday).firstVolume = volume;
    Article("single", 4);

    const struct {
        int kind;
        std::string done;
    } cases[] = {{1, "unrar holiday.part01"}, {2, "unzip holiday"}, {3, "join holiday"}, {4, "join unchecked holiday"}};
    for (const auto& c : cases) {
        // Each kind must record exactly one task, so the previous one is removed before comparing
        // the whole list.
        tasks.done.clear();
        commands.doProcess(c.kind);
        EXPECT_EQ(tasks.done, std::vector<std::string>{c.done}) << c.kind;
    }
    commands.par2Check();
    commands.doPostProcessing();
    // The list now ends with the last join, the par2 check and the processing. Par2 receives the
    // series' first header, processing its collection.
    EXPECT_EQ(tasks.done.back(), "process holiday");
    EXPECT_EQ(tasks.done[tasks.done.size() - 2], "par2 holiday.first");

    // An article row first: it is the target; joining needs its collection.
    std::rotate(rows.rows.begin(), rows.rows.begin() + 1, rows.rows.end());
    tasks.done.clear();
    // Rotating changed only the order: "single" now comes first but keeps row number 1, so the
    // target is picked by position in the selection. Kind 3 records nothing, as this header has no
    // collection.
    commands.doProcess(1);
    commands.doProcess(2);
    commands.doProcess(3);
    EXPECT_EQ(tasks.done, (std::vector<std::string>{"unrar single", "unzip single"}));
    // An unknown kind is ignored, leaving the two tasks from above.
    commands.doProcess(9);
    EXPECT_EQ(tasks.done.size(), 2u);
}

TEST_F(ArticleFileCommandsTest, PasswordSheetIsMaskedCutAndAppliesToTheFirstArchiveOnly)
{
    test::ScriptedAlerts alerts;
    Article("first.rar", 4);
    Article("second.rar", 4);
    // 127 one-byte and two two-byte characters make 131 bytes, which must arrive whole; the limit
    // is therefore not 127 or 128.
    const QString wide = QString(127, QChar('a')) + QString::fromUtf8("\u00e9\u00e9");
    alerts.answer(kit::kAlertFirstButtonReturn, false, wide.toStdString());
    commands.doProcess(5);
    ASSERT_EQ(alerts.shown().size(), 1u);
    const kit::AlertRequest& sheet = alerts.last().request;
    EXPECT_EQ(sheet.accessory, kit::AlertAccessory::kSecureTextField);
    EXPECT_EQ(sheet.accessoryWidth, 200);
    EXPECT_EQ(sheet.accessoryHeight, 24);
    EXPECT_EQ(sheet.message, LocalizedString("ALERTS_EnterRARPassword", kAlertsStringTable));
    // Two archives are selected, but a single task is recorded.
    ASSERT_EQ(tasks.done.size(), 1u);
    EXPECT_EQ(tasks.done[0], "unrar first.rar with " + wide.toStdString());

    // 300 bytes with a two-byte character across byte 255: cut before it.
    tasks.done.clear();
    // The bytes are 254 + 2 + 44. The accented character fills bytes 255 and 256, so a plain cut
    // at 255 would leave half of it; dropping it whole leaves the 254 letters.
    const QString longer = QString(254, QChar('b')) + QString::fromUtf8("\u00e9") + QString(44, QChar('c'));
    alerts.answer(kit::kAlertFirstButtonReturn, false, longer.toStdString());
    commands.doProcess(5);
    ASSERT_EQ(tasks.done.size(), 1u);
    EXPECT_EQ(tasks.done[0], "unrar first.rar with " + std::string(254, 'b'));

    // Cancel extracts nothing.
    tasks.done.clear();
    // Text is supplied along with Cancel, so it is the button and not an empty field that stops
    // the extraction.
    alerts.answer(kit::kAlertSecondButtonReturn, false, "secret");
    commands.doProcess(5);
    EXPECT_TRUE(tasks.done.empty());
}

TEST_F(ArticleFileCommandsTest, CacheCommandsFollowThePolicyAndOfferTheMissingFiles)
{
    test::ScriptedAlerts alerts;
    CArticleHeader* cached = Article("cached", 4);
    CFileSet* series = Series("series", 4);
    Article("plain", 4);
    tasks.facts(series).cache = 3;
    tasks.facts(cached).cache = 2;
    tasks.facts(cached).missing = 1;

    // Without a cache policy, and for outgoing sets, nothing is offered.
    tasks.caches = false;
    EXPECT_FALSE(commands.hasCachedSelections());
    EXPECT_FALSE(commands.validateMenuItem("saveDocument:", kit::Sender::none()));
    // Called directly, past the disabled menu item, to show that the command checks the policy
    // itself.
    commands.saveCachedSelections();
    EXPECT_TRUE(tasks.done.empty());
    tasks.caches = true;
    rows.outgoingSet = true;
    EXPECT_FALSE(commands.hasCachedSelections());
    rows.outgoingSet = false;
    EXPECT_TRUE(commands.hasCachedSelections());
    EXPECT_TRUE(commands.respondsTo("saveDocument:"));

    // One file missing and none present: alert 99; Cancel changes nothing.
    alerts.answer(kit::kAlertSecondButtonReturn);
    commands.saveCachedSelections();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.last().request.message, Message(kAlertMissingCachedFile));
    EXPECT_EQ(alerts.last().request.buttons.size(), 2u);
    EXPECT_TRUE(tasks.downloads.empty());
    // The commit does not depend on the answer: it has happened although the download was
    // declined.
    EXPECT_EQ(tasks.cacheCommits, 1);

    // A present file beside the missing one: alert 98; Download fetches the
    // missing file's article from it on.
    tasks.facts(series).present = 2;
    // Set again so the second save starts from a known state, whatever the first one left.
    tasks.facts(series).cache = 3;
    alerts.answer(kit::kAlertFirstButtonReturn);
    ASSERT_TRUE(commands.perform("saveDocument:", kit::Sender::none()));
    EXPECT_EQ(alerts.last().request.message, Message(kAlertMissingCachedFiles));
    // The series drops from 3 to 1 once its files are saved; "cached" keeps its 2 because its file
    // is still missing.
    EXPECT_EQ(tasks.facts(series).cache, 1);
    EXPECT_EQ(tasks.facts(cached).cache, 2);
    ASSERT_EQ(tasks.downloads.size(), 1u);
    EXPECT_EQ(tasks.downloads[0], (std::vector<std::string>{"cached"}));
}

TEST_F(ArticleFileCommandsTest, AFailedSaveLeavesTheFileCachedAndIsReported)
{
    test::ScriptedAlerts alerts;
    CArticleHeader* stuck = Article("stuck", 4);
    CArticleHeader* fine = Article("fine", 4);
    for (CArticleHeader* header : {stuck, fine}) {
        tasks.facts(header).cache = 2;
        // Both files are present, so the stuck one fails while being saved and does not count as
        // missing.
        tasks.facts(header).present = 1;
    }
    tasks.facts(stuck).saveFails = true;
    int reported = 0;
    SetErrorsWindowOpener([&reported] { ++reported; });
    commands.saveCachedSelections();
    // The opener is global and captures a local by reference, so it is removed before the test
    // returns.
    SetErrorsWindowOpener({});
    EXPECT_EQ(reported, 1) << "the failure is shown, not passed off as saved";
    EXPECT_EQ(tasks.facts(stuck).cache, 2);
    // "fine" comes after "stuck" and is still saved: unlike assembling, a failed save does not end
    // the walk.
    EXPECT_EQ(tasks.facts(fine).cache, 1);
    EXPECT_EQ(tasks.cacheCommits, 1) << "what did move is written";
    EXPECT_TRUE(alerts.shown().empty()) << "nothing is missing: no question";
}

}  // namespace
}  // namespace varn::ui
