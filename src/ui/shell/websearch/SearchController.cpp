/*
 * Joins the controls of a small web browser to a page that is made on first use. Typed text goes
 * through completion and classification and ends as a load, a script run, a file shown in the file
 * manager, or an error page. The page's signals come back through loadingChanged and applyEvent,
 * which move fState; updateButtons then sets the controls from it. Downloads take a separate path:
 * downloadRequested makes a record in fDownloads, bindDownload ties Chromium's request to it, and
 * updateDownloads draws the strip. Error pages are served under our own URL scheme, and that
 * scheme is how the code tells them from web pages.
 */
#include "ui/shell/websearch/SearchController.h"
#include "ui/shell/websearch/SearchImages.h"

#include "platform/Launcher.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformFolders.h"
#include "platform/ProgramResources.h"
#include "ui/base/Workspace.h"
#include "ui/common/PlatformUserDefaults.h"
#include "ui/kit/Observers.h"
#include "ui/kit/Services.h"
#include "ui/kit/web/SearchPage.h"
#include "ui/kit/web/SearchProfile.h"
#include "ui/kit/web/WebScheme.h"
#include "ui/shell/websearch/SearchURLField.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <filesystem>

namespace varn::ui {

namespace fs = std::filesystem;

namespace {

QString SearchString(const char* text) { return QCoreApplication::translate("SearchController", text); }

// The address field's width is its host's less this.
constexpr int kURLFieldMargin = 188;
// Both sides of the strip start from this margin; updateDownloads adds the strip's shiftLeft to
// the right one.
constexpr int kStripMargin = 4;
// The controls are 4 less than this, 24 high, which leaves 2 free above and below them.
constexpr int kTopRowHeight = 28;

// Lets the download list cancel a Chromium download without owning it. The QPointer turns null
// when the request is deleted, so a record may outlive its request and cancel() then does nothing.
class WebDownloadTransfer final : public DownloadTransfer {
public:
    explicit WebDownloadTransfer(QWebEngineDownloadRequest* request) : fRequest(request) {}
    void cancel() override
    {
        if (fRequest && !fRequest->isFinished())
            fRequest->cancel();
    }

private:
    QPointer<QWebEngineDownloadRequest> fRequest;
};

// One sign is enough: the MIME type, the suggested name or the address. A yes means the download
// starts without the question in downloadRequested.
bool IsNZBDownload(const QString& suggestedName, const QString& mimeType, const QUrl& url)
{
    // Parameters and case are dropped first: "Application/X-NZB; charset=utf-8" is compared as
    // "application/x-nzb".
    const QString type = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("application/x-nzb") || type == QLatin1String("application/x-nzb+xml"))
        return true;
    // Testing the path leaves out the query, so "/get/a.nzb?id=5" still counts.
    return suggestedName.endsWith(QLatin1String(".nzb"), Qt::CaseInsensitive) ||
           url.path().endsWith(QLatin1String(".nzb"), Qt::CaseInsensitive);
}

// Reads the page from the program's resources at each call and falls back to a built-in one, so an
// error can be shown even when the file is missing or can't be opened. Both go to fillErrorPage in
// loadErrorPage.
QByteArray ErrorPageTemplate()
{
    const auto folder = platform::ResourceFolder();
    if (!folder.empty()) {
        QFile file(QString::fromStdString((folder / "web" / "DefaultErrorPage.html").string()));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>error-title</title></head>"
           "<body><h1>error-title</h1><p>error-message</p></body></html>";
}

QToolButton* MakeButton(QWidget* parent, const QIcon& icon, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setToolTip(tip);
    // A click leaves the keyboard focus where it was, in the address field or the page.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}


}  // namespace

// The header only declares this type, so the unique_ptr holding it must be destroyed where it is
// complete. That is why the destructor stays in this file.
struct SearchControllerObservers {
    kit::Observers observers;
};

// Builds the controls and their connections but no web view. The three update calls at the end use
// nearly all the controls, so they have to stay after the widgets are made.
SearchController::SearchController(QWebEngineProfile* profile, SearchBookmarks* bookmarks, QWidget* parent)
    : QWidget(parent), fProfile(profile), fBookmarks(bookmarks)
{
    // This row has no layout: windowDidResize places its children by hand, and a control added
    // here needs a place there too.
    fTopRow = new QWidget(this);
    fTopRow->setFixedHeight(kTopRowHeight);
    fBack = MakeButton(fTopRow, style()->standardIcon(QStyle::SP_ArrowBack), SearchString("Show the previous page"));
    fForward = MakeButton(fTopRow, style()->standardIcon(QStyle::SP_ArrowForward), SearchString("Show the next page"));
    fHome = MakeButton(fTopRow, style()->standardIcon(QStyle::SP_DirHomeIcon), SearchString("Go to the usenet search homepage"));
    fURLField = new SearchURLField(fTopRow);
    fBookmarksButton = MakeButton(fTopRow, searchIcon("searchBookmark2Template"),
                                  SearchString("Choose a bookmarked page"));
    fBookmarksMenu = new QMenu(fBookmarksButton);
    fBookmarksButton->setMenu(fBookmarksMenu);
    fBookmarksButton->setPopupMode(QToolButton::InstantPopup);
    fAddBookmark = MakeButton(fTopRow, style()->standardIcon(QStyle::SP_FileDialogNewFolder),
                              SearchString("Add a bookmark for the current page"));

    fViewHost = new QWidget(this);
    auto* viewLayout = new QVBoxLayout(fViewHost);
    viewLayout->setContentsMargins(0, 0, 0, 0);

    auto* strip = new QWidget(this);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(kStripMargin, 2, kStripMargin, 2);
    fStripLayout = stripLayout;
    fDownloadField = new QLabel(strip);
    fDownloadProgress = new QProgressBar(strip);
    fDownloadProgress->setTextVisible(false);
    fDownloadProgress->setMaximumWidth(160);
    // Made without a picture, because updateDownloads chooses the picture by what the button
    // currently does.
    fCancel = MakeButton(strip, QIcon(), QString());
    stripLayout->addWidget(fDownloadField, 1);
    stripLayout->addWidget(fDownloadProgress);
    stripLayout->addWidget(fCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fTopRow);
    layout->addWidget(fViewHost, 1);
    layout->addWidget(strip);

    connect(fBack, &QToolButton::clicked, this, [this] { back(); });
    connect(fForward, &QToolButton::clicked, this, [this] { forward(); });
    connect(fHome, &QToolButton::clicked, this, [this] { home(); });
    connect(fAddBookmark, &QToolButton::clicked, this, [this] { addBookmark(); });
    connect(fURLField, &QLineEdit::returnPressed, this, [this] { loadURL(); });
    connect(fURLField->reloadButton(), &QToolButton::clicked, this, [this] { reload(); });
    connect(fURLField->stopButton(), &QToolButton::clicked, this, [this] { stop(); });
    // The cancel button shows its pressed picture while held.
    connect(fCancel, &QToolButton::pressed, this, [this] {
        // The button also serves to reveal a finished download, and its check mark must not turn
        // into the cancel picture when pressed.
        if (fStripButton == DownloadStrip::Button::kCancel)
            fCancel->setIcon(searchIcon("DeletePressed"));
    });
    connect(fCancel, &QToolButton::released, this, [this] {
        if (fStripButton == DownloadStrip::Button::kCancel)
            fCancel->setIcon(searchIcon("DeleteNormal"));
    });
    connect(fCancel, &QToolButton::clicked, this, [this] {
        // The running downloads decide what a click does, so one button serves both actions.
        if (fDownloads.downloadsInProgress() > 0)
            cancel();
        else
            reveal();
    });

    fObservers = std::make_unique<SearchControllerObservers>();
    // Rebuilds the menu when the bookmarks are changed from somewhere else; addThisBookmark
    // rebuilds it directly.
    fObservers->observers.add("UpdateBookmarks", nullptr, [this](const platform::Notification&) { getBookmarks(); });

    fDownloads.setWindow(this);
    fDownloads.setOnChange([this] { updateDownloads(); });
    getBookmarks();
    updateButtons();
    updateDownloads();
}

SearchController::~SearchController()
{
    // The observers go first, so no notification can call getBookmarks on a half-destroyed
    // controller.
    fObservers.reset();
    // The profile can live longer than this controller, and the connected lambda reads fPage, so
    // the connection ends before the page is deleted. It is unset if no web view was ever made.
    if (fDownloadConnection)
        disconnect(fDownloadConnection);
    // The page goes before the profile it belongs to.
    delete fView;
    // The page is a child of this widget and would be deleted later anyway. Doing it here means it
    // goes while the members its signals use still exist.
    delete fPage;
}

QWebEngineProfile* SearchController::programProfile()
{
    // A profile destroyed elsewhere turns this pointer null, and the next call makes a new one
    // instead of returning a dangling pointer. Controllers built without a profile share this one.
    static QPointer<QWebEngineProfile> profile;
    if (!profile)
        profile = kit::web::makeSearchProfile(platform::DataFolder(true), platform::CacheFolder(true), qApp);
    return profile;
}

// Makes the profile, page and view together on the first call. The early return keeps the signals
// below from being connected twice.
QWebEngineView* SearchController::getWebView()
{
    if (fView != nullptr)
        return fView;
    if (fProfile == nullptr)
        fProfile = programProfile();
    fPage = new kit::web::SearchPage(fProfile, this);
    fView = new QWebEngineView(fViewHost);
    fView->setPage(fPage);
    fViewHost->layout()->addWidget(fView);
    // Remembered so that loadingChanged can skip the events Chromium still sends for the refused
    // address.
    fPage->onRefused = [this](const QUrl& url) { fRefused = url; };
    fPage->onOpenOutside = [](const QUrl& url) {
        // Only what the desktop may open: web, news, nntp and mail links.
        const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
        if (platform::IsOpenableURL(text))
            Workspace::shared().openURL(url.toString(QUrl::FullyEncoded));
    };
    connect(fPage, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
    connect(fPage, &QWebEnginePage::titleChanged, this, [this](const QString& title) { fCurrentTitle = title; });
    connect(fPage, &QWebEnginePage::iconChanged, this, [this](const QIcon& icon) { fURLField->setImage(icon); });
    // The signal belongs to the profile and reports downloads of all its pages. With several
    // controllers on one profile, the page test leaves each download to the controller it came
    // from.
    fDownloadConnection = connect(fProfile, &QWebEngineProfile::downloadRequested, this,
                                  [this](QWebEngineDownloadRequest* request) {
                                      if (request->page() == fPage)
                                          downloadRequested(request);
                                  });
    return fView;
}

// Unlike fPage, this can't be null, because it makes the web view when needed.
kit::web::SearchPage* SearchController::page()
{
    getWebView();
    return fPage;
}

void SearchController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The home page loads on the first show only; hiding and showing again keeps the current page.
    // A page that was given an address before the first show is kept too.
    if (!fHomeLoaded) {
        fHomeLoaded = true;
        if (fView == nullptr || fPage->url().isEmpty())
            home();
    }
}

void SearchController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    windowDidResize();
}

// Places the top row from its width. At 600 the field gets 600 - 188 = 412 and ends at 496; the
// bookmarks button covers 504 to 544 and the add button 548 to 572, leaving 28 free at the right.
void SearchController::windowDidResize()
{
    // Back, forward and home at the left; the field; bookmarks and add at
    // the right.
    const int width = fTopRow->width();
    const int h = kTopRowHeight - 4;
    fBack->setGeometry(4, 2, 24, h);
    fForward->setGeometry(28, 2, 24, h);
    fHome->setGeometry(56, 2, 24, h);
    // A row narrower than the margin would give a negative width; the field shrinks to nothing
    // instead.
    const int fieldWidth = std::max(0, width - kURLFieldMargin);
    // The field's position is fixed, so comparing its size is enough to know whether it has to
    // move.
    if (fURLField->width() != fieldWidth || fURLField->height() != h)
        fURLField->setGeometry(84, 2, fieldWidth, h);
    fBookmarksButton->setGeometry(84 + fieldWidth + 8, 2, 40, h);
    fAddBookmark->setGeometry(84 + fieldWidth + 52, 2, 24, h);
}

QString SearchController::URLText() const { return fURLField->text(); }

void SearchController::setURLText(const QString& text) { fURLField->setText(text); }

QString SearchController::homeURL() const
{
    PlatformUserDefaults defaults;
    const QVariant index = defaults.objectForKey(QStringLiteral("SearchIndex"));
    const QString custom = defaults.objectForKey(QStringLiteral("NZBSearchURL")).toString();
    // Without a stored index, 1 is used. A stored 0 is valid and is passed on as it is. The ui::
    // prefix is needed because the member of the same name hides the free function.
    return ui::homeURL(index.isValid() ? index.toInt() : 1, custom, searchPresets());
}

void SearchController::home() { loadURLString(homeURL()); }

void SearchController::loadURLString(const QString& text)
{
    // Completion runs before the empty test, so text that completes to nothing loads nothing and
    // doesn't make the web view either.
    const QString completed = fComplete ? fComplete(text) : text;
    if (completed.trimmed().isEmpty())
        return;
    getWebView();
    fPage->load(QUrl::fromUserInput(completed.trimmed()));
    updateButtons();
}

// Completes and classifies the typed text, then acts on its kind. Ordinary addresses go on to
// loadURLString, which runs the completion again on the classified text.
void SearchController::loadURL()
{
    const QString typed = fComplete ? fComplete(fURLField->text()) : fURLField->text();
    const TypedAddress address = classifyTypedAddress(typed);
    switch (address.kind) {
    case TypedKind::kNothing:
        return;
    case TypedKind::kScript:
        // Only the page's own world: our scripts and channel stay apart.
        page()->runJavaScript(address.text, QWebEngineScript::MainWorld);
        return;
    case TypedKind::kFile: {
        // A local file is never loaded into the search profile (its page
        // would run with scripts and file access): it is shown in the file
        // manager instead.
        QString path = address.text;
        // Only the user's own "~" is expanded: with the home folder /home/u, "~/a.nzb" becomes
        // "/home/u/a.nzb", while "~bob/a" stays as typed.
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        // With an error code, exists() returns false instead of throwing when the path can't be
        // examined, and the user gets the file-not-found page.
        std::error_code error;
        if (!path.isEmpty() && fs::exists(fs::path(path.toStdString()), error))
            Workspace::shared().reveal(path);
        else
            loadErrorPage(fileNotFoundText());
        return;
    }
    case TypedKind::kLoad:
        loadURLString(address.text);
        return;
    }
}

// The page is null until first use, and going back must not create it. Loading events update the
// buttons again once the move is under way.
void SearchController::back()
{
    if (fPage != nullptr && fPage->history()->canGoBack())
        fPage->history()->back();
    updateButtons();
}

void SearchController::forward()
{
    if (fPage != nullptr && fPage->history()->canGoForward())
        fPage->history()->forward();
    updateButtons();
}

// Goes by the scheme of the page's address, since loadErrorPage is what loads pages under our
// scheme here.
bool SearchController::showingErrorPage() const
{
    return fPage != nullptr && fPage->url().scheme() == QLatin1String(kit::web::kSchemeName);
}

void SearchController::reload()
{
    if (fPage == nullptr || !fState.mayReload(showingErrorPage()))
        return;
    fPage->triggerAction(QWebEnginePage::Reload);
    // Puts the shown page's address back in place of anything typed but not entered.
    setURLText(fPage->url().toString());
}

// Leaves fState alone: the page reports the stop, and loadingChanged then changes the buttons.
void SearchController::stop()
{
    if (fPage != nullptr)
        fPage->triggerAction(QWebEnginePage::Stop);
}

void SearchController::applyEvent(PageEvent event)
{
    fState.apply(event);
    updateButtons();
}

// Turns Chromium's load reports into page events. Refused navigations are filtered out first, and
// for our own error pages the address field and the page token are left alone.
void SearchController::loadingChanged(const QWebEngineLoadingInfo& info)
{
    const bool ours = info.url().scheme() == QLatin1String(kit::web::kSchemeName);
    // Chromium reports a navigation the policy refuses (mailto:, smb:) as
    // started and then failed; the page state ignores it.
    if (kit::web::searchNavigationVerdict(info.url(), QWebEnginePage::NavigationTypeTyped) != kit::web::NavigationVerdict::kLoad)
        return;
    if (!fRefused.isEmpty() && info.url() == fRefused) {
        // The start report keeps the address, because the report of the end still has to be
        // recognised; that one clears it.
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            fRefused.clear();
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        applyEvent(PageEvent::kStarted);
        // While an error page loads, the field goes on showing the address that failed, so the
        // user can correct or retry it.
        if (!ours)
            setURLText(info.url().toString());
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // A page that loaded completely may be an NZB file shown as XML. A stopped load skips this
        // check but is otherwise treated as finished.
        if (!ours)
            refetchShownNZB(info.url());
        [[fallthrough]];
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        applyEvent(PageEvent::kFinished);
        if (!ours) {
            // A previous error page is no longer shown: its token goes.
            if (auto* handler = kit::web::schemeHandlerOf(fProfile); handler != nullptr && !fErrorPage.isEmpty()) {
                handler->revoke(fErrorPage);
                fErrorPage.clear();
            }
        }
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        applyEvent(PageEvent::kFailed);
        if (ours)
            return;
        if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain || fPage->lastCertificateFailure()) {
            // The page's own record of the failure is preferred for host and reason; the load
            // report fills in when there is none.
            const auto failure = fPage->lastCertificateFailure();
            const QString host = failure ? failure->host : info.url().host();
            const QString reason = failure ? failure->reason : info.errorString();
            // A record left in place would make the next failed load look like a certificate error
            // too.
            fPage->clearCertificateFailure();
            loadErrorPage(certificateErrorText(host, reason));
        } else if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            // Failures with an HTTP status don't come here, so the page the server sent with them
            // stays. Codes without a text get no error page.
            if (const auto text = loadErrorText(info.errorCode()))
                loadErrorPage(*text);
        }
        applyEvent(PageEvent::kFailed);
        return;
    }
}

void SearchController::refetchShownNZB(const QUrl& url)
{
    // An NZB file the server sent as XML shows as a page (Chromium's XML
    // viewer, whose document is no longer the file's): it is fetched again
    // as a download.  Our script world reads the root element of the
    // document as received (from the cache) for XML documents only.
    QPointer<SearchController> self(this);
    // The script answers with an empty string for non-XML pages and for failed reads. localName
    // leaves out any namespace prefix, so a plain comparison with "nzb" is enough.
    fPage->runJavaScript(
        QStringLiteral("(function () {"
                       "  if ((document.contentType || '').indexOf('xml') < 0) return '';"
                       "  try {"
                       "    var request = new XMLHttpRequest();"
                       "    request.open('GET', location.href, false);"
                       "    request.send();"
                       "    var root = request.responseXML && request.responseXML.documentElement;"
                       "    return root ? root.localName : '';"
                       "  } catch (e) { return ''; }"
                       "})()"),
        QWebEngineScript::ApplicationWorld, [self, url](const QVariant& result) {
            // The answer comes later, when the controller may already be gone. The captured url is
            // used for the download, as the page may have moved on by then.
            if (!self || self->fPage == nullptr || result.toString() != QLatin1String("nzb"))
                return;
            QString name = fileNameOfURL(url);
            if (!name.endsWith(QLatin1String(".nzb"), Qt::CaseInsensitive))
                name += QStringLiteral(".nzb");
            // Noted before the download starts, so that downloadRequested takes it for an NZB file
            // even when the server calls it plain XML.
            self->fNZBRefetches.insert(url);
            self->fPage->download(url, name);
        });
}

// Registers the filled page with the profile's scheme handler and loads the address it gets back.
// Without a handler nothing is shown.
void SearchController::loadErrorPage(const ErrorPageText& text)
{
    getWebView();
    auto* handler = kit::web::schemeHandlerOf(fProfile);
    if (handler == nullptr)
        return;
    // At most one error page per controller stays registered; the one before is withdrawn when a
    // new one replaces it.
    if (!fErrorPage.isEmpty())
        handler->revoke(fErrorPage);
    fErrorPage = handler->addPage(fillErrorPage(ErrorPageTemplate(), text));
    fPage->load(fErrorPage);
}

// Reload and stop take turns: while a load is in progress, stop and the loading indicator show and
// reload is hidden. Before the web view exists, back and forward are disabled.
void SearchController::updateButtons()
{
    fBack->setEnabled(fPage != nullptr && fPage->history()->canGoBack());
    fForward->setEnabled(fPage != nullptr && fPage->history()->canGoForward());
    fURLField->stopEnabled(fState.stopEnabled);
    fURLField->reloadEnabled(fState.reloadEnabled);
    fURLField->animate(fState.progressEnabled);
    fURLField->reloadHidden(fState.progressEnabled);
    fURLField->stopHidden(!fState.progressEnabled);
    fURLField->loadingHidden(!fState.progressEnabled);
    fAddBookmark->setEnabled(!fURLField->text().isEmpty());
}

void SearchController::updateDownloads()
{
    const DownloadStrip strip = fDownloads.strip();
    fDownloadField->setVisible(strip.textVisible);
    fDownloadField->setText(strip.text);
    fDownloadProgress->setVisible(strip.progressVisible);
    if (strip.determinate) {
        // The range has to be set again each time, because the other branch may have left the bar
        // in its busy state.
        fDownloadProgress->setRange(0, 100);
        fDownloadProgress->setValue(strip.percent);
    } else {
        // An empty range from 0 to 0 makes Qt show a busy bar, for a download whose share done is
        // not known.
        fDownloadProgress->setRange(0, 0);
    }
    // The pressed and released handlers read this to know whether the button is now the cancel
    // button.
    fStripButton = strip.button;
    // Without a running download the button and the text give up the
    // bar's room.
    fStripLayout->setContentsMargins(kStripMargin, 2, kStripMargin + strip.shiftLeft, 2);
    switch (strip.button) {
    case DownloadStrip::Button::kHidden:
        fCancel->hide();
        break;
    case DownloadStrip::Button::kCancel:
        fCancel->setIcon(searchIcon("DeleteNormal"));
        fCancel->show();
        break;
    case DownloadStrip::Button::kReveal:
        fCancel->setIcon(searchIcon("Checkmark"));
        fCancel->show();
        break;
    }
}

// Takes a new download from Chromium to a bound record: the page state is put right, anything but
// an NZB file is confirmed, a record is begun and its target path is given to the request. Each
// way out before that cancels the request or leaves it unaccepted.
void SearchController::downloadRequested(QWebEngineDownloadRequest* request)
{
    // Chromium asks again for a download it resumes by itself after an
    // interruption: the record goes on while it runs.
    if (const auto known = fDownloadIDs.constFind(request->id()); known != fDownloadIDs.constEnd()) {
        // A record that has already ended stays ended, so Chromium's new attempt is cancelled.
        const DownloadStatus status = fDownloads.downloadAtIndex(*known).status;
        if (status == DownloadStatus::kDownloading || status == DownloadStatus::kNew)
            bindDownload(request, *known);
        else
            request->cancel();
        return;
    }
    // The navigation ended in a file and not a page, so the page before it is still shown and its
    // address goes back into the field.
    applyEvent(PageEvent::kTurnedIntoDownload);
    if (fPage != nullptr)
        setURLText(fPage->url().toString());
    const QString suggested = request->suggestedFileName();
    // remove() stands first so that it runs every time and uses up the entry. A later download of
    // the same address is then judged by its own name and type.
    const bool isNZB = fNZBRefetches.remove(request->url()) || IsNZBDownload(suggested, request->mimeType(), request->url());
    if (!isNZB) {
        // Anything but an NZB file is asked about first, and never opened.
        kit::AlertRequest ask;
        ask.message = SearchString("Do you want to download \"%1\"?").arg(suggested).toStdString();
        ask.informative = SearchString("The file comes from %1. It is saved in your search folder and not opened.")
                              .arg(request->url().host())
                              .toStdString();
        ask.buttons = {SearchString("Download").toStdString(), SearchString("Cancel").toStdString()};
        // Any answer other than the first button counts as a refusal.
        if (kit::Services::alerts().runModal(ask).button != kit::kAlertFirstButtonReturn) {
            request->cancel();
            return;
        }
    }
    const std::optional<std::size_t> index =
        fDownloads.begin(std::make_unique<WebDownloadTransfer>(request), request->url(), suggested.toStdString(), isNZB);
    if (!index)
        return;   // no safe name: the transfer was cancelled
    // When Chromium resumes under the same id, the request finds this record and the user isn't
    // asked again.
    fDownloadIDs.insert(request->id(), *index);
    bindDownload(request, *index);
}

// Points the request at its record's path and passes its progress and end on to that record. The
// callbacks keep the index, so a record must hold its place in the list while its request runs.
void SearchController::bindDownload(QWebEngineDownloadRequest* request, std::size_t at)
{
    const fs::path target = fDownloads.downloadAtIndex(at).receivedPath;
    // Folder and name come from the record and not from the server's suggestion: "/s/a.nzb" gives
    // folder "/s" and name "a.nzb".
    request->setDownloadDirectory(QString::fromStdString(target.parent_path().string()));
    request->setDownloadFileName(QString::fromStdString(target.filename().string()));
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this,
            [this, request, at] { fDownloads.received(at, request->receivedBytes(), request->totalBytes()); });
    connect(request, &QWebEngineDownloadRequest::stateChanged, this,
            [this, request, at](QWebEngineDownloadRequest::DownloadState state) {
                if (state == QWebEngineDownloadRequest::DownloadCompleted) {
                    fDownloads.finished(at);
                } else if (state == QWebEngineDownloadRequest::DownloadInterrupted) {
                    // Ended here: no resuming by Chromium, no partial file.
                    fDownloads.failed(at, request->interruptReasonString());
                    // The reason is recorded before this call, because cancelling changes the
                    // state once more and would report only "Cancelled".
                    request->cancel();
                } else if (state == QWebEngineDownloadRequest::DownloadCancelled) {
                    // Cancelled outside the list (ours have ended already).
                    fDownloads.failed(at, SearchString("Cancelled"));
                }
            });
    // Comes last: Qt takes folder and name only before acceptance, and the connections must be
    // there before progress begins.
    request->accept();
}

// Rebuilds the title list and the menu from the store. Rows without a title are left out, so items
// and rows can differ: with the titles "A", "" and "B", item 1 is row 2.
void SearchController::getBookmarks()
{
    const int count = fBookmarks != nullptr ? fBookmarks->count() : 0;
    fBookmarkList.clear();
    for (int row = 0; row < count; ++row) {
        const QString title = fBookmarks->titleAt(row);
        if (!title.isEmpty())
            fBookmarkList.push_back(title);
    }
    if (count == 0)
        fBookmarkList.push_back(SearchString("No bookmarks have been created yet"));
    fBookmarksMenu->clear();
    for (int item = 0; item < fBookmarkList.size(); ++item) {
        const QString& title = fBookmarkList[item];
        // A separator still uses up an index, which keeps the item numbers equal to positions in
        // fBookmarkList.
        if (title == QLatin1String("-")) {
            fBookmarksMenu->addSeparator();
            continue;
        }
        QAction* action = fBookmarksMenu->addAction(title);
        action->setEnabled(count > 0);
        connect(action, &QAction::triggered, this, [this, item] { chooseBookmark(item); });
    }
}

// Finds the bookmark by title, since the item number isn't a row number. Of several bookmarks with
// the same title, the first is opened.
void SearchController::chooseBookmark(int item)
{
    if (fBookmarks == nullptr || item < 0 || item >= fBookmarkList.size())
        return;
    const QString& title = fBookmarkList[item];
    for (int row = 0; row < fBookmarks->count(); ++row)
        if (fBookmarks->titleAt(row) == title) {
            // A match without an address loads nothing, and the search ends there all the same.
            if (const QString url = fBookmarks->urlAt(row); !url.isEmpty())
                loadURLString(url);
            return;
        }
}

void SearchController::addBookmark()
{
    kit::AlertRequest sheet;
    sheet.message = SearchString("Add a bookmark for the current page").toStdString();
    sheet.style = kit::AlertStyle::kInformational;
    sheet.buttons = {SearchString("Add").toStdString(), SearchString("Cancel").toStdString()};
    sheet.accessory = kit::AlertAccessory::kTextField;
    sheet.accessoryValue = fCurrentTitle.toStdString();
    sheet.firstButtonNeedsText = true;
    // The sheet is answered later, possibly after the controller is gone; the guarded pointer then
    // drops the answer.
    QPointer<SearchController> self(this);
    kit::Services::alerts().beginSheet(window(), sheet, [self](const kit::AlertAnswer& answer) {
        if (self && answer.button == kit::kAlertFirstButtonReturn && !answer.accessoryValue.empty())
            self->addThisBookmark(QString::fromStdString(answer.accessoryValue));
    });
}

void SearchController::addThisBookmark(const QString& title)
{
    if (fBookmarks == nullptr || title.isEmpty())
        return;
    // The address is the field's text at this moment, so on an error page the bookmark gets the
    // address that failed.
    fBookmarks->add(title, fURLField->text());
    getBookmarks();
    // Posted after the bookmark is added and our own menu rebuilt, so a receiver that reads the
    // list finds the new entry.
    platform::NotificationCenter::Default().Post("BookmarkAddedWebview", this);
}

}  // namespace varn::ui
