/*
 * Decodes an X-Face header once, when it is set, into an image that each paint then scales to the
 * widget. The text is kept even if it cannot be decoded, so imageValid() and not getXFace() tells
 * whether there is a picture.
 */
#include "ui/base/XFaceView.h"

#include "ui/common/XFaceDecoder.h"

#include <QPaintEvent>
#include <QPainter>

#include <string_view>

namespace varn::ui {

namespace {

constexpr std::string_view kHeaderName = "X-Face: ";
constexpr std::size_t kMaxText = 1023;

}  // namespace

XFaceView::XFaceView(QWidget* parent) : QWidget(parent) {}

void XFaceView::setXFace(const char* text)
{
    fImage = QImage();
    fValid = false;
    fText.clear();
    std::string_view header = text != nullptr ? std::string_view(text) : std::string_view();
    if (!header.empty()) {
        // The header's name is dropped only from a text that holds more.
        if (header.size() > kHeaderName.size() && header.substr(0, kHeaderName.size()) == kHeaderName)
            header.remove_prefix(kHeaderName.size());
        // The limit of 1023 bytes applies after the header's name is dropped, and the cut text is
        // what gets decoded.
        fText.assign(header.substr(0, kMaxText));
        if (const auto bits = DecodeXFace(fText)) {
            fImage = QImage(kXFaceSize, kXFaceSize, QImage::Format_RGB32);
            for (int y = 0; y < kXFaceSize; ++y) {
                // The bits run row by row: x 5, y 2 is bit 2 * 48 + 5 = 101. A set bit is black.
                for (int x = 0; x < kXFaceSize; ++x)
                    fImage.setPixel(x, y, (*bits)[static_cast<std::size_t>(y * kXFaceSize + x)] ? 0xFF000000u : 0xFFFFFFFFu);
            }
            fValid = true;
        }
    }
    update();
}

void XFaceView::setDontDrawIfMissing(bool dont)
{
    fDontDrawIfMissing = dont;
    update();
}

void XFaceView::paintEvent(QPaintEvent* event)
{
    // Returning before the white fill leaves whatever lies behind the widget visible.
    if (fDontDrawIfMissing && !fValid)
        return;
    QPainter painter(this);
    painter.save();
    painter.fillRect(event->rect(), Qt::white);
    if (fValid) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(rect(), fImage);
    }
    painter.restore();
}

}  // namespace varn::ui
