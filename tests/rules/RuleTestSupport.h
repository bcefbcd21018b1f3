// Ground of the rule tests: article headers in a list of their own, a clock
// the test sets, and header services whose stored-article answers the test
// chooses.
#pragma once

#include "foundation/TextUtilities.h"
#include "headers/HeaderTestSupport.h"
#include "rules/RuleHeaderAccess.h"
#include "store/RuleClock.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace varn::test {

// A fixed program date for predicates and expiry.
class FixedRuleClock {
public:
    explicit FixedRuleClock(ProgramDate now) : fNow(now), fPrevious(SetRuleClock([this] { return fNow; })) {}
    ~FixedRuleClock() { SetRuleClock(fPrevious); }
    void Set(ProgramDate now) { fNow = now; }
    void Advance(std::uint32_t seconds) { fNow += seconds; }
    ProgramDate Now() const { return fNow; }

private:
    ProgramDate fNow;
    std::function<ProgramDate()> fPrevious;
};

// Stored-article answers by header ID; everything else as by default.
class RuleAccessDouble : public RuleHeaderAccess {
public:
    RuleAccessDouble() : fPrevious(SetRuleHeaderAccess(this)) {}
    ~RuleAccessDouble() override { SetRuleHeaderAccess(fPrevious); }

    bool HasStoredArticle(CArticleHeader& header) override { return bodies.count(header.GetID()) != 0; }
    bool GetFullHeaders(CArticleHeader& header, std::string& out, std::size_t size) override
    {
        auto found = fullHeaders.find(header.GetID());
        if (found == fullHeaders.end())
            return false;
        out = found->second.substr(0, size - 1);
        return true;
    }
    bool ArticleContains(CArticleHeader& header, const char* text, bool) override
    {
        auto found = bodies.find(header.GetID());
        return found != bodies.end() && CIstrstr(found->second.c_str(), text) != nullptr;
    }
    bool GetArticleText(CArticleHeader& header, std::string& out) override
    {
        auto found = bodies.find(header.GetID());
        if (found == bodies.end())
            return false;
        out = found->second;
        return true;
    }
    bool GetCollectionName(CArticleHeader& header, std::string& name) override
    {
        auto found = collections.find(header.GetID());
        if (found == collections.end())
            return RuleHeaderAccess::GetCollectionName(header, name);
        name = found->second;
        return true;
    }

    std::map<std::int32_t, std::string> bodies;
    std::map<std::int32_t, std::string> fullHeaders;
    std::map<std::int32_t, std::string> collections;

private:
    RuleHeaderAccess* fPrevious;
};

// Headers of a subscription, in memory.
class RuleHeaders {
public:
    RuleHeaders() : fixture(folder, kSetTypeSubscription, 7) {}

    // A news header; id makes it known to the access double.
    CArticleHeader* Make(const std::string& subject, const std::string& from = "Poster <poster@example.com>",
                         std::int32_t lines = 10, ProgramDate date = 1000, std::int32_t id = 0)
    {
        CArticleHeader* header =
            new (fixture.list.get()) CArticleHeader(fixture.list.get(), from.c_str(), subject.c_str(), "<m@x>", 3,
                                                    fixture.set.id, 1, lines, 1234, date, "host alt.test:1");
        header->SetID(id);
        return header;
    }

    ScratchFolder folder;
    ListFixture fixture;
};

}  // namespace varn::test
