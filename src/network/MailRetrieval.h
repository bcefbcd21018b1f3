// One check of the mail account (TPOPTask, class code 'popT', run by the
// mail thread on its POP3 connection): every new message on the server is
// fetched, decoded in the Inbox, examined for NZB attachments and for a
// command in its subject, acted upon, optionally confirmed by a mail to the
// user's own address, and removed from the Inbox again.  Only its unique ID
// stays behind (the "Mail UIDL" store), so nothing is handled twice.
//
// NZB files and commands are taken only from senders on the user's
// allow-list (RemoteCommands.h); other mail is ordinary mail.  Mails queued
// for sending (confirmations, the settings' test mail) are drafts in the
// outbox handed to the mail task.
#pragma once

#include "foundation/TTask.h"
#include "network/RemoteCommands.h"
#include "network/TPOP3Connection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varn {

namespace platform {
class MainLoopTimers;
}

class CAccountObject;
class CArticleHeader;
class CArticleObject;
class CDraftObject;
class CInboxSet;
class SMessageSetOpen;
class SMessageSetInUse;
class TMailThread;

// A mail for the outbox, ready to send.
struct OutboxMail {
    std::string to;
    std::string subject;
    std::string body;
    std::string inReplyTo;      // Message-ID the mail answers, or empty
    std::int32_t identity = 0;  // 0 the default identity; kTestIdentityID for the test mail
    std::int32_t mailAccount = 0;  // the account that sends it
    // Sent by the one who queues it (the test mail): the draft is marked
    // as being sent from its making, so that no outbox run takes it.
    bool held = false;
};

class MailOutbox {
public:
    static constexpr OSErr kOutboxReadErr = 524;

    // Adds an outgoing header (ready to send) and its draft with the body;
    // null, with error 524 logged, when there is no outbox; null without a
    // recipient.
    static CDraftObject* Queue(const OutboxMail& mail);
    // Hands the sending to the mail task: draft null sends every ready
    // item.  Answers whether the send was scheduled.
    static bool Send(CDraftObject* draft, bool playSound);
    // Who sends for a mail check or the test mail: MailOutbox::Send unless
    // a test gives its own.
    using Sender = std::function<bool(CDraftObject* draft, bool playSound)>;
    // Mails of the outbox queued for sending.
    static std::int32_t ReadyCount();
};

class TPOPTask : public TTask {
public:
    static constexpr OSType kClassID = 'popT';
    // Global update codes.
    static constexpr std::int16_t kOpenNZBCode = 44;
    static constexpr std::int16_t kRefreshProgressCode = 18;
    static constexpr std::int16_t kCheckDoneCode = 53;
    static constexpr std::int16_t kMailSendingCode = 55;
    // A confirmation goes out this long after its command, so that it shows
    // the downloads the command started.
    static constexpr std::chrono::milliseconds kConfirmationDelay{15000};

    // Throws 'nilP' without account or Inbox.  The delayed confirmations
    // wait kConfirmationDelay on the program's timers, or, given, delay on
    // timers (tests); they go out through sender (empty: the mail task).
    explicit TPOPTask(CAccountObject* account);
    TPOPTask(CAccountObject* account, platform::MainLoopTimers& timers, std::chrono::milliseconds delay,
             MailOutbox::Sender sender = {});
    ~TPOPTask() override;

    void SetThread(TMailThread* thread);
    std::int32_t GetAccountID() const { return fAccountID; }
    OSErr PerformTask() override;
    // 0 stays 0; aborts, TLS loss and cancellation are returned unlogged;
    // anything else is logged once per task ("Mail check failed (POP)").
    OSErr CleanupTaskError(OSErr code, const char* details = nullptr);
    bool HadError() const { return fError; }
    std::int32_t RetrievedCount() const { return fRetrieved; }

    // The words of the last failure a check logged (the server's, or the
    // code's text), for the settings sheet; empty once a check ran without
    // one.
    static std::string LastFailure();

private:
    struct Handling {
        bool handled = false;
        bool nzb = false;
        RemoteCommand command = kCommandNone;
    };

    TPOPConnection* Connection() const;
    void ReadSettingsIntoConnection();
    OSErr ListMessages(std::vector<POPListElem>& entries, std::uint32_t& count);
    // Fetches, decodes, acts on and removes one message.  Throws codes
    // (message skipped) and TPOPRefusal (check ends).
    void DownloadMessage(const POPListElem& entry);
    Handling Decide(CArticleObject& article, CArticleHeader& header);
    void HandleNZBMessage(CArticleObject& article, CArticleHeader& header, bool nzb, RemoteCommand command);
    void QueueConfirmation(CArticleObject& article, CArticleHeader& header, const std::string& replyText,
                           bool later);
    void SendConfirmations();
    MailOutbox::Sender Sender() const;
    void StoreID(const std::string& uid);
    // A mailed NZB found no download folder: said once per check, and the
    // windows ask for a folder.
    void TellNoDownloadFolder(const CArticleHeader& header);
    // A session that ends without QUIT keeps the mails deleted in it on the
    // server: their IDs are stored instead.
    void StoreDeletedIDs();
    void FailCheck(OSErr code, const std::string& details);
    void DropIfLoggedIn();

    CAccountObject* fAccount;
    std::int32_t fAccountID;
    TMailThread* fThread = nullptr;
    platform::MainLoopTimers* fConfirmationTimers = nullptr;
    std::chrono::milliseconds fConfirmationDelay = kConfirmationDelay;
    MailOutbox::Sender fSender;
    TPOPResponse fResponse;
    bool fLeaveOnServer;
    CInboxSet* fInbox;
    std::unique_ptr<SMessageSetOpen> fInboxOpen;
    std::unique_ptr<SMessageSetInUse> fInboxInUse;
    std::int32_t fRetrieved = 0;
    bool fError = false;
    bool fLogged = false;
    bool fLoggedRejected = false;
    bool fToldNoFolder = false;
    bool fConfirmNow = false;
    std::string fKeyword;
    std::vector<std::string> fSenders;   // whose mailed NZB files and commands are taken
    std::vector<std::string> fDeleted;   // unique IDs deleted in this session
};

}  // namespace varn
