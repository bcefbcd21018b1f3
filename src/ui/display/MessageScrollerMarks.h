// The scroller marks of a find: a transparent strip over the page's
// vertical scroller with a short yellow bar at the height of each
// highlighted node.  Made when the highlighting completes, dropped when it
// is cleared, computed again when the view is resized.
#pragma once

#include <QRect>
#include <QWidget>

#include <vector>

namespace varn::ui {

class MessageScrollbarHighlighter final : public QWidget {
public:
    static constexpr QRgb kMarkColor = 0xFFFFDD00;   // (255, 221, 0)

    explicit MessageScrollbarHighlighter(QWidget* parent);

    // The nodes' tops in the document and the document's height.
    void setTops(std::vector<double> tops, double documentHeight);
    // Places the strip over a scroller of that width at the parent's right
    // edge and computes the marks.
    void placeOver(int scrollerWidth);
    const std::vector<QRect>& marks() const { return fMarks; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> fTops;
    double fDocumentHeight = 0;
    std::vector<QRect> fMarks;
};

}  // namespace varn::ui
