// The two bars of the newsgroup view: the filter bar with its controls and
// the information bar below the table.  Each paints a fixed gradient: a
// white line along the top, a line along the bottom and between them a
// gradient from the start colour (top) to the end colour (bottom).
#pragma once

#include <QColor>
#include <QWidget>

namespace varn::ui::groups {

class GroupBarView : public QWidget {
public:
    enum class Kind { kFilter, kInfo };

    explicit GroupBarView(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return fKind; }
    // The information bar inside the add-groups sheet ends in a light line.
    void setInAddGroupsWindow(bool in);
    bool inAddGroupsWindow() const { return fInAddGroupsWindow; }

    QColor startColor() const;
    QColor endColor() const;
    QColor bottomLineColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind fKind;
    bool fInAddGroupsWindow = false;
};

// The bar that holds the filter controls.
class GroupFilterView final : public GroupBarView {
public:
    explicit GroupFilterView(QWidget* parent = nullptr) : GroupBarView(Kind::kFilter, parent) {}
};

// The information bar below the table.
class GroupInfoView final : public GroupBarView {
public:
    explicit GroupInfoView(QWidget* parent = nullptr) : GroupBarView(Kind::kInfo, parent) {}
};

}  // namespace varn::ui::groups
