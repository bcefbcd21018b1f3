// The find engine of the message view, on the page's text as data: the
// page script walks the text nodes (not inside style or script elements)
// and reports their values in document order; everything else lives here.
// The page text is the nodes' values, white space made plain (a typed
// blank matches a no-break space or a tab), joined without separators; its
// matches never overlap; a match that crosses nodes leaves one piece in
// each, and every piece is a match of its own for the count and for
// stepping.  Offsets are UTF-16 code units, as the page counts them.
#pragma once

#include <QRect>
#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace varn::ui {

// One search: its text and whether case matters.
struct MessageSearchQuery {
    QString query;
    bool caseSensitive = false;

    // The same flag and the same text (ignoring case unless case matters).
    bool isEqualTo(const std::optional<MessageSearchQuery>& other) const;
};

// White space other than line breaks (every width of space, no-break
// space, tab) becomes one ordinary blank; the length never changes.
QString normalizeFindWhitespace(const QString& text);

// The non-overlapping matches of query in text, in order: (location, length).
std::vector<std::pair<int, int>> findMatchRanges(const QString& text, const QString& query, bool caseSensitive);

// "Not Found", "1 match", "<n> matches".
QString findCountText(int matches);

// A text node of the page with the pieces of matches inside it.
struct MessageMatchedText {
    int node = 0;       // the node's position among the walked nodes
    int location = 0;   // its start in the page text
    int length = 0;
    std::vector<std::pair<int, int>> foundRanges;   // pieces, page coordinates, ascending
};

class MessageFindState {
public:
    // The walked nodes' values in document order; builds the page text.
    // The matches go; which match is current stays (a walk after a step
    // finds the same page).
    void setPageNodes(const std::vector<QString>& values);
    const QString& pageText() const { return fPageText; }

    // Finds the query's matches and makes the first piece current (or
    // keeps the current match when one is chosen and still matched);
    // answers the count.
    int highlight(const MessageSearchQuery& query);
    // Forgets the query, its matches and the current match.
    void clear();
    // Forgets only which match is current.
    void forgetCurrentMatch();

    int numMatches() const;
    // Whether there are at least two matches (stops counting at two).
    bool hasSeveralMatches() const;
    const std::vector<MessageMatchedText>& matches() const { return fMatches; }

    // The current match: the node (an index into matches()) and its piece.
    std::optional<std::pair<std::size_t, int>> selectedMatch() const;
    // The current piece in page coordinates.
    std::optional<std::pair<int, int>> selectedRange() const;

    bool hasNextMatch() const { return fHasNext; }
    bool hasPreviousMatch() const { return fHasPrevious; }
    bool canGoToNextMatch(bool wrapAround) const { return fHasNext || (wrapAround && hasSeveralMatches()); }
    bool canGoToPreviousMatch(bool wrapAround) const { return fHasPrevious || (wrapAround && hasSeveralMatches()); }

    enum class Step { kNone, kMoved, kBeep };
    Step goToNextMatch(bool wrapAround);
    Step goToPreviousMatch(bool wrapAround);

private:
    void updateFlags();
    void select(std::size_t node, int piece);

    QString fPageText;
    std::vector<std::pair<int, int>> fNodeRanges;   // per walked node: location, length (empty ones skipped)
    std::vector<int> fNodeIndex;                    // the walked node of each range
    std::vector<MessageMatchedText> fMatches;       // matched nodes, by location
    std::optional<MessageSearchQuery> fQuery;
    bool fSelectionValid = false;
    int fSelectedLocation = 0;   // the selected node's location
    int fSelectedIndex = 0;
    std::size_t fSelectedNode = 0;   // where the selected node last stood in fMatches
    bool fHasNext = false;
    bool fHasPrevious = false;
};

// The scroller marks of highlighted nodes: for each node top (document
// coordinates, in node order) a mark the overlay's width and 2 high, at
// the same fraction of the overlay's height; a mark touching one already
// kept is dropped.  Rectangles have their origin at the overlay's top left.
std::vector<QRect> scrollerMarks(const std::vector<double>& nodeTops, double documentHeight, int overlayWidth,
                                 int overlayHeight);

}  // namespace varn::ui
