// The ground of the draft tests: the message sets with their standard boxes
// (the Drafts box held open), identities and accounts in the test's own
// home, and drafts made the way the program makes them (an outgoing header
// in the Drafts box and its stored article).
#pragma once

#include "bodies/CArticleObjectList.h"
#include "bodies/CDraftObject.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "platform/SecretStore.h"
#include "sets/SetsFixture.h"
#include "store/CAccountObject.h"
#include "store/CAliasObject.h"
#include "store/UserDataFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace varn::test {

// The reply address and Message-ID of a stored article from its header
// block, as the body decoder gives them.
void TakeMIMEHeaders(CArticleObject* article, const std::string& text);

class DraftsTest : public SetsTest {
protected:
    DraftsTest() : fPreviousSecrets(platform::SecretStore::SetShared(&secrets))
    {
        CAliasObject::Init(UserDataFileURL("Aliases"));
        CAccountObject::Init(UserDataFileURL("Accounts"));
        identity = static_cast<CAliasObject*>(CAliasObjectList::GetAliasList()->GetObject(1));
        account = static_cast<CAccountObject*>(CAccountObject::GetAccountList()->GetObject(1));
        Open();
        outbox = COutgoingSet::sOutbox;
        outbox->IncrementOpenCount();
    }
    ~DraftsTest() override
    {
        if (outbox != nullptr)
            outbox->DecrementOpenCount();
        CMessageSetBase::Close();
        CAccountObject::Close();
        CAliasObject::Close();
        platform::SecretStore::SetShared(fPreviousSecrets);
    }

    // A new draft in the Drafts box with an outgoing header of the subject.
    CDraftObject* NewDraft(const char* subject = "Subject")
    {
        CArticleHeaderList* list = outbox->GetHeaderList();
        list->BeginAddingHeaders();
        auto* header = new (list) CArticleHeader(list);
        header->SetSubject(subject, false);
        header->SetSetID(outbox->GetID());
        header->SetType(kHeaderTypeOutgoing);
        header->SetContent(kContentDraft);
        list->AddHeader(header, "");
        list->EndAddingHeaders();
        auto* draft = dynamic_cast<CDraftObject*>(header->FindOrCreateArticle());
        EXPECT_NE(draft, nullptr);
        return draft;
    }
    static CArticleObjectList* ListOf(CMessageSet* set)
    {
        return dynamic_cast<CArticleObjectList*>(set->GetArticleStore());
    }
    std::string DraftText(CDraftObject* draft) const
    {
        std::string text;
        draft->ReadText(text);
        return text;
    }
    // The account as a news account on host.
    void MakeNewsAccount(const char* host)
    {
        const std::int16_t type = kNewsAccountType;
        ASSERT_TRUE(account->setValue(kPropAccountType, 'shor', &type));
        ASSERT_TRUE(account->setValue(kPropAccountHost, 'cstr', host));
    }
    void SetAliasText(PropertyKey key, const char* value) { ASSERT_TRUE(identity->setValue(key, 'cstr', value)); }
    void SetAliasFlag(PropertyKey key, bool on) { ASSERT_TRUE(identity->setValue(key, 'bool', &on)); }
    void SetAliasShort(PropertyKey key, std::int16_t value) { ASSERT_TRUE(identity->setValue(key, 'shor', &value)); }

    platform::MemorySecretStore secrets;
    CAliasObject* identity = nullptr;
    CAccountObject* account = nullptr;
    COutgoingSet* outbox = nullptr;

private:
    platform::SecretStore* fPreviousSecrets;
};

}  // namespace varn::test
