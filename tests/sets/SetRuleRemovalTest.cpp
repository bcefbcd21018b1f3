// A rule that deletes a header, applied on a worker to a real message set,
// while the main thread is a rule editor waiting for the rules' write lock.
// The removal's list change runs on the main thread with the worker waiting
// for it; the rule walk must have let go of the rules' read lock by then,
// or the editor and the worker wait for each other.
#include "headers/HeaderArticleSeams.h"
#include "rules/CFilterMatchObject.h"
#include "rules/CFilterObject.h"
#include "sets/SetDoubles.h"

#include <atomic>
#include <thread>

using namespace varn;
using namespace varn::test;

namespace {

class SetRuleRemoval : public SetFilesTest {
protected:
    SetRuleRemoval()
    {
        CFilterObject::Init(UserDataFileURL("Rules"));
        rules = CFilterObject::GetMasterList();
    }
    ~SetRuleRemoval() override { CFilterObject::Close(); }

    // A rule at the end of the list that deletes headers whose subject holds
    // text.
    void AddDeletingRule(const char* text)
    {
        auto* rule = new (rules) CFilterObject(rules);
        rule->SetSortID(rules->GetNextSortID());
        auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
        const std::uint32_t key = 8817;  // the subject
        const std::int16_t relation = kRelationContains;
        match->setValue(kPropMatchKey, 'magn', &key);
        match->setValue(kPropMatchRelation, 'shor', &relation);
        match->setValue(kPropMatchValue, 'cstr', text);
        rule->AddMatchObject(match, false);
        const std::int16_t count = 1;
        rule->setValue(kPropFilterMatchCount, 'shor', &count);
        const std::int16_t action = kHeaderActionDelete;
        rule->setValue(kPropFilterHeaderAction, 'shor', &action);
        rule->SetScope(kScopeAll);
        rules->AddObject(rule);
        rule->constructMyKey();
    }

    CFilterObjectList* rules = nullptr;
};

struct Article : HeaderStoredArticle {
    std::int32_t GetID() const override { return 9; }
    void SetHeader(CArticleHeader* header) override { linked = header; }
    CArticleHeader* GetHeader() const override { return linked; }
    std::atomic<CArticleHeader*> linked{nullptr};
};

TEST_F(SetRuleRemoval, ARuleEditorWaitingOnTheMainThreadDoesNotBlockAWorkersRuleRemoval)
{
    CMessageSet* set = MakeSet("Ruled");
    AddHeaders(set, 3);
    SMessageSetOpen open(set);
    CArticleHeader* doomed = set->GetHeaderList()->GetArticle(2);
    ASSERT_STREQ(doomed->GetSubject(), "Subject 1");
    doomed->SetContent(kContentBody);
    Article article;
    article.linked = doomed;
    AddDeletingRule("Subject 1");

    std::atomic<FilterResult> result{kFilterNotApplied};
    std::atomic<bool> done{false};
    std::thread worker([&]() {
        result = CFilterObject::ApplyAllFiltersToArticle(&article, false);
        done = true;
    });
    // The worker's main-thread step is queued: the worker now waits for the
    // main thread.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::MainThreadQueue::Shared().PendingCount() == 0 && !done &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done) << "the removal did not wait for the main thread";

    // The editor: with the walk still holding the read lock this would never
    // be granted, and the worker would never get its main-thread step.
    const bool editorGotTheLock = rules->getReadWriteMutex().TryLockExclusiveFor(std::chrono::seconds(5));
    if (editorGotTheLock)
        rules->getReadWriteMutex().UnlockExclusive();
    EXPECT_TRUE(editorGotTheLock);

    EXPECT_TRUE(RunMainUntil([&]() { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), kFilterRemoved);
    EXPECT_EQ(set->GetHeaderList()->GetCount(), 2);
    EXPECT_EQ(set->FindHeader(std::string_view("<m1@x>")), nullptr);
    EXPECT_EQ(article.linked.load(), nullptr);
    EXPECT_EQ(StoreOf(set)->removed, 1);
}

}  // namespace
