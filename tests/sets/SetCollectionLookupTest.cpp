// A set finds its collections by ID in its full list's collection list.
#include "headers/CFileSet.h"
#include "sets/SetDoubles.h"

using namespace varn;
using namespace varn::test;

namespace {

using SetCollectionLookup = SetFilesTest;

TEST_F(SetCollectionLookup, ASetFindsItsCollectionsByIDWhileItIsOpen)
{
    CMessageSet* set = MakeSet("Posts", kSetTypeSubscription);
    // The first two subjects differ in the part number alone and so fall into one collection; the
    // third names another post and gets its own.
    const char* subjects[] = {
        "My.Holiday.2019 [01/12] - \"my.holiday.2019.part01.rar\" yEnc (1/50)",
        "My.Holiday.2019 [02/12] - \"my.holiday.2019.part02.rar\" yEnc (1/50)",
        "Another post [1/2] - \"unrelated.zip\" yEnc (1/10)",
    };
    {
        // This open ends with the block, so the set is closed again when the lookup is first
        // tried.
        SMessageSetOpen open(set);
        CArticleHeaderList* list = set->GetHeaderList();
        list->BeginAddingHeaders();
        int number = 0;
        for (const char* subject : subjects) {
            ++number;
            const std::string id = "<c" + std::to_string(number) + "@x>";
            list->AddHeader(new (list) CArticleHeader(list, "Poster <poster@example.com>", subject, id.c_str(), 3,
                                                      set->GetID(), number, 10, 1234, 100000,
                                                      "news.example.com alt.test:1"),
                            "");
        }
        list->EndAddingHeaders();
        // Commits before the set closes, since the second open below expects to find the three
        // headers again.
        list->CommitChanges(true, true, false);
    }
    EXPECT_EQ(set->FindFileSet(1), nullptr) << "a closed set finds nothing";

    SMessageSetOpen open(set);
    // Fetched again, because the earlier list pointer belonged to the open that has ended.
    CArticleHeaderList* list = set->GetHeaderList();
    ASSERT_EQ(list->GetCount(), 3);
    CFileSet* holiday = list->GetArticle(1)->GetFileSet();
    CFileSet* other = list->GetArticle(3)->GetFileSet();
    ASSERT_NE(holiday, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(holiday, other);
    EXPECT_EQ(set->FindFileSet(holiday->GetFileSetID()), holiday);
    EXPECT_EQ(set->FindFileSet(other->GetFileSetID()), other);
    EXPECT_EQ(set->FindFileSet(0), nullptr);
    EXPECT_EQ(set->FindFileSet(-1), nullptr);
    // The sum plus 100 is larger than either ID, so it belongs to neither collection.
    EXPECT_EQ(set->FindFileSet(holiday->GetFileSetID() + other->GetFileSetID() + 100), nullptr);
}

}  // namespace
