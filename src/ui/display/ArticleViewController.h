// The reader: shows one stored article in its ArticleView and, as the
// view's delegate, supplies the page, header, image and attachment
// templates and the style sheet.  Showing an article with its body marks
// it read.  One lives in the browser window's article pane, one in the
// thread-tree window, one in every article window and one in the
// preferences (the quote-colour preview).  The article knows its reader
// (SetArticleViewController), and the reader keeps its selection's markup
// current, so replies can quote it at once.
#pragma once

#include "ui/display/ArticleView.h"
#include "ui/kit/Observers.h"
#include "ui/lists/ArticleReader.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace varn {
class CArticleObject;
class CArticleHeader;
class CMessageSet;
class MCOMessageParser;
}

namespace varn::ui {

class MessageWebView;
class UserDefaults;

class ArticleViewController final : public MCOMessageViewDelegate, public ArticleReader {
public:
    // defaults: the user-defaults store (the program's when null).
    explicit ArticleViewController(UserDefaults* defaults = nullptr);
    ~ArticleViewController() override;
    ArticleViewController(const ArticleViewController&) = delete;
    ArticleViewController& operator=(const ArticleViewController&) = delete;

    // The view "ArticleView", made on first use (then awakeFromNib).
    ArticleView* articleView();
    void loadView();

    void setArticleObject(CArticleObject* article);
    CArticleObject* getArticleObject() const { return fArticle; }
    CMessageSet* getMessageSet() const;

    void setMessage(std::shared_ptr<const MCOMessageParser> message);
    const std::shared_ptr<const MCOMessageParser>& message() const { return fMessage; }

    void setIsQuoteLevelView(bool quoteLevelView);
    bool isQuoteLevelView() const { return fQuoteLevelView; }
    bool isCollapsingWhitespace() const { return fCollapsingWhitespace; }
    // The checkable menu item of the collapsing sheet ("articlecws"): on, it
    // is used as if Alt were held; the page is shown again at once.
    void setCollapsingWhitespaceByMenu(bool on);
    bool collapsingWhitespaceByMenu() const { return fCollapseByMenu; }
    const std::string& cssString() const { return fCSS; }

    // In an article window: whether its set is the one the browser lists.
    // Unset (every other reader): always.
    void setSameSetDisplayedInBrowser(std::function<bool()> answer) { fSameSetDisplayed = std::move(answer); }
    bool sameSetDisplayedInBrowser() const { return !fSameSetDisplayed || fSameSetDisplayed(); }
    bool inArticleWindow() const { return static_cast<bool>(fSameSetDisplayed); }

    void loadEmptyHTML();
    void loadExpiredHTML();
    void print();
    void makeTextLarger();
    void makeTextSmaller();
    // Scrolls past the leading quoted text, keeping lines of it visible.
    void scrollPastQuotedText(int lines);

    // ArticleReader
    bool isShowingArticle() const override { return fArticle != nullptr; }
    bool canScrollUp() const override;
    bool canScrollDown() const override;
    void scrollPageDown() override;
    void scrollPageUp() override;
    const void* shownHeader() const override;

    // Whether one of the parser's attachments has exactly that file name.
    bool messageHasAttachment(const std::string& name) const;

    // The selection's markup (empty without one).
    std::string selectionHTML() const;

    // Sender images (PNG), served to the page by the reader itself (no
    // file is written).  establishXFace draws the shown article's X-Face
    // header when "DisplayXFace" is on; the avatar comes from outside.
    void establishXFace();
    void setXFaceImage(QByteArray png) { fXFace = std::move(png); }
    void setAvatarImage(QByteArray png) { fAvatar = std::move(png); }

    // Seams: the Alt key, the thread-tree window, the download overlay.
    std::function<bool()> optionKeyIsDown;
    std::function<void(CArticleObject*, ArticleViewController*)> updateThreadTree;
    std::function<void()> endProgress;

    // Event handlers (also reached through the notifications).
    void headersChanged();
    void wrapChanged();
    void fontsColorsChanged();
    void articleGoingAway(void* article);
    void articleFinishedLoading();

    // MCOMessageViewDelegate
    std::optional<bool> canPreviewPart(MCOMessageView* view, const MessagePart& part) override;
    std::optional<bool> shouldShowPart(MCOMessageView* view, const MessagePart& part) override;
    std::optional<std::string> templateForMainHeader(MCOMessageView* view) override;
    std::optional<std::string> templateForImage(MCOMessageView* view, const MessagePart& part) override;
    std::optional<std::string> templateForAttachment(MCOMessageView* view, const MessagePart& part) override;
    std::optional<std::string> templateForMessage(MCOMessageView* view) override;
    void templateValuesForHeader(MCOMessageView* view, TemplateValues& values) override;
    void templateValuesForMessage(MCOMessageView* view, TemplateValues& values) override;
    std::optional<std::string> templateForAttachmentSeparator(MCOMessageView* view) override;
    QByteArray previewForData(MCOMessageView* view, const QByteArray& data, bool isHTMLInlineImage) override;
    QByteArray senderImage(MCOMessageView* view, const QString& name) override;
    std::optional<std::filesystem::path> fileAtIndex(MCOMessageView* view, int index) override;

    // The reader registered on an article (its SetArticleViewController
    // handle), or null.
    static ArticleViewController* fromHandle(void* handle);
    void* handle() { return static_cast<ArticleReader*>(this); }

private:
    void loadCSSString();
    std::string readResource(const char* name) const;
    void loadResourcePage(const char* name);
    std::optional<int> fileIndexForName(const std::string& name) const;
    std::string fileBlocks() const;
    bool wrapText() const;
    bool wantsCollapsingSheet() const;

    UserDefaults* fDefaults;
    std::unique_ptr<ArticleView> fView;
    kit::Observers fObservers;
    CArticleObject* fArticle = nullptr;
    std::shared_ptr<const MCOMessageParser> fMessage;
    std::string fCSS;
    bool fQuoteLevelView = false;
    bool fCollapsingWhitespace = false;
    bool fCollapseByMenu = false;
    std::function<bool()> fSameSetDisplayed;
    QByteArray fXFace;
    QByteArray fAvatar;
};

}  // namespace varn::ui
