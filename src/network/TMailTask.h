// The mail task ('smtP'): runs on the mail thread and sends mail through the
// mail account's SMTP server (TSMTPConnection).  It sends one given draft,
// or every mail waiting in the outbox (content 9, mail state 1) in list
// order.  A sent draft gets mail state 3 and leaves the outbox
// (RemoveIfDone); the outbox is recounted and committed after each mail.
//
// A failure is logged once ("Mail send failed (SMTP)", with the server's
// text for a refused step), the task answers the error code (101000 + the
// reply code for a refused step), the mail thread is told the error was
// logged (it then posts 58), and the draft being sent goes back to mail
// state 1 so that a later run sends it.  Mails after a failed one in the
// whole-outbox run stay waiting; none is marked sent that was not.
//
// Entry points (what the rest of the program calls):
//   TSMTPTask::SendDraft(draft)  sends one draft (mail state must be 1);
//   TSMTPTask::SendOutbox()      sends everything waiting in the outbox.
// Both schedule a task on the mail thread and return at once; 'nilP' when
// there is no mail account or no draft.
#pragma once

#include "foundation/TTask.h"
#include "network/TSMTPConnection.h"

#include <memory>
#include <string>

namespace varn {

class CAccountObject;
class CDraftObject;
class COutgoingSet;
class SMessageSetOpen;
class TMailThread;

class TSMTPTask : public TTask {
public:
    static constexpr OSType kClassID = 'smtP';

    // With draft null the task sends the whole outbox.  playSound: the test
    // mail plays the sent sound.  Throws 'nilP' without an outbox.
    TSMTPTask(CAccountObject* account, CDraftObject* draft, bool playSound = false);
    ~TSMTPTask() override;

    OSErr PerformTask() override;

    static OSErr SendDraft(CDraftObject* draft, bool playSound = false);
    static OSErr SendOutbox(bool playSound = false);

    bool SendsWholeOutbox() const { return fWholeOutbox; }

private:
    // Sends one draft and retires it; failures are thrown.
    void SendOne(TSMTPConnection& connection, CDraftObject* draft);
    void CommitOutbox();
    OSErr Fail(OSErr code, const std::string& details);

    CAccountObject* fAccount;
    CDraftObject* fDraft;
    CDraftObject* fSending = nullptr;
    bool fWholeOutbox;
    bool fPlaySound;
    bool fLogged = false;
    COutgoingSet* fOutbox;
    std::unique_ptr<SMessageSetOpen> fOpen;
};


}  // namespace varn
