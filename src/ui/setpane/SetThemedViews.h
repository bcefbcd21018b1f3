// The set pane's two looks ("FullSidebarTheme": 0 the dark theme, any
// other value the system look): the pane's background, the strip with a
// double separator line, and the four display buttons (search, newsgroups,
// Drafts, Sent) with their separators, highlight fills, icons and titles.
// Colours come from ThemeColorManager.  This desktop has no vibrancy, so
// the system look fills with its own colours too.
//
// Coordinates are Qt's (top-left origin).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

namespace varn::ui::setpane {

// Whether the pane's window counts as main or key: the window's own state
// unless a test fixed it.
class ActiveStateView : public QWidget {
public:
    using QWidget::QWidget;
    void setActiveOverride(std::optional<bool> active);
    bool windowIsActive() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    std::optional<bool> fActive;
};

// The pane's background: the theme's background colour of an active or an
// inactive window.
class SetView : public ActiveStateView {
public:
    explicit SetView(QWidget* parent = nullptr);
    static QColor backgroundColor(bool active, int theme);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Two 1-point lines inset 6 points from each side: the top row in the
// top-background colour, the row below it in the bottom-background colour.
class SetSearchView : public QWidget {
public:
    explicit SetSearchView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One display button; its tag says which: 1 search, 2 newsgroups,
// 3 Drafts, 4 (or any other) Sent.
class SetSearchButtonCell : public QAbstractButton {
public:
    enum Tag { kSearch = 1, kGroups = 2, kDrafts = 3, kSent = 4 };
    static constexpr int kIconX = 8;
    static constexpr int kTitleX = 26;
    static constexpr int kHeight = 24;

    SetSearchButtonCell(int tag, const QString& title, QWidget* parent = nullptr);
    int tag() const { return fTag; }

    // Highlighted: pressed, or its state is on.
    bool isHighlighted() const { return isDown() || isChecked(); }
    // The picture the button shows now.
    QString imageName() const;
    static QString imageNameFor(int tag, bool darkTheme, bool highlighted);
    // The highlight fill's rectangle within a frame.
    static QRect fillRect(int tag, const QRect& frame);
    // The gradient's end colours: pressed or highlighted, per theme.
    static std::pair<QColor, QColor> gradientColors(bool pressed, bool darkTheme);
    QColor titleColor() const;

    QSize sizeHint() const override;
    // The icon at least; in a narrow pane the title is left out.
    QSize minimumSizeHint() const override;
    // Whether the whole title fits beside the picture at the button's
    // width (it is drawn only then).
    bool titleFits() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int fTag;
};

// The colours of the separator lines: top and bottom background.
QColor setPaneTopLineColor(bool darkTheme);
QColor setPaneBottomLineColor(bool darkTheme);

}  // namespace varn::ui::setpane
