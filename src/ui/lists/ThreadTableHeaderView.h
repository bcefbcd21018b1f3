// The article list's column header.  The fixed columns ("State",
// "Content", "Thread") and "Flag" show a small image instead of a title
// (headerImage), and the "Files" column, which has no title, the
// attachment icon; the list gives its columns these images, which the
// header draws in place of a title.
#pragma once

#include <QHeaderView>
#include <QPixmap>

#include <string>

namespace varn::ui {

class ThreadTableHeaderView final : public QHeaderView {
public:
    explicit ThreadTableHeaderView(QWidget* parent = nullptr);
    // The image a column's header shows; null for a titled column.
    static QPixmap headerImage(const std::string& identifier);
};

}  // namespace varn::ui
