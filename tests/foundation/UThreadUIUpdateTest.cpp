/*
 * Checks how interface updates and alerts travel from the posting thread to observers on the
 * notification center. A test marks its own thread as the main one, registers an Observed, posts
 * through UThreadUIUpdate or doNotify, and then looks at what arrived and on which thread.
 * Delivery is either immediate or waits in MainThreadQueue until RunPending is called, so the
 * point at which a test counts its notes matters as much as the count. The first two tests post
 * nothing and cover only the record layout and its clearing.
 */
#include "foundation/TThread.h"
#include "foundation/UThreadUIUpdate.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::platform;

namespace {

// Observes one name on the program's center for the test's length.
class Observed {
public:
    // An empty name observes every notification, which the two tests of kinds use to catch a wrong
    // name as well as a missing one.
    explicit Observed(const std::string& name, void* object = nullptr)
    {
        MainThreadQueue::Shared().RunPending();   // nothing stale
        fToken = NotificationCenter::Default().AddObserver(name, object, [this](const Notification& note) {
            notes.push_back(note);
            onMain.push_back(TThread::InMainThread());
        });
    }
    // The callback holds a pointer to this object, so it is removed here, before the vectors it
    // fills are destroyed.
    ~Observed() { NotificationCenter::Default().RemoveObserver(fToken); }

    void Clear()
    {
        notes.clear();
        onMain.clear();
    }

    std::vector<Notification> notes;
    // Runs parallel to notes: onMain[i] tells whether notes[i] was delivered on the main thread.
    // Neither vector is locked, so a test joins its worker before reading them.
    std::vector<bool> onMain;

private:
    ObserverToken fToken;
};

}  // namespace

TEST(UIUpdate, FieldsKeepTheirOrderAndWidths)
{
    // These are compile-time checks: moving or widening a field stops the build. The fields follow
    // each other without gaps, for example codes at 16 with 8 bytes and column at 24.
    static_assert(offsetof(UIUpdateFields, setID) == 0 && sizeof(UIUpdateFields::setID) == 4);
    static_assert(offsetof(UIUpdateFields, headerID) == 4 && sizeof(UIUpdateFields::headerID) == 4);
    static_assert(offsetof(UIUpdateFields, fileSetID) == 8 && sizeof(UIUpdateFields::fileSetID) == 4);
    static_assert(offsetof(UIUpdateFields, groupTaskID) == 12 && sizeof(UIUpdateFields::groupTaskID) == 4);
    static_assert(offsetof(UIUpdateFields, codes) == 16 && sizeof(UIUpdateFields::codes) == 8);
    static_assert(offsetof(UIUpdateFields, column) == 24 && sizeof(UIUpdateFields::column) == 4);
    static_assert(offsetof(UIUpdateFields, value) == 28 && sizeof(UIUpdateFields::value) == 4);
    static_assert(offsetof(UIUpdateFields, packed) == 32 && sizeof(UIUpdateFields::packed) == 4);
    static_assert(offsetof(UIUpdateFields, keepClosed) == 36 && sizeof(UIUpdateFields::keepClosed) == 1);
    static_assert(sizeof(UIAlert) == 4 && offsetof(UIAlert, style) == 2);

    UIUpdatePacked packed{};
    packed.SetFirst16(0x0201);
    // Byte 3 lies outside the low sixteen bits, so setting it must leave First16 at 0x0201.
    packed.SetByte(3, 9);
    EXPECT_EQ(packed.First16(), 0x0201);
    EXPECT_EQ(packed.Byte(3), 9);
    EXPECT_EQ(packed.Value() & 0xFFFFu, 0x0201u);
}

TEST(UIUpdate, InitClearsEverythingButTheFileReference)
{
    UIUpdate update;
    update.setID = 3;
    update.headerID = 4;
    update.fileSetID = 5;
    update.groupTaskID = 6;
    update.codes[3] = 7;
    update.column = 8;
    update.value = -9;
    update.packed.SetValue(0xFFFFFFFF);
    update.keepClosed = 1;
    update.fileRef = "/tmp/posts.nzb";
    UThreadUIUpdate::InitUIUpdateStruct(update);
    // Before the call these fields add up to 3 + 4 + 5 + 6 + 8 - 9 = 17, so an untouched record
    // cannot pass as cleared.
    EXPECT_EQ(update.setID + update.headerID + update.fileSetID + update.groupTaskID + update.column + update.value, 0);
    EXPECT_EQ(update.codes[0] | update.codes[1] | update.codes[2] | update.codes[3], 0);
    EXPECT_EQ(update.packed.Value(), 0u);
    EXPECT_EQ(update.keepClosed, 0);
    // The file reference survives, so a caller that reuses a record has to reset it separately.
    EXPECT_EQ(update.fileRef, "/tmp/posts.nzb");

    UIAlert alert{12, 1};
    UThreadUIUpdate::InitUIAlertStruct(alert);
    EXPECT_EQ(alert.alertNumber, 0);
    EXPECT_EQ(alert.style, 0);
}

TEST(UThreadUIUpdate, OnTheMainThreadObserversRunBeforeThePostReturns)
{
    TThread::SetMainThread();
    EXPECT_TRUE(MainThreadQueue::InMainThread());   // one record of the main thread
    Observed updates(kDoUIUpdateNotification);
    Observed alerts(kDoUIAlertNotification);

    UIUpdate update;
    update.setID = 12;
    update.codes[0] = 31;
    update.fileRef = "a.nzb";
    UThreadUIUpdate::DoUIUpdate(update, 2);
    UIAlert alert{10, 1};
    UThreadUIUpdate::DoUIAlert(alert, 1);

    ASSERT_EQ(updates.notes.size(), 1u);
    ASSERT_EQ(alerts.notes.size(), 1u);
    EXPECT_EQ(updates.notes[0].object, nullptr);
    UIUpdate got;
    ASSERT_TRUE(UThreadUIUpdate::GetUIUpdate(updates.notes[0], got));
    EXPECT_EQ(got.setID, 12);
    EXPECT_EQ(got.codes[0], 31);
    EXPECT_EQ(got.fileRef, "a.nzb");
    UIAlert gotAlert;
    ASSERT_TRUE(UThreadUIUpdate::GetUIAlert(alerts.notes[0], gotAlert));
    EXPECT_EQ(gotAlert.alertNumber, 10);
    EXPECT_EQ(gotAlert.style, 1);
    // Reading an update as an alert returns false, so a receiver can tell the two kinds of
    // notification apart.
    EXPECT_FALSE(UThreadUIUpdate::GetUIAlert(updates.notes[0], gotAlert));
}

TEST(UThreadUIUpdate, InsideAQueueScopeMainThreadUpdatesWaitForTheEventLoop)
{
    TThread::SetMainThread();
    Observed updates(kDoUIUpdateNotification);
    UIUpdate update;
    update.setID = 5;
    {
        // The inner braces matter: queueing ends with this object's lifetime, and the second post
        // has to happen after that.
        SQueueUIUpdates queued;
        UThreadUIUpdate::DoUIUpdate(update, 0);
        EXPECT_TRUE(updates.notes.empty());
    }
    // Once the scope ended, posts deliver at once again; the queued one
    // arrives with the event loop.
    update.setID = 6;
    // Update 6 overtakes update 5: notes[0] is the immediate one and notes[1] the queued one. That
    // the queued one still reads 5 also shows that it was copied before setID changed.
    UThreadUIUpdate::DoUIUpdate(update, 0);
    ASSERT_EQ(updates.notes.size(), 1u);
    MainThreadQueue::Shared().RunPending();
    ASSERT_EQ(updates.notes.size(), 2u);
    UIUpdate got;
    ASSERT_TRUE(UThreadUIUpdate::GetUIUpdate(updates.notes[1], got));
    EXPECT_EQ(got.setID, 5);
    EXPECT_TRUE(updates.onMain[1]);
}

TEST(UThreadUIUpdate, FromAWorkerRecordsAreCopiedQueuedAndArriveInOrder)
{
    TThread::SetMainThread();
    Observed updates(kDoUIUpdateNotification);
    std::thread worker([] {
        UIUpdate update;
        update.fileRef = "first.nzb";
        for (int i = 1; i <= 20; ++i) {
            update.value = i;
            UThreadUIUpdate::DoUIUpdate(update, 1);
            // Only the first post carries "first.nzb". If the queue referred to the writer's
            // record instead of copying it, the first note would read "reused" too.
            update.fileRef = "reused";   // the writer reuses its record at once
        }
    });
    // After the join all twenty posts are in the queue, so a single RunPending must deliver them
    // all, in the order of their values 1 to 20.
    worker.join();
    EXPECT_TRUE(updates.notes.empty());   // nothing ran on the worker

    MainThreadQueue::Shared().RunPending();
    ASSERT_EQ(updates.notes.size(), 20u);
    for (int i = 1; i <= 20; ++i) {
        UIUpdate got;
        ASSERT_TRUE(UThreadUIUpdate::GetUIUpdate(updates.notes[i - 1], got));
        EXPECT_EQ(got.value, i);
        EXPECT_EQ(got.fileRef, i == 1 ? "first.nzb" : "reused");
        EXPECT_TRUE(updates.onMain[i - 1]);
    }
}

TEST(UThreadUIUpdate, DoPostNotificationNamesByKind)
{
    TThread::SetMainThread();
    Observed all("");
    int sender = 0;
    const char* names[] = {"FeedbackSucceeded", "FeedbackFailed", "ErrorsUpdateAndSelect", "ErrorsUpdateNoSelect"};
    // The loop goes one step past both ends: kinds -1 and 4 must post nothing, and are also kept
    // from indexing names.
    for (int kind = -1; kind <= 4; ++kind) {
        all.Clear();
        UThreadUIUpdate::DoPostNotification(kind, &sender);
        if (kind < 0 || kind > 3) {
            EXPECT_TRUE(all.notes.empty()) << kind;
            continue;
        }
        ASSERT_EQ(all.notes.size(), 1u) << kind;
        EXPECT_EQ(all.notes[0].name, names[kind]);
        // The sender is passed through as a bare pointer and compared by identity.
        EXPECT_EQ(all.notes[0].object, &sender);
    }
}

TEST(UThreadUIUpdate, DoNotifyNamesByKindAndDeliversWhereAsked)
{
    TThread::SetMainThread();
    Observed all("");
    const char* names[] = {"ResetGlobalProgress",    "UpdateProgress",  "InvalidateDownloads",    "DataChangedSet",
                           "DataChangedNoCommitSet", "DataChangedRule", "DataChangedNoCommitRule"};
    // Kinds -1, 7 and 8 lie outside the seven names and must post nothing. The rest arrive before
    // doNotify returns, as no queue is run here.
    for (int kind = -1; kind <= 8; ++kind) {
        all.Clear();
        doNotify(kind, false);
        if (kind < 0 || kind > 6) {
            EXPECT_TRUE(all.notes.empty()) << kind;
            continue;
        }
        ASSERT_EQ(all.notes.size(), 1u) << kind;
        EXPECT_EQ(all.notes[0].name, names[kind]);
        EXPECT_EQ(all.notes[0].object, nullptr);
        EXPECT_TRUE(all.notes[0].userInfo.empty());
    }

    // Without the flag a worker's notification runs on the worker; with it,
    // on the main thread later.
    all.Clear();
    std::thread worker([] {
        doNotify(5, false);
        doNotify(6, true);
    });
    worker.join();
    // Kind 5 was delivered while the worker ran, whereas kind 6 is still queued. The count is
    // therefore 1 here and reaches 2 only after RunPending.
    ASSERT_EQ(all.notes.size(), 1u);
    EXPECT_EQ(all.notes[0].name, "DataChangedRule");
    EXPECT_FALSE(all.onMain[0]);
    MainThreadQueue::Shared().RunPending();
    ASSERT_EQ(all.notes.size(), 2u);
    EXPECT_EQ(all.notes[1].name, "DataChangedNoCommitRule");
    EXPECT_TRUE(all.onMain[1]);
}
