// The pieces both filter bars share: the spinning progress arrows, the
// restriction pop-up that draws its title with bold digits, and the
// bars' backgrounds.
#pragma once

#include <QToolButton>
#include <QWidget>

#include <functional>

namespace varn::ui {

// The arrows shown while a set loads in the background.
class ProgressArrows : public QWidget {
public:
    explicit ProgressArrows(QWidget* parent = nullptr);
    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return fAnimating; }
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool fAnimating = false;
    int fTimer = 0;
    int fPhase = 0;
};

// A title with one bold run (the count's digits).
struct BoldRunTitle {
    QString text;
    int boldStart = 0;
    int boldLength = 0;
    bool operator==(const BoldRunTitle&) const = default;
};

// The restriction pop-up: a tool button with a menu that paints its own
// title (the system font of size 12, the bold run in bold), since tool
// button and action texts are plain.
class RestrictionButton : public QToolButton {
public:
    explicit RestrictionButton(QWidget* parent = nullptr);
    void setTitle(const BoldRunTitle& title);
    const BoldRunTitle& title() const { return fTitle; }
    // The width that fits the title and the menu arrow.
    int fittingWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoldRunTitle fTitle;
};

// The article filter bar's background: grey 0.94, a light line along the
// top and the splitter grip in the middle.
class ThreadFilterView : public QWidget {
public:
    explicit ThreadFilterView(QWidget* parent = nullptr);

    // Called after each change of size: the bar's controls follow its
    // right edge.
    std::function<void()> onResized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The detail strip above the files table: a dark gradient between two
// lines; draws nothing while its hidden flag is set (it stays in place).
class HeaderDetailView : public QWidget {
public:
    explicit HeaderDetailView(QWidget* parent = nullptr);
    void setDetailHidden(bool hidden);
    bool getHidden() const { return fHidden; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fHidden = false;
};

}  // namespace varn::ui
