#include "network/MailRetrieval.h"

#include "bodies/CArticleObject.h"
#include "bodies/ProgramMail.h"
#include "bodies/TMessageHandler.h"
#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "foundation/TMutex.h"
#include "foundation/TTask.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "network/DownloadJobEngine.h"
#include "network/NetworkErrors.h"
#include "network/NetworkManager.h"
#include "network/TMailThread.h"
#include "network/TNetworkThread.h"
#include "platform/MainLoopTimer.h"
#include "platform/MainThreadQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/CMailUIDLObject.h"
#include "store/ErrorLog.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace varn {

namespace {

TMutex gCheckFailureMutex;   // leaf: guards the text only
std::string gCheckFailure;

void SetCheckFailure(std::string text)
{
    std::lock_guard lock(gCheckFailureMutex);
    gCheckFailure = std::move(text);
}

constexpr std::int64_t kSmallChunk = 32 * 1024;
constexpr std::int64_t kMiddleChunk = 64 * 1024;
constexpr std::int64_t kLargeChunk = 128 * 1024;

constexpr const char* kCheckFailedText = "Mail check failed (POP)";

bool Defaults(const char* key)
{
    return platform::UserDefaultsStore::Standard().BoolForKey(key);
}

// Feeds text to the parser in chunks that end at line ends where they can
// (the parser holds a longer line until its end).
void Decode(TMessageHandler& parser, const std::string& text)
{
    const std::size_t length = text.size();
    const std::size_t size = std::size_t(length < std::size_t(kSmallChunk)    ? kSmallChunk
                                         : length < std::size_t(kMiddleChunk) ? kMiddleChunk
                                                                              : kLargeChunk);
    std::size_t at = 0;
    while (at < length) {
        std::size_t end = std::min(length, at + size);
        if (end < length) {
            const std::size_t lf = text.rfind('\n', end - 1);
            if (lf != std::string::npos && lf >= at)
                end = lf + 1;
        }
        parser.ParseChunk(text.data() + at, end - at);
        at = end;
    }
    parser.Finish();
}

// Runs one piece of work on the mail thread, between its checks and sends.
class TConfirmationQueueTask : public TTask {
public:
    static constexpr OSType kClassID = 'mCal';
    explicit TConfirmationQueueTask(std::function<void()> work) : TTask(nullptr, nullptr, kClassID), fWork(std::move(work)) {}
    OSErr PerformTask() override
    {
        fWork();
        return kNoErr;
    }

private:
    std::function<void()> fWork;
};

}  // namespace

// ---- TPOPTask -------------------------------------------------------------------------

std::string TPOPTask::LastFailure()
{
    std::lock_guard lock(gCheckFailureMutex);
    return gCheckFailure;
}

TPOPTask::TPOPTask(CAccountObject* account)
    : TTask(nullptr, &fResponse, kClassID), fAccount(account), fAccountID(account ? account->GetID() : 0),
      fLeaveOnServer(false), fInbox(CInboxSet::sInbox)
{
    if (!account || !fInbox)
        throw OSErr(kNilPointerErr);
    account->getValue(kPropAccountLeaveOnServer, 'bool', &fLeaveOnServer, sizeof fLeaveOnServer);
    fInboxOpen = std::make_unique<SMessageSetOpen>(fInbox);
}

TPOPTask::TPOPTask(CAccountObject* account, platform::MainLoopTimers& timers, std::chrono::milliseconds delay,
                   MailOutbox::Sender sender)
    : TPOPTask(account)
{
    fConfirmationTimers = &timers;
    fConfirmationDelay = delay;
    fSender = std::move(sender);
}

TPOPTask::~TPOPTask()
{
    fInboxInUse.reset();
    fInboxOpen.reset();
}

void TPOPTask::SetThread(TMailThread* thread)
{
    if (!thread)
        throw OSErr(kNilPointerErr);
    fThread = thread;
}

TPOPConnection* TPOPTask::Connection() const
{
    auto* pop = dynamic_cast<TPOPConnection*>(GetConnection());
    if (!pop)
        throw OSErr(kNilPointerErr);
    return pop;
}

OSErr TPOPTask::CleanupTaskError(OSErr code, const char* details)
{
    if (code == kNoErr)
        return kNoErr;
    if (code == kNetAbortedErr || code == kUserCanceledErr)
        return code;
    if (code == kTLSLostErr) {
        // Not logged (the next check tries again), but the check failed:
        // the status line says why.
        SetCheckFailure(ErrorMessage(code));
        return code;
    }
    if (!fLogged) {
        fLogged = true;
        if (fThread)
            fThread->SetErrorLogged(true);
        SetCheckFailure(details && *details ? std::string(details) : ErrorMessage(code));
        LStr255 text(LocalizedString(kCheckFailedText).c_str());
        LogError(0, kErrorAreaMailReceiving, code, text.TextPtr(), fInbox->GetID(), fAccountID, 0,
                 details && *details ? details : nullptr);
    }
    return code;
}

void TPOPTask::ReadSettingsIntoConnection()
{
    char host[256] = {};
    char user[256] = {};
    fAccount->getValue(kPropAccountHost, 'cstr', host, sizeof host);
    fAccount->getValue(kPropAccountUser, 'cstr', user, sizeof user);
    std::string password;
    {
        char buffer[256] = {};
        fAccount->getValue(kPropAccountPassword, 'cstr', buffer, sizeof buffer);
        password = buffer;
        std::fill(std::begin(buffer), std::end(buffer), '\0');
    }
    std::int16_t port = 0;
    std::int16_t mode = 0;
    bool tls = false;
    fAccount->getValue(kPropAccountPort, 'shor', &port, sizeof port);
    fAccount->getValue(kPropAccountAuthentication, 'shor', &mode, sizeof mode);
    fAccount->getValue(kPropAccountTLS, 'bool', &tls, sizeof tls);
    const bool allowClear = Defaults(kPOPAllowClearPasswordKey);
    TPOPConnection* pop = Connection();
    pop->SetConnectionParams(host, std::uint16_t(port), user, password, mode, tls, allowClear);
    std::fill(password.begin(), password.end(), '\0');
    pop->SetAccount(fAccount, fAccountID);
}

void TPOPTask::DropIfLoggedIn()
{
    try {
        if (TPOPConnection* pop = dynamic_cast<TPOPConnection*>(GetConnection()))
            pop->DropConnection();
    } catch (...) {
        // The link goes either way.
    }
}

void TPOPTask::StoreDeletedIDs()
{
    for (const std::string& uid : fDeleted)
        StoreID(uid);
    fDeleted.clear();
}

void TPOPTask::FailCheck(OSErr code, const std::string& details)
{
    CleanupTaskError(code, details.c_str());
    StoreDeletedIDs();
    DropIfLoggedIn();
    fError = true;
    try {
        fInbox->RemoveAll();
    } catch (...) {
        // Whatever stays is removed with the next check's failure or by
        // the user; the unique IDs decide what is fetched again.
    }
}

OSErr TPOPTask::PerformTask()
{
    SetCheckFailure({});
    try {
        fSenders = RemoteCommands::Senders();
        fKeyword = RemoteCommands::Keyword();
        ReadSettingsIntoConnection();
        TPOPConnection* pop = Connection();

        OSErr code = pop->AutoConnect();
        if (code != kNoErr) {
            pop->ClearServerState();
            pop->DropConnection();
            code = pop->AutoConnect();
            if (code != kNoErr) {
                FailCheck(code, pop->LastFailure());
                return code;
            }
        }

        std::vector<POPListElem> entries;
        std::uint32_t count = 0;
        if (const OSErr listed = ListMessages(entries, count); listed != kNoErr) {
            FailCheck(listed, pop->LastFailure());
            return listed;
        }
        if (pop->UIDLRefused() && pop->TellNoUIDLOnce()) {
            // Without unique IDs no message can be told from one already
            // handled: nothing is fetched, and the user is told why.
            LStr255 text(LocalizedString("The mail server offers no unique message IDs (UIDL); no mail is fetched.")
                             .c_str());
            LogError(0, kErrorAreaMailReceiving, 1, text.TextPtr(), fInbox->GetID(), fAccountID);
        }

        for (const POPListElem& entry : entries) {
            try {
                DownloadMessage(entry);
            } catch (OSErr) {
                // Skipped: its ID was not stored, so the next check fetches
                // it again.  What is left of its reply cannot be told from
                // the next one: the next command reconnects.  The session
                // ends without QUIT, so the server keeps the mails deleted
                // in it: their IDs are stored, that none is handled twice.
                StoreDeletedIDs();
                pop->DropConnection();
            }
            if (GetThreadTracker())
                CheckForCancel();
        }
        pop->Disconnect();
        fDeleted.clear();

        if (count == 0)
            if (CMailUIDLObjectList* uidls = CMailUIDLObjectList::GetUIDLList())
                uidls->DeleteAllForAccount(fAccountID);
        try {
            fInbox->CommitHeaders(true, true);
            fInbox->CommitArticles(true, true);
        } catch (...) {
            // The lists log their own failures.
        }
        SendConfirmations();
        PostGlobalUpdate(kCheckDoneCode);
        return kNoErr;
    } catch (OSErr code) {
        auto* pop = dynamic_cast<TPOPConnection*>(GetConnection());
        FailCheck(code, pop ? pop->LastFailure() : std::string());
        return code;
    } catch (const TPOPRefusal& refusal) {
        const std::string text = refusal.what();
        FailCheck('mail', text.empty() ? LocalizedString("Server unresponsive, timeout error.") : text);
        return 1;
    } catch (...) {
        FailCheck(0, "");
        fLogged = true;
        return kIOErr;
    }
}

OSErr TPOPTask::ListMessages(std::vector<POPListElem>& entries, std::uint32_t& count)
{
    TPOPConnection* pop = Connection();
    try {
        count = pop->GetTheMessageIDs(entries);
        return kNoErr;
    } catch (OSErr code) {
        if (!TPOPConnection::IsRetryError(code) || (code >= 1 && code < 100))
            return code;
    }
    pop->DropConnection();
    fResponse.Reset();
    if (const OSErr code = pop->AutoConnect(); code != kNoErr)
        return code;
    entries.clear();
    try {
        count = pop->GetTheMessageIDs(entries);
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
}

void TPOPTask::StoreID(const std::string& uid)
{
    if (CMailUIDLObjectList* uidls = CMailUIDLObjectList::GetUIDLList())
        uidls->AddMessageID(fAccountID, uid);
}

void TPOPTask::TellNoDownloadFolder(const CArticleHeader& header)
{
    if (fToldNoFolder)
        return;
    fToldNoFolder = true;
    const LStr255 text(
        LocalizedString("An NZB mail was kept on the server: no download folder is chosen. Choose one, and the next "
                        "mail check opens it.")
            .c_str());
    LogError(0, kErrorAreaMailReceiving, kNoErr, text.TextPtr(), fInbox->GetID(), fAccountID, 0,
             header.GetFrom() ? header.GetFrom() : "");
    // The same question a download started without a folder asks.
    platform::MainThreadQueue::Shared().Post([] {
        platform::NotificationCenter::Default().Post(kDownloadFolderNeededNotification, nullptr,
                                                     {{"setID", std::int32_t(0)}});
    });
}

void TPOPTask::DownloadMessage(const POPListElem& entry)
{
    if (CMailUIDLObjectList* uidls = CMailUIDLObjectList::GetUIDLList())
        if (uidls->FindByMessageID(entry.uid.c_str(), fAccountID) != nullptr)
            return;   // handled on an earlier check
    ++fRetrieved;
    TPOPConnection* pop = Connection();
    fResponse.Reset();
    pop->RetrieveMessage(entry.number, fResponse, false);
    const std::string text = fResponse.DataText();
    if (!fInboxInUse)
        fInboxInUse = std::make_unique<SMessageSetInUse>(fInbox);

    CArticleHeaderList* list = fInbox->GetHeaderList();
    if (!list)
        throw OSErr(kNilPointerErr);
    list->BeginAddingHeaders();
    CArticleHeader* header = nullptr;
    try {
        header = new (list) CArticleHeader(list);
        header->SetType(kHeaderTypeMail);
        header->SetSetID(fInbox->GetID());
        header->SetSortID(list->GetNextSortID());
        const std::string id = "<" + entry.uid + "@pop3.invalid>";
        header->SetMessageID(id.c_str());
        list->AddHeader(header, "");
    } catch (...) {
        list->EndAddingHeaders();
        throw;
    }
    list->EndAddingHeaders();

    // Whatever happens below, the message leaves the Inbox again.
    struct Remove {
        CInboxSet* inbox;
        CArticleHeader* header;
        CArticleObject* article = nullptr;
        ~Remove()
        {
            try {
                inbox->TS_RemoveArticle(article, header, true);
            } catch (...) {
                // A failed check empties the Inbox.
            }
        }
    } remove{fInbox, header};

    auto* article = dynamic_cast<CArticleObject*>(header->FindOrCreateArticle());
    if (!article)
        throw OSErr(kNilPointerErr);
    remove.article = article;
    HeaderContentState content = kContentBody;
    bool nzbWithoutFolder = false;
    {
        TMessageHandler parser(article, true, fSenders);
        Decode(parser, text);
        content = parser.ContentState();
        nzbWithoutFolder = parser.NZBWithoutFolder();
    }
    if (nzbWithoutFolder) {
        // Nothing of it is acted on yet: the mail stays on the server and
        // its ID is not stored, so the first check after a folder is
        // chosen handles it whole.
        TellNoDownloadFolder(*header);
        return;
    }
    header->SetState(kStateUnread);
    article->SetState(kStateUnread);
    header->SetContent(content);
    article->SetContent(content);
    header->SetLines(std::int32_t(pop->GetLastMessageLines()));

    const Handling handling = Decide(*article, *header);
    if (handling.handled)
        HandleNZBMessage(*article, *header, handling.nzb, handling.command);

    if (!handling.handled || fLeaveOnServer) {
        StoreID(entry.uid);
        return;
    }
    try {
        pop->DeleteMessage(entry.number);
        fDeleted.push_back(entry.uid);
    } catch (OSErr) {
        StoreID(entry.uid);
        throw;
    } catch (const TPOPRefusal& refusal) {
        StoreID(entry.uid);
        if (*refusal.what())
            throw;
    }
}

TPOPTask::Handling TPOPTask::Decide(CArticleObject& article, CArticleHeader& header)
{
    Handling handling;
    const char* from = header.GetFrom() ? header.GetFrom() : "";
    const bool allowed = RemoteCommands::SenderAllowed(fSenders, from);
    handling.nzb = allowed && article.GetFileCount() > 0 && article.HasNZB();
    const char* subject = header.GetSubject() ? header.GetSubject() : "";
    RemoteCommand command = RemoteCommands::ParseSubject(subject, fKeyword);
    if (command != kCommandNone && !allowed) {
        // Looks like a command from a sender not on the list: ordinary
        // mail, said once per check.
        if (!fLoggedRejected) {
            fLoggedRejected = true;
            LStr255 text(LocalizedString("A mail command from a sender not on the allowed list was ignored.").c_str());
            LogError(0, kErrorAreaMailReceiving, kNoErr, text.TextPtr(), fInbox->GetID(), fAccountID, 0, from);
        }
        command = kCommandNone;
    }
    if (command != kCommandNone && !Defaults(kEmailCommandsKey))
        command = kCommandNone;
    handling.command = command;
    handling.handled = handling.nzb || command != kCommandNone;
    return handling;
}

void TPOPTask::HandleNZBMessage(CArticleObject& article, CArticleHeader& header, bool nzb, RemoteCommand command)
{
    int replyNumber = 4;
    std::string name;
    if (nzb) {
        std::int32_t opened = 0;
        article.OpenNZBOnMainThread(opened, name);
        if (opened == 0 && command == kCommandNone)
            return;
        replyNumber = opened == 1 ? 2 : 3;
        if (opened != 1)
            name.clear();
    }
    const bool confirm = Defaults(kEmailConfirmationsKey);
    if (const std::int16_t code = RemoteCommands::UpdateCodeFor(command); code != 0)
        PostGlobalUpdate(code);
    if (command != kCommandNone && command != kCommandUnknown && nzb)
        replyNumber = 5;
    if (!nzb && (command == kCommandNone || command == kCommandUnknown))
        return;
    if (!confirm)
        return;
    const bool statusOnly = command == kCommandStatus && !nzb;
    if (!statusOnly)
        PostGlobalUpdate(kRefreshProgressCode);
    QueueConfirmation(article, header, RemoteCommands::ReplyText(replyNumber, name), !statusOnly);
}

void TPOPTask::QueueConfirmation(CArticleObject& article, CArticleHeader& header, const std::string& replyText,
                                 bool later)
{
    // The header's subject is text already, its encoded words decoded when
    // the mail was read.
    std::string subject = header.GetSubject() ? header.GetSubject() : "";
    subject.resize(Utf8CutLength(subject.data(), subject.size(), 254));
    OutboxMail mail;
    mail.to = ConfirmationRecipient();
    mail.subject = RemoteCommands::ConfirmationSubject(subject.c_str());
    mail.identity = kConfirmationIdentityID;
    mail.mailAccount = fAccountID;
    const CString& messageID = article.GetMessageID();
    mail.inReplyTo = !messageID.IsEmpty() ? std::string(messageID.c_str())
                                          : std::string(header.GetMessageID() ? header.GetMessageID() : "");
    if (mail.to.empty())
        return;   // no address of the user's own to confirm to

    // The report is made when the mail is queued, so that a delayed one
    // shows the downloads the command started.
    auto queue = [mail, replyText]() mutable {
        mail.body = RemoteCommands::GetStatusInfo(replyText);
        if (mail.body.empty())
            mail.body = replyText;
        try {
            MailOutbox::Queue(mail);
        } catch (...) {
            LogCurrentException("A confirmation mail could not be queued");
        }
    };
    if (!later) {
        queue();
        fConfirmNow = true;
        return;
    }
    platform::MainLoopTimers* timers = fConfirmationTimers;
    const std::chrono::milliseconds delay = fConfirmationDelay;
    if (!timers)
        timers = &platform::MainLoopTimers::Shared();
    auto deliver = [queue, send = Sender()]() mutable {
        // The outbox stays open from the queueing to the send.
        SMessageSetOpen open(COutgoingSet::sOutbox);
        queue();
        if (MailOutbox::ReadyCount() > 0 && send(nullptr, false))
            PostGlobalUpdate(kMailSendingCode);
    };
    // The wait ends on the main thread, but the mail is queued on the mail
    // thread: an outbox run there walks the outbox and retires the drafts
    // it sends, and must never meet a draft still being written.  A check
    // run outside the mail thread queues where the wait ends.
    const bool onMailThread = fThread != nullptr;
    timers->Schedule(delay, [deliver, onMailThread]() mutable {
        if (!onMailThread) {
            deliver();
            return;
        }
        try {
            TMailThread* thread = NetworkManager::sharedNetworkManager().getMailThread();
            auto task = std::make_unique<TConfirmationQueueTask>(std::move(deliver));
            if (thread && thread->ScheduleTask(task.get()))
                task.release();   // the thread's job owns it now
        } catch (...) {
            LogCurrentException("A confirmation mail could not be queued");
        }
    });
}

MailOutbox::Sender TPOPTask::Sender() const
{
    if (fSender)
        return fSender;
    return &MailOutbox::Send;
}

void TPOPTask::SendConfirmations()
{
    if (!fConfirmNow)
        return;
    fConfirmNow = false;
    if (MailOutbox::ReadyCount() > 0 && Sender()(nullptr, false))
        PostGlobalUpdate(kMailSendingCode);
}

}  // namespace varn
