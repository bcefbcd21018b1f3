#include "network/TMailTask.h"

#include "bodies/CDraftObject.h"
#include "foundation/ErrorMessages.h"
#include "foundation/LString.h"
#include "foundation/LocalizedStrings.h"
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

namespace varn {

namespace {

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
    if (fDraft) {
        fDraft->ParseDraftFile();
        SetDraftShort(fDraft, kDraftKeyMailSent, kDraftSending);
        fDraft->SetSending(true);
    }
}

TSMTPTask::~TSMTPTask() = default;

OSErr TSMTPTask::SendDraft(CDraftObject* draft, bool playSound)
{
    CAccountObject* account = CAccountObject::GetMailAccount(false);
    if (!draft || !account)
        return kNilPointerErr;
    try {
        NetworkManager::sharedNetworkManager().getMailThread()->ScheduleTask(new TSMTPTask(account, draft, playSound));
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
}

OSErr TSMTPTask::SendOutbox(bool playSound)
{
    CAccountObject* account = CAccountObject::GetMailAccount(false);
    if (!account)
        return kNilPointerErr;
    try {
        NetworkManager::sharedNetworkManager().getMailThread()->ScheduleTask(new TSMTPTask(account, nullptr, playSound));
    } catch (OSErr code) {
        return code;
    }
    return kNoErr;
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

void TSMTPTask::SendOne(TSMTPConnection& connection, CDraftObject* draft)
{
    fSending = draft;
    connection.SendArticle(draft, fAccount);
    SetDraftShort(draft, kDraftKeyMailSent, kDraftSent);
    fSending = nullptr;
    draft->RemoveIfDone();   // the draft may be gone now
}

OSErr TSMTPTask::Fail(OSErr code, const std::string& details)
{
    if (code == kNoErr || code == kNetAbortedErr || code == kTLSLostErr || code == kUserCanceledErr)
        return code;
    if (!fLogged) {
        fLogged = true;
        const LStr255 title(GetLocalizedCText(3220, 1).c_str());
        const std::int32_t accountID = fAccount ? fAccount->GetID() : 0;
        LogError(0, kErrorAreaMailSending, code, title.TextPtr(), fOutbox->GetID(), accountID, 0,
                 details.empty() ? ErrorMessage(code).c_str() : details.c_str());
        if (auto* connection = dynamic_cast<TConnection*>(GetConnection())) {
            if (auto* thread = dynamic_cast<TMailThread*>(connection->GetThread()))
                thread->SetErrorLogged(true);
        }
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
    CAccountObject* account = fAccount;
    connection->SetClearPasswordNotice([account] { account->WarnBeforeSendingCredentials(AccountServer::kSMTP); });

    OSErr result = kNoErr;
    std::string details;
    try {
        if (!fWholeOutbox) {
            SendOne(*connection, fDraft);
            fDraft = nullptr;
            CommitOutbox();
        } else {
            CArticleHeaderList* list = fOutbox->GetHeaderList();
            ArrayIndexT count = list ? list->GetCount() : 0;
            for (ArrayIndexT index = 1; list && index <= count;) {
                CArticleHeader* header = list->GetArticle(index);
                auto* draft = header && header->GetContent() == kContentQueued
                                  ? dynamic_cast<CDraftObject*>(header->FindOrCreateArticle())
                                  : nullptr;
                if (!draft || DraftShort(draft, kDraftKeyMailSent) != kMailWaiting) {
                    ++index;
                    continue;
                }
                draft->ParseDraftFile();
                if (draft->GetMailAccountID() != 0 && draft->GetMailAccountID() != fAccount->GetID()) {
                    ++index;
                    continue;
                }
                SetDraftShort(draft, kDraftKeyMailSent, kDraftSending);
                draft->SetSending(true);
                SendOne(*connection, draft);
                CommitOutbox();
                const ArrayIndexT now = list->GetCount();
                if (now < count)
                    count = now;   // the sent draft left: the same index holds the next one
                else
                    ++index;
            }
        }
        if (fPlaySound)
            PlaySentSound();
    } catch (const TSMTPResponse& refused) {
        result = kSMTPReplyBase + refused.GetCode();
        details = std::to_string(refused.GetCode()) + " " + refused.GetText();
    } catch (OSErr code) {
        result = code;
    } catch (const std::bad_alloc&) {
        result = kMemFullErr;
    } catch (...) {
        result = kWorkerExceptionErr;
    }
    if (result == kNoErr)
        return kNoErr;
    Fail(result, details);
    if (connection->Ready())
        connection->DropConnection();
    CDraftObject* failed = fSending ? fSending : fDraft;
    if (failed) {
        SetDraftShort(failed, kDraftKeyMailSent, kMailWaiting);
        failed->SetSending(false);
        CommitOutbox();
    }
    fSending = nullptr;
    return result;
}

}  // namespace varn
