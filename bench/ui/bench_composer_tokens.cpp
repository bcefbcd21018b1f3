// The composer's token fields, per keystroke: completing a typed group name
// over 200 subscriptions of 500 groups each, and styling 50 group tokens
// against a news server's list of 100,000 groups.  Each against a plain
// pass over the same names in memory, measured in the same run.
//
// Needs the interface libraries: link with varnholt_ui and varnholt_ui_kit.
#include "UiBenchMain.h"

#include "sets/CGroupList.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNewsSet.h"
#include "sets/CNewsgroupObject.h"
#include "store/CAccountObject.h"
#include "store/UserDataFiles.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/composer/ComposerWindows.h"
#include "ui/composer/MessageWindowController.h"
#include "ui/kit/TokenField.h"
#include <QComboBox>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

using namespace varn;
using namespace varn::ui;

namespace {

constexpr int kTokenBenchSubscriptions = 200;
constexpr int kTokenBenchGroupsEach = 500;
constexpr int kTokenBenchListed = 100000;
constexpr int kTokenBenchTokens = 50;

std::string TokenBenchGroupName(const char* stem, int a, int b)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s.s%03d.g%03d", stem, a, b);
    return name;
}

// The set list with the subscriptions, the server's group list, and one
// composer holding 50 group tokens (half of them listed).  Made once and
// kept to the end of the run.
struct TokenBenchWorld {
    CAccountObject* account = nullptr;
    std::vector<std::string> subscribed;
    std::unordered_set<std::string> listed;
    MemoryUserDefaults defaults;
    std::unique_ptr<ComposerWindows> windows;
    MessageWindowController* composer = nullptr;
    QStringList tokens;

    TokenBenchWorld()
    {
        // The program's lists in the run's scratch home.
        UserDataFolder(true);
        CMessageSetBase::Init(UserDataFileURL("MessageSetList"));
        CAccountObject::Init(UserDataFileURL("Accounts"));
        CAccountObjectList* accounts = CAccountObject::GetAccountList();
        account = new (accounts) CAccountObject(accounts);
        account->SetAccountType(kNewsAccountType);
        account->setValue(kPropAccountHost, 'cstr', "127.0.0.1");
        accounts->AddObject(account);
        const std::int32_t accountID = account->GetID();
        for (int s = 0; s < kTokenBenchSubscriptions; ++s) {
            auto* set = new (gMessageSets) CNewsSet(gMessageSets);
            set->SetType(kSetTypeSubscription);
            set->setValue(kPropSetName, 'cstr', ("Subscription " + std::to_string(s)).c_str());
            // One write at the end, not one per set.
            gMessageSets->AddObjectNoWrite(set);
            for (int g = 0; g < kTokenBenchGroupsEach; ++g) {
                const std::string name = TokenBenchGroupName("alt.bench", s, g);
                auto* group = static_cast<CNewsgroupObject*>(set->GetNewsgroupList()->NewObject());
                group->setValue(kPropNewsgroupName, 'cstr', name.c_str());
                group->setValue(kPropGroupAccount, 'long', &accountID);
                set->AddNewsgroup(group, false);
                subscribed.push_back(name);
            }
        }

        gMessageSets->CommitChanges(true);

        CGroupList::InitGroupLists();
        CGroupList::NewListForAccount(account);
        CGroupList* list = CGroupList::GetGroupList(account);
        list->SetRetrieving(true);
        list->DisposeQuietly();
        for (int i = 0; i < kTokenBenchListed; ++i) {
            const std::string name = TokenBenchGroupName("alt.listed", i / 1000, i % 1000);
            list->CreateEntry((name + " 20 11 y").c_str(), true);
            listed.insert(name);
        }
        list->SetRetrieving(false);
        list->ClearNewGroups(nullptr);
        list->ProcessList(1000);
        list->DisposeQuietly();

        windows = std::make_unique<ComposerWindows>(defaults);
        composer = windows->makeComposer();
        composer->resize(640, 560);
        for (int i = 0; i < kTokenBenchTokens; ++i)
            tokens.push_back(QString::fromStdString(
                TokenBenchGroupName(i % 2 == 0 ? "alt.listed" : "alt.unknown", i * 3, i * 17 % 1000)));
        // The tokens are styled against this server's list.
        composer->serverPopup()->setCurrentIndex(composer->serverPopup()->findData(accountID));
        composer->newsgroupsField()->setObjectValue(tokens);
    }
};

TokenBenchWorld& TokenWorld()
{
    // Kept to the end: the program's lists outlive the benchmarks.
    static auto* world = new TokenBenchWorld;
    return *world;
}

void BM_CompleteGroups(benchmark::State& state)
{
    TokenWorld();
    for (auto _ : state) {
        const QStringList found = MessageWindowController::groupCompletions(QStringLiteral("alt.bench.s12"));
        benchmark::DoNotOptimize(found.size());
    }
}
BENCHMARK(BM_CompleteGroups)->Unit(benchmark::kMillisecond);

// The same answer from a plain vector of the names: every name tested,
// the matches sorted without regard to case.
void BM_ScanNames(benchmark::State& state)
{
    const std::vector<std::string>& names = TokenWorld().subscribed;
    for (auto _ : state) {
        std::vector<std::string> found;
        for (const std::string& name : names)
            if (name.compare(0, 13, "alt.bench.s12") == 0)
                found.push_back(name);
        std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
            return ::strcasecmp(a.c_str(), b.c_str()) < 0;
        });
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_ScanNames)->Unit(benchmark::kMillisecond);

void BM_StyleTokens(benchmark::State& state)
{
    kit::TokenField* field = TokenWorld().composer->newsgroupsField();
    for (auto _ : state)
        field->refreshTokens();
    // Names the server does not list are drawn plain (33 of the 50): its
    // list was asked.
    int plain = 0;
    for (int i = 0; i < field->tokenCount(); ++i)
        plain += field->tokenStyle(i) == kit::TokenStyle::kPlain ? 1 : 0;
    state.counters["plain"] = plain;
}
BENCHMARK(BM_StyleTokens)->Unit(benchmark::kMillisecond);

// The same look-ups in a hash set of the names.
void BM_LookUpNames(benchmark::State& state)
{
    const TokenBenchWorld& world = TokenWorld();
    for (auto _ : state) {
        int known = 0;
        for (const QString& token : world.tokens)
            known += world.listed.count(token.toStdString()) > 0 ? 1 : 0;
        benchmark::DoNotOptimize(known);
    }
}
BENCHMARK(BM_LookUpNames)->Unit(benchmark::kMillisecond);

bench::RatioPairs TokenComparisons()
{
    return {{"BM_CompleteGroups", "BM_ScanNames"}, {"BM_StyleTokens", "BM_LookUpNames"}};
}

}  // namespace

int main(int argc, char** argv)
{
    return bench::RunWindowBenchmarks(argc, argv, TokenComparisons());
}
