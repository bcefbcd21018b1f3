#include "ui/kit/SearchField.h"

#include <QAction>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace varn::ui::kit {

namespace {

// A small drawn magnifier with a menu arrow, so the field needs no theme
// icon (offscreen and minimal desktops have none).
QIcon MagnifierIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 1.5));
    painter.drawEllipse(QRectF(1.5, 1.5, 8, 8));
    painter.drawLine(QPointF(8.5, 8.5), QPointF(12, 12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(90, 90, 90));
    const QPointF arrow[3] = {QPointF(11, 4), QPointF(15, 4), QPointF(13, 6.5)};
    painter.drawPolygon(arrow, 3);
    return QIcon(pixmap);
}

}  // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent)
{
    setClearButtonEnabled(true);
    fMenuAction = addAction(MagnifierIcon(), QLineEdit::LeadingPosition);
    QObject::connect(fMenuAction, &QAction::triggered, this, [this] { popUpSearchMenu(); });
    // textEdited is emitted for the user's edits only (typing, cutting,
    // pasting, the clear button), never for setText.
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { edited(); });
}

SearchField::~SearchField() = default;

void SearchField::setSearchMenu(QMenu* menu)
{
    fMenu = menu;
}

void SearchField::popUpSearchMenu()
{
    setFocus(Qt::OtherFocusReason);
    if (!fMenu)
        return;
    fMenu->popup(mapToGlobal(QPoint(0, height())));
}

void SearchField::sendAction()
{
    if (fAction)
        fAction(text());
}

void SearchField::edited()
{
    if (fMode == SendMode::WhileTyping)
        sendAction();
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        sendAction();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace varn::ui::kit
