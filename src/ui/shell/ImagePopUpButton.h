// Buttons drawn as pictures: the pop-up button of the set pane shows its
// normal image, or its pushed image while pressed, at its own size in the
// middle of the button, in place of a bezel; and an image view that scales
// its picture smoothly.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace varn::ui {

class ImagePopUpButtonCell : public QPushButton {
public:
    using QPushButton::QPushButton;

    // Take the image of that name from the resource folder; an empty name
    // clears it.
    void setNormalImage(const QString& name);
    void setPushedImage(const QString& name);
    const QImage& normalImage() const { return fNormal; }
    const QImage& pushedImage() const { return fPushed; }

    // The picture the button shows now (null: the standard drawing).
    const QImage& currentImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage fNormal;
    QImage fPushed;
};

class ImageViewNoInterpolation : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace varn::ui
