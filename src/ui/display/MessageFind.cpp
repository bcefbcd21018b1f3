/*
 * Searches the joined text of a page's nodes and steps a current match through the results.
 * setPageNodes builds the text and the place of each node in it, highlight cuts the matches into
 * pieces per node, and the step methods move between those pieces. The selection is remembered by
 * its node's location in the joined text, not just by its place in the match list, so it can
 * survive a new highlight. The has-next and has-previous flags steer the steps and are renewed
 * after each change of selection. scrollerMarks stands apart and turns node positions into marks.
 */
#include "ui/display/MessageFind.h"

#include <algorithm>
#include <cmath>

namespace varn::ui {

// Nothing to compare with counts as different. Queries that both ignore case are equal when they
// differ only in case, such as "Foo" and "foo".
bool MessageSearchQuery::isEqualTo(const std::optional<MessageSearchQuery>& other) const
{
    if (!other || other->caseSensitive != caseSensitive)
        return false;
    return QString::compare(query, other->query, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

QString normalizeFindWhitespace(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Line breaks stay as they are, so a space in the query does not match across them. Other
        // white space becomes a plain space one for one, which keeps the length and thus the
        // offsets unchanged.
        const bool lineBreak = u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (!lineBreak && u != ' ' && (c.isSpace() || u == 0x00A0 || u == 0x202F || u == 0x2007))
            c = QLatin1Char(' ');
    }
    return out;
}

std::vector<std::pair<int, int>> findMatchRanges(const QString& text, const QString& query, bool caseSensitive)
{
    std::vector<std::pair<int, int>> ranges;
    // An empty query would match everywhere without advancing, and the loop below would not end.
    if (query.isEmpty())
        return ranges;
    const Qt::CaseSensitivity sensitivity = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    qsizetype at = 0;
    while ((at = text.indexOf(query, at, sensitivity)) >= 0) {
        ranges.emplace_back(int(at), int(query.size()));
        // Jumps past the whole match, so matches never overlap: "aa" in "aaaa" gives (0,2) and
        // (2,2), in "aaa" only (0,2).
        at += query.size();
    }
    return ranges;
}

QString findCountText(int matches)
{
    if (matches <= 0)
        return QStringLiteral("Not Found");
    if (matches == 1)
        return QStringLiteral("1 match");
    return QStringLiteral("%1 matches").arg(matches);
}

// Joins the values without a separator, so a match can span nodes. "ab", "" and "cd" give the text
// "abcd", ranges (0,2) and (2,2) and indexes 0 and 2: the empty one is skipped, and fNodeIndex
// keeps the caller's numbering. The remembered selection is left alone; clear and
// forgetCurrentMatch drop it.
void MessageFindState::setPageNodes(const std::vector<QString>& values)
{
    fMatches.clear();
    fQuery.reset();
    fPageText.clear();
    fNodeRanges.clear();
    fNodeIndex.clear();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const QString normal = normalizeFindWhitespace(values[i]);
        if (normal.isEmpty())
            continue;
        fNodeRanges.emplace_back(int(fPageText.size()), int(normal.size()));
        fNodeIndex.push_back(int(i));
        fPageText += normal;
    }
}

void MessageFindState::clear()
{
    fMatches.clear();
    fQuery.reset();
    forgetCurrentMatch();
}

void MessageFindState::forgetCurrentMatch()
{
    fSelectionValid = false;
    fSelectedLocation = 0;
    fSelectedIndex = 0;
    fSelectedNode = 0;
    fHasNext = false;
    fHasPrevious = false;
}

int MessageFindState::highlight(const MessageSearchQuery& query)
{
    fQuery = query;
    fMatches.clear();
    const std::vector<std::pair<int, int>> found = findMatchRanges(fPageText, query.query, query.caseSensitive);
    // One merge walk of matches and nodes, both in page order.
    std::size_t node = 0;
    // With nodes "ab" and "cd", the query "bc" is found at (1,2) and cut into (1,1) for the first
    // node and (2,1) for the second. The node cursor is not reset between matches, which works
    // because matches come in rising order without overlap.
    for (const auto& [start, length] : found) {
        int from = start;
        const int end = start + length;
        while (from < end && node < fNodeRanges.size()) {
            const auto [location, size] = fNodeRanges[node];
            if (location + size <= from) {
                ++node;
                continue;
            }
            const int pieceStart = std::max(from, location);
            const int pieceEnd = std::min(end, location + size);
            if (pieceEnd > pieceStart) {
                // Locations are unique because empty nodes were skipped, so a further piece in the
                // same node joins the last entry.
                if (fMatches.empty() || fMatches.back().location != location)
                    fMatches.push_back({fNodeIndex[node], location, size, {}});
                fMatches.back().foundRanges.emplace_back(pieceStart, pieceEnd - pieceStart);
            }
            from = pieceEnd;
            if (pieceEnd >= location + size)
                ++node;
        }
    }
    // The current match stays when its node still matches; else the first.
    const auto kept = std::find_if(fMatches.begin(), fMatches.end(), [&](const MessageMatchedText& match) {
        // The piece index must also still exist, since a new query may leave fewer pieces in the
        // node.
        return fSelectionValid && match.location == fSelectedLocation &&
               fSelectedIndex < int(match.foundRanges.size());
    });
    if (kept == fMatches.end()) {
        fSelectionValid = !fMatches.empty();
        fSelectedLocation = fMatches.empty() ? 0 : fMatches.front().location;
        fSelectedIndex = 0;
        fSelectedNode = 0;
    }
    updateFlags();
    return numMatches();
}

// Counts pieces, so a match cut over two nodes adds two.
int MessageFindState::numMatches() const
{
    int count = 0;
    for (const MessageMatchedText& match : fMatches)
        count += int(match.foundRanges.size());
    return count;
}

bool MessageFindState::hasSeveralMatches() const
{
    std::size_t count = 0;
    for (const MessageMatchedText& match : fMatches) {
        count += match.foundRanges.size();
        if (count > 1)
            return true;
    }
    return false;
}

std::optional<std::pair<std::size_t, int>> MessageFindState::selectedMatch() const
{
    if (!fSelectionValid)
        return std::nullopt;
    // Stepping keeps the node's place: look there first, so that walking
    // through a page's matches stays linear.
    if (fSelectedNode < fMatches.size() && fMatches[fSelectedNode].location == fSelectedLocation)
        return std::make_pair(fSelectedNode, fSelectedIndex);
    // After a new highlight the same node may sit at another place in the list, so it is looked up
    // by location.
    for (std::size_t i = 0; i < fMatches.size(); ++i)
        if (fMatches[i].location == fSelectedLocation)
            return std::make_pair(i, fSelectedIndex);
    return std::nullopt;
}

std::optional<std::pair<int, int>> MessageFindState::selectedRange() const
{
    const auto selected = selectedMatch();
    if (!selected)
        return std::nullopt;
    // The range counts from the start of the joined page text, not of the node.
    return fMatches[selected->first].foundRanges[std::size_t(selected->second)];
}

// Expects a valid node and piece and checks neither. The flags are stale until the caller runs
// updateFlags.
void MessageFindState::select(std::size_t node, int piece)
{
    fSelectionValid = true;
    fSelectedLocation = fMatches[node].location;
    fSelectedIndex = piece;
    fSelectedNode = node;
}

void MessageFindState::updateFlags()
{
    fHasNext = false;
    fHasPrevious = false;
    const auto selected = selectedMatch();
    if (!selected || !hasSeveralMatches())
        return;
    const auto [node, piece] = *selected;
    // With two pieces in the first node and one in the second, the first node's second piece has
    // both a next and a previous.
    fHasNext = piece + 1 < int(fMatches[node].foundRanges.size()) || node + 1 < fMatches.size();
    fHasPrevious = piece > 0 || node > 0;
}

// Gives kNone with fewer than two pieces, and kBeep at the last piece without wrapping, where the
// selection stays put. Piece 0 of the next node exists because entries are created only together
// with a piece.
MessageFindState::Step MessageFindState::goToNextMatch(bool wrapAround)
{
    const auto selected = selectedMatch();
    if (!selected || !hasSeveralMatches())
        return Step::kNone;
    const auto [node, piece] = *selected;
    if (fHasNext) {
        if (piece + 1 < int(fMatches[node].foundRanges.size()))
            select(node, piece + 1);
        else
            select(node + 1, 0);
    } else if (!wrapAround) {
        return Step::kBeep;
    } else {
        select(0, 0);   // the page's first match
    }
    updateFlags();
    return Step::kMoved;
}

MessageFindState::Step MessageFindState::goToPreviousMatch(bool wrapAround)
{
    const auto selected = selectedMatch();
    if (!selected || !hasSeveralMatches())
        return Step::kNone;
    const auto [node, piece] = *selected;
    if (fHasPrevious) {
        if (piece > 0)
            select(node, piece - 1);
        else
            select(node - 1, int(fMatches[node - 1].foundRanges.size()) - 1);
    } else if (!wrapAround) {
        return Step::kBeep;
    } else {
        const std::size_t last = fMatches.size() - 1;
        select(last, int(fMatches[last].foundRanges.size()) - 1);
    }
    updateFlags();
    return Step::kMoved;
}

std::vector<QRect> scrollerMarks(const std::vector<double>& nodeTops, double documentHeight, int overlayWidth,
                                 int overlayHeight)
{
    std::vector<QRect> marks;
    if (documentHeight <= 0 || overlayHeight <= 0)
        return marks;
    const float height = float(overlayHeight);
    for (double top : nodeTops) {
        // y counted from the overlay's bottom, as the marks were designed.
        int y = int(std::lround(height - float(top) / float(documentHeight) * height));
        // Keeps marks off the ends. For an overlay of 100 and a document of 1000, a top of 500
        // gives 50, then 49, and a mark at row 49; a top of 0 ends at row 2 and a top of 1000 at
        // row 97.
        y = y >= 3 ? std::min(y, overlayHeight - 3) - 1 : 1;
        // The same rectangle with its origin at the top.
        const QRect mark(0, overlayHeight - y - 2, overlayWidth, 2);
        // The earlier mark wins: with one at row 49, which is two rows high, a mark at row 50 is
        // dropped and one at 51 is kept.
        const bool touches = std::any_of(marks.begin(), marks.end(), [&](const QRect& kept) { return kept.intersects(mark); });
        if (!touches)
            marks.push_back(mark);
    }
    return marks;
}

}  // namespace varn::ui
