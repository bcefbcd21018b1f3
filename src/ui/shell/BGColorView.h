// A plain view filled with its background colour.
#pragma once

#include <QColor>
#include <QWidget>

namespace varn::ui {

// A view that fills itself with its background colour (grey 0.9 at first).
class BGColorView : public QWidget {
public:
    explicit BGColorView(QWidget* parent = nullptr);
    void setBackgroundColor(const QColor& color);
    const QColor& backgroundColor() const { return fColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fColor;
};

}  // namespace varn::ui
