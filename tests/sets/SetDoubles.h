// Doubles and helpers of the per-set tests: archives and other sets made in
// the set list, headers added to a set, a stored-article list that records
// its calls (and can hold a reader), and a browser window with its lists.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/MainThreadQueue.h"
#include "network/NetworkManager.h"
#include "sets/CMessageSet.h"
#include "sets/SetArticleStore.h"
#include "sets/SetsFixture.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varn::test {

// A stored-article list that counts its opens; a gate can hold its first
// read until released.
class StoreDouble : public SetArticleStore {
public:
    void SetURL(const URL& url) override { path = url.FilePath(); }
    bool IsOpen() const override { return openCount > 0; }
    // Counts an open, or fails or blocks first. A failed open throws before the count rises. With
    // holdReads set, openers wait here as long as the count is 0; the wait gives up the mutex, so
    // several threads can be held at once and each adds to readsWaiting.
    void IncrementOpenCount() override
    {
        if (failOpen)
            throw OSErr(-36);
        std::unique_lock lock(mutex);
        if (openCount == 0 && holdReads) {
            reading = true;
            ++readsWaiting;
            changed.notify_all();
            changed.wait(lock, [this]() { return !holdReads; });
            // Once the gate is open, the reader wakes those blocked in WaitUntilRead.
            reading = false;
            changed.notify_all();
        }
        ++openCount;
    }
    void DecrementOpenCount() override
    {
        // Stops at 0, so a close that comes after CloseAndDrop has zeroed the count can't make it
        // negative.
        std::lock_guard lock(mutex);
        if (openCount > 0)
            --openCount;
    }
    void InitEmptyFile() override { ++emptyFiles; }
    bool IsReading() const override
    {
        // Counts each question, which is why readingAsked is mutable.
        ++readingAsked;
        return reading;
    }
    void WaitUntilRead() override
    {
        std::unique_lock lock(mutex);
        // Raised before the wait, so a test can see that a thread has come here while it is still
        // blocked.
        ++waits;
        changed.wait(lock, [this]() { return !reading; });
    }
    void HeadersClosed() override { ++headersClosed; }
    void RemoveArticle(HeaderStoredArticle*) override { ++removed; }
    void Commit(bool, bool) override { ++commits; }
    std::int32_t GetCount() const override { return 0; }
    void ClearFile() override { ++cleared; }
    void CloseAndDrop() override { openCount = 0; }
    // Holds no articles.
    HeaderStoredArticle* FindArticle(std::int32_t) override { return nullptr; }
    HeaderStoredArticle* CreateArticle(CArticleHeader*) override { return nullptr; }
    bool HoldArticle(const HeaderStoredArticle*, HeldObjects::Hold&) override { return false; }
    std::optional<URL> TextURLFor(HeaderStoredArticle*) override { return std::nullopt; }
    void BeginArchiving() override {}
    void EndArchiving() override {}

    // Opens the gate for good: holdReads stays false, so later opens don't wait. Clearing reading
    // here too lets WaitUntilRead return without waiting for the held opener to run again.
    void Release()
    {
        std::lock_guard lock(mutex);
        holdReads = false;
        reading = false;
        changed.notify_all();
    }
    // Returns when that many opens have been held, or after 10 seconds without saying so; the
    // caller has to check for itself. readsWaiting never falls, so count is a total since the
    // store was made and not the number held right now.
    void WaitForReaders(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&]() { return readsWaiting >= count; });
    }

    std::filesystem::path path;
    std::atomic<int> openCount{0};
    // Read and cleared under mutex; set it before another thread can open the store.
    bool holdReads = false;
    std::atomic<bool> failOpen{false};
    std::atomic<bool> reading{false};
    int readsWaiting = 0;
    mutable std::atomic<int> readingAsked{0};
    std::atomic<int> waits{0};
    std::atomic<int> emptyFiles{0};
    std::atomic<int> headersClosed{0};
    std::atomic<int> removed{0};
    std::atomic<int> commits{0};
    std::atomic<int> cleared{0};
    std::mutex mutex;
    std::condition_variable changed;
};

// A list of the browser window that records its calls.
class ListViewDouble : public SetListView {
public:
    // Only the commit flag is recorded, as a suffix to the name; the first argument is dropped.
    void DataChanged(bool, bool commit) override { Note(commit ? "dataChanged:commit" : "dataChanged"); }
    void DataChangedTS() override { Note("dataChangedTS"); }
    void GeometryChanged() override { Note("geometryChanged"); }
    void DataDeleted() override { Note("dataDeleted"); }
    void DataDeletedFromThreadImmediate() override { Note("immediate"); }
    void DataDeletedFromThreadFollowup() override { Note("followup"); }
    void RefreshView() override { Note("refreshView"); }
    void RefreshHeader(CArticleHeader*) override { Note("refreshHeader"); }
    void DisplayHeaderIfNecessary(CArticleHeader*) override { Note("displayIfNecessary"); }
    void RefreshFileSet(CFileSet*) override { Note("refreshFileSet"); }
    void RefreshColumnForHeader(CArticleHeader*, std::int32_t column) override
    {
        Note("headerColumn " + std::to_string(column));
    }
    void RefreshColumnForFileSet(CFileSet*, std::int32_t column) override
    {
        Note("fileSetColumn " + std::to_string(column));
    }
    std::int32_t RowIndexForHeader(CArticleHeader*) override { return row; }
    void SaveSelection() override { Note("saveSelection"); }
    void RestoreSelection() override { Note("restoreSelection"); }
    // One letter in shows picks the kind, so at most one of these three answers true.
    bool ShowsCollections() const override { return shows == 'c'; }
    bool ShowsFiles() const override { return shows == 'f'; }
    bool ShowsImages() const override { return shows == 'i'; }
    CArticleHeaderList* SelectedHeaders(bool) override { return nullptr; }
    CArticleHeaderList* CurrentList() override { return nullptr; }

    // Locked, as is Calls, so that calls can be noted from several threads at once.
    void Note(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(mutex);
        // A copy made under the lock, which the test can compare while more calls arrive.
        return calls;
    }

    char shows = 'f';
    std::int32_t row = 0;
    std::mutex mutex;
    std::vector<std::string> calls;
};

// Browser window with three recording lists. A test fills in mode, index and table for the
// answers, and set and filesOfSet for ClearMessageSet.
class BrowserDouble : public SetBrowser {
public:
    std::int16_t ViewMode() const override { return mode; }
    std::int16_t ViewIndex() const override { return index; }
    SetListView* ArticleList() override { return &articles; }
    SetListView* FileList() override { return &files; }
    SetListView* ImageList() override { return &images; }
    CArticleHeaderList* DisplayedHeaders() override { return nullptr; }
    bool GetTableState(HeaderTableState& state) override
    {
        state = table;
        return true;
    }
    bool RecordState(std::int32_t) override
    {
        ++recorded;
        return true;
    }
    void RestoreState() override { ++restored; }
    void ClearMessageSet() override
    {
        // Notes whether the set's files were still on disk at this moment, which shows if the
        // browser let go before they were deleted. Then the set is detached, so it no longer calls
        // this double.
        clearedWhileFilesExisted = std::filesystem::exists(filesOfSet);
        if (set)
            set->SetBrowserController(nullptr);
    }
    void ClearArticleOfSet(CMessageSet*) override {}
    void RefreshSetTable() override { ++setTableRefreshes; }
    void RefreshSet(CMessageSet*, std::int32_t) override {}
    void RefreshSetID(std::int32_t) override {}
    void EstablishProgress() override {}
    void StartProgress() override {}
    void UpdateToolbarStatus() override {}

    std::int16_t mode = 0;
    std::int16_t index = 0;
    HeaderTableState table;
    ListViewDouble articles;
    ListViewDouble files;
    ListViewDouble images;
    CMessageSet* set = nullptr;
    std::filesystem::path filesOfSet;
    bool clearedWhileFilesExisted = false;
    int recorded = 0;
    int restored = 0;
    int setTableRefreshes = 0;
};

// The set tests' ground: the set list open, sets made on demand, threads
// and doubles cleaned up before the list closes.
class SetFilesTest : public SetsTest {
protected:
    SetFilesTest()
    {
        Open();
        // The set owns the store it gets; stores keeps a bare pointer, good only as long as that
        // store lives. The lambda captures this fixture, so the destructor has to put the previous
        // maker back.
        fPreviousMaker = InstallSetArticleStoreMaker([this](CMessageSet&) {
            auto store = std::make_unique<StoreDouble>();
            std::lock_guard lock(fStoresMutex);
            stores.push_back(store.get());
            return store;
        });
    }
    ~SetFilesTest() override
    {
        // Threads go first, so that none adds work or touches a double afterwards. The queued
        // main-thread work then runs while the stores list and the installed maker still exist,
        // and the maker is restored last.
        StopBackgroundThreads();
        platform::MainThreadQueue::Shared().RunPending();
        InstallSetArticleStoreMaker(fPreviousMaker);
    }

    CMessageSet* MakeSet(const std::string& name, std::int16_t type = kSetTypeArchive)
    {
        auto* set = new (gMessageSets) CMessageSet(gMessageSets);
        set->SetType(type);
        // Type and name are in place before the list gets the set.
        set->setValue(kPropSetName, 'cstr', name.c_str());
        gMessageSets->AddObject(set);
        return set;
    }
    // The registry's background threads in use.
    static int BackgroundThreadCount()
    {
        int count = 0;
        for (std::size_t i = 0; i < NetworkManager::kBackgroundSlots; ++i)
            if (NetworkManager::sharedNetworkManager().backgroundThread(i) != nullptr)
                ++count;
        return count;
    }
    // Stops and destroys the registry's threads: the sets' tests start only
    // background threads.
    static void StopBackgroundThreads() { NetworkManager::sharedNetworkManager().safeDestroyThreads(); }
    // The cast holds because the installed maker builds nothing but StoreDouble; use it on sets
    // made while this fixture exists.
    StoreDouble* StoreOf(CMessageSet* set) { return static_cast<StoreDouble*>(set->GetArticleStore()); }

    // Adds count headers to the open set.
    static void AddHeaders(CMessageSet* set, int count)
    {
        // Opens the set itself for the time of the call. Message IDs start at m0@x each time, so a
        // second call on the same set repeats them.
        SMessageSetOpen open(set);
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        for (int i = 0; i < count; ++i) {
            const std::string subject = "Subject " + std::to_string(i);
            const std::string id = "<m" + std::to_string(i) + "@x>";
            list->AddHeader(new (list) CArticleHeader(list, "Poster <poster@example.com>", subject.c_str(),
                                                      id.c_str(), 3, set->GetID(), i + 1, 10, 1234, 1000,
                                                      "news.example.com alt.test:1"),
                            "");
        }
        list->EndAddingHeaders();
        list->CommitChanges(true, true, false);
        set->SyncObjectCount();
    }

    // Runs the main thread's queue until done answers true (at most 10 s).
    template <typename Done>
    static bool RunMainUntil(Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Asks done before looking at the clock, so a condition already met gives true even past
        // the deadline. Waiting in slices of 10 ms lets it notice a change that no queued work
        // announces.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            platform::MainThreadQueue::Shared().WaitAndRunPending(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::vector<StoreDouble*> stores;

private:
    std::mutex fStoresMutex;
    SetArticleStoreMaker fPreviousMaker;
};

}  // namespace varn::test
