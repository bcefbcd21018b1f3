// Previews an X-Face header: the 48 x 48 picture drawn without smoothing
// on white, or nothing at all when asked not to draw a missing picture.
#pragma once

#include <QImage>
#include <QWidget>

#include <string>

namespace varn::ui {

class XFaceView : public QWidget {
public:
    explicit XFaceView(QWidget* parent = nullptr);

    // Takes the header text (with or without its "X-Face: " name); null or
    // empty clears the picture.
    void setXFace(const char* text);
    const std::string& getXFace() const { return fText; }
    void setDontDrawIfMissing(bool dont);

    bool imageValid() const { return fValid; }
    const QImage& image() const { return fImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string fText;
    QImage fImage;
    bool fValid = false;
    bool fDontDrawIfMissing = false;
};

}  // namespace varn::ui
