// The named pictures of the set pane's bar, its display buttons and the
// compact sidebar ("SetSBAddMed", "SetSearchSelected", "TurtleTemplate"...):
// the program's resource "<name>.png" when it exists, else a small drawn
// picture whose glyph follows the name (add, action, throttle, search,
// newsgroups, Drafts, Sent, set, menu) and whose tone follows its suffix
// ("Dark", "Light", "Med", "Selected", "Template").
//
// Buttons keep the names they show as properties, so what a button shows
// can be read back without comparing pixels.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

class QAbstractButton;

namespace varn::ui::setpane {

inline constexpr QSize kSetPaneImageSize{18, 18};

QImage setPaneImage(const QString& name, QSize size = kSetPaneImageSize);
QIcon setPaneIcon(const QString& name, QSize size = kSetPaneImageSize);

// The button's picture (an empty name clears it) and the name it shows.
void setButtonImage(QAbstractButton* button, const QString& name);
QString buttonImageName(const QAbstractButton* button);

// Names kept beside a button for its other looks: the pressed
// ("alternate") picture and the hover picture.
void setButtonImageRole(QAbstractButton* button, const char* role, const QString& name);
QString buttonImageRole(const QAbstractButton* button, const char* role);
inline constexpr const char* kAlternateImageRole = "alternateImageName";
inline constexpr const char* kHoverImageRole = "hoverImageName";
inline constexpr const char* kPushedImageRole = "pushedImageName";

}  // namespace varn::ui::setpane
