#include "ui/shell/SearchWindowController.h"

namespace varn::ui {

SearchWindowController::SearchWindowController(QWidget* searchView)
    : fSearchView(searchView != nullptr ? searchView : new QWidget)
{
    setObjectName(QStringLiteral("SearchWindow"));
    setWindowTitle(QStringLiteral("Search"));
    // The central widget spans the whole content area, from (0, 0).
    setCentralWidget(fSearchView);
    resize(800, 600);
}

}  // namespace varn::ui
