// The web view every message is shown in: a QWebEngineView on the message
// profile, made only when a page is first loaded.  Pages load through our
// scheme under a fresh token; the previous page's token (and with it its
// parts and files) is revoked on the next load and on destruction.  The
// view remembers the text size across views and launches
// ("MessageHighlightedWebViewTextSizeMultiplier"), prints, answers the
// scroll queries of space-bar reading from the cached scroll state, and
// runs the page functions (scroll past quoted text, image depth, empty DIV
// clean-up) in the application world.
#pragma once

#include "ui/display/ReaderContextMenu.h"
#include "ui/kit/web/WebScheme.h"

#include <QByteArray>
#include <QPointer>
#include <QSizeF>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <memory>

class QMimeData;
class QWebEngineProfile;

namespace varn::ui {

class UserDefaults;
class MessageFinder;
class MessageFindController;
class MessageScrollbarHighlighter;
class MessageWebFindPage;

namespace kit::web {
class MessagePage;
}

// Where a message view sends its pages; the web view in the program, a
// recorder in tests that must not start Chromium.
class MessagePageSink {
public:
    virtual ~MessagePageSink();
    // The address of the next page, under a fresh token that serves the
    // resources; the shown page's token is revoked.
    virtual QUrl reservePage(std::shared_ptr<kit::web::PageResources> resources) = 0;
    // Loads the page reserved last with its HTML.
    virtual void loadReservedPage(const QUrl& page, const QByteArray& html) = 0;
    // A blank page; the shown page's token is revoked.
    virtual void loadBlankPage() = 0;
    virtual void stopLoading() = 0;
    // Ends the find (its highlights and state).
    virtual void findEnd() = 0;
};

// The download progress overlay shown over a reader's page while its
// article downloads.  The web view places its view, starts and ends its
// timer, and deletes the overlay (and its view) when the progress ends.
class MessageProgressOverlay {
public:
    virtual ~MessageProgressOverlay();
    virtual QWidget* view() = 0;
    virtual void startProgressTimer() = 0;
    virtual void endProgressTimer() = 0;
    virtual void endProgress() = 0;
};

class MessageWebView : public QWidget, public MessagePageSink {
public:
    static constexpr const char* kTextSizeKey = "MessageHighlightedWebViewTextSizeMultiplier";

    // defaults: where the text size is kept (the program's store when null).
    explicit MessageWebView(QWidget* parent = nullptr, UserDefaults* defaults = nullptr);
    ~MessageWebView() override;

    // The web view, made on first use.
    QWebEngineView* webView();
    bool hasWebView() const { return fView != nullptr; }
    kit::web::MessagePage* page();

    QUrl reservePage(std::shared_ptr<kit::web::PageResources> resources) override;
    void loadReservedPage(const QUrl& page, const QByteArray& html) override;
    void loadBlankPage() override;
    void stopLoading() override;
    void findEnd() override;

    // The address of the page shown (empty for none).
    const QUrl& shownPage() const { return fShownPage; }

    // Text size: the view's own steps; the result is stored for every view
    // made later.
    void makeTextLarger();
    void makeTextSmaller();
    double textSizeMultiplier() const { return fZoom; }

    // A print dialog, then the page to the chosen printer.
    void print();

    bool canScrollUp() const;
    bool canScrollDown() const;
    void scrollPageDown();
    void scrollPageUp();
    // Brings the first element after the leading quotes to the top, keeping
    // lines of the quote visible; done, when given, learns whether it
    // scrolled.
    void scrollPastQuotedText(int lines, std::function<void(bool)> done = {});
    // The count of images before the image at that point of the view
    // (-1 when there is none there).
    void imageElementDepthAt(const QPoint& point, std::function<void(int)> done);
    void cleanUpEmptyDIV(std::function<void(bool)> done = {});

    // Find: the engine (made with the web view), the find bar (shown on
    // demand above the page) and the find menu's commands by tag: 1 shows
    // the bar, 2 finds next, 3 previous, 7 uses the selection for find.
    MessageFinder& finder();
    MessageFindController* findBar() const { return fFindBar; }
    // The scroller marks of the find (null before the first highlighting).
    MessageScrollbarHighlighter* scrollerMarks() const { return fMarks; }
    void showFindBar();
    void performFindPanelAction(int tag);

    // The download overlay: it takes the strip at the top (as the find bar
    // does; each gives back only its own height).  showProgress does
    // nothing while one is shown (answers false).  endProgress also ends
    // the find's highlighting; the find bar stays.
    bool showProgress(std::unique_ptr<MessageProgressOverlay> overlay);
    void endProgress();
    MessageProgressOverlay* progressOverlay() const { return fOverlay.get(); }

    // Collapses a text selection to a caret at its start.
    void clearSelection();

    // Drops: a composer's body hands them to the composer (which adds the
    // files as attachments) and is left with a caret; any other view lets
    // the page's own handling run.  Answers whether the drop was taken.
    std::function<bool(const QMimeData&)> acceptDragFromWebView;
    bool performDragOperation(const QMimeData& data);

    // The context menu: what lies under the mouse (from the page's hit
    // test of our own markup) at a global position.  Unset: no menu.
    std::function<void(const QPoint& globalPosition, const ReaderElement& element)> onContextMenu;

    // Keys pressed in the page, offered before the page gets them; true
    // when taken.
    std::function<bool(int key, Qt::KeyboardModifiers modifiers)> onKeyDown;

    // The selection's markup, kept current as the selection changes.
    const QString& selectionHTML() const { return fSelectionHTML; }

    // Our page finished loading (not a refused navigation or a blank page).
    std::function<void()> onPageLoaded;
    // A clicked link of the page (http, https, ftp, mailto) and one of its
    // own decoded files.
    std::function<void(const QUrl&)> onOpenLink;
    std::function<void(int fileIndex)> onOpenFile;

    // For tests: the scroll state the queries answer from, and the
    // selection as the page would report it.
    void setScrollState(QPointF position, QSizeF contents, double visibleHeight);
    void setSelectionHTML(const QString& html) { fSelectionHTML = html; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void revokeShownPage();
    void runInPage(const QString& script, std::function<void(const QVariant&)> done);
    void updateSelection();
    void placeMarks();
    // The page's find scripts, made on first use.
    MessageWebFindPage& findPage();
    void watchInput(QObject* object);
    void requestContextMenu(const QPoint& position);

    UserDefaults* fDefaults;
    QPointer<QWebEngineView> fView;
    QUrl fShownPage;
    double fZoom = 1.0;
    QPointF fScrollPosition;
    QSizeF fContentsSize;
    double fVisibleHeight = 0;
    QString fSelectionHTML;
    std::unique_ptr<MessageWebFindPage> fFindPage;
    std::unique_ptr<MessageFinder> fFinder;
    MessageFindController* fFindBar = nullptr;
    MessageScrollbarHighlighter* fMarks = nullptr;
    int fScrollerWidth = 0;
    std::unique_ptr<MessageProgressOverlay> fOverlay;
};

// The zoom steps of the text size commands (the next larger or smaller
// step; the ends stay).
double nextTextSizeStep(double current, bool larger);

}  // namespace varn::ui
