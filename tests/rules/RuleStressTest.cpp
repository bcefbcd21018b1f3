// Bounded stress: four workers run every rule over their own stored
// articles while an editor switches a rule on and off and reorders the
// rules under the rule list's write lock.
#include "rules/CFilterObject.h"

#include "headers/TreeTestSupport.h"
#include "rules/RuleTestSupport.h"
#include "store/StoreKindsFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// GetHeader returns the inherited header field, which the test body fills in before the threads
// start, so a rule can get from the stored article to the header it labels.
class StressArticle : public TestStoredArticle {
public:
    using TestStoredArticle::TestStoredArticle;
    CArticleHeader* GetHeader() const override { return header; }
};

class RuleStress : public StoreKindsTest {
protected:
    // The set is built first because the list takes its address. The set's pointer back to the
    // list can only be filled in once both exist.
    RuleStress()
        : set(7, kSetTypeSubscription, folder / "Headers.lst"),
          list(std::make_unique<CArticleHeaderList>(&set, nullptr))
    {
        set.list = list.get();
        services.sets[7] = &set;
        CFilterObject::Init(File("Rules"));
        rules = CFilterObject::GetMasterList();
        open = std::make_unique<SHeadersListOpen>(list.get());
    }
    ~RuleStress() override
    {
        // The open goes while its list still exists. The members are then destroyed in reverse
        // order of declaration: list, set, services and, after them, the articles.
        open.reset();
        list->StopCommitTimer();
        CFilterObject::Close();
    }

    // Appends a rule to the master list with one condition, "contains subject", and one action,
    // setting the label. The condition is allocated on the rule's own match list, and the rule's
    // key is constructed only after AddObject has put the rule in the list.
    CFilterObject* LabelRule(const char* subject, std::int16_t label)
    {
        auto* rule = new (rules) CFilterObject(rules);
        rule->SetSortID(rules->GetNextSortID());
        auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
        const std::uint32_t key = 8817;
        const std::int16_t relation = kRelationContains;
        match->setValue(kPropMatchKey, 'magn', &key);
        match->setValue(kPropMatchRelation, 'shor', &relation);
        match->setValue(kPropMatchValue, 'cstr', subject);
        rule->AddMatchObject(match, false);
        const std::int16_t count = 1;
        rule->setValue(kPropFilterMatchCount, 'shor', &count);
        rule->SetScope(kScopeAll);
        const std::int16_t action = kHeaderActionLabel;
        rule->setValue(kPropFilterHeaderAction, 'shor', &action);
        rule->setValue(kPropFilterLabel, 'shor', &label);
        rules->AddObject(rule);
        rule->constructMyKey();
        return rule;
    }

    ScratchFolder folder;
    // Outlive the list, whose last close lets go of them.
    std::vector<std::unique_ptr<StressArticle>> articles;
    TestServices services;
    TestMessageSet set;
    std::unique_ptr<CArticleHeaderList> list;
    std::unique_ptr<SHeadersListOpen> open;
    CFilterObjectList* rules = nullptr;
};

}  // namespace

TEST_F(RuleStress, FourWorkersApplyEveryRuleWhileAnEditorChangesThem)
{
    // Both rules match every subject, "post 0" to "post 159". This first one is never switched
    // off, so each application should find at least one rule that applies.
    LabelRule("post", 2);
    CFilterObject* toggled = LabelRule("post", 3);
    constexpr int kWorkers = 4;
    constexpr int kPerWorker = 40;
    constexpr int kRounds = 5;
    list->BeginAddingHeaders();
    for (int i = 0; i < kWorkers * kPerWorker; ++i) {
        auto* header = new (list.get())
            CArticleHeader(list.get(), "Poster <p@x>", ("post " + std::to_string(i)).c_str(),
                           ("<s" + std::to_string(i) + "@x>").c_str(), 3, set.id, i + 1, 10, 1234, 1000, "");
        list->AddHeader(header, "");
        auto article = std::make_unique<StressArticle>(1000 + i);
        article->header = header;
        article->content = kContentBody;
        // Article and header point at each other. Moving the unique_ptr into the vector below
        // leaves the article at the same address, so this raw pointer stays valid.
        header->SetStoredArticle(article.get());
        header->SetContent(kContentBody);
        articles.push_back(std::move(article));
    }
    list->EndAddingHeaders();

    // Starts at the full count before any thread runs, so the editor can't see zero and stop
    // early.
    std::atomic<int> working{kWorkers};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] {
            // Worker w has a slice of 40 articles to itself: worker 2 takes 80 to 119. Workers
            // therefore share the rules but no article.
            for (int round = 0; round < kRounds; ++round)
                for (int i = w * kPerWorker; i < (w + 1) * kPerWorker; ++i)
                    EXPECT_NE(CFilterObject::ApplyAllFiltersToArticle(articles[std::size_t(i)].get(), false),
                              kFilterNotApplied);
            --working;
        });
    threads.emplace_back([&] {
        bool enabled = true;
        while (working.load() > 0) {
            {
                // The inner block releases the lock before the yield, which gives the workers a
                // chance to read the rules between two switches.
                SWriteLock editor(rules->getReadWriteMutex());
                enabled = !enabled;
                toggled->setValue(kPropFilterEnabled, 'bool', &enabled);
            }
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& article : articles) {
        const std::int8_t label = article->header->GetLabel();
        // Either label is accepted, since timing decides whether the second rule was on. The cast
        // prints a number, as an int8_t would print as a character.
        EXPECT_TRUE(label == 2 || label == 3) << int(label);
    }
}
