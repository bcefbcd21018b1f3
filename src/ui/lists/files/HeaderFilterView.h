// The count strip above the files table: "12 files" or "3 collections"
// on a light grey gradient, a white line at the top, a grey one at the
// bottom.
#pragma once

#include <QWidget>

class QLabel;

namespace varn::ui {

class HeaderFilterView final : public QWidget {
public:
    static constexpr int kHeight = 22;
    // The bottom line's grey.
    static QColor bottomLineColor() { return QColor::fromRgbF(0.65f, 0.65f, 0.65f); }

    explicit HeaderFilterView(QWidget* parent = nullptr);
    // Shows the row count of the view (0 files, otherwise collections).
    void updateArticleCount(int count, bool collections);
    QString countText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* fCount = nullptr;
};

}  // namespace varn::ui
