/*
 * Swaps a button's icon by filtering its events. Enter saves the current icon in fOldImage and
 * Leave puts it back, so an empty fOldImage means there is nothing to restore. Events still go on
 * to the button, except a left press that opens the menu.
 */
#include "ui/base/HoverButtonCell.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>

namespace varn::ui {

// As the button's child, the cell is deleted with it, so fControl needs no guard.
HoverButtonCell::HoverButtonCell(QAbstractButton* control) : QObject(control), fControl(control)
{
    control->installEventFilter(this);
    control->setAttribute(Qt::WA_Hover);
}

void HoverButtonCell::setHoverImage(const QIcon& image)
{
    fHoverImage = image;
    fControl->update();
}

void HoverButtonCell::mouseEntered()
{
    if (fHoverImage.isNull())
        return;
    fOldImage = fControl->icon();
    fControl->setIcon(fHoverImage);
}

void HoverButtonCell::mouseExited()
{
    if (!fOldImage || fOldImage->isNull()) {
        fOldImage.reset();
        return;
    }
    fControl->setIcon(*fOldImage);
    fOldImage.reset();
}

bool HoverButtonCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == fControl) {
        switch (event->type()) {
        case QEvent::Enter:
            mouseEntered();
            break;
        case QEvent::Leave:
            mouseExited();
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && fMenu) {
                fMenu->popup(fControl->mapToGlobal(fControl->rect().center()));
                // Consuming the press keeps the button from going down and emitting clicked.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace varn::ui
