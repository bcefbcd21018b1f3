// The toolbar's pull-down buttons that move or copy the selected articles
// into an archive set: the menu lists the set list's archives by their full
// path names; the choice goes to the browser window controller or, in an
// article window, to its controller.
#pragma once

#include "ui/base/ToolbarMenuSources.h"
#include "ui/kit/Responder.h"

#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <memory>

namespace varn::ui {

// How a toolbar pop-up button draws itself: its bezel and image, never a
// title (the toolbar shows the item's label under it).
class ToolbarPopupButtonCell {
public:
    static void draw(QStylePainter& painter, QStyleOptionButton option);
};

// A pop-up button of the toolbar, drawn by ToolbarPopupButtonCell; the
// archive buttons use it as a pull-down button.
class ToolbarPopupButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ArchiveMenuButton : public ToolbarPopupButton {
public:
    explicit ArchiveMenuButton(ToolbarMenuSources& sources, QWidget* parent = nullptr);

    // True for the move button, false for the copy button.
    void setIsMoveButton(bool move);
    bool isMoveButton() const { return fIsMove; }
    void setBrowserController(kit::Responder* browser) { fBrowser = browser; }
    void setArticleWindowController(kit::Responder* article) { fArticle = article; }

    // The menu: the face entry first (no title, the button's image), then
    // one entry per archive, or the disabled "No Archives".
    std::unique_ptr<QMenu> menu();
    void menuItemClick(std::int32_t tag);

    QMenu* shownMenu() const { return fShownMenu.get(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ToolbarMenuSources& fSources;
    bool fIsMove = true;
    kit::Responder* fBrowser = nullptr;
    kit::Responder* fArticle = nullptr;
    std::unique_ptr<QMenu> fShownMenu;
};

}  // namespace varn::ui
