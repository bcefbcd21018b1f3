// Posting the worker-to-interface records and the model's named
// notifications.  Any thread may call these; posting never blocks and takes
// no lock of the caller's.  Main-thread posting delivers at once on the main
// thread (every observer has run when the call returns) and otherwise queues
// the notification for the main thread's event loop and returns; the posts of
// one thread arrive in the order it made them.
#pragma once

#include "foundation/UIUpdate.h"

#include <cstdint>

namespace varn {

namespace platform {
struct Notification;
}

inline constexpr const char* kDoUIUpdateNotification = "DoUIUpdate";
inline constexpr const char* kUIUpdateStructKey = "UIUpdateStruct";
inline constexpr const char* kDoUIAlertNotification = "DoUIAlert";
inline constexpr const char* kUIAlertStructKey = "UIAlertStruct";

class UThreadUIUpdate {
public:
    // Clears every field from set ID to keep-closed; the file reference
    // stays as it was.
    static void InitUIUpdateStruct(UIUpdate& update);
    // Posts a copy of update as "DoUIUpdate" (key "UIUpdateStruct") on the
    // main thread.  mode has no effect.
    static void DoUIUpdate(const UIUpdate& update, std::int16_t mode);
    static void DoCocoaUIUpdate(const UIUpdate& update);

    static void InitUIAlertStruct(UIAlert& alert);
    // Posts a copy of alert as "DoUIAlert" (key "UIAlertStruct") on the main
    // thread.  mode has no effect.
    static void DoUIAlert(const UIAlert& alert, std::int16_t mode);
    static void DoCocoaUIAlert(const UIAlert& alert);

    // Posts on the main thread, with object as sender: 0 "FeedbackSucceeded",
    // 1 "FeedbackFailed", 2 "ErrorsUpdateAndSelect", 3 "ErrorsUpdateNoSelect";
    // any other kind posts nothing.
    static void DoPostNotification(int kind, void* object);

    // For the receiving side: copies the record out of a "DoUIUpdate" or
    // "DoUIAlert" notification; false when it carries none.
    static bool GetUIUpdate(const platform::Notification& note, UIUpdate& update);
    static bool GetUIAlert(const platform::Notification& note, UIAlert& alert);
};

// While one lives on the main thread, the records DoUIUpdate posts there
// are queued for the event loop as a worker's are, instead of reaching
// their observers before the post returns: a caller that must hold a lock
// while it cancels work (whose trackers report as they end) makes the
// observers, which take locks of their own, wait until it is done.
class SQueueUIUpdates {
public:
    SQueueUIUpdates();
    ~SQueueUIUpdates();
    SQueueUIUpdates(const SQueueUIUpdates&) = delete;
    SQueueUIUpdates& operator=(const SQueueUIUpdates&) = delete;
};

// Posts the model notification of kind, without sender or values:
// 0 "ResetGlobalProgress", 1 "UpdateProgress", 2 "InvalidateDownloads",
// 3 "DataChangedSet", 4 "DataChangedNoCommitSet", 5 "DataChangedRule",
// 6 "DataChangedNoCommitRule"; other kinds post nothing.  With onMainThread
// it goes through main-thread posting, otherwise the observers run on the
// calling thread before the call returns.
void doNotify(int kind, bool onMainThread);

// The notification name doNotify posts for kind, null for none.
const char* NotifyNameForKind(int kind);

}  // namespace varn
