/*
 * Drives errors through CErrorSet::LogError and checks what comes out: an entry in the Errors box,
 * a details file in a scratch folder and an update whose value is the entry's ID. The fixture puts
 * a box with its own stored articles and a fake window in place of the real ones, and takes the
 * window, the observer and the secret store out again at the end. A test logs through Log, reads
 * the entries back with ErrorEntries, and hands the ID from the latest update to box->Details or
 * to ThreadShowError. Queueing before a box exists, logging from threads and logging from inside
 * the logging have tests of their own.
 */
#include "sets/CErrorSet.h"

#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "headers/HeaderTestSupport.h"
#include "platform/SecretStore.h"
#include "sets/SetsFixture.h"
#include "store/CAccountObject.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

// The Errors box with stored articles of its own: each entry's details go
// to a text file in the scratch folder.
class DetailErrorSet : public CErrorSet {
public:
    DetailErrorSet(CVarnObjectList* list, std::filesystem::path folder) : CErrorSet(list), fFolder(std::move(folder))
    {
    }
    HeaderStoredArticle* FindStoredArticle(CArticleHeader* header) override
    {
        // Looked up with find, because operator[] would leave a null article behind for an ID that
        // was merely asked about.
        auto found = fArticles.find(header->GetID());
        return found == fArticles.end() ? nullptr : found->second.get();
    }
    HeaderStoredArticle* CreateStoredArticle(CArticleHeader* header) override
    {
        // The map owns the article and the caller borrows it. A second call for the same ID
        // replaces the first article and destroys it, so pointers handed out earlier for that ID
        // are dead from then on.
        auto& article = fArticles[header->GetID()];
        article = std::make_unique<TestStoredArticle>(header->GetID());
        return article.get();
    }
    std::optional<URL> FindOrCreateArticleTextURL(CArticleHeader* header) override
    {
        if (nestedError) {
            // Storing the details fails and reports it: the report is an
            // error logged from inside the logging.
            nestedError = false;
            // The flag is already down here. LogError can come back through this method for the
            // entry it is making, and with the flag still up it would log again without end.
            LStr255 text("details could not be stored");
            CErrorSet::LogError(0, kErrorAreaDataFiles, -34, text.TextPtr(), 0, 0, 0, nullptr);
        }
        // The name is built from the entry's ID alone, for example "12.txt" for ID 12. Details
        // builds the same name, so the two have to change together.
        return URL::FileURLWithPath(fFolder / (std::to_string(header->GetID()) + ".txt"));
    }
    std::string Details(std::int32_t id) const { return ReadText(fFolder / (std::to_string(id) + ".txt")); }
    // The count check comes first so that asking for an unknown ID gives null without adding an
    // empty slot to the map.
    TestStoredArticle* Article(std::int32_t id) { return fArticles.count(id) ? fArticles[id].get() : nullptr; }
    // Works once: a test raises it, and the next request for a text URL lowers it and logs the
    // second error.
    bool nestedError = false;

private:
    std::filesystem::path fFolder;
    std::map<std::int32_t, std::unique_ptr<TestStoredArticle>> fArticles;
};

class FakeErrorsWindow : public ErrorsWindow {
public:
    bool IsLoadedAndVisible() override { return visible; }
    void ShowAndFocus() override
    {
        ++shown;
        // Once shown, the window reports itself visible, so later errors take the refresh route
        // until a test sets the flag back to false.
        visible = true;
    }
    // Gives its own address, the same one under which the fixture observes notifications.
    void* Controller() override { return this; }
    bool visible = false;
    int shown = 0;
};

class ErrorLog : public SetsTest {
protected:
    ErrorLog()
    {
        // SetShared hands back the store it replaces. The destructor puts that one back before the
        // member secrets is destroyed, so the shared pointer does not outlive its target.
        fPreviousSecrets = platform::SecretStore::SetShared(&secrets);
        CAccountObject::Init(UserDataFileURL("Accounts"));
        Open();
        // Taken before Install puts the new box in its place, and freed after that, so the old box
        // is not released while it is still the installed one.
        CErrorSet* old = CErrorSet::sErrorSet;
        // Allocated through the list with placement new, which is why boxes are released with
        // DeallocateVarnObject and not with delete.
        box = new (gMessageSets) DetailErrorSet(gMessageSets, home.Path());
        CErrorSet::Install(box);
        gMessageSets->DeallocateVarnObject(old);
        CErrorSet::SetErrorsWindow(&window);
        // Collects the names in order of arrival. The lambda holds this, so the destructor removes
        // the observer before anything else is taken down.
        fNotes = platform::NotificationCenter::Default().AddObserver(
            "", &window, [this](const platform::Notification& note) { notes.push_back(note.name); });
        // List positions start at 1, so this is the first account. The suppression test needs the
        // ID of an account that exists.
        accountID = CAccountObject::GetAccountList()->GetObject(1)->GetID();
    }
    ~ErrorLog() override
    {
        platform::NotificationCenter::Default().RemoveObserver(fNotes);
        CErrorSet::SetErrorsWindow(nullptr);
        CMessageSetBase::Close();
        CAccountObject::Close();
        platform::SecretStore::SetShared(fPreviousSecrets);
    }

    // Static so that the worker threads can call it without capturing the fixture. Mind the order
    // of the arguments: here the account comes before the details and the set ID is last, while
    // LogError takes the set ID before the account. The area is fixed to news.
    static void Log(OSErr code, const char* summary, std::int32_t account = 0, const char* details = nullptr,
                    std::int32_t setID = 0)
    {
        LStr255 text(summary);
        CErrorSet::LogError(0, kErrorAreaNews, code, text.TextPtr(), setID, account, 0, details);
    }

    platform::MemorySecretStore secrets;
    DetailErrorSet* box = nullptr;
    FakeErrorsWindow window;
    std::vector<std::string> notes;
    std::int32_t accountID = 0;

private:
    platform::SecretStore* fPreviousSecrets = nullptr;
    platform::ObserverToken fNotes = 0;
};

}  // namespace

TEST_F(ErrorLog, AnEntryKeepsItsFieldsDetailsAndAsksToBeShown)
{
    Log(-36, "Could not read the file", 0, "the disk said no");
    const std::vector<Entry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, -36);
    EXPECT_EQ(entries[0].subject, "Could not read the file");
    ASSERT_EQ(UpdatesWithCode(kUpdateCodeShowError), 1);
    // The update's value is the ID of the new entry; the details file and the article are both
    // found by it.
    const std::int32_t id = updates.back().value;
    EXPECT_GT(id, 0);
    EXPECT_EQ(box->Details(id), "the disk said no");
    ASSERT_NE(box->Article(id), nullptr);
    EXPECT_EQ(box->Article(id)->content, kContentBody);
    // Unread entry of the news area: the second count.
    std::int32_t first = 0;
    std::int32_t second = 0;
    box->GetNewCount(first, second);
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(CErrorSet::HasUnreadErrors());
}

TEST_F(ErrorLog, SummaryAndDetailsHaveTheirFallbacks)
{
    // A cancelled operation leaves no entry, so the one entry found below belongs to the second
    // call, whose empty summary is replaced by "Operation failed".
    Log(kUserCanceledErr, "cancelled");
    Log(kMemFullErr, "");
    const std::vector<Entry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].subject, "Operation failed");
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeShowError), 1);
    char expected[1024] = {0};
    // Without details from the caller, the text looked up for the error is stored. The buffer
    // starts zeroed, so an empty first character means that no text was found, and a single space
    // is expected instead.
    LookupError('Xmem', expected, sizeof expected);
    EXPECT_EQ(box->Details(updates.back().value), expected[0] ? std::string(expected) : std::string(" "));
}

TEST_F(ErrorLog, AFailingAccountIsSuppressedUntilReset)
{
    Log(kErrorCodeTimeOut, "timed out", accountID);
    // Dropped, because the time-out just before it put this account on hold. Five errors are
    // logged and four subjects remain.
    Log(-1, "after the time-out", accountID);
    // An NZB parse error's account field is a line number: never suppressed.
    Log(kErrorCodeNZBParse, "bad NZB", accountID);
    // Account 0 is never suppressed.
    Log(kErrorCodeTimeOut, "no account");
    Log(-2, "still no account");
    std::vector<std::string> subjects;
    for (const Entry& entry : ErrorEntries())
        subjects.push_back(entry.subject);
    EXPECT_EQ(subjects, (std::vector<std::string>{"timed out", "bad NZB", "no account", "still no account"}));
    // Entry 1 is "bad NZB". It was logged with the number of a real account, yet no author is
    // filled in from it.
    EXPECT_EQ(ErrorEntries()[1].author, "");

    CAccountObject::ResetErrorsSuppressed();
    Log(-1, "after the reset", accountID);
    EXPECT_EQ(ErrorEntries().back().subject, "after the reset");
}

TEST_F(ErrorLog, TheWindowComesUpForServerAndNZBErrorsOnly)
{
    Log(kErrorCodeTimeOut, "timed out");
    // A time-out does not bring up the hidden window, while the missing server below does.
    CErrorSet::ThreadShowError(updates.back().value);
    EXPECT_EQ(window.shown, 0);

    Log(kErrorCodeNoServer, "no server");
    CErrorSet::ThreadShowError(updates.back().value);
    EXPECT_EQ(window.shown, 1);

    // Visible now: the window only refreshes, selecting for 'serv'.
    Log(kErrorCodeTimeOut, "timed out again");
    CErrorSet::ThreadShowError(updates.back().value);
    Log(kErrorCodeNoServer, "no server again");
    CErrorSet::ThreadShowError(updates.back().value);
    EXPECT_EQ(window.shown, 1);
    // While the window is visible both errors post a notification and leave the shown count at 1:
    // the time-out without selecting, the server error with it.
    EXPECT_EQ(notes, (std::vector<std::string>{"ErrorsUpdateNoSelect", "ErrorsUpdateAndSelect"}));

    // With "ShowErrors" every error shows the window.
    window.visible = false;
    defaults.SetObjectForKey(kShowErrorsKey, true);
    Log(-1, "anything");
    CErrorSet::ThreadShowError(updates.back().value);
    EXPECT_EQ(window.shown, 2);
}

TEST_F(ErrorLog, EntriesWaitUntilTheBoxIsReadyAndTheQueueIsBounded)
{
    // Takes the box away, so errors have nowhere to go and wait in the queue.
    CErrorSet::Detach();
    for (std::size_t i = 0; i < kMaxPendingErrors + 7; ++i)
        LogDataFileError(-36, ("early " + std::to_string(i)).c_str());
    // Seven more errors than the limit were logged, and the queue stayed at the limit.
    EXPECT_EQ(CErrorSet::PendingErrorCount(), kMaxPendingErrors);
    EXPECT_TRUE(ErrorEntries().empty());

    CErrorSet::FlushPendingErrors();
    const std::vector<Entry> entries = ErrorEntries();
    // The extra entry stands for the errors that found no room and names their number, 7. "early
    // 0" is still in front, so the queue kept its oldest error and entries come out in the order
    // they were logged.
    ASSERT_EQ(entries.size(), kMaxPendingErrors + 1);
    EXPECT_EQ(entries.front().subject, "early 0");
    EXPECT_NE(entries.back().subject.find("7"), std::string::npos);
    EXPECT_EQ(CErrorSet::PendingErrorCount(), 0u);
}

TEST_F(ErrorLog, WorkersLogConcurrentlyAndTheirUpdatesReachTheMainThread)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 5; ++i)
                Log(-36, ("worker " + std::to_string(t)).c_str());
        });
    // Joined before the count, so no thread is still adding entries: 4 workers with 5 errors each
    // make 20.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(ErrorEntries().size(), 20u);
    // Updates from worker threads wait in the main thread's queue, so it has to run before they
    // can be counted.
    platform::MainThreadQueue::Shared().RunPending();
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeShowError), 20);
}

TEST_F(ErrorLog, RenamingTheBoxIsUndone)
{
    box->setValue(kPropSetName, 'cstr', "My errors");
    box->setValue(kPropFileBaseName, 'cstr', "My errors");
    // Both names were changed through the properties above; this call sets them back to "Errors".
    box->DoubleCheckFilename();
    EXPECT_STREQ(box->GetSetName().c_str(), "Errors");
    EXPECT_STREQ(box->GetFileBaseName().c_str(), "Errors");
    std::int16_t sortID = 0;
    ASSERT_TRUE(box->getValue(kPropSortID, 'shor', &sortID, sizeof sortID));
    EXPECT_EQ(sortID, 5);
}

TEST_F(ErrorLog, TheSetListsReadFailureReachesTheBox)
{
    // The fixture has already opened the sets. They are closed here so that the next Open reads
    // the list file written below. The member box belonged to the closed sets and must not be used
    // after this line.
    CMessageSetBase::Close();
    WriteText(ListFile(), SetListHeader(11, 0, 5) + "00000021\t0\t0009\t0014\t\n");
    Open();
    const std::vector<Entry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, kNilPointerErr);
    EXPECT_EQ(entries[0].subject, "Problem reading subscription list");
}

TEST_F(ErrorLog, AnErrorLoggedWhileLoggingFollowsTheFirst)
{
    box->nestedError = true;
    Log(-36, "first");
    std::vector<std::string> subjects;
    for (const Entry& entry : ErrorEntries())
        subjects.push_back(entry.subject);
    // The nested error was logged while the first was still being stored, yet it stands behind it,
    // and both sent their update.
    EXPECT_EQ(subjects, (std::vector<std::string>{"first", "details could not be stored"}));
    EXPECT_EQ(UpdatesWithCode(kUpdateCodeShowError), 2);
}

TEST_F(ErrorLog, AnEntryNamesItsSet)
{
    auto* set = new (gMessageSets) CMessageSet(gMessageSets);
    set->SetType(kSetTypeArchive);
    set->setValue(kPropSetName, 'cstr', "Holiday pictures");
    gMessageSets->AddObject(set);
    Log(-36, "with a set", 0, nullptr, set->GetID());
    // Given the same set ID as the line above, but a parse error leaves the author empty instead
    // of naming the set.
    Log(kErrorCodeNZBParse, "parse error", 0, nullptr, set->GetID());
    const std::vector<Entry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].author, "Holiday pictures");
    EXPECT_EQ(entries[1].author, "");
}
