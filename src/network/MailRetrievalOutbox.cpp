#include "network/MailRetrieval.h"

#include "bodies/CDraftObject.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/ProgramDate.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "network/TMailTask.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/StandardBoxes.h"
#include "store/ErrorLog.h"

namespace varn {

// ---- MailOutbox ------------------------------------------------------------------------

CDraftObject* MailOutbox::Queue(const OutboxMail& mail)
{
    if (mail.to.empty())
        return nullptr;
    COutgoingSet* outbox = COutgoingSet::sOutbox;
    try {
        if (outbox == nullptr || outbox->GetHeaderList() == nullptr)
            throw OSErr(kNilPointerErr);
        outbox->OpenSet();
    } catch (...) {
        LogDataFileError(kOutboxReadErr, GetLocalizedCText(6201, 4).c_str());
        return nullptr;
    }
    struct Close {
        COutgoingSet* set;
        ~Close()
        {
            try {
                set->CloseSet();
            } catch (...) {
                // The box reports its own failures when it is next opened.
            }
        }
    } close{outbox};

    CArticleHeaderList* list = outbox->GetHeaderList();
    list->BeginAddingHeaders();
    CArticleHeader* header = nullptr;
    try {
        header = new (list) CArticleHeader(list);
        header->SetFrom(mail.to.c_str());
        header->SetSubject(mail.subject.c_str(), false);
        header->SetDate(GetCurrentDate());
        header->SetSetID(outbox->GetID());
        header->SetType(kHeaderTypeOutgoing);
        header->SetState(kStateMarked);
        header->SetContent(kContentQueued);
        header->SetLabel(0);
        list->AddHeader(header, "");
    } catch (...) {
        list->EndAddingHeaders();
        throw;
    }
    list->EndAddingHeaders();
    outbox->SyncObjectCount();
    auto* draft = dynamic_cast<CDraftObject*>(header->FindOrCreateArticle());
    if (draft == nullptr)
        throw OSErr(kNilPointerErr);
    if (mail.held)
        draft->SetSending(true);
    if (mail.identity != 0) {
        const std::int32_t identity = mail.identity;
        draft->setValue(kDraftKeyIdentity, 'long', &identity);
    }
    if (mail.mailAccount != 0) {
        const std::int32_t account = mail.mailAccount;
        draft->setValue(kDraftKeyMailAccount, 'long', &account);
    }
    if (!mail.inReplyTo.empty())
        draft->SetInReplyTo(mail.inReplyTo);
    draft->GenerateUniqueID(true);
    draft->SetKind(kDraftKindNewMail);
    draft->SetRecipients(mail.to, kRecipientsTo);
    draft->EstablishTestAddress();
    draft->SetContent(kContentQueued);
    // Saved waiting for the mail task: a whole-outbox run sends only mails
    // in this state.
    draft->SaveDraftToDisk(mail.body, {kDraftNothingSent, kDraftSendFailed});
    draft->ParseDraftFile();
    try {
        outbox->CommitHeaders(true, false);
        outbox->CommitArticles(true, false);
    } catch (OSErr) {
        // The list logs its own failure; the records are written with the
        // next commit.
    }
    outbox->RefreshCounts();
    return draft;
}

bool MailOutbox::Send(CDraftObject* draft, bool playSound)
{
    const OSErr code = draft ? TSMTPTask::SendDraft(draft, playSound) : TSMTPTask::SendOutbox(playSound);
    return code == kNoErr;
}

std::int32_t MailOutbox::ReadyCount()
{
    COutgoingSet* outbox = COutgoingSet::sOutbox;
    if (outbox == nullptr)
        return 0;
    SMessageSetOpen open(outbox);
    CArticleHeaderList* list = outbox->GetHeaderList();
    if (list == nullptr)
        return 0;
    // Queued items with a recipient: the mail account has no account ID of
    // its own, so the list's per-account count does not see its mails.
    std::int32_t ready = 0;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        CArticleHeader* header = list->GetArticle(i);
        if (header == nullptr || header->GetContent() != kContentQueued)
            continue;
        // The box may have been closed since its drafts were made: they
        // are read again.
        if (auto* draft = dynamic_cast<CDraftObject*>(header->FindOrCreateArticle()); draft && draft->HasRecipient())
            ++ready;
    }
    return ready;
}

}  // namespace varn
