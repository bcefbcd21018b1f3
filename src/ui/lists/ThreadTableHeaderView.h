// The article list's column header: the fixed columns ("State",
// "Content", "Thread") and "Flag" show a small image instead of a title,
// and the "Files" column, which has no title, the attachment icon at
// (x + 3, y + 6), 12 x 12.
#pragma once

#include <QHeaderView>

#include <functional>
#include <string>

namespace varn::ui {

class ThreadTableHeaderView final : public QHeaderView {
public:
    // identifierOf answers a logical column's identifier.
    ThreadTableHeaderView(std::function<std::string(int)> identifierOf, QWidget* parent = nullptr);
    // The image a column's header shows; null for a titled column.
    static QPixmap headerImage(const std::string& identifier);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    std::function<std::string(int)> fIdentifierOf;
};

}  // namespace varn::ui
