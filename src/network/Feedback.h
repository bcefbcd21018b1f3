// The feedback form: the user's message posted to the form handler of the
// program's web server as an application/x-www-form-urlencoded body, run as
// a task on the HTTP thread.  "FeedbackSucceeded" or "FeedbackFailed" goes
// out on the main thread with the form's context pointer.
#pragma once

#include "network/THTTPClient.h"

#include <string>

namespace varn {

// The user-defaults key of the form handler's absolute URL.  Its default
// is a setting of the build (define VARNHOLT_FEEDBACK_URL as a quoted https
// address); without one the form reports failure and sends nothing.
inline constexpr const char* kFeedbackURLKey = "FeedbackFormURL";
#ifndef VARNHOLT_FEEDBACK_URL
#define VARNHOLT_FEEDBACK_URL ""
#endif
inline constexpr const char* kDefaultFeedbackURL = VARNHOLT_FEEDBACK_URL;

class TFeedbackTask : public THTTPTask {
public:
    // The longest message sent, in bytes.
    static constexpr std::size_t kTextMax = 65534;

    TFeedbackTask(std::string recipient, std::string subject, std::string text, void* context);

    // The form body: fields "recipient", "subject" and "message".
    std::string FormBody() const;
    // Posts the form to the handler's address; failures are thrown.
    void SendMessage();
    // Makes the task and hands it to the HTTP thread; failures are
    // swallowed (a task that cannot be scheduled posts "FeedbackFailed").
    static void SendFeedback(const std::string& recipient, const std::string& subject, const std::string& text,
                             void* context);

    // Always 0: the result goes out as a notification.
    OSErr PerformTask() override;

private:
    std::string fRecipient;
    std::string fSubject;
    std::string fText;
    void* fContext;
};

}  // namespace varn
