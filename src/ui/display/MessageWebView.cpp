/*
 * Hosts one web engine view inside a widget and drives it through page addresses that are replaced
 * with every message. webView() builds the view on first use and wires the page's signals into
 * cached scroll and selection state. A page is shown in two steps: reservePage() revokes the old
 * address and registers a new one, then loadReservedPage() attaches the HTML and loads it. The
 * widget's own scripts go through runInPage(), which answers asynchronously and drops the answer
 * once the widget is gone. The finder, its scroller marks and the progress strip sit on the same
 * view, so teardown ends them before the view is deleted.
 */
#include "ui/display/MessageWebView.h"

#include "ui/common/PlatformUserDefaults.h"
#include "ui/display/MessageFindController.h"
#include "ui/display/MessageFinder.h"
#include "ui/display/MessageScrollerMarks.h"
#include "ui/display/MessageWebFindPage.h"
#include "ui/kit/SearchField.h"
#include "ui/kit/Services.h"
#include "ui/kit/web/MessagePage.h"
#include "ui/kit/web/MessageProfile.h"
#include "ui/kit/web/ScriptBridge.h"
#include "ui/kit/web/SearchProfile.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <array>
#include <cmath>

namespace varn::ui {

MessagePageSink::~MessagePageSink() = default;
MessageProgressOverlay::~MessageProgressOverlay() = default;

namespace {

// Must stay in ascending order: nextTextSizeStep() takes the first match from the front when
// growing and from the back when shrinking.
constexpr std::array<double, 15> kTextSizeSteps = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0,
                                                   1.1,  1.25, 1.5, 1.75, 2.0,  2.5,  3.0};

// Built when the first view without its own store asks for it, then shared by the later ones.
UserDefaults& ProgramDefaults()
{
    static PlatformUserDefaults defaults;
    return defaults;
}

}  // namespace

double nextTextSizeStep(double current, bool larger)
{
    // The 0.001 margin keeps a stored size that differs from its step by rounding from matching
    // that same step again. From 1.0 larger gives 1.1 and smaller gives 0.9. A size between steps,
    // such as 1.2, goes to 1.25 or 1.1. At 3.0 larger answers 3.0 again.
    if (larger) {
        for (double step : kTextSizeSteps)
            if (step > current + 0.001)
                return step;
        return kTextSizeSteps.back();
    }
    for (auto it = kTextSizeSteps.rbegin(); it != kTextSizeSteps.rend(); ++it)
        if (*it < current - 0.001)
            return *it;
    return kTextSizeSteps.front();
}

MessageWebView::MessageWebView(QWidget* parent, UserDefaults* defaults)
    : QWidget(parent), fDefaults(defaults != nullptr ? defaults : &ProgramDefaults())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool ok = false;
    // A missing or non-numeric value leaves ok false and the zoom at 1.0. A positive number is
    // taken as it is, even when it is not one of the steps.
    const double stored = fDefaults->objectForKey(QString::fromLatin1(kTextSizeKey)).toDouble(&ok);
    if (ok && stored > 0)
        fZoom = stored;
}

MessageWebView::~MessageWebView()
{
    // Passes in flight stop before the page goes.
    fFinder.reset();
    if (fOverlay) {
        fOverlay->endProgressTimer();
        fOverlay.reset();
    }
    // Needs the view still alive, because the scheme handler is reached through the view's page
    // and profile.
    revokeShownPage();
    // The page goes before the profile it belongs to can.
    delete fView.data();
}

QWebEngineView* MessageWebView::webView()
{
    // fView is a QPointer, so it reads as null once the view has been deleted.
    if (fView)
        return fView;
    auto* view = new QWebEngineView(this);
    auto* page = new kit::web::MessagePage(kit::web::messageProfile(), view);
    view->setPage(page);
    // The zoom factor belongs to the page, so it is set after setPage(); a page set afterwards
    // would start at its own zoom.
    view->setZoomFactor(fZoom);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) { requestContextMenu(position); });
    // The page takes the room the strips above it (find bar, download
    // strip) leave.
    static_cast<QVBoxLayout*>(layout())->addWidget(view, 1);
    // Set before the signals are connected, since the handlers below test fView.
    fView = view;
    watchInput(view);
    page->onOpenLink = [this](const QUrl& url) {
        if (onOpenLink)
            onOpenLink(url);
    };
    page->onOpenFile = [this](int index) {
        if (onOpenFile)
            onOpenFile(index);
    };
    // The engine lives in another process and reports scrolling by signal. Keeping the last report
    // lets canScrollUp() and canScrollDown() answer at once.
    connect(page, &QWebEnginePage::scrollPositionChanged, this, [this](const QPointF& position) {
        fScrollPosition = position;
    });
    connect(page, &QWebEnginePage::contentsSizeChanged, this, [this](const QSizeF& size) { fContentsSize = size; });
    connect(page, &QWebEnginePage::selectionChanged, this, [this] { updateSelection(); });
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
        // A refused navigation reports a failed load too: only our page counts.
        // Each load stacks the page over the marks: raise them again.
        if (fMarks != nullptr)
            fMarks->raise();
        // The page's input widget exists once something was rendered.
        if (fView && fView->focusProxy() != nullptr)
            watchInput(fView->focusProxy());
        // A blank page leaves fShownPage empty, and a load of an address that has since been
        // replaced no longer compares equal, so neither reaches onPageLoaded.
        if (!ok || fShownPage.isEmpty() || page->url() != fShownPage)
            return;
        if (onPageLoaded)
            onPageLoaded();
    });
    // Widget pixels divided by the zoom give page pixels: a height of 600 at zoom 1.5 shows 400 of
    // the page.
    fVisibleHeight = double(height()) / fZoom;
    return view;
}

kit::web::MessagePage* MessageWebView::page()
{
    // The cast holds because webView() installs a MessagePage. Calling this creates the view when
    // there is none.
    return static_cast<kit::web::MessagePage*>(webView()->page());
}

void MessageWebView::revokeShownPage()
{
    if (fShownPage.isEmpty())
        return;
    // Without a view there is no profile to ask for the handler; the address is then only
    // forgotten here.
    if (fView)
        if (auto* handler = kit::web::schemeHandlerOf(fView->page()->profile()))
            handler->revoke(fShownPage);
    fShownPage.clear();
    // The markup came from the revoked page and must not be quoted as if it belonged to the next
    // one.
    fSelectionHTML.clear();
}

QUrl MessageWebView::reservePage(std::shared_ptr<kit::web::PageResources> resources)
{
    // page() comes first because it creates the view, and the handler is found through that page's
    // profile. A profile without a handler yields an empty address, which loadReservedPage() then
    // has no handler to load either.
    kit::web::MessagePage* shown = page();
    revokeShownPage();
    auto* handler = kit::web::schemeHandlerOf(shown->profile());
    if (handler == nullptr)
        return {};
    // Registered with empty HTML so that the caller can build markup that refers to the address;
    // loadReservedPage() fills it in.
    fShownPage = handler->addPage(QByteArray(), std::move(resources));
    shown->setShownPage(fShownPage);
    return fShownPage;
}

void MessageWebView::loadReservedPage(const QUrl& pageURL, const QByteArray& html)
{
    auto* handler = kit::web::schemeHandlerOf(page()->profile());
    // Only the latest reservation may load. If page A is reserved and then page B, a late call for
    // A is ignored and B stays in place.
    if (handler == nullptr || pageURL != fShownPage || !handler->setPageHTML(pageURL, html))
        return;
    fScrollPosition = {};
    page()->load(pageURL);
}

void MessageWebView::loadBlankPage()
{
    revokeShownPage();
    if (!fView)
        return;   // nothing was ever shown
    // Tells the page that no message address is current before the view navigates to about:blank.
    page()->setShownPage({});
    fView->load(QUrl(QStringLiteral("about:blank")));
    // With both sizes and position at zero the scroll queries answer false, so space-bar reading
    // finds nothing left to scroll.
    fScrollPosition = {};
    fContentsSize = {};
}

void MessageWebView::stopLoading()
{
    if (fView)
        fView->stop();
}

void MessageWebView::findEnd()
{
    if (fFinder)
        fFinder->findEnd();
    if (fMarks != nullptr)
        fMarks->hide();
    if (fFindBar != nullptr) {
        // The bar's own onDone leads here, so the bar may still be running its code. It is hidden
        // at once and deleted from the event loop; a direct delete would destroy the caller.
        fFindBar->hide();
        fFindBar->deleteLater();
        fFindBar = nullptr;
    }
}

MessageWebFindPage& MessageWebView::findPage()
{
    // Built on the page of webView(), so asking for it creates the view as well. It is kept for
    // the life of the widget.
    if (!fFindPage)
        fFindPage = std::make_unique<MessageWebFindPage>(webView()->page());
    return *fFindPage;
}

MessageFinder& MessageWebView::finder()
{
    if (!fFinder) {
        // Makes fFindPage first, because the finder is constructed on it.
        findPage();
        fFinder = std::make_unique<MessageFinder>(*fFindPage, *fDefaults);
        fFinder->onMatchesChanged = [this](int matches) {
            if (fFindBar != nullptr)
                fFindBar->setMatches(matches);
        };
        // Marks of the old highlights would point at the wrong places while a new search runs, so
        // they hide until onHighlighted measures again.
        fFinder->onClearing = [this] {
            if (fMarks != nullptr)
                fMarks->hide();
        };
        fFinder->onHighlighted = [this](const std::vector<int>& nodes) {
            QPointer<MessageWebView> self(this);
            // Positions come from a script, so the marks are placed in the callback and not when
            // highlighting ends.
            fFindPage->nodeTops(nodes, [self](std::vector<double> tops, double documentHeight, int scrollerWidth) {
                // A page going away answers its pending scripts as it goes:
                // the finder went first, and the view is half destroyed.
                if (!self || !self->fFinder)
                    return;
                // Made on the first highlighting as a child of the web view, which therefore
                // deletes it.
                if (self->fMarks == nullptr)
                    self->fMarks = new MessageScrollbarHighlighter(self->fView.data());
                self->fMarks->setTops(std::move(tops), documentHeight);
                // Kept because resizeEvent() places the marks again without asking the page.
                self->fScrollerWidth = scrollerWidth;
                self->placeMarks();
            });
        };
    }
    return *fFinder;
}

void MessageWebView::placeMarks()
{
    if (fMarks == nullptr)
        return;
    // No scroller (the page fits): no marks.
    if (fScrollerWidth <= 0 || fContentsSize.height() <= fVisibleHeight) {
        fMarks->hide();
        return;
    }
    // Reached only with a scroller of known width and contents taller than the visible part, for
    // example 1000 against 400.
    fMarks->placeOver(fScrollerWidth);
}

void MessageWebView::showFindBar()
{
    // At most one bar exists. findEnd() sets the pointer back to null, so the next call builds a
    // fresh bar.
    if (fFindBar == nullptr) {
        fFindBar = new MessageFindController(finder(), *fDefaults, this);
        // The bar takes the strip at the top; the page gets the rest.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, fFindBar);
        // Set before the bar is shown, so that closing it also ends the highlighting and hides the
        // marks.
        fFindBar->onDone = [this] { findEnd(); };
        fFindBar->show();
        fFindBar->startWithRememberedText();
        return;
    }
    // A bar already open keeps its text, selected so that typing replaces it.
    fFindBar->searchField()->setFocus();
    fFindBar->searchField()->selectAll();
}

void MessageWebView::performFindPanelAction(int tag)
{
    // Read before the switch because the commands for the next and previous match fall back on it
    // when no bar is open.
    const QString remembered = fDefaults->objectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey)).toString();
    switch (tag) {
    case 1:
        showFindBar();
        break;
    case 2:
    case 3:
        if (fFindBar != nullptr) {
            // With a bar open, the bar decides what is searched; the remembered text is not
            // consulted here.
            tag == 2 ? fFindBar->findNext() : fFindBar->findPrevious();
        } else if (!remembered.isEmpty()) {
            // Without a bar: the page's own find from the selection, with
            // the bar's two settings and without highlights.
            const bool caseSensitive =
                !fDefaults->objectForKey(QString::fromLatin1(MessageFinder::kIgnoreCaseKey)).toBool();
            const bool wrap = fDefaults->objectForKey(QString::fromLatin1(MessageFinder::kWrapAroundKey)).toBool();
            // Wraps around the page only if the setting says so. A search without a match leaves
            // nothing to see, hence the beep.
            findPage().findAndSelect(remembered, tag == 2, caseSensitive, wrap, [](bool found) {
                if (!found)
                    kit::Services::sound().beep();
            });
        }
        break;
    case 7:
        // Stores the selected text for later commands and searches nothing itself. An empty
        // selection leaves the remembered text as it was.
        if (fView && fView->page()->hasSelection()) {
            const QString selected = fView->page()->selectedText();
            if (!selected.isEmpty())
                fDefaults->setObjectForKey(QString::fromLatin1(MessageFinder::kLastSearchKey), selected);
        }
        break;
    default:
        break;
    }
}

bool MessageWebView::showProgress(std::unique_ptr<MessageProgressOverlay> overlay)
{
    // The overlay is passed by value, so a refused one is destroyed when this returns false.
    if (fOverlay || !overlay || overlay->view() == nullptr)
        return false;
    fOverlay = std::move(overlay);
    // Index 0 puts the strip at the very top, above a find bar that is already open.
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, fOverlay->view());
    fOverlay->view()->show();
    fOverlay->startProgressTimer();
    return true;
}

void MessageWebView::endProgress()
{
    if (!fOverlay)
        return;
    // Moved into a local first, so fOverlay is already null while the overlay's own end code runs,
    // and a second endProgress() from there returns at once.
    std::unique_ptr<MessageProgressOverlay> overlay = std::move(fOverlay);
    overlay->endProgressTimer();
    overlay->endProgress();
    // The highlights go; the find bar (if shown) stays.
    if (fFinder)
        fFinder->findEnd();
    // The overlay may delete its view when it is destroyed. The QPointer then turns null and the
    // deleteLater() below is skipped.
    QPointer<QWidget> view = overlay->view();
    if (view) {
        view->hide();
        layout()->removeWidget(view);
    }
    overlay.reset();
    // A strip its overlay left behind goes with it.
    if (view)
        view->deleteLater();
}

void MessageWebView::requestContextMenu(const QPoint& position)
{
    if (!onContextMenu || !fView)
        return;
    // Computed now, because the hit test answers later and the view may have moved by then.
    const QPoint global = fView->mapToGlobal(position);
    // The page script wants page pixels: a click at (300, 150) with zoom 1.5 is tested at (200,
    // 100). A page without the script answers null.
    runInPage(QStringLiteral("window.vh ? vh.hitTest(%1, %2) : null").arg(position.x() / fZoom).arg(position.y() / fZoom),
              [this, global](const QVariant& answer) {
                  // Tested again, since the handler can be unset between the request and the
                  // answer.
                  if (onContextMenu)
                      onContextMenu(global, readerElementFromHitTest(answer));
              });
}

void MessageWebView::clearSelection()
{
    // The guard on window.vh makes the call do nothing on a page that lacks the script; the other
    // page calls use the same guard.
    runInPage(QStringLiteral("window.vh && vh.clearSelection()"), {});
}

bool MessageWebView::performDragOperation(const QMimeData& data)
{
    // False tells eventFilter() to let the event through to the page's own drop handling.
    if (!acceptDragFromWebView)
        return false;
    acceptDragFromWebView(data);
    clearSelection();
    return true;
}

void MessageWebView::watchInput(QObject* object)
{
    // Installing twice would filter every event twice.
    object->removeEventFilter(this);
    object->installEventFilter(this);
}

bool MessageWebView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // A key the handler takes is consumed here; otherwise the event goes on to the page.
        if (onKeyDown) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (onKeyDown(key->key(), key->modifiers()))
                return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // Moves are accepted as well as the entry, because Qt delivers a drop only where the last
        // move was accepted.
        if (acceptDragFromWebView) {
            // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both event
            // types.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            drag->acceptProposedAction();
            return true;
        }
        break;
    case QEvent::Drop:
        if (auto* drop = static_cast<QDropEvent*>(event); drop->mimeData() != nullptr && performDragOperation(*drop->mimeData())) {
            drop->acceptProposedAction();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MessageWebView::makeTextLarger()
{
    // Works without a web view too: the new size is stored, and webView() applies it when the view
    // is made.
    fZoom = nextTextSizeStep(fZoom, true);
    if (fView)
        fView->setZoomFactor(fZoom);
    fDefaults->setObjectForKey(QString::fromLatin1(kTextSizeKey), fZoom);
    // A new zoom changes how much of the page fits: a height of 600 shows 480 at 1.25 and 400 at
    // 1.5.
    fVisibleHeight = double(height()) / fZoom;
}

void MessageWebView::makeTextSmaller()
{
    fZoom = nextTextSizeStep(fZoom, false);
    if (fView)
        fView->setZoomFactor(fZoom);
    fDefaults->setObjectForKey(QString::fromLatin1(kTextSizeKey), fZoom);
    // Without this the scroll queries would go on using the page height that fitted at the
    // previous zoom.
    fVisibleHeight = double(height()) / fZoom;
}

void MessageWebView::print()
{
    if (!fView)
        return;
    // On the heap because print() returns before the page is printed, and the engine needs the
    // printer until printFinished.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    QPrintDialog dialog(printer, this);
    if (dialog.exec() != QDialog::Accepted) {
        delete printer;
        return;
    }
    // The printer lives until the page has been printed; a page the printer
    // did not take is said so, not left for the person to find missing.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(fView.data(), &QWebEngineView::printFinished, this, [this, printer, connection](bool ok) {
        // The signal fires for later prints too. Left connected, this lambda would run again with
        // a printer it has already deleted. The connection sits in a shared pointer because the
        // lambda is created before connect() returns it.
        QObject::disconnect(*connection);
        delete printer;
        if (ok)
            return;
        kit::AlertRequest request;
        request.message = "The article could not be printed.";
        request.informative = "The page could not be made ready for the printer, or the printer did not take it.";
        request.style = kit::AlertStyle::kWarning;
        kit::Services::alerts().beginSheet(window(), request, [](const kit::AlertAnswer&) {});
    });
    fView->print(printer);
}

void MessageWebView::setScrollState(QPointF position, QSizeF contents, double visibleHeight)
{
    fScrollPosition = position;
    fContentsSize = contents;
    fVisibleHeight = visibleHeight;
}

void MessageWebView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Must precede placeMarks(), which compares the contents with this height.
    fVisibleHeight = double(height()) / fZoom;
    // The marks follow the new height.
    if (fMarks != nullptr && fMarks->isVisible())
        placeMarks();
}

bool MessageWebView::canScrollUp() const
{
    // No scroller: the page fits.
    if (fContentsSize.height() <= fVisibleHeight)
        return false;
    // Half a pixel of slack absorbs fractional positions, so 0.3 still counts as the top.
    return fScrollPosition.y() > 0.5;
}

bool MessageWebView::canScrollDown() const
{
    if (fContentsSize.height() <= fVisibleHeight)
        return false;
    // With contents of 1000 and 400 visible the last position is 600. Anything from 599.5 on
    // counts as the bottom, so rounding cannot leave a reader stuck just above it.
    return fScrollPosition.y() < fContentsSize.height() - fVisibleHeight - 0.5;
}

void MessageWebView::runInPage(const QString& script, std::function<void(const QVariant&)> done)
{
    // With no page shown, done runs before this returns, with an invalid variant; callers must
    // read that as no answer. Otherwise done runs later.
    if (!fView || fShownPage.isEmpty()) {
        if (done)
            done(QVariant());
        return;
    }
    QPointer<MessageWebView> self(this);
    // The application world keeps these calls apart from scripts in the page's own world while
    // sharing its document.
    fView->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                 [self, done = std::move(done)](const QVariant& result) {
                                     // Callers capture a bare this in done; the check on self is
                                     // what makes that valid after the widget has been destroyed.
                                     if (self && done)
                                         done(result);
                                 });
}

void MessageWebView::scrollPageDown()
{
    runInPage(QStringLiteral("window.vh && vh.scrollPage(1)"), {});
}

void MessageWebView::scrollPageUp()
{
    runInPage(QStringLiteral("window.vh && vh.scrollPage(-1)"), {});
}

void MessageWebView::scrollPastQuotedText(int lines, std::function<void(bool)> done)
{
    // Negative counts become 0. With no page or no script the answer converts to false, meaning
    // nothing was scrolled.
    runInPage(QStringLiteral("window.vh ? vh.scrollPastQuotedText(%1) : false").arg(std::max(0, lines)),
              [done = std::move(done)](const QVariant& result) {
                  if (done)
                      done(result.toBool());
              });
}

void MessageWebView::imageElementDepthAt(const QPoint& point, std::function<void(int)> done)
{
    // elementFromPoint() takes page pixels, so the zoom is divided out as in requestContextMenu().
    const double x = point.x() / fZoom;
    const double y = point.y() / fZoom;
    runInPage(QStringLiteral("(function(){var e=document.elementFromPoint(%1,%2);"
                             "return e&&e.tagName&&e.tagName.toUpperCase()==='IMG'&&window.vh?vh.imageElementDepth(e):-1;})()")
                  .arg(x)
                  .arg(y),
              [done = std::move(done)](const QVariant& result) {
                  // An invalid variant would convert to 0, which means the first image. It is
                  // turned into -1 to keep "no image" distinct.
                  if (done)
                      done(result.isValid() ? result.toInt() : -1);
              });
}

void MessageWebView::cleanUpEmptyDIV(std::function<void(bool)> done)
{
    runInPage(QStringLiteral("window.vh ? vh.cleanUpEmptyDIV() : false"), [done = std::move(done)](const QVariant& result) {
        if (done)
            done(result.toBool());
    });
}

void MessageWebView::updateSelection()
{
    // A lost selection clears the markup at once, without a script call.
    if (!fView || !fView->page()->hasSelection()) {
        fSelectionHTML.clear();
        return;
    }
    // The markup arrives after the selection signal, so selectionHTML() follows the selection with
    // a short delay.
    runInPage(QStringLiteral("window.vh ? vh.selectionHTML() : ''"), [this](const QVariant& result) {
        fSelectionHTML = result.toString();
    });
}

}  // namespace varn::ui
