// The mail task ('smtP'): runs on the mail thread and sends mail through the
// mail account's SMTP server (TSMTPConnection).  It sends one given draft,
// or every mail waiting in the outbox (content 9, mail state 1) in list
// order.  A sent draft gets mail state 3 and leaves the outbox
// (RemoveIfDone); the outbox is recounted and committed after each mail.
//
// Every failed mail is logged ("Mail send failed (SMTP)", with its subject
// and the server's own words for a refused step, else the code's text), the
// mail thread is told an error was logged (it then posts 58), and the task
// answers the error code (101000 + the reply code for a refused step).
// A mail that can never go as it stands (no usable address, a line too long,
// a 5xx refusal of the mail itself) is set aside with mail state 4 until the
// user saves it anew, and a whole-outbox run goes on with the next one.  Any
// other failure (time-out, 4xx, the link or the login) gives the mail state
// 1 again and ends the run: the mails left wait for a later run.  None is
// marked sent that was not.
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

    // Whether a mail that failed with code can never go as it stands;
    // inTransaction: the session was still logged in (the mail itself was
    // refused, not the login).
    static bool RefusedForGood(OSErr code, bool inTransaction);
    // The words of the last failure a task logged (the server's, or the
    // code's text), for the settings sheet; empty once a task ran without
    // one.
    static std::string LastFailure();

private:
    // Sends one draft and retires it.  A failure is logged and answered;
    // the draft waits again, or is set aside (setAside) when it can never
    // go as it stands.
    OSErr SendOne(TSMTPConnection& connection, CDraftObject* draft, bool& setAside);
    void CommitOutbox();
    // Logs the failure of draft (the server's words in details, or the
    // code's text) and tells the mail thread an error was logged.
    OSErr Fail(OSErr code, const std::string& details, CDraftObject* draft);

    CAccountObject* fAccount;
    CDraftObject* fDraft;
    bool fWholeOutbox;
    bool fPlaySound;
    COutgoingSet* fOutbox;
    std::unique_ptr<SMessageSetOpen> fOpen;
};


}  // namespace varn
