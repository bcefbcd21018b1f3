// The one object that starts mail work from the interface (main thread):
// the periodic mail check, an immediate check and the test mail of the mail
// settings.  The work runs on the mail thread.
//
// The check interval is chosen by "EmailCheckIndex": 0 300 s, 1 900 s,
// 2 3,600 s; other values arm nothing, as does "EmailChecking" off.  The
// timer is one-shot and re-armed after each firing, so the interval counts
// from the previous check and settings changes take effect at the next
// arming.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace varn {

namespace platform {
class MainLoopTimers;
}

class CAccountObject;
class CDraftObject;
class TMailThread;

inline constexpr const char* kEmailCheckingKey = "EmailChecking";
inline constexpr const char* kEmailCheckIndexKey = "EmailCheckIndex";
inline constexpr const char* kMailCheckStartNotification = "MailCheckStart";
inline constexpr const char* kMailSendStartNotification = "MailSendStart";

class MailHandler {
public:
    static MailHandler& handler();

    // The interval of an index, or none (zero) for an index out of range.
    static std::chrono::seconds IntervalFor(std::int64_t index);

    void scheduleMailCheck();
    void cancelMailCheck();
    void timerCheckMail();
    // Queues one check now; true when the mail thread took it ("MailCheckStart"
    // is posted then).  Failures are swallowed.
    bool checkMail();
    // Queues the test mail (identity -2, to "SMTPToAddress", body the status
    // report) and hands it to the sender; "MailSendStart" when taken.
    // Throws 'nilP' when there is no mail thread.
    void smtpTest();

    bool HasTimer() const { return fTimer != 0; }

    // Seams for tests and start-up wiring; null restores the default.
    void SetTimers(platform::MainLoopTimers* timers) { fTimers = timers; }
    using ThreadSource = std::function<TMailThread*()>;
    using AccountSource = std::function<CAccountObject*()>;
    void SetThreadSource(ThreadSource source) { fThreadSource = std::move(source); }
    void SetAccountSource(AccountSource source) { fAccountSource = std::move(source); }
    // Called before a check uses the download folder.
    void SetFolderAccessHook(std::function<void()> hook) { fFolderAccess = std::move(hook); }
    // Sends the test mail in place of the mail task (MailOutbox::Send).
    using Sender = std::function<bool(CDraftObject* draft, bool playSound)>;
    void SetSender(Sender sender) { fSender = std::move(sender); }

private:
    MailHandler() = default;
    platform::MainLoopTimers& Timers() const;
    TMailThread* Thread() const;
    CAccountObject* Account() const;

    std::uint64_t fTimer = 0;
    platform::MainLoopTimers* fTimers = nullptr;
    ThreadSource fThreadSource;
    AccountSource fAccountSource;
    std::function<void()> fFolderAccess;
    Sender fSender;
};

}  // namespace varn
