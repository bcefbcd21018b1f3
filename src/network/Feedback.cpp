/*
 * Sends one form message in the background and reports the outcome through UThreadUIUpdate.
 * SendFeedback queues a task for the HTTP thread, where PerformTask calls SendMessage, which posts
 * FormBody to the configured address. Errors travel as exceptions up to PerformTask or
 * SendFeedback, which turn them into the failure notification.
 */
#include "network/Feedback.h"

#include "foundation/UThreadUIUpdate.h"
#include "network/NetworkManager.h"
#include "platform/UserDefaultsStore.h"

#include <memory>

namespace varn {

namespace {

constexpr int kFeedbackSucceeded = 0;
constexpr int kFeedbackFailed = 1;

}  // namespace

TFeedbackTask::TFeedbackTask(std::string recipient, std::string subject, std::string text, void* context)
    : fRecipient(std::move(recipient)), fSubject(std::move(subject)), fText(std::move(text)), fContext(context)
{
    // The limit counts bytes before form encoding, so the posted body may be longer; a 65,536-byte
    // text loses its last two bytes.
    if (fText.size() > kTextMax)
        fText.resize(kTextMax);
}

std::string TFeedbackTask::FormBody() const
{
    return THTTPConnection::FormEncode({{"recipient", fRecipient}, {"subject", fSubject}, {"message", fText}});
}

void TFeedbackTask::SendMessage()
{
    const std::string url =
        platform::UserDefaultsStore::Standard().StringForKey(kFeedbackURLKey).value_or(kDefaultFeedbackURL);
    if (url.empty())
        throw OSErr(kNoServerErr);   // no form handler in this build
    Connection().DoHTTPMethod("POST", url, "application/x-www-form-urlencoded", FormBody(), fResponse);
}

OSErr TFeedbackTask::PerformTask()
{
    try {
        SendMessage();
        fSuccess = true;
    } catch (...) {
        fSuccess = false;
    }
    fDone = true;
    UThreadUIUpdate::DoPostNotification(fSuccess ? kFeedbackSucceeded : kFeedbackFailed, fContext);
    return kNoErr;
}

void TFeedbackTask::SendFeedback(const std::string& recipient, const std::string& subject, const std::string& text,
                                 void* context)
{
    try {
        auto task = std::make_unique<TFeedbackTask>(recipient, subject, text, context);
        NetworkManager::sharedNetworkManager().scheduleHTTPTask(task.get());
        // Released only after scheduling has returned: had it thrown, the unique_ptr would still
        // delete the task.
        task.release();   // the thread's job owns it now
    } catch (...) {
        UThreadUIUpdate::DoPostNotification(kFeedbackFailed, context);
    }
}

}  // namespace varn
