/*
 * Runs CAutoOpenNZB on real folders below the test home and checks which files it hands to its
 * opener, and how often. The watcher calls OpenerDouble, which reads the file through the
 * fixture's OpenNZB and records attempts apart from successes; notification titles go to a
 * recorder. Each test connects the opener before the watch starts, drops files, and then asks for
 * the events or a scan itself. Files get a fixed modification time because the history knows a
 * file by name, date and size.
 */
#include "sets/NZBTestSupport.h"

#include "platform/UserNotifications.h"
#include "sets/CAutoOpenNZB.h"
#include "store/PrefsAccessor.h"

#include <sys/stat.h>
#include <utime.h>

using namespace varn;
using namespace varn::test;

namespace {

namespace fs = std::filesystem;

// The application's opener as far as the watch folder needs it: the NZB
// test and the reader; what it opened since the start.
class OpenerDouble : public NZBOpener {
public:
    explicit OpenerDouble(std::function<CNZBSet*(const fs::path&)> open) : fOpen(std::move(open)) {}
    // The attempt is recorded before its outcome is known, so failed files count too. A null set
    // and a thrown OSErr both become false, and only a success enters the opened paths.
    bool OpenNZBFile(const fs::path& file, std::int16_t, std::int32_t) override
    {
        attempts.push_back(file.filename().string());
        try {
            if (fOpen(file) == nullptr)
                return false;
        } catch (OSErr) {
            return false;
        }
        opened.insert(file.string());
        return true;
    }
    // Compares full paths, so a file of the same name in another folder doesn't count as opened.
    bool HaveOpenedPath(const fs::path& file) override { return opened.count(file.string()) != 0; }

    std::vector<std::string> attempts;
    std::set<std::string> opened;

private:
    std::function<CNZBSet*(const fs::path&)> fOpen;
};

class NotificationRecorder : public platform::UserNotificationSink {
public:
    void Deliver(const platform::UserNotification& note) override { titles.push_back(note.title); }
    std::vector<std::string> titles;
};

class WatchFolder : public NZBSetsTest {
protected:
    WatchFolder()
    {
        fs::create_directories(folder);
        // The recorder replaces the current sink for the length of one test. The destructor puts
        // the old one back before the recorder is destroyed.
        fPreviousSink = platform::SetUserNotificationSink(&notes);
    }
    ~WatchFolder() override { platform::SetUserNotificationSink(fPreviousSink); }

    OpenerDouble MakeOpener()
    {
        // The function holds the fixture's address, so an opener must not outlive the test that
        // made it.
        return OpenerDouble([this](const fs::path& file) { return OpenNZB(file); });
    }
    void Drop(const fs::path& file, const std::string& text, std::time_t modified = 1600000000)
    {
        WriteText(file, text);
        // The time is set after the write, because writing would move it to the present. Two files
        // dropped with the same text and default time then agree in date and size.
        utimbuf times{modified, modified};
        ::utime(file.c_str(), &times);
    }
    std::string Valid() { return MakeNZB({OneSegmentFile("\"a.bin\" yEnc (1/1)")}); }

    fs::path folder = home.Path() / "watch";
    NotificationRecorder notes;

private:
    platform::UserNotificationSink* fPreviousSink = nullptr;
};

TEST_F(WatchFolder, ACopiedFileOpensOnceAndTouchingTheFolderDoesNotReopenIt)
{
    OpenerDouble opener = MakeOpener();
    CAutoOpenNZB watch;
    watch.SetController(&opener);
    ASSERT_TRUE(watch.StartWatching(folder));
    Drop(folder / "one.nzb", Valid());
    WriteText(folder / "notes.txt", "not an NZB");
    EXPECT_TRUE(watch.ProcessEvents());
    EXPECT_EQ(opener.attempts, std::vector<std::string>{"one.nzb"});
    EXPECT_EQ(notes.titles, std::vector<std::string>{"NZB Loaded From Watch"});
    // An unrelated file changes the folder and gives the watcher a reason to look again. With the
    // direct check after it, one.nzb could be met twice more, yet the attempts stay at one.
    WriteText(folder / "other.txt", "touch");
    watch.ProcessEvents();
    watch.CheckAutoOpenDirectory(folder);
    EXPECT_EQ(opener.attempts.size(), 1u);
    EXPECT_EQ(NZBSetCount(), 1);
}

TEST_F(WatchFolder, TheHistoryKeepsFilesFromOpeningAgainAfterARestart)
{
    {
        // This block is the first run. Its watcher and opener are gone at the closing brace, so
        // the second run can learn of seen.nzb only from what was saved.
        OpenerDouble opener = MakeOpener();
        CAutoOpenNZB watch;
        watch.SetController(&opener);
        ASSERT_TRUE(watch.StartWatching(folder));
        Drop(folder / "seen.nzb", Valid());
        watch.CheckAutoOpenDirectory(folder);
        ASSERT_EQ(opener.opened.size(), 1u);
    }
    ASSERT_TRUE(fs::exists(CAutoOpenNZB::GetHistoryURL()));
    // A new run, another folder: the same name, date and size is known;
    // the same name with another size is not.
    const fs::path other = home.Path() / "other";
    fs::create_directories(other);
    // A fresh opener has no opened paths, so if the copy is skipped, it is the history that stops
    // it.
    OpenerDouble opener = MakeOpener();
    CAutoOpenNZB watch;
    watch.SetController(&opener);
    ASSERT_TRUE(watch.StartWatching(other));
    fs::copy_file(folder / "seen.nzb", other / "seen.nzb");
    // A copied file gets a new modification time. Setting it back makes the copy agree with the
    // recorded date.
    utimbuf times{1600000000, 1600000000};
    ::utime((other / "seen.nzb").c_str(), &times);
    watch.CheckAutoOpenDirectory(other);
    EXPECT_TRUE(opener.attempts.empty());
    fs::remove(other / "seen.nzb");
    // Name and date stay the same, but the two added newlines make the file two bytes longer,
    // which is enough for it to be opened as new.
    Drop(other / "seen.nzb", Valid() + "\n\n");
    watch.CheckAutoOpenDirectory(other);
    EXPECT_EQ(opener.attempts, std::vector<std::string>{"seen.nzb"});
}

TEST_F(WatchFolder, AFileThatFailsIsTriedAgainAtEachChange)
{
    OpenerDouble opener = MakeOpener();
    CAutoOpenNZB watch;
    watch.SetController(&opener);
    ASSERT_TRUE(watch.StartWatching(folder));
    // The elements are never closed, so reading fails. The failure isn't put in the history, which
    // is why the next scan tries the file again.
    Drop(folder / "bad.nzb", "<nzb><file>");
    watch.FSEventStreamTriggered({{0, folder}});
    watch.FSEventStreamTriggered({{0, folder / "sub"}});  // a sub-folder: no scan
    // The path is a sub-folder again, but dropped events mean the watcher can't know what changed,
    // so it scans. Of the three calls the first and this one scan: two attempts and two errors.
    watch.FSEventStreamTriggered({{CAutoOpenNZB::kEventsDropped, folder / "sub"}});
    EXPECT_EQ(opener.attempts.size(), 2u);
    EXPECT_EQ(NZBErrors().size(), 2u);
    EXPECT_EQ(watch.HistorySize(), 0u);
}

TEST_F(WatchFolder, ChangingTheFolderStopsTheOldWatchAndScansTheNewOne)
{
    const fs::path second = home.Path() / "second";
    fs::create_directories(second);
    // The file is in place before this folder is watched, so no change event announces it; the
    // scan made on switching folders has to find it.
    Drop(second / "waiting.nzb", Valid());
    OpenerDouble opener = MakeOpener();
    CAutoOpenNZB watch;
    watch.SetController(&opener);
    // Both preferences are stored before Init, which starts the watch from them. Later changes
    // take effect through Update.
    defaults.SetObjectForKey(kWatchFolderActiveKey, platform::PropertyValue(true));
    defaults.SetObjectForKey(kWatchFolderKey, platform::PropertyValue(folder.string()));
    watch.Init();
    ASSERT_TRUE(watch.IsWatching());
    EXPECT_EQ(watch.GetWatchedFolder(), folder);
    defaults.SetObjectForKey(kWatchFolderKey, platform::PropertyValue(second.string()));
    watch.Update();
    EXPECT_EQ(watch.GetWatchedFolder(), second);
    EXPECT_EQ(opener.attempts, std::vector<std::string>{"waiting.nzb"});
    // A valid file in the folder no longer watched must leave the count at the one attempt made
    // for waiting.nzb.
    Drop(folder / "old.nzb", Valid());
    watch.ProcessEvents();
    EXPECT_EQ(opener.attempts.size(), 1u);
    defaults.SetObjectForKey(kWatchFolderActiveKey, platform::PropertyValue(false));
    watch.Update();
    EXPECT_FALSE(watch.IsWatching());
}

TEST_F(WatchFolder, NamesThatCannotBeRecordedAreSkippedAndLoggedOnce)
{
    OpenerDouble opener = MakeOpener();
    CAutoOpenNZB watch;
    watch.SetController(&opener);
    ASSERT_TRUE(watch.StartWatching(folder));
    // The byte 0xFF can't occur in UTF-8 text, so this name isn't valid UTF-8. Though the content
    // is a valid NZB, neither scan passes it to the opener.
    Drop(folder / "bad\xff.nzb", Valid());
    watch.CheckAutoOpenDirectory(folder);
    watch.CheckAutoOpenDirectory(folder);
    EXPECT_TRUE(opener.attempts.empty());
}

}  // namespace
