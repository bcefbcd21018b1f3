// The web search browser: a web view of the search profile with the
// address field, back and forward, home, the bookmarks menu with its
// add-bookmark sheet, our error pages and the download strip.  Shown in
// the browser window's list pane or in the search window; each instance
// keeps its own history and download list.  The web view is made on first
// use (showing, loading), so building the controller starts no Chromium.
#pragma once

#include "ui/shell/websearch/SearchTexts.h"
#include "ui/shell/websearch/URLDownloadController.h"

#include <QIcon>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace varn::ui {

struct SearchControllerObservers;

namespace kit::web {
class SearchPage;
}

class SearchURLField;

// The bookmarks the menu lists (their store is the address-completion
// side's; the browser reads rows in order and adds new ones).
class SearchBookmarks {
public:
    virtual ~SearchBookmarks() = default;
    virtual int count() const = 0;
    virtual QString titleAt(int row) const = 0;
    virtual QString urlAt(int row) const = 0;
    // Appends a bookmark and saves the list.
    virtual void add(const QString& title, const QString& url) = 0;
};

class SearchController final : public QWidget {
public:
    // profile: the search profile to use (not owned); null uses the
    // program's, made on first use.  bookmarks may be null (none).
    explicit SearchController(QWebEngineProfile* profile = nullptr, SearchBookmarks* bookmarks = nullptr,
                              QWidget* parent = nullptr);
    ~SearchController() override;

    // The program's search profile ("WebSearch" in the data folder).
    static QWebEngineProfile* programProfile();

    // Address completion of typed text (the completion side installs it).
    void setAddressCompletion(std::function<QString(const QString&)> complete) { fComplete = std::move(complete); }

    // Loads what the user typed into the address field.
    void loadURL();
    // Completes and loads an address; empty does nothing.
    void loadURLString(const QString& text);
    QString homeURL() const;
    void home();
    void back();
    void forward();
    void reload();
    void stop();
    void cancel() { fDownloads.cancelDownloads(); }
    void reveal() { fDownloads.reveal(); }

    // Bookmarks.
    void getBookmarks();
    void chooseBookmark(int item);   // index among the menu's items after the first
    // The add-bookmark sheet's result: stores title and address, posts
    // "BookmarkAddedWebview".
    void addThisBookmark(const QString& title);
    void addBookmark();   // opens the sheet

    // Downloads from a page.
    void downloadRequested(QWebEngineDownloadRequest* request);

    QWebEngineView* getWebView();      // makes it on first use
    kit::web::SearchPage* page();
    bool hasWebView() const { return fView != nullptr; }
    SearchURLField* urlField() const { return fURLField; }
    QString URLText() const;
    void setURLText(const QString& text);
    QString titleText() const { return fCurrentTitle; }
    QMenu* bookmarksMenu() const { return fBookmarksMenu; }
    const QStringList& bookmarkList() const { return fBookmarkList; }
    URLDownloadController& downloads() { return fDownloads; }
    const PageLoadState& loadState() const { return fState; }
    bool showingErrorPage() const;
    QLabel* downloadField() const { return fDownloadField; }
    QProgressBar* downloadProgress() const { return fDownloadProgress; }
    QToolButton* downloadButton() const { return fCancel; }
    QToolButton* backButton() const { return fBack; }
    QToolButton* forwardButton() const { return fForward; }
    QToolButton* addBookmarkButton() const { return fAddBookmark; }

    // Brings the controls in line with the load state and the downloads.
    void updateButtons();
    void updateDownloads();

    // Shows our error page (the address field keeps its text).
    void loadErrorPage(const ErrorPageText& text);

    // A change of the page's load (from the web view's signals): the state
    // moves and the controls follow.
    void applyEvent(PageEvent event);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void refetchShownNZB(const QUrl& url);
    void bindDownload(QWebEngineDownloadRequest* request, std::size_t index);
    void windowDidResize();

    QWebEngineProfile* fProfile;
    SearchBookmarks* fBookmarks;
    std::function<QString(const QString&)> fComplete;
    QWebEngineView* fView = nullptr;
    kit::web::SearchPage* fPage = nullptr;
    SearchURLField* fURLField;
    QToolButton* fBack;
    QToolButton* fForward;
    QToolButton* fHome;
    QToolButton* fBookmarksButton;
    QMenu* fBookmarksMenu;
    QToolButton* fAddBookmark;
    QLabel* fDownloadField;
    QProgressBar* fDownloadProgress;
    QToolButton* fCancel;
    QHBoxLayout* fStripLayout = nullptr;
    DownloadStrip::Button fStripButton = DownloadStrip::Button::kHidden;
    QWidget* fTopRow;
    QWidget* fViewHost;
    QStringList fBookmarkList;
    QString fCurrentTitle;
    PageLoadState fState;
    URLDownloadController fDownloads;
    QUrl fErrorPage;            // the error page shown, if any
    QUrl fRefused;              // the last navigation the policy refused
    QSet<QUrl> fNZBRefetches;   // shown NZB files fetched again as downloads
    QHash<quint32, std::size_t> fDownloadIDs;   // Chromium's downloads -> records
    bool fHomeLoaded = false;
    QMetaObject::Connection fDownloadConnection;
    std::unique_ptr<SearchControllerObservers> fObservers;
};

}  // namespace varn::ui
