/*
 * Checks the order that comparators fetched by field number give to article headers, using headers
 * made in a scratch list. Sorted shows the order of a whole group, while Compare gives the raw
 * result for one pair, including ties. The last test looks at the comparator objects themselves:
 * which numbers have one, which share one, and what a clone is. Comparators from
 * GetHeaderComparator are shared and must not be deleted here; only clones are owned.
 */
#include "headers/HeaderComparators.h"
#include "headers/CArticleHeader.h"

#include "headers/HeaderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace varn;
using namespace varn::test;

namespace {

// Takes the vector by value, so the caller's order is untouched. The sort is stable: headers that
// compare equal keep their input order.
std::vector<CArticleHeader*> Sorted(LComparator* comparator, std::vector<CArticleHeader*> headers)
{
    std::stable_sort(headers.begin(), headers.end(), [&](CArticleHeader* a, CArticleHeader* b) {
        // The comparator gets the addresses of the pointers, and the sizes are those of a pointer,
        // not of a header. The test must be strictly below zero, as the sort requires equal items
        // not to count as less.
        return comparator->Compare(&a, &b, sizeof a, sizeof b) < 0;
    });
    return headers;
}

std::int32_t Compare(LComparator* comparator, CArticleHeader* a, CArticleHeader* b)
{
    return comparator->Compare(&a, &b, sizeof a, sizeof b);
}

}  // namespace

TEST(HeaderComparators, SizesCompareAs64BitNumbers)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* large = f.NewHeader("large", "<l@x>");
    large->CreateParts(3);
    // Three parts of 1000000000 bytes make 3000000000, more than a signed 32-bit number holds. Cut
    // to 32 bits it would be -1294967296 and sort before the 1024 of the small header.
    for (std::int16_t i = 1; i <= 3; ++i)
        large->SetPart(i, 0, 0, 1000000000, &f.set, ("<p" + std::to_string(i) + "@x>").c_str());
    CArticleHeader* small = f.NewHeader("small", "<s@x>");
    small->SetBytes(1024);
    ASSERT_EQ(large->GetEstimatedFileSize(), 3000000000LL);
    LComparator* sizes = GetHeaderComparator(17);
    EXPECT_EQ(Compare(sizes, large, small), 1);
    EXPECT_EQ(Compare(sizes, small, large), -1);
    EXPECT_EQ(Sorted(sizes, {large, small}), (std::vector<CArticleHeader*>{small, large}));
}

TEST(HeaderComparators, UnlabelledHeadersSortAfterLabelTen)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* one = f.NewHeader("a", "<1@x>");
    CArticleHeader* none = f.NewHeader("b", "<0@x>");
    CArticleHeader* twelve = f.NewHeader("c", "<12@x>");
    CArticleHeader* eleven = f.NewHeader("d", "<11@x>");
    one->SetLabel(1);
    twelve->SetLabel(12);
    eleven->SetLabel(11);
    LComparator* labels = GetHeaderComparator(7);
    EXPECT_EQ(Sorted(labels, {twelve, none, one}), (std::vector<CArticleHeader*>{one, none, twelve}));
    // An unlabelled header ties with label 11 in the ordering, so a zero from Compare does not
    // mean that the labels are equal.
    EXPECT_EQ(Compare(labels, none, eleven), 0);
    EXPECT_FALSE(labels->IsEqualTo(&none, &eleven, 8, 8)) << "equality compares the labels themselves";
}

TEST(HeaderComparators, TextColumns)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* zip = f.NewHeader("Zeta post", "<z@x>");
    zip->SetFilename("b.zip");
    CArticleHeader* rar = f.NewHeader("alpha post", "<r@x>");
    rar->SetFilename("a.RAR");
    CArticleHeader* plain = f.NewHeader("Middle post", "<m@x>");

    EXPECT_EQ(GetHeaderComparator(13), GetHeaderComparator(14));
    EXPECT_EQ(Sorted(GetHeaderComparator(14), {zip, rar, plain}), (std::vector<CArticleHeader*>{plain, rar, zip}))
        << "no suffix (octet-stream's empty suffix) first, then .RAR, .zip";
    // Without a file name the subject stands in.
    EXPECT_EQ(Sorted(GetHeaderComparator(15), {zip, plain, rar}), (std::vector<CArticleHeader*>{rar, zip, plain}));
    // Case is ignored: by byte values "alpha" would come last, as 'a' is 97 while 'M' is 77 and
    // 'Z' is 90.
    EXPECT_EQ(Sorted(GetHeaderComparator(0), {zip, plain, rar}), (std::vector<CArticleHeader*>{rar, plain, zip}));
}

TEST(HeaderComparators, NumbersCompareWithoutOverflow)
{
    ScratchFolder folder;
    ListFixture f(folder, kSetTypeSubscription);
    CArticleHeader* early = f.NewHeader("a", "<a@x>", 0);
    // Read as a signed 32-bit number this date would be negative and sort before 0.
    CArticleHeader* late = f.NewHeader("b", "<b@x>", 0xF0000000u);
    EXPECT_LT(Compare(GetHeaderComparator(3), early, late), 0);
    // Subtracting these IDs gives -4000000000, which wraps to 294967296 in 32 bits and would turn
    // the order round.
    early->SetSortID(-2000000000);
    late->SetSortID(2000000000);
    EXPECT_LT(Compare(GetHeaderComparator(12), early, late), 0);
}

TEST(HeaderComparators, SharedInstancesAndClones)
{
    for (std::int16_t field : {8, 9, 20, -1})
        EXPECT_EQ(GetHeaderComparator(field), nullptr) << field;
    EXPECT_EQ(GetHeaderComparator(1), GetHeaderComparator(10));
    for (std::int16_t field = 0; field <= 19; ++field) {
        LComparator* shared = GetHeaderComparator(field);
        // Passes over the numbers without a comparator, such as 8 and 9 checked above.
        if (!shared)
            continue;
        std::unique_ptr<LComparator> clone(shared->Clone());
        EXPECT_NE(clone.get(), shared);
        EXPECT_EQ(typeid(*clone), typeid(*shared)) << field;
    }
}
