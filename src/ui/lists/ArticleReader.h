// The article reader as the article list and the thread tree use it: whether
// an article is shown, and paging it by the reader's own scroll calls (its
// cached answers of whether it can still scroll), never by made-up key
// events.
#pragma once

namespace varn::ui {

class ArticleReader {
public:
    virtual ~ArticleReader() = default;
    // Whether the reader shows an article.
    virtual bool isShowingArticle() const = 0;
    virtual bool canScrollDown() const = 0;
    virtual bool canScrollUp() const = 0;
    virtual void scrollPageDown() = 0;
    virtual void scrollPageUp() = 0;
    // The header of the article shown (an engine header), null for none.
    virtual const void* shownHeader() const { return nullptr; }
};

// Pages the reader for Space (Shift: backwards) while it can still scroll
// that way; answers whether it paged.
bool PageReaderForSpace(ArticleReader* reader, bool backward);

}  // namespace varn::ui
