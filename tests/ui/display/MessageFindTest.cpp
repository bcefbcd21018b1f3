// The find engine on page text given as data: white space, pieces across
// nodes, stepping with and without wrap-around, repeated queries, the
// count's text, and the scroller marks from node tops.
#include "ui/display/MessageFind.h"
#include "ui/display/MessageScrollerMarks.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QWidget>

namespace varn::ui {
namespace {

// The expected ranges hold as offsets into the page only because each blank is replaced by exactly
// one space, so normalizing never shifts a position.
TEST(MessageFindText, TypedBlanksMatchNoBreakSpacesAndTabsAndMatchesNeverOverlap)
{
    // The no-break space, tab and em space each become one plain space, but the newline stays,
    // which is why a typed blank cannot match across a line break further down.
    EXPECT_EQ(normalizeFindWhitespace(QStringLiteral("a\u00A0b\tc\nd\u2003e")), QStringLiteral("a b c\nd e"));
    // Ranges are (start, length) pairs in the normalized text. In the first row "a b" is found at
    // 0 and again at 8, after the five characters of " and ". In "aaaa" the search resumes behind
    // the match at 0, so it finds 2 and not 1.
    const struct {
        const char16_t* text;
        const char16_t* query;
        bool caseSensitive;
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {u"a\u00A0b and a\tb", u"a b", false, {{0, 3}, {8, 3}}},
        {u"aaaa", u"aa", false, {{0, 2}, {2, 2}}},
        {u"Apple apple", u"apple", true, {{6, 5}}},
        {u"Apple apple", u"APPLE", false, {{0, 5}, {6, 5}}},
        {u"line\nbreak", u"line break", false, {}},
        {u"\");alert(1)// </script> back\\", u"\");alert(1)//", true, {{0, 13}}},
        {u"x </script> y", u"</script>", true, {{2, 9}}},
        {u"ends in a back\\", u"back\\", true, {{10, 5}}},
        {u"anything", u"", false, {}},
    };
    // The page text is normalized before the search while the query goes in as it stands. Queries
    // with quotes, backslashes or tags must match as plain characters, and an empty query yields
    // no range rather than one at every position.
    for (const auto& c : cases) {
        const QString text = normalizeFindWhitespace(QString::fromUtf16(c.text));
        EXPECT_EQ(findMatchRanges(text, QString::fromUtf16(c.query), c.caseSensitive), c.ranges)
            << QString::fromUtf16(c.query).toStdString();
    }
}

// One takes the singular form, and zero has its own wording instead of "0 matches".
TEST(MessageFindText, CountReadsNotFoundOneMatchOrNMatches)
{
    EXPECT_EQ(findCountText(0), QStringLiteral("Not Found"));
    EXPECT_EQ(findCountText(1), QStringLiteral("1 match"));
    EXPECT_EQ(findCountText(12), QStringLiteral("12 matches"));
}

TEST(MessageFindState, AMatchAcrossABoldWordIsTwoPiecesAndTwoSteps)
{
    // A match that spans nodes is cut at each node border, because every node is highlighted
    // separately. Counting and stepping then work on these pieces, not on whole matches.
    MessageFindState find;
    // "say <b>hello</b> world": the match "hello world" crosses two nodes.
    find.setPageNodes({QStringLiteral("say "), QStringLiteral("hello"), QStringLiteral(""), QStringLiteral(" world")});
    EXPECT_EQ(find.pageText(), QStringLiteral("say hello world"));
    // The match covers offsets 4 to 15 of the page text. "hello" supplies 4 to 9 and " world" 9 to
    // 15, so the result is two pieces.
    EXPECT_EQ(find.highlight({QStringLiteral("hello world"), false}), 2);
    ASSERT_EQ(find.matches().size(), 2u);
    // Node numbers are positions in the list given to setPageNodes. The empty node at 2 gets no
    // piece but still keeps its number, so the second piece is in node 3.
    EXPECT_EQ(find.matches()[0].node, 1);
    EXPECT_EQ(find.matches()[1].node, 3) << "empty nodes are not walked";
    // The selected range is in page-text offsets and covers the current piece, here "hello" alone.
    // Highlighting selects the first piece by itself.
    EXPECT_EQ(find.selectedRange(), std::make_pair(4, 5));
    EXPECT_EQ(find.goToNextMatch(false), MessageFindState::Step::kMoved);
    EXPECT_EQ(find.selectedRange(), std::make_pair(9, 6));
    EXPECT_EQ(find.goToNextMatch(false), MessageFindState::Step::kBeep) << "the end without wrap-around beeps";
    // A step that beeps leaves the selection where it was.
    EXPECT_EQ(find.selectedRange(), std::make_pair(9, 6));
}

TEST(MessageFindState, SteppingFollowsPiecesAndWrapsOrBeepsAtTheEnds)
{
    using S = MessageFindState::Step;
    MessageFindState find;
    // Joined, the nodes read "ab abxab", so the three pieces start at 0, 3 and 6.
    find.setPageNodes({QStringLiteral("ab ab"), QStringLiteral("x"), QStringLiteral("ab")});
    ASSERT_EQ(find.highlight({QStringLiteral("ab"), true}), 3);
    // The rows run in order on one state, each starting from the selection the row before left.
    // The first starts at {0, 2}, where highlight put it, so reordering rows changes the expected
    // results.
    const struct {
        bool next;
        bool wrap;
        S step;
        std::pair<int, int> selected;
    } steps[] = {
        {false, false, S::kBeep, {0, 2}},   {false, true, S::kMoved, {6, 2}},   // previous from the first: the last
        {true, false, S::kBeep, {6, 2}},    {true, true, S::kMoved, {0, 2}},    // next from the last: the first
        {true, false, S::kMoved, {3, 2}},   {true, false, S::kMoved, {6, 2}},
        {false, false, S::kMoved, {3, 2}},  {false, false, S::kMoved, {0, 2}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(s.next ? find.goToNextMatch(s.wrap) : find.goToPreviousMatch(s.wrap), s.step);
        EXPECT_EQ(find.selectedRange(), s.selected);
    }
    // The last row left the first piece selected. Going back is therefore possible only with
    // wrap-around, while going on needs none.
    EXPECT_FALSE(find.canGoToPreviousMatch(false));
    EXPECT_TRUE(find.canGoToPreviousMatch(true));
    EXPECT_TRUE(find.canGoToNextMatch(false));

    // New nodes replace the old page text, and the query has to be highlighted again to find its
    // pieces there. With a single piece no step can move, so even wrap-around gives kNone and the
    // can-go checks say no.
    find.setPageNodes({QStringLiteral("only one ab here")});
    ASSERT_EQ(find.highlight({QStringLiteral("ab"), true}), 1);
    EXPECT_EQ(find.goToNextMatch(false), S::kNone) << "one match: nothing, no beep";
    EXPECT_EQ(find.goToPreviousMatch(true), S::kNone);
    EXPECT_FALSE(find.canGoToNextMatch(true));
}

TEST(MessageFindState, RepeatedQueriesCompareByTheirCaseRule)
{
    // Two queries are equal only when their case flags agree. Texts are then compared by that
    // flag, so "apple" and "Apple" are the same query when case is ignored, and the last row
    // differs although its texts are identical.
    const struct {
        MessageSearchQuery a;
        MessageSearchQuery b;
        bool equal;
    } cases[] = {
        {{QStringLiteral("apple"), false}, {QStringLiteral("Apple"), false}, true},
        {{QStringLiteral("apple"), true}, {QStringLiteral("Apple"), true}, false},
        {{QStringLiteral("apple"), true}, {QStringLiteral("apple"), true}, true},
        {{QStringLiteral("apple"), false}, {QStringLiteral("apple"), true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.b.isEqualTo(c.a), c.equal) << c.a.query.toStdString() << "/" << c.b.query.toStdString();
    // With no earlier query to compare against, a query counts as new.
    EXPECT_FALSE((MessageSearchQuery{QStringLiteral("x"), false}.isEqualTo(std::nullopt)));

    MessageFindState find;
    // The letter stands at 0, 4 and 8. One step selects 4, and highlighting the same query again
    // must not throw the reader back to 0; that happens only after forgetCurrentMatch.
    find.setPageNodes({QStringLiteral("a b a b a")});
    find.highlight({QStringLiteral("a"), false});
    find.goToNextMatch(false);
    find.highlight({QStringLiteral("a"), false});
    EXPECT_EQ(find.selectedRange(), std::make_pair(4, 1)) << "highlighting again keeps the current match";
    find.forgetCurrentMatch();
    find.highlight({QStringLiteral("a"), false});
    EXPECT_EQ(find.selectedRange(), std::make_pair(0, 1));
    find.clear();
    EXPECT_EQ(find.numMatches(), 0);
    EXPECT_FALSE(find.selectedRange().has_value());
}

TEST(ScrollerMarks, MarksSitAtTheMatchesShareOfTheHeightAndNeverOverlap)
{
    // A mark is 2 px high and starts 1 px above the match's share of the height: 1000 of 5000 on
    // 500 px is 100, so y is 99. At the ends it is held between 2 and height - 3. Tops 2500 and
    // 2505 scale to 250 and 250.5, which would overlap, so one mark stands for both.
    const int width = 11;
    const int height = 500;
    const struct {
        const char* what;
        std::vector<double> tops;
        std::vector<QRect> marks;
    } cases[] = {
        {"first line: bottom edge 4 px below the top", {0}, {QRect(0, 2, width, 2)}},
        {"the very end: 1 px above the bottom", {5000}, {QRect(0, height - 3, width, 2)}},
        {"a few pixels apart: one mark", {2500, 2505}, {QRect(0, 249, width, 2)}},
        {"far apart: two", {1000, 4000}, {QRect(0, 99, width, 2), QRect(0, 399, width, 2)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrollerMarks(c.tops, 5000, width, height), c.marks) << c.what;
    // The marks follow the height (computed again on resize).
    EXPECT_EQ(scrollerMarks({2500}, 5000, width, 1000), std::vector<QRect>{QRect(0, 499, width, 2)});
    // A page without height has no share to compute, so the result is empty.
    EXPECT_TRUE(scrollerMarks({10}, 0, width, height).empty());
}

TEST(ScrollerMarks, TheOverlayPaintsItsColourExactlyAtTheMarksAndFollowsAResize)
{
    QWidget page;
    // A filled white background gives every pixel outside the marks a known colour to compare
    // with.
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    page.resize(300, 500);
    auto* marks = new MessageScrollbarHighlighter(&page);
    // On 500 px these tops scale to 0, 100, 100.4, 400 and 500. The second and third share a mark,
    // which leaves four.
    marks->setTops({0, 1000, 1004, 4000, 5000}, 5000);
    marks->placeOver(12);
    ASSERT_EQ(marks->geometry(), QRect(288, 0, 12, 500)) << "at the right edge, over the scroller";
    ASSERT_EQ(marks->marks().size(), 4u) << "two matches a few pixels apart give one mark";

    // Compares each pixel of the rendered page with the colour its position calls for, so a
    // missing mark and stray paint both fail.
    const auto expectPaintedExactlyAtMarks = [&](const char* when) {
        const QImage shot = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect strip = marks->geometry();
        int marked = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                bool inMark = false;
                // Marks are in the overlay's own coordinates and the image in the page's, so each
                // mark is shifted by the overlay's position before the test.
                for (const QRect& mark : marks->marks())
                    inMark = inMark || mark.translated(strip.topLeft()).contains(x, y);
                const QRgb expected = inMark ? MessageScrollbarHighlighter::kMarkColor : qRgb(255, 255, 255);
                // The mask drops the alpha byte, so only red, green and blue are compared.
                if ((shot.pixel(x, y) & 0xFFFFFF) != (expected & 0xFFFFFF)) {
                    ADD_FAILURE() << when << ": pixel (" << x << ", " << y << ") is " << std::hex << shot.pixel(x, y);
                    // One wrong pixel is enough; going on could report thousands.
                    return;
                }
                marked += inMark ? 1 : 0;
            }
        // A pixel counts once however many marks cover it, so overlapping or clipped marks would
        // fall short of the total. Four marks of 12 by 2 px give 96.
        EXPECT_EQ(marked, int(marks->marks().size()) * 12 * 2) << when;
    };
    expectPaintedExactlyAtMarks("placed");

    // The tops are not set again: placeOver has to work from the ones already stored.
    page.resize(300, 800);
    marks->placeOver(12);
    EXPECT_EQ(marks->marks().back(), QRect(0, 800 - 3, 12, 2)) << "recomputed for the new height";
    expectPaintedExactlyAtMarks("resized");
}

}  // namespace
}  // namespace varn::ui
