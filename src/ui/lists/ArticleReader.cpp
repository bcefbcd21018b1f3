/*
 * Scrolls the reader by one page, or answers false untouched when no article is shown or that end
 * is already reached.
 */
#include "ui/lists/ArticleReader.h"

namespace varn::ui {

bool PageReaderForSpace(ArticleReader* reader, bool backward)
{
    if (!reader || !reader->isShowingArticle())
        return false;
    if (backward ? !reader->canScrollUp() : !reader->canScrollDown())
        return false;
    if (backward)
        reader->scrollPageUp();
    else
        reader->scrollPageDown();
    return true;
}

}  // namespace varn::ui
