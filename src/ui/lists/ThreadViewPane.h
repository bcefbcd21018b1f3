// The article list as the files pane swaps it in and out of the list pane.
#pragma once

#include "ui/lists/ThreadViewController.h"
#include "ui/lists/files/FilesPaneHost.h"

namespace varn::ui {

class ThreadViewPane final : public FilesPaneThreads {
public:
    explicit ThreadViewPane(ThreadViewController& list) : fList(list) {}
    ~ThreadViewPane() override;

    QWidget* view() override { return fList.view(); }
    // The bar shows and hides at once (no animation).
    void showFilterView(bool show, bool animate) override
    {
        (void)animate;
        fList.showFilterView(show);
    }
    void setViewIndex(int index, bool reload) override { fList.setViewIndex(index, reload); }

private:
    ThreadViewController& fList;
};

}  // namespace varn::ui
