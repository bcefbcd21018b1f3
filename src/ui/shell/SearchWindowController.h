// The separate window of the web search: its search view fills the
// content from the origin.  Until the web search view exists, a plain
// view stands in for it.
#pragma once

#include "ui/kit/WindowController.h"

namespace varn::ui {

class SearchWindowController : public kit::WindowController {
public:
    // searchView: the web search view (null: a plain view); the window
    // takes it.
    explicit SearchWindowController(QWidget* searchView = nullptr);
    QWidget* searchView() const { return fSearchView; }

private:
    QWidget* fSearchView;
};

}  // namespace varn::ui
