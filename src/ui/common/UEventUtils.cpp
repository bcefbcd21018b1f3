/*
 * Answers whether Alt is held from the modifier state Qt last recorded from events.
 */
#include "ui/common/UEventUtils.h"

#include <QGuiApplication>

namespace varn::ui {

bool UEventUtils::OptionKeyIsDown()
{
    if (!QGuiApplication::instance())
        return false;
    return QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
}

}  // namespace varn::ui
