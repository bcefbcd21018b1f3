/*
 * Lays out and paints the address field, whose parts share one line edit. urlFieldGeometry places
 * the child widgets and yields the width of the room at the right; layoutParts hands that width to
 * the cell, whose own geometry then gives the text margins, the fade and the area that accepts
 * clicks. Resizing and switching between loading and idle both go through layoutParts, so the
 * widgets, margins and painting stay in step. Painting runs in layers: the line edit first, the
 * cell's decoration over it.
 */
#include "ui/shell/websearch/SearchURLField.h"

#include "platform/ProgramResources.h"
#include "ui/base/CircularProgressIndicator.h"
#include "ui/shell/websearch/SearchImages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace varn::ui {

// Works from right to left, with gaps of 3. For width 300, height 22 and a label of 60: both
// buttons start at x 278, the label at 215, the spinner at 190, and the reserved room is 110 wide.
// Reload and stop overlap, so only one should be visible at a time.
URLFieldGeometry urlFieldGeometry(int width, int height, int loadingWidth)
{
    URLFieldGeometry g;
    g.reload = QRect(width - height, 0, height, height);
    g.stop = QRect(width - height, -1, height, height);
    g.label = QRect(g.stop.x() - loadingWidth - 3, g.stop.y() + 4, loadingWidth, height);
    g.spinner = QRect(g.label.x() - height - 3, 0, height, height);
    g.reserved = QRect(g.spinner.x(), g.spinner.y(), g.stop.x() + g.stop.width() - g.spinner.x(), g.spinner.height());
    return g;
}

// With a frame of 300 by 22 at the origin and 110 reserved, the text runs from x 19 to 190,
// exactly where the reserved room begins. The fade covers the last 28 of those points, from 162 to
// 190.
URLCellGeometry urlCellGeometry(const QRect& frame, int spaceOnRight)
{
    const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    const int s = spaceOnRight;
    URLCellGeometry g;
    g.icon = QRect(x + 1, y, h, h);
    g.text = QRect(x + h - 3, y, w - h + 3 - s, h - 1);
    g.fade = QRect(x + w - s - 28, y, 28, 18);
    g.reserved = QRect(x + w - s, y + 2, s - 1, h - 3);
    return g;
}

namespace {

QIcon DefaultURLIcon() { return searchIcon("DefaultURLIcon"); }

// "URLFadeOut.png", or the same fade drawn: clear at its left, the field's
// background at its right.
QImage URLFadeImage(QSize size, const QColor& base)
{
    // Looked up and loaded once, at the first call; a missing or unreadable picture leaves it
    // null, and later calls draw the gradient instead.
    static const QImage stored = [] {
        const auto path = platform::ResourcePath("URLFadeOut.png");
        return path.empty() ? QImage() : QImage(QString::fromStdString(path.string()));
    }();
    if (!stored.isNull())
        return stored.scaled(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), 0);
    // The clear end is the base colour at zero alpha, so only the opacity changes across the fade.
    QColor clear = base;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(1, base);
    painter.fillRect(image.rect(), gradient);
    return image;
}

QToolButton* MakeFieldButton(QWidget* parent, QStyle::StandardPixmap image)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // Without this a click on a button could take the keyboard focus away from the address text.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(parent->style()->standardIcon(image));
    button->setIconSize(QSize(16, 16));
    // Child widgets inherit the line edit's text cursor unless they set their own.
    button->setCursor(Qt::ArrowCursor);
    return button;
}

}  // namespace

SearchURLCell::SearchURLCell() : fIcon(DefaultURLIcon()) {}

// Icons are compared by cache key, which copies of one QIcon share; a separately built icon with
// the same picture counts as a change. Null maps to key 0, the starting value, so a null icon on a
// fresh cell changes nothing.
bool SearchURLCell::setImage(const QIcon& icon)
{
    const qint64 key = icon.isNull() ? 0 : icon.cacheKey();
    if (key == fIconKey)
        return false;
    fIconKey = key;
    fIcon = icon.isNull() ? DefaultURLIcon() : icon;
    ++fIconChanges;
    return true;
}

void SearchURLCell::drawInteriorWithFrame(QPainter& painter, const QRect& frame, const QColor& background) const
{
    const URLCellGeometry cell = geometry(frame);
    if (!fIcon.isNull()) {
        // Shrinks the square to the icon's size: a cell 22 high leaves 16 by 16.
        const QRect icon = cell.icon.adjusted(3, 4, -3, -2);
        fIcon.paint(&painter, icon);
    }
    // The text's right end fades into the field's background, 3 points
    // lower than the cell's top.
    const QRect fade = cell.fade.translated(0, 3);
    const QImage fadeImage = URLFadeImage(fade.size(), background);
    painter.drawImage(fade.topLeft(), fadeImage);
    // The width stands in for the loading state: an idle room is only as wide as the field is
    // high, say 22, while a loading one also holds the spinner and label, say 110.
    if (fSpaceOnRight > 50) {
        // The shaded room behind the loading indicators.
        const QRect r = cell.reserved;
        const auto grey = [](double level) { return QColor::fromRgbF(float(level), float(level), float(level)); };
        painter.fillRect(QRect(r.x() - 1, r.y(), 1, r.height()), grey(0.8));
        // The lower half takes the odd row: a height of 19 splits into 9 above and 10 below. The
        // bottom line is painted last, over this half.
        painter.fillRect(QRect(r.x(), r.y() + r.height() / 2, r.width(), r.height() - r.height() / 2), grey(0.85));
        painter.fillRect(QRect(r.x(), r.y(), r.width(), r.height() / 2), grey(0.95));
        painter.fillRect(QRect(r.x(), r.y() + r.height() - 1, r.width(), 1), grey(0.9));
    }
}

SearchURLField::SearchURLField(QWidget* parent)
    : QLineEdit(parent),
      fSpinner(new CircularProgressIndicator(this)),
      fReload(MakeFieldButton(this, QStyle::SP_BrowserReload)),
      fStop(MakeFieldButton(this, QStyle::SP_BrowserStop)),
      fLoading(new QLabel(QCoreApplication::translate("SearchURLField", "Loading\u2026"), this))
{
    setFrame(true);
    fSpinner->setDisplayedWhenStopped(false);
    QPalette palette = fLoading->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f));
    fLoading->setPalette(palette);
    // Clicks on the label fall through to the field, which ignores them outside the text
    // rectangle.
    fLoading->setAttribute(Qt::WA_TransparentForMouseEvents);
    fLoading->adjustSize();
    // Must be measured before animate, since that already runs layoutParts, which places
    // everything from this width.
    fLoadingWidth = fLoading->width();
    animate(false);
    stopHidden(true);
    loadingHidden(true);
    layoutParts();
}

// Switches the spinner and the reserved room only; the caller shows or hides the buttons and label
// separately. fLoadingNow is set first because layoutParts reads it.
void SearchURLField::animate(bool on)
{
    fLoadingNow = on;
    if (on)
        fSpinner->startAnimation();
    else
        fSpinner->stopAnimation();
    fSpinner->setVisible(on);
    layoutParts();
}

void SearchURLField::reloadEnabled(bool on)
{
    fReload->setEnabled(on);
    fReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
}
void SearchURLField::stopEnabled(bool on) { fStop->setEnabled(on); }
void SearchURLField::reloadHidden(bool on) { fReload->setHidden(on); }
void SearchURLField::stopHidden(bool on) { fStop->setHidden(on); }
void SearchURLField::loadingHidden(bool on) { fLoading->setHidden(on); }

void SearchURLField::setImage(const QIcon& icon)
{
    if (fCell.setImage(icon))
        update();
}

URLCellGeometry SearchURLField::cellGeometry() const { return fCell.geometry(rect()); }

void SearchURLField::layoutParts()
{
    const int w = width(), h = height();
    const URLFieldGeometry g = urlFieldGeometry(w, h, fLoadingWidth);
    fSpinner->setGeometry(g.spinner.adjusted(3, 3, -3, -3));
    fReload->setGeometry(QRect(g.reload.topLeft() + QPoint(3, 4), QSize(16, 16)));
    fStop->setGeometry(QRect(g.stop.topLeft() + QPoint(3, 4), QSize(16, 16)));
    fLoading->setGeometry(QRect(g.label.x(), 0, g.label.width(), h));
    // The room has to be set before cellGeometry is asked, or the margins would follow the
    // previous state.
    fCell.reserveSpaceOnRight(fLoadingNow ? g.reserved.width() : g.spinner.width());
    const URLCellGeometry cell = cellGeometry();
    // QRect::right() is the last column inside, hence the extra 1: text ending before x 190 in a
    // field of 300 gets a right margin of 110.
    setTextMargins(cell.text.x(), 0, w - cell.text.right() - 1, 0);
    update();
}

void SearchURLField::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    layoutParts();
}

void SearchURLField::paintEvent(QPaintEvent* event)
{
    // The base class paints first so that the fade lies over the end of the address.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    fCell.drawInteriorWithFrame(painter, rect(), palette().color(QPalette::Base));
    painter.setPen(QPen(Qt::darkGray, 2));
    painter.drawLine(QPoint(1, 1), QPoint(1, height() - 1));
}

void SearchURLField::mousePressEvent(QMouseEvent* event)
{
    // Only the text rectangle edits; the icon and the room at the right do not.
    if (!cellGeometry().text.contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

// Qt delivers the second press of a double click as its own event, so the same test is needed here
// to keep the icon from selecting text.
void SearchURLField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!cellGeometry().text.contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(event);
}

}  // namespace varn::ui
