// The image gallery's positions over a list of headers with image counts:
// where each position lies, and the changes a look-up notices by itself
// (the list's length, a header moved) against those it learns of
// (CountsChanged, Reset).
#include "headers/HeaderGalleryPositions.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace varn::test {
namespace {

struct Shot {
    std::int32_t images;
};

class GalleryPositions : public ::testing::Test {
protected:
    HeaderGalleryPositions<Shot>::Place Find(std::int32_t position)
    {
        return positions.Find(
            position, list.size(), [this](std::size_t index) { return list[index - 1]; },
            [](Shot* shot) { return shot->images; });
    }
    void ExpectAt(std::int32_t position, Shot* header, std::int32_t image)
    {
        const auto place = Find(position);
        EXPECT_EQ(place.header, header) << "position " << position;
        EXPECT_EQ(place.image, image) << "position " << position;
    }

    Shot a{2}, b{0}, c{1}, d{3}, e{-1};
    std::vector<Shot*> list{&a, &b, &c, &d, &e};
    HeaderGalleryPositions<Shot> positions;
};

TEST_F(GalleryPositions, EachPositionLiesInTheHeaderWhoseImagesHoldIt)
{
    struct Case {
        std::int32_t position;
        Shot* header;
        std::int32_t image;
    };
    const Case cases[] = {
        {0, &a, 0}, {1, &a, 1}, {2, &c, 0}, {3, &d, 0}, {5, &d, 2}, {6, nullptr, 0}, {60, nullptr, 0},
    };
    // In any order: the positions are counted once.
    for (const Case& c : cases)
        ExpectAt(c.position, c.header, c.image);
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
        ExpectAt(it->position, it->header, it->image);
}

TEST_F(GalleryPositions, ALongerListOrAMovedHeaderIsNoticedByTheLookUp)
{
    ExpectAt(3, &d, 0);
    Shot f{4};
    list.push_back(&f);
    ExpectAt(7, &f, 1);
    std::swap(list[0], list[3]);   // d, b, c, a, e, f
    ExpectAt(0, &d, 0);
    ExpectAt(5, &a, 1);
}

TEST_F(GalleryPositions, ChangedCountsBeforeTheHeaderFoundAreCountedAfterTheyAreAnnounced)
{
    ExpectAt(2, &c, 0);
    b.images = 1;
    HeaderGalleryPositions<Shot>::CountsChanged();
    ExpectAt(2, &b, 0);
    ExpectAt(3, &c, 0);
    // Forgetting the positions counts them again too.
    a.images = 1;
    positions.Reset();
    ExpectAt(1, &b, 0);
    ExpectAt(2, &c, 0);
}

TEST_F(GalleryPositions, AnEmptyListHoldsNoPosition)
{
    list.clear();
    EXPECT_EQ(Find(0).header, nullptr);
}

}  // namespace
}  // namespace varn::test
