/*
 * Feeds the errors window from the Errors box and keeps a single such window for the program.
 * EngineErrorLog looks the box up on each call and answers with nothing when it is gone; calls
 * that read entries hold it open for their own duration, and beginReading and endReading can hold
 * it across a whole run of them. ErrorsWindowOpener registers itself as the error log's window
 * when constructed and puts the earlier one back when destroyed. Requests to show the window from
 * other threads are passed to the main thread.
 */
#include "ui/shell/EngineErrorLog.h"

#include "headers/CArticleHeaderList.h"
#include "foundation/ErrorMessages.h"
#include "headers/CErrorHeader.h"
#include "platform/MainThreadQueue.h"
#include "sets/CMessageSetList.h"
#include "ui/shell/EngineTextWindows.h"


namespace varn::ui {

namespace {

// Null while there is no box. Callers load it once and test that copy, since a second load could
// give a different answer.
CErrorSet* ErrorBox() { return CErrorSet::sErrorSet.load(); }

}  // namespace

std::optional<QByteArray> codeExplanation(OSErr code)
{
    // Codes without a text of their own (and "no error") add nothing.
    bool own = false;
    // Called only for the flag it sets; the key it returns is not needed.
    ErrorKeyForCode(code, own);
    if (!own || code == 0)
        return std::nullopt;
    const std::string text = ErrorMessage(code);
    if (text.empty())
        return std::nullopt;
    return QByteArray::fromStdString(text) + QByteArray("\n");
}

namespace {

}  // namespace

EngineErrorLog::EngineErrorLog() = default;
EngineErrorLog::~EngineErrorLog() = default;

void EngineErrorLog::beginReading()
{
    // A second call without endReading creates the new hold before the old one is released, so the
    // box stays open throughout.
    if (CErrorSet* box = ErrorBox())
        fHold = std::make_unique<SMessageSetOpen>(box);
}

void EngineErrorLog::endReading() { fHold.reset(); }

int EngineErrorLog::count()
{
    CErrorSet* box = ErrorBox();
    if (box == nullptr)
        return 0;
    SMessageSetOpen open(box);
    CArticleHeaderList* list = box->GetHeaderList();
    return list != nullptr ? static_cast<int>(list->GetCount()) : 0;
}

CErrorHeader* EngineErrorLog::entryAt(int entry)
{
    // Opens nothing itself: the caller must hold the box open for as long as it uses the header.
    // Null when the box or list is missing, or when the article is not an error header.
    CErrorSet* box = ErrorBox();
    CArticleHeaderList* list = box != nullptr ? box->GetHeaderList() : nullptr;
    return list != nullptr ? dynamic_cast<CErrorHeader*>(list->GetArticle(entry)) : nullptr;
}

QString EngineErrorLog::caption(int entry)
{
    CErrorSet* box = ErrorBox();
    if (box == nullptr)
        return {};
    // Declared before the lookup so that the box stays open until the caption has been copied into
    // the returned string.
    SMessageSetOpen open(box);
    CErrorHeader* header = entryAt(entry);
    return header != nullptr ? QString::fromStdString(header->GetCaption(box)) : QString();
}

std::optional<QByteArray> EngineErrorLog::storedText(int entry)
{
    CErrorSet* box = ErrorBox();
    if (box == nullptr)
        return std::nullopt;
    SMessageSetOpen open(box);
    CErrorHeader* header = entryAt(entry);
    if (header == nullptr)
        return std::nullopt;
    // Only an entry that has a stored article has a text; none is made
    // here.  An entry without one says in words what its code means, so
    // a code such as 'sslV' is not all the reader gets.
    if (box->FindStoredArticle(header) == nullptr)
        return codeExplanation(header->GetErrorCode());
    // Reads from the start of the file and cuts off at the limit: of a 3,000,000-byte text the
    // first 1,048,576 bytes are shown. A file that cannot be opened gives no text.
    const std::optional<URL> url = header->GetErrorURL(box);
    return url ? ReadFileStart(*url, kStoredTextMax) : std::nullopt;
}

void EngineErrorLog::markAllReadAndRefreshBadge()
{
    CErrorSet* box = ErrorBox();
    if (box == nullptr)
        return;
    {
        // Marking comes before recounting, and this scope ends before the badge update, so the
        // badge is drawn from the new counts.
        SMessageSetOpen open(box);
        box->MarkAllArticlesRead();
        box->RecalculateCounts();
        box->SyncObjectCount();
    }
    // At once, not at the badge's usual pace.
    if (CMessageSetList* sets = gMessageSets)
        sets->UpdateBadge(true, false);
}

void EngineErrorLog::removeAll()
{
    if (CErrorSet* box = ErrorBox())
        box->RemoveAll();
}

// ---------------------------------------------------------------------------

ErrorsWindowOpener::ErrorsWindowOpener(std::function<std::unique_ptr<ErrorLogSource>()> makeSource)
    : fMakeSource(std::move(makeSource))
{
    if (!fMakeSource)
        fMakeSource = [] { return std::make_unique<EngineErrorLog>(); };
    fPrevious = CErrorSet::SetErrorsWindow(this);
}

ErrorsWindowOpener::~ErrorsWindowOpener()
{
    // If another window was installed after this one, it must stay in place. With A installed and
    // then B, destroying A takes B out for a moment, sees that it is not A and puts it back.
    if (ErrorsWindow* installed = CErrorSet::SetErrorsWindow(fPrevious); installed != this)
        CErrorSet::SetErrorsWindow(installed);
    // The pointer is already null if the user closed the window, and deleting null does nothing.
    delete fWindow.data();
}

void ErrorsWindowOpener::show(bool bringToFront)
{
    if (!fWindow) {
        fWindow = new ErrorsWindowController(fMakeSource());
        // Closing deletes the window, which clears fWindow, so the next request builds a new
        // window with a fresh log source.
        fWindow->setAttribute(Qt::WA_DeleteOnClose);
    } else if (!bringToFront && fWindow->isVisible()) {
        return;
    }
    fWindow->show();
    fWindow->raise();
    fWindow->activateWindow();
}

bool ErrorsWindowOpener::IsLoadedAndVisible() { return fWindow && fWindow->isVisible(); }

void ErrorsWindowOpener::ShowAndFocus()
{
    // Widgets may be touched only on the main thread, so a call from elsewhere is posted and
    // returns before the window shows.
    if (platform::MainThreadQueue::InMainThread()) {
        show(true);
        return;
    }
    // Only a weak pointer goes into the job, so the job does not keep the flag alive; once the
    // opener is destroyed the lock fails and nothing is shown.
    std::weak_ptr<bool> alive = fAlive;
    platform::MainThreadQueue::Shared().Post([this, alive] {
        if (alive.lock())
            show(true);
    });
}

}  // namespace varn::ui
