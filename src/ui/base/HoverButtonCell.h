// Shows a hover image on a button while the pointer is over it and puts
// the former image back when the pointer leaves, unless told to forget it
// (the button's owner changed the image meanwhile).  A left press on a
// button whose cell has a menu pops the menu up at the button's centre.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractButton;

namespace varn::ui {

class HoverButtonCell : public QObject {
public:
    // Watches the button's enter, leave and press events.
    explicit HoverButtonCell(QAbstractButton* control);

    void setHoverImage(const QIcon& image);
    const QIcon& hoverImage() const { return fHoverImage; }
    // The menu a left press pops up (not owned; null for none).
    void setMenu(QMenu* menu) { fMenu = menu; }
    QMenu* menu() const { return fMenu; }

    void mouseEntered();
    void mouseExited();
    void forgetOldImage() { fOldImage.reset(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractButton* fControl;
    QIcon fHoverImage;
    std::optional<QIcon> fOldImage;
    QPointer<QMenu> fMenu;
};

}  // namespace varn::ui
