// The reader's message view (the view "ArticleView", built in code): a
// message view whose pages the reader fills.
#pragma once

#include "ui/display/MCOMessageView.h"

namespace varn::ui {

class ArticleView final : public MCOMessageView {
public:
    using MCOMessageView::MCOMessageView;
    ~ArticleView() override;
};

}  // namespace varn::ui
