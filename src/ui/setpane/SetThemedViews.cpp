/*
 * Paints the set pane's background, separator strip and display buttons. The paint code asks
 * SetViewController::theme() anew at each repaint, so no widget here stores the theme and a theme
 * change needs only an update() to show. Colours looked up in ThemeColorManager may be absent, and
 * grey then stands in. A button's pressed and checked states meet in isHighlighted(), which
 * picture, fill and title colour all follow, so they change together.
 */
#include "ui/setpane/SetThemedViews.h"

#include "ui/base/ThemeColorManager.h"
#include "ui/setpane/SetPaneImages.h"
#include "ui/setpane/SetViewController.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

namespace varn::ui::setpane {

namespace {

constexpr QSize kDisplayButtonImageSize{16, 16};

// A missing theme colour becomes grey here, so the painters can treat each lookup as successful.
QColor themedColorOr(std::optional<QColor> colour) { return colour.value_or(QColor(Qt::gray)); }

// A 1-point line from x + 6, width − 12, drawn only where it meets clip.
void drawSetPaneSeparator(QPainter& painter, const QRect& frame, int y, const QColor& colour, const QRect& clip)
{
    const QRect line(frame.x() + 6, y, frame.width() - 12, 1);
    const QRect shown = line.intersected(clip);
    if (!shown.isEmpty())
        painter.fillRect(shown, colour);
}

}  // namespace

// The separator colours share the progress bar's table: entries 0 and 1 for the system look, 6 and
// 7 for the dark theme.
QColor setPaneTopLineColor(bool darkTheme)
{
    return themedColorOr(ThemeColorManager::sharedThemeColorManager().progressBarColor(darkTheme ? 6 : 0));
}

QColor setPaneBottomLineColor(bool darkTheme)
{
    return themedColorOr(ThemeColorManager::sharedThemeColorManager().progressBarColor(darkTheme ? 7 : 1));
}

// ---- ActiveStateView

void ActiveStateView::setActiveOverride(std::optional<bool> active)
{
    // An empty value hands the decision back to the real window. The repaint is needed because no
    // activation event announces this change.
    fActive = active;
    update();
}

bool ActiveStateView::windowIsActive() const
{
    if (fActive)
        return *fActive;
    return window() != nullptr && window()->isActiveWindow();
}

void ActiveStateView::changeEvent(QEvent* event)
{
    // Becoming or leaving the main or key window redraws the background.
    if (event->type() == QEvent::ActivationChange)
        update();
    QWidget::changeEvent(event);
}

// ---- SetView

SetView::SetView(QWidget* parent) : ActiveStateView(parent)
{
    // This promises Qt that paintEvent() covers every exposed pixel, so Qt does not erase first.
    // The fill must therefore keep covering the whole event rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Entries 0 and 1 are the active and inactive backgrounds; titleColor() takes entries 2 and 3 of
// the same table.
QColor SetView::backgroundColor(bool active, int theme)
{
    return themedColorOr(ThemeColorManager::sharedThemeColorManager().setViewColor(active ? 0 : 1, theme));
}

void SetView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor(windowIsActive(), SetViewController::theme()));
}

// ---- SetSearchView

SetSearchView::SetSearchView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetSearchView"));
    // One row for each of the two lines that paintEvent() draws at y 0 and y 1.
    setFixedHeight(2);
}

void SetSearchView::paintEvent(QPaintEvent* event)
{
    const bool dark = SetViewController::theme() == 0;
    QPainter painter(this);
    drawSetPaneSeparator(painter, rect(), 0, setPaneTopLineColor(dark), event->rect());
    drawSetPaneSeparator(painter, rect(), 1, setPaneBottomLineColor(dark), event->rect());
}

// ---- SetSearchButtonCell

SetSearchButtonCell::SetSearchButtonCell(int tag, const QString& title, QWidget* parent)
    : QAbstractButton(parent), fTag(tag)
{
    setText(title);
    // QAbstractButton toggles the checked state on a click before it emits clicked(). The
    // controller's setButtonState() sets it explicitly when a display is reported.
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    QFont font = this->font();
    font.setPointSizeF(13);
    setFont(font);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString SetSearchButtonCell::imageNameFor(int tag, bool darkTheme, bool highlighted)
{
    // The dark theme uses the selected picture in both states, so there only the fill and the
    // title colour show the highlight.
    const bool selected = darkTheme || highlighted;
    switch (tag) {
    case kSearch: return selected ? QStringLiteral("SetSearchSelected") : QStringLiteral("SetSearchTemplate");
    case kGroups: return selected ? QStringLiteral("SetGroupSelected") : QStringLiteral("SetGroupTemplate");
    case kDrafts: return selected ? QStringLiteral("DraftSetSelected") : QStringLiteral("DraftSet1Template");
    default: return selected ? QStringLiteral("SentSetSelected") : QStringLiteral("SentSet1Template");
    }
}

QString SetSearchButtonCell::imageName() const
{
    return imageNameFor(fTag, SetViewController::theme() == 0, isHighlighted());
}

// The y values count from 0 and ignore frame.y(), so the frame must start at the widget's top. At
// height 24 the Sent fill covers rows 2 to 22; the others cover rows 5 to 19, which keeps them
// below the separators at rows 1 and 2.
QRect SetSearchButtonCell::fillRect(int tag, const QRect& frame)
{
    if (tag == kSent)
        return QRect(frame.x(), 2, frame.width(), frame.height() - 3);
    return QRect(frame.x(), 5, frame.width(), frame.height() - 9);
}

// paintEvent() asks for these only when the button is highlighted, so not pressed means checked
// here.
std::pair<QColor, QColor> SetSearchButtonCell::gradientColors(bool pressed, bool darkTheme)
{
    if (darkTheme)
        return pressed ? std::pair{QColor(49, 53, 65), QColor(50, 54, 66)}
                       : std::pair{QColor(58, 62, 72), QColor(60, 64, 74)};
    return pressed ? std::pair{QColor(170, 170, 170), QColor(212, 212, 212)}
                   : std::pair{QColor(188, 199, 220), QColor(156, 170, 198)};
}

QColor SetSearchButtonCell::titleColor() const
{
    const bool highlighted = isHighlighted();
    if (SetViewController::theme() == 0)
        return themedColorOr(ThemeColorManager::sharedThemeColorManager().setViewColor(highlighted ? 3 : 2, 0));
    return highlighted ? QColor(Qt::white) : QColor(Qt::black);
}

QSize SetSearchButtonCell::sizeHint() const
{
    // The 10 is spare room at the right. A title 40 wide asks for 26 + 40 + 10 = 76, and
    // titleFits() still accepts it down to a width of 66.
    return QSize(kTitleX + fontMetrics().horizontalAdvance(text()) + 10, kHeight);
}

bool SetSearchButtonCell::titleFits() const { return kTitleX + fontMetrics().horizontalAdvance(text()) <= width(); }

QSize SetSearchButtonCell::minimumSizeHint() const { return QSize(kTitleX, kHeight); }

void SetSearchButtonCell::paintEvent(QPaintEvent* event)
{
    const bool dark = SetViewController::theme() == 0;
    const QRect frame = rect();
    QPainter painter(this);
    // The bottom colour lies above the top colour here, the reverse of the order in SetSearchView.
    if (fTag != kSent) {
        drawSetPaneSeparator(painter, frame, 1, setPaneBottomLineColor(dark), event->rect());
        drawSetPaneSeparator(painter, frame, 2, setPaneTopLineColor(dark), event->rect());
    }
    if (isHighlighted()) {
        // The fill comes before picture and title, which must lie on top of it. QRect::bottom() is
        // the last row inside the rectangle, so the gradient ends one further down to span the
        // full height.
        const QRect fill = fillRect(fTag, frame);
        const auto [start, end] = gradientColors(isDown(), dark);
        // From the start colour at the top to the end colour at the bottom.
        QLinearGradient gradient(QPointF(fill.left(), fill.top()), QPointF(fill.left(), fill.bottom() + 1));
        gradient.setColorAt(0, start);
        gradient.setColorAt(1, end);
        painter.fillRect(fill, gradient);
    }
    const QImage image = setPaneImage(imageName(), kDisplayButtonImageSize);
    // The picture's own height is used for centring: 16 in a button of 24 gives 4, and the extra 1
    // moves it to y 5.
    const int imageY = int(std::lround((height() - image.height()) / 2.0)) + 1;
    painter.drawImage(QPoint(kIconX, imageY), image);
    painter.setPen(titleColor());
    painter.setFont(font());
    // A title that does not fit whole is left out: the picture and the
    // tooltip say what the button is, where a cut word would not.
    if (!titleFits())
        return;
    // The title gets the same 1-pixel drop as the picture. A font height of 17 gives (24 - 17) / 2
    // = 3 in whole numbers, so the text starts at y 4.
    const int titleHeight = fontMetrics().height();
    const QRect titleRect(kTitleX, (height() - titleHeight) / 2 + 1, width() - kTitleX, titleHeight);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace varn::ui::setpane
