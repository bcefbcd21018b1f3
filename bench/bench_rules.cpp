// Rule matching during a header download: every new header is matched
// against every enabled header rule, so one match must stay cheap.  The
// rules mix the usual criteria: subject contains, sender wildcard, lines,
// file suffix and a regular expression.
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "rules/CFilterObject.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace varn;

namespace {

// The widths of key and relation matter: MakeRule passes their addresses with the type codes
// 'magn' and 'shor', which carry no size of their own.
struct Criterion {
    std::uint32_t key;
    std::int16_t relation;
    const char* value;
};

// Builds a rule from the inside out: its criteria go into its own match list, then count and sort
// ID are set, and constructMyKey runs last, when the rule is complete and in the list.
CFilterObject* MakeRule(CFilterObjectList& list, std::int16_t position, std::initializer_list<Criterion> criteria)
{
    auto* rule = new (&list) CFilterObject(&list);
    for (const Criterion& c : criteria) {
        auto* match = new (rule->GetMatchList()) CFilterMatchObject(rule->GetMatchList());
        match->setValue(kPropMatchKey, 'magn', &c.key);
        match->setValue(kPropMatchRelation, 'shor', &c.relation);
        match->setValue(kPropMatchValue, 'cstr', c.value);
        rule->AddMatchObject(match, false);
    }
    // Copied into a 16-bit variable because setValue takes an address; it has to equal the number
    // of criteria added above.
    const std::int16_t count = std::int16_t(criteria.size());
    rule->setValue(kPropFilterMatchCount, 'shor', &count);
    rule->SetSortID(position);
    list.AddObjectNoWrite(rule);
    rule->constructMyKey();
    return rule;
}

void BM_MatchHeaderAgainstRules(benchmark::State& state)
{
    CArticleHeaderList headers(nullptr, nullptr);
    std::vector<CArticleHeader*> samples;
    // The samples differ in number, file name and size of some fields, and the stored file name
    // agrees with the quoted one in the subject.
    for (int i = 0; i < 64; ++i) {
        const std::string subject = "Holiday pictures " + std::to_string(i) + " - \"img" + std::to_string(i) +
                                    ".jpg\" yEnc (1/3)";
        auto* header = new (&headers) CArticleHeader(&headers, "Jane Doe <jane@news.example>", subject.c_str(),
                                                     "<m@x>", 3, 0, i + 1, 2000 + i, 300000, 800000000,
                                                     "host alt.binaries.pictures:1 alt.test:2");
        header->SetFilename(("img" + std::to_string(i) + ".jpg").c_str());
        samples.push_back(header);
    }

    CFilterObjectList rules;
    std::vector<CFilterObject*> all;
    // Each pass adds five rules, so the argument 10 takes two passes, with positions 50 to 59, and
    // 50 takes ten. An argument that is no multiple of five is rounded up.
    for (std::int16_t i = 0; i < std::int16_t(state.range(0)); i += 5) {
        all.push_back(MakeRule(rules, std::int16_t(50 + i), {{8817, 7, "spam offer"}}));
        all.push_back(MakeRule(rules, std::int16_t(51 + i), {{8816, 1, "*@spam.example"}, {8800, 9, "100"}}));
        all.push_back(MakeRule(rules, std::int16_t(52 + i), {{8838, 1, "exe"}}));
        // The pattern describes text such as "part 1 of 3", while the sample subjects write
        // "(1/3)".
        all.push_back(MakeRule(rules, std::int16_t(53 + i), {{8817, 13, "\\bpart\\s*\\d+\\s*of\\s*\\d+"}}));
        all.push_back(MakeRule(rules, std::int16_t(54 + i), {{8814, 9, "5"}, {8808, 10, "30"}}));
    }

    std::size_t next = 0;
    for (auto _ : state) {
        CArticleHeader& header = *samples[next++ % samples.size()];
        int matched = 0;
        // There is no stop at the first match, so the work per header always covers the full set
        // of rules.
        for (CFilterObject* rule : all)
            matched += rule->MatchesHeader(header) ? 1 : 0;
        benchmark::DoNotOptimize(matched);
    }
    // An item is one header tried against one rule, which makes the rates for 10 and 50 rules
    // comparable.
    state.SetItemsProcessed(state.iterations() * std::int64_t(all.size()));
}
BENCHMARK(BM_MatchHeaderAgainstRules)->Arg(10)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
