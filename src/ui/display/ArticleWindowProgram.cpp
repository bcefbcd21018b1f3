/*
 * Serves the article windows from the program's message sets, downloads, archives and composers.
 * openArticleWindow gets a controller, shared or new, passes itself to it as its world, and
 * makeReader supplies the reader that joins an article view with a download strip. The strip asks
 * for a tracker through hooks that look up the article shown at that moment, so a change of
 * article needs no rewiring. The world methods take articles by their base type and cast them to
 * CArticleObject or CMessageSet where the engine needs those; a failed cast is treated like a
 * missing object. What the browser side must answer goes through fHooks, and an unset hook gives
 * false, null or no action.
 */
#include "ui/display/ArticleWindowProgram.h"

#include "bodies/CArticleObject.h"
#include "bodies/Replies.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderMessageSet.h"
#include "network/CArticleProgressTracker.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "store/CSnippetObject.h"
#include "ui/browser/BrowserState.h"
#include "ui/browser/EngineCommandWorld.h"
#include "ui/common/UserDefaultsExtensions.h"
#include "ui/display/ArticleViewController.h"
#include "ui/display/MessageDownloadView.h"
#include "ui/display/ArticleView.h"
#include "ui/display/MessageWebView.h"
#include "ui/base/ToolbarMenuSources.h"

#include <QTextDocumentFragment>

namespace varn::ui {

namespace {

// What the engine's setType must return for a set before archiveExists and archive accept it as a
// target.
constexpr int kArticleWindowArchiveType = 6;

// The strip's view of a header's tracker: a copy of its state taken on the
// main thread, after which the tracker applies its pending changes.
class ArticleWindowStripTracker final : public DownloadStripTracker {
public:
    // Not owned. The reader's tracker hook assigns it anew each time the strip asks, so it follows
    // the shown article.
    CArticleHeader* header = nullptr;

    // Looked up on each call and not cached, so no pointer to a replaced tracker is kept here.
    // Null without a header, or when the header's tracker is of another class.
    CArticleProgressTracker* tracker() const
    {
        return header ? dynamic_cast<CArticleProgressTracker*>(header->GetProgressTracker(false)) : nullptr;
    }
    Snapshot takeSnapshot() override
    {
        Snapshot snapshot;
        CArticleProgressTracker* source = tracker();
        if (!source)
            return snapshot;
        const ItemProgressTracker::ProgressState state = source->GetState();
        snapshot.changed = state.changed != 0;
        snapshot.progress = state.progress;
        snapshot.speed = state.speed;
        snapshot.arrows = state.arrows;
        snapshot.assembly = state.assembly;
        snapshot.total = source->GetTotal();
        snapshot.done = source->GetProgress();
        snapshot.canStop = source->CanCancel();
        snapshot.assembling = source->IsBusyInPhase();
        // In other speed states the text keeps its default, so the strip must not expect one.
        if (state.speed == 1)
            snapshot.speedText = source->GetSpeedString();
        source->UpdateState();
        return snapshot;
    }
    void cancel() override
    {
        if (CArticleProgressTracker* source = tracker())
            source->DoCancel();
    }
};

// A window's reader: the article reader, its strip over the page.
class ProgramArticleWindowReader final : public ArticleWindowReader {
public:
    ProgramArticleWindowReader()
        : fPlacer(fReader.articleView()->getWebView(),
                  DownloadStripPlacer::Hooks{
                      [this]() -> std::int64_t {
                          CArticleHeader* header = shownHeader();
                          return header ? header->GetNZBFileSize() : 0;
                      },
                      [this] { return fReader.getArticleObject() && fReader.getArticleObject()->IsDownloadingNow(); },
                      [] { return true; },
                      [this]() -> DownloadStripTracker* {
                          // The header is set before the test because tracker() reads it.
                          // Returning null tells the placer that the shown article has no tracker,
                          // even though fTracker itself exists.
                          fTracker.header = shownHeader();
                          return fTracker.tracker() ? &fTracker : nullptr;
                      }})
    {
        // An article window's reader: its set may not be the browser's.
        fReader.setSameSetDisplayedInBrowser([this] { return sameSet && sameSet(); });
        fReader.endProgress = [this] { fPlacer.endProgress(); };
    }
    // fPlacer is destroyed before fReader, so the callback into it is removed first; otherwise a
    // call made while the reader shuts down would reach a dead placer.
    ~ProgramArticleWindowReader() override { fReader.endProgress = nullptr; }

    QWidget* view() override { return fReader.articleView(); }
    void setArticle(HeaderStoredArticle* article) override
    {
        // An article of another class becomes null here and is handed on as no article.
        fReader.setArticleObject(dynamic_cast<CArticleObject*>(article));
    }
    void loadExpiredHTML() override { fReader.loadExpiredHTML(); }
    void downloadScheduled() override { fPlacer.downloadScheduled(); }
    void downloadCancelled() override { fPlacer.endProgress(); }
    ArticleReader* articleReader() override { return &fReader; }
    std::string selectionText() override
    {
        const std::string html = fReader.selectionHTML();
        // The selection arrives as HTML and is reduced to its text, with entities decoded; an
        // empty selection skips the conversion.
        if (html.empty())
            return {};
        return QTextDocumentFragment::fromHtml(QString::fromStdString(html)).toPlainText().toStdString();
    }
    void performFindPanelAction(int tag) override { fReader.articleView()->getWebView()->performFindPanelAction(tag); }
    void becameKey() override
    {
        // Points the article at this window's reader again, which matters when another window
        // shows the same article and has set its own.
        if (CArticleObject* article = fReader.getArticleObject())
            article->SetArticleViewController(fReader.handle());
    }

    // Read when the question is asked, not when the reader is built, so openArticleWindow can fill
    // it in later. Until then the answer is false.
    std::function<bool()> sameSet;

private:
    CArticleHeader* shownHeader() const
    {
        CArticleObject* article = fReader.getArticleObject();
        return article ? article->GetHeader() : nullptr;
    }

    // The order of these three members matters: fPlacer is built last, from fReader's web view,
    // and its hooks use both fReader and fTracker. Being last, it is also destroyed first.
    ArticleViewController fReader;
    ArticleWindowStripTracker fTracker;
    DownloadStripPlacer fPlacer;
};

CMessageSetList* ArticleWindowSetList() { return gMessageSets; }

}  // namespace

ProgramArticleWindows::ProgramArticleWindows(UserDefaults& defaults, Hooks hooks)
    : fDefaults(defaults), fHooks(std::move(hooks)), fMenuSources(std::make_unique<EngineToolbarMenuSources>())
{
    // The callback is static on the controller class, so the latest instance of this class sets it
    // for all windows and the destruction of any instance clears it. It is copied from fHooks
    // because the parameter has already been moved from.
    ArticleWindowController::readerGoingAway() = fHooks.readerGoingAway;
}

ProgramArticleWindows::~ProgramArticleWindows() { ArticleWindowController::readerGoingAway() = nullptr; }

std::unique_ptr<ArticleWindowReader> ProgramArticleWindows::makeReader()
{
    return std::make_unique<ProgramArticleWindowReader>();
}

void ProgramArticleWindows::openArticleWindow(HeaderStoredArticle* article, bool shared)
{
    if (!article)
        return;
    ArticleWindowController* controller = shared
        ? ArticleWindowController::mainArticleWindowController(*this, &ProgramArticleWindows::makeReader)
        : new ArticleWindowController(*this, &ProgramArticleWindows::makeReader);
    // Set before setArticleObject, so the reader can already ask about the browser's set while it
    // takes the article. The lambda keeps a plain pointer, so it must not be called once the
    // controller is gone.
    if (auto* reader = dynamic_cast<ProgramArticleWindowReader*>(&controller->reader()))
        reader->sameSet = [controller] { return controller->sameSetDisplayedInBrowser(); };
    controller->setArticleObject(article);
    controller->window()->showWindow();
}

ArticleReader* ProgramArticleWindows::mainArticleWindowReader()
{
    ArticleWindowController* main = ArticleWindowController::getMainArticleWindowController();
    // A controller can be there without a window; that counts as having no shared window.
    return main && main->window() ? main->reader().articleReader() : nullptr;
}

bool ProgramArticleWindows::mainArticleWindowIsKey()
{
    ArticleWindowController* main = ArticleWindowController::getMainArticleWindowController();
    return main && main->window() && main->window()->isKeyWindow();
}

// ---- the program's answers ---------------------------------------------------------------------

CMessageSet* ProgramArticleWindows::setOf(HeaderStoredArticle* article)
{
    // Null at any step, from no article to a set of another class, ends as a null set, which the
    // methods below that accept null pass along.
    CArticleHeader* header = article ? article->GetHeader() : nullptr;
    return header ? dynamic_cast<CMessageSet*>(header->GetMessageSet()) : nullptr;
}

CArticleHeaderList* ProgramArticleWindows::fullList(CMessageSet* set) { return set ? set->GetFullHeadersPtr() : nullptr; }

std::string ProgramArticleWindows::setName(CMessageSet* set) { return set ? set->GetName() : std::string(); }

HeaderStoredArticle* ProgramArticleWindows::findOrCreateArticle(CArticleHeader* header)
{
    return header ? header->FindOrCreateArticle() : nullptr;
}

// The caller keeps the set open by keeping the returned pointer, without needing to know the type
// behind it; the SMessageSetOpen is destroyed with the last copy. A null set gives a null pointer.
std::shared_ptr<void> ProgramArticleWindows::holdSetOpen(CMessageSet* set)
{
    if (!set)
        return nullptr;
    return std::make_shared<SMessageSetOpen>(set);
}

// The set must not be null. Counts are recalculated first, so that the redraw and the refreshed
// row work from the new numbers.
void ProgramArticleWindows::queued(CMessageSet* set)
{
    set->RecalculateCounts();
    set->RedrawCounts(true, true, false, false);
    if (fHooks.refreshSetID)
        fHooks.refreshSetID(set->GetID());
    if (CArticleHeaderList* full = set->GetFullHeadersPtr())
        full->CommitChanges(false, true, false);
}

void ProgramArticleWindows::updateGlobalProgressTotals()
{
    if (CMessageSetList* sets = ArticleWindowSetList())
        sets->UpdateGlobalProgressTotals(false);
}

bool ProgramArticleWindows::hasPartsAvailable(CArticleHeader* header)
{
    return header && header->GetNumberAvailableToDownload(false) > 0;
}

bool ProgramArticleWindows::scheduleDownload(HeaderStoredArticle* article)
{
    auto* object = dynamic_cast<CArticleObject*>(article);
    return object && object->ScheduleDownLoad(nullptr);
}

void ProgramArticleWindows::stopDownload(HeaderStoredArticle* article)
{
    if (auto* object = dynamic_cast<CArticleObject*>(article))
        object->StopDownload();
}

bool ProgramArticleWindows::sameSetDisplayedInBrowser(CMessageSet* set)
{
    return fHooks.sameSetDisplayedInBrowser && fHooks.sameSetDisplayedInBrowser(set);
}

void ProgramArticleWindows::headerChangedArticleWindow(std::int32_t headerID)
{
    if (fHooks.headerChangedArticleWindow)
        fHooks.headerChangedArticleWindow(headerID);
}

bool ProgramArticleWindows::recordState(int action)
{
    browser::BrowserState* state = browser::BrowserState::getBrowserState();
    // Without a browser state nothing is recorded and the caller gets false.
    return state && state->recordState(action, true);
}

void ProgramArticleWindows::restoreState()
{
    if (browser::BrowserState* state = browser::BrowserState::getBrowserState())
        state->restoreState(true);
}

void ProgramArticleWindows::ignoreState()
{
    if (browser::BrowserState* state = browser::BrowserState::getBrowserState())
        state->ignoreState();
}

// Neither pointer is checked. The header leaves the set before the counts are recalculated, and
// the set list is refreshed and committed only after that, so it does not store the old numbers.
void ProgramArticleWindows::removeHeader(CMessageSet* set, CArticleHeader* header)
{
    set->RemoveHeader(header, true);
    set->RecalculateCounts();
    set->SyncObjectCount();
    if (CMessageSetList* sets = ArticleWindowSetList()) {
        sets->RefreshObject(set);
        sets->CommitCounts();
    }
    set->UpdateView();
}

bool ProgramArticleWindows::archiveExists(std::int32_t archiveID)
{
    browser::EngineCommandWorld engine;
    // An ID that exists but belongs to a set of another type is reported as no archive.
    CMessageSet* archive = engine.setWithID(archiveID);
    return archive && engine.setType(archive) == kArticleWindowArchiveType;
}

// Returns true only when the header was archived. The begin callback is called unchecked, after
// the target has been validated and marked as archiving, so a refused request never runs it.
bool ProgramArticleWindows::archive(HeaderStoredArticle* article, std::int32_t archiveID, bool move,
                                    const std::function<void()>& begin)
{
    browser::EngineCommandWorld engine;
    CMessageSet* archive = engine.setWithID(archiveID);
    // Found before archiveHeader runs, so that archived() below is given the set the header came
    // from even when move is set.
    CMessageSet* source = setOf(article);
    CArticleHeader* header = article ? article->GetHeader() : nullptr;
    if (!archive || !source || !header || engine.setType(archive) != kArticleWindowArchiveType)
        return false;
    // Holds the archive until the function returns, over both the archiving and the closing
    // archived() call.
    const SMessageSetOpen holdArchive(archive);
    int result = -1;
    engine.archivingBegins(archive, true);
    try {
        begin();
        result = engine.archiveHeader(header, archive, move);
    } catch (...) {
        // An exception from begin or archiveHeader must also end the archiving mark set above, or
        // the archive would stay marked; the exception then goes on to the caller.
        engine.archivingBegins(archive, false);
        throw;
    }
    engine.archivingBegins(archive, false);
    // Results 0 and 2 count as success. With any other, such as 1, the sets are not told through
    // archived() and the caller gets false.
    if (result != 0 && result != 2)
        return false;
    engine.archived(source, archive);
    return true;
}

void ProgramArticleWindows::reply(HeaderStoredArticle* article, bool followup, std::int32_t snippetID)
{
    if (auto* object = dynamic_cast<CArticleObject*>(article))
        Replies::Reply(*object, fHooks.composer ? fHooks.composer() : nullptr, followup, snippetID);
}

void ProgramArticleWindows::forward(HeaderStoredArticle* article)
{
    if (auto* object = dynamic_cast<CArticleObject*>(article))
        Replies::Forward(*object, fHooks.composer ? fHooks.composer() : nullptr);
}

void ProgramArticleWindows::showRawSource(HeaderStoredArticle* article)
{
    if (auto* object = dynamic_cast<CArticleObject*>(article))
        object->ShowRawSource();
}

void ProgramArticleWindows::makeSnippet(const std::string& text)
{
    CSnippetObject* snippet = CSnippetObjectList::SnippetWithString(text);
    // The snippet is requested first; opening it in the editor depends on getting one back and on
    // the hook being set.
    if (snippet && fHooks.editSnippet)
        fHooks.editSnippet(snippet->GetID());
}

std::optional<QStringList> ProgramArticleWindows::toolbarConfiguration()
{
    const QVariant saved =
        fDefaults.objectForKey(QString::fromLatin1(ArticleWindowController::kToolbarIdentifier));
    // Tells "never saved" from "saved empty": a missing key gives nullopt, while a stored empty
    // list comes back as an empty list.
    if (!saved.isValid())
        return std::nullopt;
    return saved.toStringList();
}

void ProgramArticleWindows::saveToolbarConfiguration(const QStringList& identifiers)
{
    fDefaults.setObjectForKey(QString::fromLatin1(ArticleWindowController::kToolbarIdentifier), identifiers);
}

bool ProgramArticleWindows::offline()
{
    // A missing key yields an invalid QVariant, which converts to false, so the program counts as
    // online by default.
    return fDefaults.objectForKey(QStringLiteral("GlobalOffline")).toBool();
}

}  // namespace varn::ui
