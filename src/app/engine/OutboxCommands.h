// The two commands that start every post and mail the user writes.
//
// NewPost makes an empty draft in the outbox (a new outgoing header with
// its stored draft, the current identity's options and copy-to-self
// recipient) and opens a composer window on it; with a subscription shown
// in the browser the draft gets its newsgroups and its identity.
//
// PostQueuedArticles hands every draft of the outbox that waits to be sent
// to the network engine: the news part as a post job, the mail part as an
// SMTP task on the mail thread.  All post jobs of one run share one news
// thread (the first job asks for a new one) and go out one after another
// in outbox order; the thread switches account per job.  The first thing
// scheduled in a run, if it is a mail, plays the sent sound at its end.
// A draft that cannot be sent (no identity, no account for a waiting part)
// is skipped and stays waiting; a draft already handed to a sender is not
// handed again.  Without a mail account for sending the run stops; what
// was scheduled goes on.  Main thread only.
#pragma once

#include <cstdint>

namespace varn {

class CAccountObject;
class CDraftObject;
class CMessageSetBase;
class ComposerController;
class TJob;
class TMailThread;
class TNNTPThread;

// Where the outbox run puts its work.  The base class is the program's
// network manager; tests record what they are given.
class OutboxScheduler {
public:
    virtual ~OutboxScheduler();
    // Takes the job when it answers a thread; null (job not taken) when no
    // news thread can serve the account.
    virtual TNNTPThread* scheduleNewsJob(TJob* job, CAccountObject* account, bool newThread);
    // Takes the job: queued on thread behind the run's earlier post jobs.
    virtual void scheduleNewsJobForThread(TJob* job, CAccountObject* account, TNNTPThread* thread);
    // The program's mail account (refreshed from the mail settings when
    // asked); none without one.
    virtual CAccountObject* mailAccount(bool refresh);
    // The mail thread, made when missing; throws 'nilP' when there is none.
    virtual TMailThread* mailThread();
    // An SMTP task for the draft through account, queued on thread.
    virtual void scheduleSMTPTask(TMailThread* thread, CAccountObject* account, CDraftObject* draft, bool playSound);
};

class OutboxCommands {
public:
    // Error logged when the outbox is missing or cannot be opened.
    static constexpr std::int16_t kOutboxErr = 524;

    // The new draft (none when the outbox is missing: logged).  A composer
    // is opened when the controller makes one.  shownSet: the set the
    // browser shows, if any.
    static CDraftObject* NewPost(ComposerController* controller, CMessageSetBase* shownSet);

    // Whether there is anything to send: the outbox exists and counts
    // items (its menu item is enabled).
    static bool CanPostQueuedArticles();
    // Sends the waiting drafts through the program's network manager.
    static void PostQueuedArticles();
    static void PostQueuedArticles(OutboxScheduler& scheduler);
};

}  // namespace varn
