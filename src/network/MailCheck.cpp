#include "network/MailCheck.h"

#include "bodies/CDraftObject.h"
#include "bodies/OutgoingHeaders.h"
#include "foundation/LocalizedStrings.h"
#include "headers/HeaderMessageSet.h"
#include "network/MailRetrieval.h"
#include "network/NetworkManager.h"
#include "network/RemoteCommands.h"
#include "network/TMailThread.h"
#include "platform/MainLoopTimer.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"

namespace varn {

MailHandler& MailHandler::handler()
{
    static MailHandler* instance = new MailHandler();
    return *instance;
}

std::chrono::seconds MailHandler::IntervalFor(std::int64_t index)
{
    switch (index) {
    case 0: return std::chrono::seconds(300);
    case 1: return std::chrono::seconds(900);
    case 2: return std::chrono::seconds(3600);
    default: return std::chrono::seconds(0);
    }
}

platform::MainLoopTimers& MailHandler::Timers() const
{
    return fTimers ? *fTimers : platform::MainLoopTimers::Shared();
}

TMailThread* MailHandler::Thread() const
{
    return fThreadSource ? fThreadSource() : NetworkManager::sharedNetworkManager().getMailThread();
}

CAccountObject* MailHandler::Account() const
{
    return fAccountSource ? fAccountSource() : CAccountObject::GetMailAccount(true);
}

void MailHandler::cancelMailCheck()
{
    if (fTimer != 0)
        Timers().Cancel(fTimer);
    fTimer = 0;
}

void MailHandler::scheduleMailCheck()
{
    cancelMailCheck();
    const auto& defaults = platform::UserDefaultsStore::Standard();
    if (!defaults.BoolForKey(kEmailCheckingKey))
        return;
    const std::chrono::seconds interval = IntervalFor(defaults.IntegerForKey(kEmailCheckIndexKey));
    if (interval.count() == 0)
        return;
    fTimer = Timers().Schedule(interval, [this] { timerCheckMail(); });
}

void MailHandler::timerCheckMail()
{
    fTimer = 0;
    checkMail();
    scheduleMailCheck();
}

bool MailHandler::checkMail()
{
    try {
        if (fFolderAccess)
            fFolderAccess();
        TMailThread* thread = Thread();
        if (!thread)
            return false;
        CAccountObject* account = Account();
        if (!account)
            return false;
        auto task = std::make_unique<TPOPTask>(account);
        task->SetThread(thread);
        if (!thread->ScheduleTask(task.get()))
            return false;
        task.release();   // the thread's job owns it now
        platform::NotificationCenter::Default().Post(kMailCheckStartNotification, this);
        return true;
    } catch (...) {
        // Nothing is reported: the next check tries again.
        return false;
    }
}

void MailHandler::smtpTest()
{
    OutboxMail mail;
    mail.to = platform::UserDefaultsStore::Standard().StringForKey(kSMTPToAddressKey).value_or("");
    mail.subject = LocalizedString("Varnholt test email");
    mail.identity = kTestIdentityID;
    mail.held = true;
    if (CAccountObject* account = Account())
        mail.mailAccount = account->GetID();
    mail.body = RemoteCommands::GetStatusInfo(mail.subject);
    if (mail.body.empty())
        mail.body = mail.subject;
    // The draft lives only while the outbox is open: it is held open from
    // the queueing until the mail task holds it itself.
    SMessageSetOpen open(COutgoingSet::sOutbox);
    CDraftObject* draft = MailOutbox::Queue(mail);
    if (!draft)
        return;
    // Until its own send task holds it, no outbox run on the mail thread
    // may take it: a run would send it and retire it under the task.  Not
    // sent now, it waits for the next run.
    if (!Thread()) {
        draft->SetSending(false);
        throw OSErr(kNilPointerErr);
    }
    if (fSender ? fSender(draft, true) : MailOutbox::Send(draft, true))
        platform::NotificationCenter::Default().Post(kMailSendStartNotification, this);
    else
        draft->SetSending(false);
}

}  // namespace varn
