// The list's lookup tables by Message-ID and by part-stripped subject, on a
// randomized run of additions, deletions and changed keys, against a plain
// model that keeps every key's headers in the order they were entered: a
// lookup answers the newest header of its key, through every growth of the
// tables and every slot a deletion empties, whether they grow step by step
// or the batch was announced beforehand (MakeRoom).
#include "HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace varn::test {
namespace {

class HeaderLookupTables : public ::testing::TestWithParam<bool> {};

TEST_P(HeaderLookupTables, AnswerTheNewestHeaderOfEveryKeyLikeAPlainModel)
{
    const bool announced = GetParam();
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    std::mt19937 random(1914);
    // Message-ID -> its headers, oldest first; the subjects likewise.
    std::map<std::string, std::vector<CArticleHeader*>> byID;
    std::map<std::string, std::vector<CArticleHeader*>> bySubject;
    auto erase = [](std::vector<CArticleHeader*>& headers, CArticleHeader* header) {
        headers.erase(std::find(headers.begin(), headers.end(), header));
    };
    // Few keys repeat often (long runs of equal keys), the rest are unique.
    auto pickID = [&random](int i) {
        return random() % 3 == 0 ? "<dup" + std::to_string(random() % 12) + "@x>" : "<u" + std::to_string(i) + "@x>";
    };
    auto pickBase = [&random]() { return "Release " + std::to_string(random() % 40); };

    if (announced)
        f.list->MakeRoom(4000);
    f.list->BeginAddingHeaders();
    for (int i = 0; i < 4000; ++i) {
        const std::string id = pickID(i);
        const std::string base = pickBase();
        CArticleHeader* header = f.NewHeader(base + " (1/5)", id, 1000, i + 1);
        f.list->AddHeader(header, "");
        byID[id].push_back(header);
        if (header->GetStrippedSubjectLength() >= 0)
            bySubject[std::string(header->StrippedSubjectView())].push_back(header);
        if (i % 5 == 4) {
            // Delete a random header, or give one a new Message-ID.
            const ArrayIndexT index = ArrayIndexT(1 + random() % std::uint32_t(f.list->GetCount()));
            CArticleHeader* victim = f.list->GetArticle(index);
            erase(byID[victim->GetMessageID()], victim);
            if (random() % 2) {
                if (victim->GetStrippedSubjectLength() >= 0)
                    erase(bySubject[std::string(victim->StrippedSubjectView())], victim);
                f.list->DeleteArticle(index, false, false, true);
            } else {
                std::string renamed = pickID(100000 + i);
                if (renamed == victim->GetMessageID())
                    renamed = "<r" + std::to_string(i) + "@x>";
                victim->SetMessageID(renamed.c_str());
                byID[renamed].push_back(victim);
                // The stripped subject table takes it again too: newest there.
                if (victim->GetStrippedSubjectLength() >= 0) {
                    auto& same = bySubject[std::string(victim->StrippedSubjectView())];
                    erase(same, victim);
                    same.push_back(victim);
                }
            }
        }
    }
    f.list->EndAddingHeaders();

    for (const auto& [id, headers] : byID)
        EXPECT_EQ(f.list->FindByMessageID(id), headers.empty() ? nullptr : headers.back()) << id;
    EXPECT_EQ(f.list->FindByMessageID("<never@x>"), nullptr);
    for (const auto& [subject, headers] : bySubject) {
        CArticleHeader* newest = headers.empty() ? nullptr : headers.back();
        EXPECT_EQ(f.list->FindByStrippedSubject(subject.c_str(), newest ? newest->GetPartCount() : 0), newest)
            << subject;
    }
}

INSTANTIATE_TEST_SUITE_P(GrownOrAnnounced, HeaderLookupTables, ::testing::Bool());

// The tables place an added header a few additions later; a lookup, a
// deletion or a changed key right after the addition must still see it,
// and what it found before it once it is gone again.
TEST(HeaderLookupTablesAtOnce, SeeEveryHeaderTheMomentItIsAddedAndForgetItTheMomentItGoes)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    SHeadersListOpen open(f.list.get());
    f.list->MakeRoom(600);
    f.list->BeginAddingHeaders();
    std::map<std::string, std::vector<CArticleHeader*>> byID;
    for (int i = 0; i < 600; ++i) {
        // Every third header repeats one of a few Message-IDs and subjects.
        const bool repeated = i % 3 == 0;
        const std::string id = repeated ? "<dup" + std::to_string(i % 4) + "@x>" : "<u" + std::to_string(i) + "@x>";
        const std::string base = repeated ? "Repeated " + std::to_string(i % 4) : "Single " + std::to_string(i);
        CArticleHeader* header = f.NewHeader(base + " (1/5)", id, 1000 + i, i + 1);
        f.list->AddHeader(header, "");
        byID[id].push_back(header);
        ASSERT_EQ(f.list->FindByMessageID(id), header) << i;
        ASSERT_EQ(f.list->FindByStrippedSubject(header->StrippedSubjectView(), header->GetPartCount()), header) << i;
        ASSERT_TRUE(f.list->HeaderPresent(header)) << i;
        if (i % 7 == 6) {
            // The header just added goes again: the key's older header is
            // the newest once more.
            const std::string subject(header->StrippedSubjectView());
            const std::int16_t parts = header->GetPartCount();
            byID[id].pop_back();
            f.list->DeleteArticle(f.list->GetCount(), false, false, true);
            CArticleHeader* older = byID[id].empty() ? nullptr : byID[id].back();
            ASSERT_EQ(f.list->FindByMessageID(id), older) << i;
            if (!repeated) {
                ASSERT_EQ(f.list->FindByStrippedSubject(subject, parts), nullptr) << i;
            }
        } else if (i % 11 == 10) {
            // Or it takes another Message-ID at once.
            const std::string renamed = "<renamed" + std::to_string(i) + "@x>";
            byID[id].pop_back();
            header->SetMessageID(renamed.c_str());
            byID[renamed].push_back(header);
            CArticleHeader* older = byID[id].empty() ? nullptr : byID[id].back();
            ASSERT_EQ(f.list->FindByMessageID(id), older) << i;
            ASSERT_EQ(f.list->FindByMessageID(renamed), header) << i;
        }
    }
    f.list->EndAddingHeaders();
    for (const auto& [id, headers] : byID)
        EXPECT_EQ(f.list->FindByMessageID(id), headers.empty() ? nullptr : headers.back()) << id;
}

}  // namespace
}  // namespace varn::test
