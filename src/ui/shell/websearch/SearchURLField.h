// The web search's address field: the site icon at its left, the address
// text, and at its right either the reload button (page idle) or the
// spinner, "Loading…" and the stop button (page loading), over a shaded
// room.  Text and clicks stay inside the text rectangle.  The field owns
// and places the buttons, the spinner and the label; its cell,
// SearchURLCell, keeps the icon and the room at the right and draws them.
#pragma once

#include <QColor>
#include <QIcon>
#include <QLineEdit>
#include <QRect>

class QLabel;
class QPainter;
class QToolButton;

namespace varn::ui {

class CircularProgressIndicator;

// The field's rectangles for a frame of width W and height H, with the
// label "Loading…" loadingWidth wide.
struct URLFieldGeometry {
    QRect reload, stop, label, spinner, reserved;
};
URLFieldGeometry urlFieldGeometry(int width, int height, int loadingWidth);

// The cell's rectangles for a frame with room s kept free at the right.
struct URLCellGeometry {
    QRect icon, text, fade, reserved;
};
URLCellGeometry urlCellGeometry(const QRect& frame, int spaceOnRight);

class SearchURLCell {
public:
    SearchURLCell();

    // The site icon; a null icon shows "DefaultURLIcon".  False when that
    // icon is shown already: nothing changes.
    bool setImage(const QIcon& icon);
    const QIcon& image() const { return fIcon; }
    bool showsDefaultIcon() const { return fIconKey == 0; }
    qint64 iconChanges() const { return fIconChanges; }
    // The room kept free at the right for the field's buttons and indicators.
    void reserveSpaceOnRight(int width) { fSpaceOnRight = width; }
    int spaceOnRight() const { return fSpaceOnRight; }
    // The cell's rectangles for frame.
    URLCellGeometry geometry(const QRect& frame) const { return urlCellGeometry(frame, fSpaceOnRight); }
    // The icon, the text's right end fading into background and, while the
    // room holds the loading indicators, its shading.
    void drawInteriorWithFrame(QPainter& painter, const QRect& frame, const QColor& background) const;

private:
    QIcon fIcon;
    qint64 fIconKey = 0;      // 0: the default icon
    qint64 fIconChanges = 0;
    int fSpaceOnRight = 0;
};

class SearchURLField final : public QLineEdit {
public:
    explicit SearchURLField(QWidget* parent = nullptr);

    // Loading: the spinner turns and the room spans from it to the right
    // edge; idle: the room is H by H for the reload button.
    void animate(bool on);
    void reloadEnabled(bool on);
    void stopEnabled(bool on);
    void reloadHidden(bool on);
    void stopHidden(bool on);
    void loadingHidden(bool on);
    // The site icon; a null icon shows "DefaultURLIcon".  The icon already
    // shown changes nothing and redraws nothing.
    void setImage(const QIcon& icon);

    bool loadingNow() const { return fLoadingNow; }
    int spaceOnRight() const { return fCell.spaceOnRight(); }
    int loadingWidth() const { return fLoadingWidth; }
    qint64 iconChanges() const { return fCell.iconChanges(); }
    bool showsDefaultIcon() const { return fCell.showsDefaultIcon(); }
    const SearchURLCell& cell() const { return fCell; }
    QToolButton* reloadButton() const { return fReload; }
    QToolButton* stopButton() const { return fStop; }
    QLabel* loadingLabel() const { return fLoading; }
    CircularProgressIndicator* spinner() const { return fSpinner; }
    // The cell's rectangles now.
    URLCellGeometry cellGeometry() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void layoutParts();

    CircularProgressIndicator* fSpinner;
    QToolButton* fReload;
    QToolButton* fStop;
    QLabel* fLoading;
    SearchURLCell fCell;
    int fLoadingWidth = 0;
    bool fLoadingNow = false;
};

}  // namespace varn::ui
