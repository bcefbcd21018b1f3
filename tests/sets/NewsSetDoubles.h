// The subscription tests' ground: the set list and an accounts list open,
// subscriptions made with their newsgroups, headers added to them, and a
// network engine that records the header jobs it is handed.
#pragma once

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "sets/CNewsSet.h"
#include "sets/NewsSetNetwork.h"
#include "sets/SetDoubles.h"
#include "store/CAccountObject.h"

#include <string>
#include <utility>
#include <vector>

namespace varn::test {

class NetworkDouble : public NewsSetNetwork {
public:
    // Puts itself in place as the network and remembers the one before, which the destructor
    // restores. Where two of these overlap, the later one must go first, or a network that no
    // longer exists would be put back.
    NetworkDouble() { fPrevious = Install(this); }
    ~NetworkDouble() override { Install(fPrevious); }

    bool ScheduleHeaderJob(const HeaderUpdateRequest& request, CAccountObject* account) override
    {
        // The job is recorded before the answer is given, so a refused one is in the list too. A
        // null account is noted as 0.
        jobs.push_back(request);
        jobAccounts.push_back(account != nullptr ? account->GetID() : 0);
        return acceptJobs;
    }
    bool HasUpdateThread() override { return updateThread; }
    bool ScheduleQuietHeaderJob(const HeaderUpdateRequest& request, CAccountObject* account) override
    {
        // Quiet jobs have their own list but share jobAccounts with the others. Its entries follow
        // the order of all calls, so they line up with jobs only while no quiet job has come in.
        quietJobs.push_back(request);
        jobAccounts.push_back(account != nullptr ? account->GetID() : 0);
        // The answer follows updateThread, not acceptJobs: a test that refuses normal header jobs
        // still gets quiet ones accepted.
        return updateThread;
    }
    bool ConnectionRunning() override { return connectionRunning; }
    std::int32_t MessageSetSpeed(HeaderMessageSet*) override { return speed; }
    bool DownloadSelectionsOnly(HeaderMessageSet*) override { return false; }

    std::vector<HeaderUpdateRequest> jobs;
    std::vector<HeaderUpdateRequest> quietJobs;
    std::vector<std::int32_t> jobAccounts;
    bool acceptJobs = true;
    bool updateThread = true;
    bool connectionRunning = false;
    std::int32_t speed = 0;

private:
    NewsSetNetwork* fPrevious = nullptr;
};

// A test makes its subscription with groups first and then adds headers, since each header needs
// the ID of its group.
class NewsSetTest : public SetFilesTest {
protected:
    NewsSetTest()
    {
        CAccountObject::Init(home / "Accounts");
        // The default news account is 1; two more, 2 and 3.
        for (int i = 0; i < 2; ++i)
            CAccountObject::GetAccountList()->AddObject(CAccountObject::GetAccountList()->NewObject());
    }
    ~NewsSetTest() override { CAccountObject::Close(); }

    static CAccountObject* Account(std::int32_t id)
    {
        return CAccountObject::GetAccountByID(id, kNewsAccountType);
    }
    static void SetPurgeMode(std::int32_t accountID, std::int16_t mode)
    {
        // The account is used without a check, so the ID has to be one that exists: 1 to 3 unless
        // the test adds more.
        Account(accountID)->setValue(kPropAccountExpiredHandling, 'shor', &mode);
    }

    // A new subscription in the set list with groups (name, account ID).
    CNewsSet* MakeSubscription(const std::string& name,
                               const std::vector<std::pair<std::string, std::int32_t>>& groups)
    {
        auto* set = new (gMessageSets) CNewsSet(gMessageSets);
        set->SetType(kSetTypeSubscription);
        set->setValue(kPropSetName, 'cstr', name.c_str());
        // The set joins the list before its groups are added, so AddNewsgroup works on a
        // subscription that is already listed.
        gMessageSets->AddObject(set);
        for (const auto& [group, account] : groups)
            AddGroup(set, group, account);
        return set;
    }
    static CNewsgroupObject* AddGroup(CNewsSet* set, const std::string& name, std::int32_t account)
    {
        // Made by the set's own newsgroup list but not yet added; the name and account are filled
        // in first, so the group is complete when AddNewsgroup receives it.
        auto* group = static_cast<CNewsgroupObject*>(set->GetNewsgroupList()->NewObject());
        group->setValue(kPropNewsgroupName, 'cstr', name.c_str());
        group->setValue(kPropGroupAccount, 'long', &account);
        set->AddNewsgroup(group, true);
        return group;
    }
    static CNewsgroupObject* Group(CNewsSet* set, ArrayIndexT index)
    {
        return set->GetNewsgroupList()->GetGroup(index);
    }

    // Adds a header of group with the article number, read state and
    // content to the open subscription.
    static CArticleHeader* AddHeader(CNewsSet* set, CNewsgroupObject* group, std::int64_t number,
                                     HeaderReadState state = kStateUnread,
                                     HeaderContentState content = kContentComplete)
    {
        CArticleHeaderList* list = set->GetHeaderList();
        const std::string subject = "Article " + std::to_string(number);
        // The ID joins the article number and the group's ID, so article 5 gives <a5.1@x> in group
        // 1 and <a5.2@x> in group 2. The same number in the same group gives the same ID again.
        const std::string id = "<a" + std::to_string(number) + "." + std::to_string(group->GetID()) + "@x>";
        auto* header = new (list) CArticleHeader(list, "Poster <p@example.com>", subject.c_str(), id.c_str(),
                                                 group->GetID(), set->GetID(), number, 10, 1000, 1000, "");
        list->AddHeader(header, "");
        // State and content are set once the header is in the list, so these changes are made to a
        // listed header.
        header->SetState(state);
        header->SetContent(content);
        return header;
    }
    // The article numbers left in the open subscription, with their states.
    static std::vector<std::pair<std::int64_t, int>> Headers(CNewsSet* set)
    {
        std::vector<std::pair<std::int64_t, int>> out;
        CArticleHeaderList* list = set->GetHeaderList();
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            out.emplace_back(list->GetArticle(i)->GetArticleNumber(), int(list->GetArticle(i)->GetState()));
        // Sorts by article number and then by state, so tests can compare against a fixed list
        // whatever order the headers are kept in.
        std::sort(out.begin(), out.end());
        return out;
    }

    // As a member it is destroyed after the destructor's body, so the double is still installed
    // while the accounts close.
    NetworkDouble network;
};

}  // namespace varn::test
