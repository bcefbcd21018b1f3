/*
 * Wraps UIUpdate and UIAlert records in notifications for the main thread, and copies them back
 * out of a received notification under the same keys. Update posts all go through DoCocoaUIUpdate,
 * which consults the count kept by SQueueUIUpdates; alerts and named notifications ignore that
 * count. Named notifications carry no record: a kind number indexes one of two name tables.
 */
#include "foundation/UThreadUIUpdate.h"

#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"

#include <any>
#include <iterator>

namespace varn {

namespace {

// Indexed by the kind given to DoPostNotification, so reordering entries changes what callers
// post.
const char* const kPostedNames[] = {
    "FeedbackSucceeded",
    "FeedbackFailed",
    "ErrorsUpdateAndSelect",
    "ErrorsUpdateNoSelect",
};

// Numbered apart from kPostedNames: kind 0 is "ResetGlobalProgress" here, "FeedbackSucceeded"
// there.
const char* const kNotifyNames[] = {
    "ResetGlobalProgress",
    "UpdateProgress",
    "InvalidateDownloads",
    "DataChangedSet",
    "DataChangedNoCommitSet",
    "DataChangedRule",
    "DataChangedNoCommitRule",
};

template <typename Record>
bool CopyOut(const platform::Notification& note, const char* key, Record& record)
{
    auto it = note.userInfo.find(key);
    if (it == note.userInfo.end())
        return false;
    // The pointer form of any_cast gives null for a value of another type instead of throwing, so
    // record stays untouched on failure.
    if (const Record* stored = std::any_cast<Record>(&it->second)) {
        record = *stored;
        return true;
    }
    return false;
}

}  // namespace

void UThreadUIUpdate::InitUIUpdateStruct(UIUpdate& update)
{
    // Assigning through the base resets only the UIUpdateFields part; what UIUpdate itself adds
    // keeps its value.
    static_cast<UIUpdateFields&>(update) = UIUpdateFields{};
}

void UThreadUIUpdate::DoUIUpdate(const UIUpdate& update, std::int16_t /*mode*/)
{
    DoCocoaUIUpdate(update);
}

namespace {

// A count rather than a flag, so scopes nest: when the inner of two ends, 1 remains and queueing
// goes on. Being per thread, it needs no lock.
thread_local int tQueuedUpdateScopes = 0;

}  // namespace

SQueueUIUpdates::SQueueUIUpdates() { ++tQueuedUpdateScopes; }

SQueueUIUpdates::~SQueueUIUpdates() { --tQueuedUpdateScopes; }

void UThreadUIUpdate::DoCocoaUIUpdate(const UIUpdate& update)
{
    if (tQueuedUpdateScopes > 0 && platform::MainThreadQueue::InMainThread()) {
        // The lambda holds its own copy of update, since it runs after this call has returned.
        platform::MainThreadQueue::Shared().Post([update] {
            platform::NotificationCenter::Default().Post(kDoUIUpdateNotification, nullptr,
                                                         {{kUIUpdateStructKey, update}});
        });
        return;
    }
    platform::NotificationCenter::Default().PostOnMainThread(
        kDoUIUpdateNotification, nullptr, {{kUIUpdateStructKey, update}});
}

void UThreadUIUpdate::InitUIAlertStruct(UIAlert& alert)
{
    alert = UIAlert{};
}

void UThreadUIUpdate::DoUIAlert(const UIAlert& alert, std::int16_t /*mode*/)
{
    DoCocoaUIAlert(alert);
}

void UThreadUIUpdate::DoCocoaUIAlert(const UIAlert& alert)
{
    platform::NotificationCenter::Default().PostOnMainThread(
        kDoUIAlertNotification, nullptr, {{kUIAlertStructKey, alert}});
}

void UThreadUIUpdate::DoPostNotification(int kind, void* object)
{
    // With four names, -1 and 4 are both refused before the table is indexed.
    if (kind < 0 || kind >= int(std::size(kPostedNames)))
        return;
    platform::NotificationCenter::Default().PostOnMainThread(kPostedNames[kind], object);
}

bool UThreadUIUpdate::GetUIUpdate(const platform::Notification& note, UIUpdate& update)
{
    return CopyOut(note, kUIUpdateStructKey, update);
}

bool UThreadUIUpdate::GetUIAlert(const platform::Notification& note, UIAlert& alert)
{
    return CopyOut(note, kUIAlertStructKey, alert);
}

const char* NotifyNameForKind(int kind)
{
    if (kind < 0 || kind >= int(std::size(kNotifyNames)))
        return nullptr;
    return kNotifyNames[kind];
}

void doNotify(int kind, bool onMainThread)
{
    const char* name = NotifyNameForKind(kind);
    if (!name)
        return;
    auto& center = platform::NotificationCenter::Default();
    if (onMainThread)
        center.PostOnMainThread(name);
    else
        center.Post(name);
}

}  // namespace varn
