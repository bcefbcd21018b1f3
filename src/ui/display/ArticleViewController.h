// The reader: shows one stored article in its ArticleView and, as the
// view's delegate, supplies the page, header, image and attachment
// templates and the style sheet.  Showing an article with its body marks
// it read.  One lives in the browser window's article pane, one in the
// thread-tree window, one in every article window and one in the
// preferences (the quote-colour preview).  The article knows its reader
// (SetArticleViewController), and the reader keeps its selection's markup
// current, so replies can quote it at once.
#pragma once

#include "ui/base/MainMenuItem.h"
#include "ui/display/ArticleView.h"
#include "ui/display/ReaderContextMenu.h"
#include "ui/kit/Observers.h"
#include "ui/lists/ArticleReader.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

class QAction;
class QMenu;
class QPoint;
class QWidget;

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace varn {
class CArticleObject;
class CArticleHeader;
class AvatarManager;
class CMessageSet;
class MCOMessageParser;
}

namespace varn::ui {

class ArticleViewCommands;
class AvatarFetcher;
class ReaderAvatars;
class MessageProgressOverlay;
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
    // The article window goes: its answers and its key handling are forgotten.
    void windowControllerGoingAway();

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
    // The avatar ("AvatarEnabled"): from the avatar cache or the service.
    // The program's cache and a network fetch unless set (tests).
    void setAvatarServices(AvatarManager* manager, AvatarFetcher* fetcher);
    void establishAvatar();
    void releaseAvatar();
    // The shown sender's e-mail address (empty without one).
    std::string posterAddress() const;
    const QByteArray& avatarImage() const { return fAvatar; }
    void setAvatarImage(QByteArray png) { fAvatar = std::move(png); }

    // Seams: the Alt key, the thread-tree window (told of every article
    // shown, when it exists), the download overlay (made for a header by
    // its owner; endProgress is told after the overlay ended), the article
    // window's keys (left and right arrows, answering whether it took
    // them) and the composer for mailto: links (by default the registered
    // application controller's).
    std::function<bool()> optionKeyIsDown;
    std::function<void(CArticleObject*, ArticleViewController*)> updateThreadTree;
    std::function<void()> endProgress;
    std::function<std::unique_ptr<MessageProgressOverlay>(CArticleHeader*)> makeProgressOverlay;
    std::function<bool(int key)> windowKeyDown;
    std::function<void(const QUrl&)> composeMailTo;

    // The download overlay over the page (nothing while one is shown, or
    // without a maker) and its end.
    void showProgress(CArticleHeader* header);
    void endDownloadOverlay();

    // The left and right arrows go to the article window (only there);
    // answers whether it handled the key, so the page gets it otherwise.
    bool handleKeyDown(int key);

    // A clicked link of the page: http(s) and ftp open in the desktop's
    // browser, mailto: in a composer.
    void openLink(const QUrl& url);

    // ---- the article's decoded files: by the index of one of our file
    // blocks (outside the files: the first file for open and reveal) ----
    void openAttachment(int index);
    void revealAttachment(int index);
    // Deletes one of the article's own files, shows the page again and
    // updates the set's counts, its row, the header's row, and commits.
    void deleteAttachment(int index);
    // Moves every decoded file into the folder (numbered names, nothing
    // replaced); chooseFolderForAttachments asks for the folder first.
    void moveAttachmentToURL(const std::filesystem::path& folder);
    void chooseFolderForAttachments();
    // The shown article's files are cached (cache status 2 or 3).
    bool hasCachedImage() const;
    // Keeps the cached files; asks (alert 99 or 98) to download missing ones.
    void saveCachedAttachments();
    void downloadMissingCachedAttachments();

    // ---- saving ----
    // The save panel with its accessory, then saveAsText.
    void saveDocumentAs();
    // Writes the article in the format "SaveFormat" (and copies its files
    // beside it with "SaveAttachments"); false when nothing was written.
    bool saveAsText(const std::filesystem::path& path);
    // The window the save panel is a sheet on (the article window or the
    // browser window); unset: the reader's own window.
    std::function<QWidget*()> saveWindow;

    // ---- the context menu ----
    // The program's menus; unset or answering none (no application
    // controller): the menu has no items.  By default the registered
    // application controller's (ReaderApplication).
    std::function<const std::vector<MainMenuItem>*(ReaderProgramMenu)> programMenus;
    // The menu for the element under the mouse over the page's standard
    // items (each with its action); null: no menu (no article).
    std::unique_ptr<QMenu> makeContextMenu(const ReaderElement& element,
                                           const std::vector<std::pair<QAction*, int>>& standard);
    // The menu for the element from the page's own standard items of the
    // last context-menu request (null: no menu); showContextMenu shows it.
    std::unique_ptr<QMenu> contextMenuFor(const ReaderElement& element);
    void showContextMenu(const QPoint& globalPosition, const ReaderElement& element);

    // The responder of the article view (its menu commands).
    ArticleViewCommands* commands() const { return fCommands.get(); }

    // Event handlers (also reached through the notifications).
    void headersChanged();
    void wrapChanged();
    void fontsColorsChanged();
    // A stored article's going-away notice (its user info): the view
    // empties when it names the shown article, or the one let go of, by
    // address and serial number.
    void articleGoingAway(const std::map<std::string, std::any>& info);
    // The shown article is about to be freed: it is let go of now, without
    // touching the view (the caller may hold the engine's locks); the view
    // empties when its going away is announced.
    void forgetArticle(CArticleObject* article);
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
    std::optional<std::filesystem::path> fileOfIndex(int index) const;
    std::optional<std::filesystem::path> openOrRevealTarget(int& index) const;
    void refreshAfterFileChange();
    std::optional<std::string> saveContents(int format) const;
    std::string readResource(const char* name) const;
    void loadResourcePage(const char* name);
    std::optional<int> fileIndexForName(const std::string& name) const;
    std::string fileBlocks() const;
    bool wrapText() const;
    bool wantsCollapsingSheet() const;

    UserDefaults* fDefaults;
    std::unique_ptr<ArticleViewCommands> fCommands;
    std::unique_ptr<ArticleView> fView;
    kit::Observers fObservers;
    CArticleObject* fArticle = nullptr;
    // The shown article's serial number: a later article made in its place
    // has another.
    std::uint64_t fArticleSerial = 0;
    // The article let go of by forgetArticle, until its going away is
    // announced or another article shows (only compared, never used).
    const void* fForgottenArticle = nullptr;
    std::uint64_t fForgottenSerial = 0;
    std::shared_ptr<const MCOMessageParser> fMessage;
    std::string fCSS;
    bool fQuoteLevelView = false;
    bool fCollapsingWhitespace = false;
    bool fCollapseByMenu = false;
    std::function<bool()> fSameSetDisplayed;
    QByteArray fXFace;
    QByteArray fAvatar;
    AvatarManager* fAvatarManager = nullptr;
    AvatarFetcher* fAvatarFetcher = nullptr;
    std::unique_ptr<AvatarFetcher> fOwnFetcher;
    std::unique_ptr<ReaderAvatars> fAvatars;
};

}  // namespace varn::ui
