#include "network/TMailTask.h"

#include "bodies/CDraftObject.h"
#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TMutex.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "network/NetworkManager.h"
#include "network/OutgoingWire.h"
#include "network/TMailThread.h"
#include "platform/UserDefaultsStore.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/CAccountObject.h"
#include "store/ErrorLog.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace varn {

namespace {

TMutex gLastFailureMutex;   // leaf: guards the text only
std::string gLastFailure;

void SetLastFailure(std::string text)
{
    std::lock_guard lock(gLastFailureMutex);
    gLastFailure = std::move(text);
}

constexpr std::int16_t kMailWaiting = kDraftSendFailed;   // 1: queued for mail

std::string AccountText(CAccountObject* account, PropertyKey key)
{
    char text[1024] = {};
    if (account && account->getValue(key, 'cstr', text, sizeof text))
        return text;
    return {};
}

std::int16_t AccountShort(CAccountObject* account, PropertyKey key)
{
    std::int16_t value = 0;
    if (account)
        account->getValue(key, 'shor', &value, sizeof value);
    return value;
}

bool AccountFlag(CAccountObject* account, PropertyKey key)
{
    bool value = false;
    if (account)
        account->getValue(key, 'bool', &value, sizeof value);
    return value;
}

}  // namespace

TSMTPTask::TSMTPTask(CAccountObject* account, CDraftObject* draft, bool playSound)
    : TTask(nullptr, nullptr, kClassID),
      fAccount(account),
      fDraft(draft),
      fWholeOutbox(draft == nullptr),
      fPlaySound(playSound),
      fOutbox(COutgoingSet::sOutbox)
{
    if (!fOutbox)
        throw OSErr(kNilPointerErr);
    fOpen = std::make_unique<SMessageSetOpen>(fOutbox);
    // The draft is this task's only when its mail still waits: an outbox
    // run on the mail thread may have taken it since the caller chose it,
    // and then that run sends it and this task does nothing.  The caller
    // may have set the sending flag itself for this send (a post job of the
    // same draft, a program mail held until now).
    if (fDraft && !fDraft->ClaimMailSend(true))
        fDraft = nullptr;
    if (fDraft)
        fDraft->ParseDraftFile();
}

TSMTPTask::~TSMTPTask()
{
    // A task ended before it ran (its thread stopped) gives its mail back:
    // the mail waits for the next run.  The outbox is still held open here.
    if (fDraft)
        fDraft->EndMailSend(kMailWaiting);
}

namespace {

// Makes the task and hands it to the mail thread, which owns it then.
OSErr Schedule(CAccountObject* account, CDraftObject* draft, bool playSound)
{
    TMailThread* thread = NetworkManager::sharedNetworkManager().getMailThread();
    if (!account || !thread)
        return kNilPointerErr;
    try {
        thread->ScheduleTask(new TSMTPTask(account, draft, playSound));
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
}

}  // namespace

OSErr TSMTPTask::SendDraft(CDraftObject* draft, bool playSound)
{
    if (!draft)
        return kNilPointerErr;
    return Schedule(CAccountObject::GetMailAccount(false), draft, playSound);
}

OSErr TSMTPTask::SendOutbox(bool playSound)
{
    return Schedule(CAccountObject::GetMailAccount(false), nullptr, playSound);
}

void TSMTPTask::CommitOutbox()
{
    try {
        fOutbox->RecalculateCounts();
        fOutbox->SyncObjectCount();
        fOutbox->CommitHeaders(true, true);
        fOutbox->CommitArticles(true, true);
    } catch (...) {
        // The counts are made again when the box is next opened; the mail
        // itself has gone.
    }
}

std::string TSMTPTask::LastFailure()
{
    std::lock_guard lock(gLastFailureMutex);
    return gLastFailure;
}

// A mail that can never go as it stands: no usable address, a line too
// long for SMTP, or a permanent (5xx) refusal inside the mail transaction.
// A 5xx while logging in (a wrong password) is the account's, not the
// mail's, and ends the run like any passing failure.
bool TSMTPTask::RefusedForGood(OSErr code, bool inTransaction)
{
    if (code == kSMTPBadAddressErr || code == kAssertErr)
        return true;
    const std::int64_t reply = std::int64_t(code) - kSMTPReplyBase;
    return inTransaction && reply >= 500 && reply <= 599;
}

OSErr TSMTPTask::SendOne(TSMTPConnection& connection, CDraftObject* draft, bool& setAside)
{
    setAside = false;
    OSErr code = kNoErr;
    std::string details;
    try {
        connection.SendArticle(draft, fAccount);
    } catch (const TSMTPResponse& refused) {
        code = kSMTPReplyBase + refused.GetCode();
        details = std::to_string(refused.GetCode()) + " " + refused.GetText();
    } catch (OSErr thrown) {
        code = thrown;
    } catch (const std::bad_alloc&) {
        code = kMemFullErr;
    } catch (...) {
        code = kWorkerExceptionErr;
    }
    if (code == kNoErr) {
        // Sent: whatever happens from here, it is never sent again.
        SetDraftShort(draft, kDraftKeyMailSent, kDraftSent);
        try {
            draft->RemoveIfDone();   // the draft may be gone now
        } catch (...) {
            LogCurrentException("A sent mail could not leave the Drafts box");
        }
        CommitOutbox();
        return kNoErr;
    }
    // Still logged in: the failure came inside the mail transaction, and
    // the next mail starts with RSET on the same session.
    const bool inTransaction = connection.Ready();
    setAside = RefusedForGood(code, inTransaction);
    Fail(code, details, draft);
    if (!setAside && inTransaction)
        connection.DropConnection();
    draft->EndMailSend(setAside ? kDraftSendRefused : kMailWaiting);
    CommitOutbox();
    return code;
}

OSErr TSMTPTask::Fail(OSErr code, const std::string& details, CDraftObject* draft)
{
    // A stop asked for is no failure to tell.  A TLS link lost on the way
    // is: the mail did not go, and the user learns it as any other failure.
    if (code == kNoErr || code == kNetAbortedErr || code == kUserCanceledErr)
        return code;
    // The server's own words, or the program's text of the code; with the
    // mail's subject, so that the user knows which one it was.
    std::string text = details.empty() ? ErrorMessage(code) : details;
    if (CArticleHeader* header = draft ? draft->GetHeader() : nullptr; header && header->GetSubject())
        text = std::string("\"") + header->GetSubject() + "\": " + text;
    SetLastFailure(text);
    const LStr255 title(GetLocalizedCText(3220, 1).c_str());
    const std::int32_t accountID = fAccount ? fAccount->GetID() : 0;
    LogError(0, kErrorAreaMailSending, code, title.TextPtr(), fOutbox->GetID(), accountID, 0, text.c_str());
    if (auto* connection = dynamic_cast<TConnection*>(GetConnection())) {
        if (auto* thread = dynamic_cast<TMailThread*>(connection->GetThread()))
            thread->SetErrorLogged(true);
    }
    return code;
}

OSErr TSMTPTask::PerformTask()
{
    if (!fAccount)
        return kNoErr;
    auto* connection = dynamic_cast<TSMTPConnection*>(GetConnection());
    if (!connection)
        return kNilPointerErr;
    const bool allowClear = platform::UserDefaultsStore::Standard().BoolForKey(TSMTPConnection::kAllowClearPasswordKey);
    connection->SetConnectionParams(AccountText(fAccount, kPropAccountSMTPHost),
                                    std::uint16_t(AccountShort(fAccount, kPropAccountSMTPPort)),
                                    AccountText(fAccount, kPropAccountSMTPUser),
                                    AccountText(fAccount, kPropAccountSMTPPassword),
                                    AccountShort(fAccount, kPropAccountSMTPAuthentication),
                                    AccountFlag(fAccount, kPropAccountSMTPTLS), allowClear);
    SetLastFailure({});
    CAccountObject* account = fAccount;
    connection->SetClearPasswordNotice([account] { account->WarnBeforeSendingCredentials(AccountServer::kSMTP); });

    OSErr result = kNoErr;
    bool setAside = false;
    if (!fWholeOutbox) {
        CDraftObject* draft = fDraft;
        fDraft = nullptr;
        if (draft == nullptr)
            return kNoErr;   // another run took the mail: it sends it
        result = SendOne(*connection, draft, setAside);
    } else {
        // Each waiting mail in list order.  A mail that can never go as it
        // stands is set aside and the run goes on; any other failure (the
        // server or the link failing for the moment) ends the run, and the
        // mails left wait for the next one.
        OSErr firstSetAside = kNoErr;
        CArticleHeaderList* list = fOutbox->GetHeaderList();
        ArrayIndexT count = list ? list->GetCount() : 0;
        for (ArrayIndexT index = 1; list && index <= count;) {
            CArticleHeader* header = list->GetArticle(index);
            auto* draft = header && header->GetContent() == kContentQueued
                              ? dynamic_cast<CDraftObject*>(header->FindOrCreateArticle())
                              : nullptr;
            // A draft someone else is sending (its own task holds it) is
            // left to them; the one taken here is no one else's until its
            // send ends.
            if (!draft || !draft->ClaimMailSend(false)) {
                ++index;
                continue;
            }
            draft->ParseDraftFile();
            if (draft->GetMailAccountID() != 0 && draft->GetMailAccountID() != fAccount->GetID()) {
                draft->EndMailSend(kMailWaiting);
                ++index;
                continue;
            }
            const OSErr code = SendOne(*connection, draft, setAside);
            if (code != kNoErr && !setAside) {
                result = code;
                break;
            }
            if (code != kNoErr && firstSetAside == kNoErr)
                firstSetAside = code;
            const ArrayIndexT now = list->GetCount();
            if (now < count)
                count = now;   // the sent draft left: the same index holds the next one
            else
                ++index;
        }
        if (result == kNoErr)
            result = firstSetAside;
    }
    if (result == kNoErr && fPlaySound)
        PlaySentSound();
    return result;
}

}  // namespace varn
