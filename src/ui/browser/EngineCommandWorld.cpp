/*
 * Carries out the browser's commands on the engine's sets, headers and connections. Many commands
 * find out by dynamic_cast whether a set's class supports them, and do nothing or give an empty
 * answer if not. Marking, killing and the partial deletes end in Recount, which also refreshes the
 * set's entry in the global set list. stopSetWork may return before its work is over; it then
 * reports through the caller's callback from a timer.
 */
#include "ui/browser/EngineCommandWorld.h"

#include "bodies/CArticleObject.h"
#include "bodies/Replies.h"
#include "foundation/ColorValues.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderMessageSet.h"
#include "headers/NZBExport.h"
#include "network/NetworkManager.h"
#include "network/THeaderJob.h"
#include "rules/CFilterObject.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "store/CAccountObject.h"
#include "store/CColorObject.h"
#include "store/CSnippetObject.h"
#include "subjects/MimeTypes.h"
#include "ui/base/ToolbarMenuSources.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <filesystem>

namespace varn::ui::browser {

namespace {

constexpr std::int32_t kMarkBySubject = 9713;
constexpr std::int32_t kMarkByAuthor = 9712;
constexpr std::uint32_t kSubjectProperty = 8817;
// How often a clear looks whether the stopped set's threads are idle.
constexpr std::chrono::milliseconds kThreadPollInterval{50};

CMessageSetList* SetList() { return CMessageSetBase::sMessageSetList; }

// Null both for a null set and for a set of another class, so one test covers the two.
CNewsSet* NewsSet(CMessageSet* set) { return dynamic_cast<CNewsSet*>(set); }

SetDownloadOperations* DownloadsOf(CMessageSet* set) { return dynamic_cast<SetDownloadOperations*>(set); }

// The counts are renewed before RefreshObject, so the set already holds the new ones when the list
// refreshes it.
void Recount(CMessageSet* set)
{
    set->RecalculateCounts();
    set->SyncObjectCount();
    if (CMessageSetList* list = SetList())
        list->RefreshObject(set);
}

CArticleObject* StoredArticle(CArticleHeader* header)
{
    // A stored article of another class also gives null, so reply, forward and showRawSource skip
    // it, while archiveHeader handles such articles itself.
    return header != nullptr ? dynamic_cast<CArticleObject*>(header->FindArticle()) : nullptr;
}

}  // namespace

int EngineCommandWorld::setType(CMessageSet* set) { return set->GetSetType(); }

bool EngineCommandWorld::isDownloadable(CMessageSet* set)
{
    return dynamic_cast<CNZBSet*>(set) != nullptr || NewsSet(set) != nullptr;
}

std::int64_t EngineCommandWorld::queuedCount(CMessageSet* set)
{
    // getValue gets a bare address and a size, so the local must fit the 'long' tag: four bytes
    // here, widened to 64 bits only on return.
    std::int32_t queued = 0;
    set->getValue(kPropQueuedCount, 'long', &queued, sizeof queued);
    return queued;
}

std::int64_t EngineCommandWorld::queuedSize(CMessageSet* set) { return set->GetQueuedSize(); }

bool EngineCommandWorld::isPaused(CMessageSet* set)
{
    bool paused = false;
    set->getValue(kPropPaused, 'bool', &paused, sizeof paused);
    return paused;
}

std::vector<CMessageSet*> EngineCommandWorld::allSets()
{
    std::vector<CMessageSet*> sets;
    // The list counts from 1, so three entries are read as 1, 2 and 3. Entries that are not a
    // CMessageSet are left out, so positions in the vector may differ from the list's.
    if (CMessageSetList* list = SetList())
        for (ArrayIndexT i = 1; i <= list->GetCount(); ++i)
            if (auto* set = dynamic_cast<CMessageSet*>(list->GetSet(i)))
                sets.push_back(set);
    return sets;
}

std::int32_t EngineCommandWorld::setID(CMessageSet* set) { return set->GetID(); }

CMessageSet* EngineCommandWorld::setWithID(std::int32_t id)
{
    CMessageSetList* list = SetList();
    return list != nullptr ? dynamic_cast<CMessageSet*>(list->GetSetByID(id)) : nullptr;
}

void EngineCommandWorld::downloadSelf(CMessageSet* set, bool thisSetOnly, bool advance)
{
    if (auto* role = dynamic_cast<SetDownloadRole*>(set))
        role->DownloadSelf(thisSetOnly, advance);
}

bool EngineCommandWorld::accountExists(std::int32_t accountID)
{
    // The lookup may throw an OSErr as well as return null; both count as no account. Exceptions
    // of other types pass on to the caller.
    try {
        return CAccountObject::GetAccountByID(accountID, kNewsAccountType) != nullptr;
    } catch (OSErr) {
        return false;
    }
}

void EngineCommandWorld::downloadSelfFromAccount(CMessageSet* set, std::int32_t accountID)
{
    if (SetDownloadOperations* downloads = DownloadsOf(set))
        downloads->DownloadSelfFromAccount(accountID);
}

void EngineCommandWorld::downloadSelected(CMessageSet* set, std::int16_t mode)
{
    if (SetDownloadOperations* downloads = DownloadsOf(set))
        downloads->DownloadSelected(mode);
}

void EngineCommandWorld::downloadFiletype(CMessageSet* set, std::int16_t fileKind, const std::string& name)
{
    if (SetDownloadOperations* downloads = DownloadsOf(set))
        downloads->DownloadFiletype(fileKind, name.c_str());
}

void EngineCommandWorld::downloadHeaderList(CMessageSet* set, CArticleHeaderList* list)
{
    if (SetDownloadOperations* downloads = DownloadsOf(set))
        downloads->DownloadHeaderList(list);
}

void EngineCommandWorld::downloadList(const std::vector<CMessageSet*>& sets)
{
    CMessageSetList* global = SetList();
    // The first set runs the download for the whole list, so only its class is tested; if it lacks
    // these operations, nothing is downloaded.
    SetDownloadOperations* first = sets.empty() ? nullptr : DownloadsOf(sets.front());
    if (global == nullptr || first == nullptr)
        return;
    // A view of the set list: it does not own its sets and goes at the end.
    CVarnObjectList view(global, nullptr);
    for (CMessageSet* set : sets)
        view.AddObjectToList(set);
    // DownloadList gets the address of a local, valid only until this function returns.
    first->DownloadList(&view);
}

void EngineCommandWorld::resetForReDownload(CMessageSet* set)
{
    if (auto* nzb = dynamic_cast<CNZBSet*>(set))
        nzb->ResetForReDownload();
}

std::optional<std::int16_t> EngineCommandWorld::fileKindForSuffix(const std::string& dottedSuffix)
{
    const MimeEntry* entry = FindBySuffix(dottedSuffix);
    if (entry == nullptr)
        return std::nullopt;
    return entry->subtype;
}

void EngineCommandWorld::stopAll()
{
    NetworkManager::sharedNetworkManager().stopAllConnections();
    if (CMessageSetList* list = SetList()) {
        list->ConnectionsAllStopped();
        list->AbortBackgroundLoading(false);
    }
}

void EngineCommandWorld::setConnections(CMessageSet* set, bool& active, bool& paused)
{
    std::int32_t activeCount = 0;
    std::int32_t pausedCount = 0;
    // A null set is passed on as it is; anyConnections relies on this to ask without naming a set.
    // Two active and no paused connections give active true and paused false.
    NetworkManager::sharedNetworkManager().numConnections(set, activeCount, pausedCount);
    active = activeCount > 0;
    paused = pausedCount > 0;
}

void EngineCommandWorld::anyConnections(bool& active, bool& paused) { setConnections(nullptr, active, paused); }

bool EngineCommandWorld::connectionBusy() { return NetworkManager::sharedNetworkManager().connectionBusy(); }

bool EngineCommandWorld::connectionRunning() { return NetworkManager::sharedNetworkManager().connectionRunning(); }

bool EngineCommandWorld::isSubscription(CMessageSet* set)
{
    return set->GetSetType() == kSubscriptionSetType && NewsSet(set) != nullptr;
}

bool EngineCommandWorld::isUpdating(CMessageSet* set)
{
    CNewsSet* news = NewsSet(set);
    return news != nullptr && news->UpdateInProgress();
}

void EngineCommandWorld::updateSelf(CMessageSet* set, bool latest, bool announce)
{
    if (CNewsSet* news = NewsSet(set))
        news->UpdateSelf(latest, announce);
}

CommandWorld::HeaderFacts EngineCommandWorld::headerFacts(CMessageSet* set)
{
    HeaderFacts facts;
    CNewsSet* news = NewsSet(set);
    if (news == nullptr)
        return facts;
    bool enabled = false;
    set->getValue(kPropActive, 'bool', &enabled, sizeof enabled);
    facts.latestEnabled = enabled;
    facts.hasFirstAccount = news->GetFirstAccount() != nullptr;
    facts.hasNewsgroups = news->GetFirstGroup() != nullptr;
    std::int32_t count = 0;
    set->getValue(kPropHeaderMaximum, 'long', &count, sizeof count);
    facts.retrieveCount = count;
    return facts;
}

// thread links a series of jobs: pass null for the first, then the returned pointer to put the
// next job on the same thread. It must come from an earlier call, since it is cast back to
// TNNTPThread.
void* EngineCommandWorld::scheduleHeaderJob(CMessageSet* set, bool newer, std::int64_t count, void* thread)
{
    CNewsSet* news = NewsSet(set);
    CAccountObject* account = news != nullptr ? news->GetFirstAccount() : nullptr;
    // Without an account nothing is scheduled, and the caller's thread comes back unchanged.
    if (account == nullptr)
        return thread;
    auto job = std::make_unique<THeadersJob>(news, newer ? 1 : 0, false, count);
    NetworkManager& network = NetworkManager::sharedNetworkManager();
    if (thread == nullptr) {
        TNNTPThread* made = network.scheduleNewsJob(job.get(), account, true);
        // The job is given up only when a thread comes back; on null the unique_ptr still owns the
        // job and deletes it.
        if (made != nullptr)
            (void)job.release();
        return made;
    }
    // Here the job is given up before the call, whatever its outcome, so nothing in this function
    // deletes it.
    network.scheduleNewsJobForThread(job.release(), account, static_cast<TNNTPThread*>(thread));
    return thread;
}

void EngineCommandWorld::setUpdatingNow(CMessageSet* set)
{
    if (CNewsSet* news = NewsSet(set))
        news->SetUpdatingNow(true);
}

void EngineCommandWorld::applyRules(CMessageSet* set) { CFilterObject::ApplyAllFiltersToMessageSet(set); }

std::int32_t EngineCommandWorld::newRuleForHeader(std::uint32_t property, CArticleHeader* header)
{
    CFilterObject* rule = CFilterObject::NewFilterForHeaderAttribute(property, header);
    return rule != nullptr ? rule->GetID() : 0;
}

std::int32_t EngineCommandWorld::newRuleForCollection(CFileSet* collection)
{
    CFilterObject* rule =
        CFilterObject::NewFilterForAttributeString(kSubjectProperty, collection->GetSeries(), collection->GetFirstHeader());
    return rule != nullptr ? rule->GetID() : 0;
}

int EngineCommandWorld::collectionContent(CFileSet* collection) { return collection->GetContent(); }

// Stops the set's connections and runs done when they are idle or the time limit is up. With
// nothing active, done runs before this function returns, so callers must be ready for both.
void EngineCommandWorld::stopSetWork(CMessageSet* set, std::function<void()> done)
{
    NetworkManager& network = NetworkManager::sharedNetworkManager();
    bool active = false;
    bool paused = false;
    if (network.connectionRunning())
        setConnections(set, active, paused);
    if (!active) {
        done();
        return;
    }
    // An open set stays open meanwhile; a closed one stops loading first.
    std::shared_ptr<SMessageSetOpen> hold;
    if (set->IsOpen())
        hold = std::make_shared<SMessageSetOpen>(set);
    else
        set->AbortLoading(false);
    network.stopAllForMessageSet(set);
    // The wait continues from the main loop, bounded, instead of blocking
    // it: the clear goes on once the set's threads are idle.
    struct Wait {
        QTimer timer;
        std::shared_ptr<SMessageSetOpen> hold;
        std::function<void()> done;
        std::chrono::steady_clock::time_point deadline;
    };
    // On the heap because the timer must live on after this function has returned; the timeout
    // callback arranges its deletion.
    auto* wait = new Wait;
    wait->hold = std::move(hold);
    wait->done = std::move(done);
    wait->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kThreadWaitLimitMs);
    wait->timer.setInterval(kThreadPollInterval);
    // this and set are captured as plain pointers, so both must live until the wait is over. The
    // timer is its own context object, so deleting it also ends the connection.
    QObject::connect(&wait->timer, &QTimer::timeout, &wait->timer, [this, set, wait] {
        bool stillActive = false;
        bool stillPaused = false;
        setConnections(set, stillActive, stillPaused);
        // The deadline is looked at only on a tick: one falling at 120 ms is noticed at about 150
        // ms. The wait then ends even if connections remain.
        if ((stillActive || stillPaused) && std::chrono::steady_clock::now() < wait->deadline)
            return;
        // Stopped first so that an event loop run inside finish cannot bring a second timeout
        // here.
        wait->timer.stop();
        // Moved to a local because wait may already be deleted while finish runs, if finish itself
        // runs an event loop.
        std::function<void()> finish = std::move(wait->done);
        // The hold is given up before finish, so the callback does not run under the opening made
        // for the wait.
        wait->hold.reset();
        // Freed after this callback has returned.
        QTimer::singleShot(0, qApp, [wait] { delete wait; });
        finish();
    });
    wait->timer.start();
}

void EngineCommandWorld::removeAll(CMessageSet* set) { set->RemoveAll(); }

void EngineCommandWorld::resetNewsgroups(CMessageSet* set)
{
    if (CNewsSet* news = NewsSet(set))
        news->resetNewsgroups();
}

void EngineCommandWorld::deleteRead(CMessageSet* set)
{
    set->DeleteReadArticles();
    Recount(set);
}

void EngineCommandWorld::deleteUnqueued(CMessageSet* set)
{
    set->DeleteIgnoredArticles();
    Recount(set);
}

void EngineCommandWorld::markAllRead(CMessageSet* set)
{
    // Lasts to the end of the function, so the set is held open through marking, refresh and
    // recount.
    SMessageSetOpen open(set);
    set->MarkAllArticlesRead();
    set->RefreshView();
    Recount(set);
}

// how takes 4 to 7 here, following the 0 to 3 of kill; another value changes nothing and skips the
// recount. For 4 and 5 the anchor is dereferenced, so it must not be null.
void EngineCommandWorld::markFor(CMessageSet* set, int how, CArticleHeader* anchor)
{
    switch (how) {
    case 4: set->MarkObjects(kMarkBySubject, anchor->GetSubject()); break;
    case 5: set->MarkObjects(kMarkByAuthor, anchor->GetFrom()); break;
    case 6: set->MarkThread(anchor); break;
    case 7: set->MarkSeries(anchor); break;
    default: return;
    }
    Recount(set);
}

// The set's kill call picks the returned index from the anchor and the list shown. An unknown how
// returns 0 and recounts nothing.
std::int32_t EngineCommandWorld::kill(CMessageSet* set, int how, CArticleHeader* anchor, CArticleHeaderList* shown)
{
    ArrayIndexT next = 0;
    switch (how) {
    case 0: next = set->KillObjects(kMarkBySubject, anchor->GetSubject(), anchor, shown); break;
    case 1: next = set->KillObjects(kMarkByAuthor, anchor->GetFrom(), anchor, shown); break;
    case 2: next = set->KillThread(anchor, shown); break;
    case 3: next = set->KillSeries(anchor, shown); break;
    default: return 0;
    }
    Recount(set);
    return static_cast<std::int32_t>(next);
}

bool EngineCommandWorld::colourExists(std::int32_t id) { return CColorObjectList::GetNSColorForID(id) != nullptr; }

std::int32_t EngineCommandWorld::customColourID(const QColor& colour, bool add)
{
    // A QColor may be held as HSV or another model, so it is turned to RGB first. The parts run
    // from 0 to 1: opaque pure red becomes 1, 0, 0, 1.
    const QColor rgb = colour.toRgb();
    const RGBColor value{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
    CColorObject* object = CColorObjectList::GetObjectByColor(value, add);
    return object != nullptr ? object->GetID() : 0;
}

std::vector<ArchiveChoice> EngineCommandWorld::archives()
{
    std::vector<ArchiveChoice> choices;
    for (const ToolbarMenuSources::Archive& archive : EngineToolbarMenuSources().archives())
        choices.push_back({archive.id, archive.fullPathName});
    return choices;
}

// Call it in pairs: true opens the set, then begins headers, then articles; false undoes these in
// reverse order. A missing header list is skipped on both sides.
void EngineCommandWorld::archivingBegins(CMessageSet* archive, bool begins)
{
    CArticleHeaderList* headers = archive->GetHeaderList();
    if (begins) {
        archive->OpenSet();
        if (headers != nullptr)
            headers->BeginArchivingHeaders();
        archive->BeginArchivingArticles();
        return;
    }
    archive->EndArchivingArticles();
    if (headers != nullptr)
        headers->EndArchivingHeaders();
    archive->CloseSet();
}

int EngineCommandWorld::archiveHeader(CArticleHeader* header, CMessageSet* archive, bool move)
{
    HeaderStoredArticle* stored = header->FindArticle();
    // -1 means that no stored article was found; otherwise the result is whatever the archive call
    // returned.
    if (stored == nullptr)
        return -1;
    if (auto* article = dynamic_cast<CArticleObject*>(stored))
        return article->Archive(archive, move, false);
    return stored->TS_Archive(archive, move, false);
}

void EngineCommandWorld::archived(CMessageSet* source, CMessageSet* archive)
{
    source->RecalculateCounts();
    source->SyncObjectCount();
    // A failure in the archive's recount must not keep the refresh, the commit and the view
    // updates below from running.
    try {
        archive->RecalculateCounts();
        archive->SyncObjectCount();
    } catch (...) {
        // The archive's counts are made right on its next load.
    }
    if (CMessageSetList* list = SetList()) {
        list->RefreshObject(source);
        list->RefreshObject(archive);
        list->CommitCounts();
    }
    source->UpdateView();
    archive->UpdateView();
}

OwnedHeaderList EngineCommandWorld::selectedHeaders(CMessageSet* set)
{
    // Ownership passes from the unique_ptr to the returned handle, whose deleter is built here
    // where CArticleHeaderList is a complete type.
    std::unique_ptr<CArticleHeaderList> list = set->GetSelectedHeaders(false);
    return OwnedHeaderList(list.release(), [](CArticleHeaderList* owned) { delete owned; });
}

bool EngineCommandWorld::listHasFile(CArticleHeaderList* list) { return list->HasFile(); }

bool EngineCommandWorld::exportNZB(CArticleHeaderList* list, const std::string& path)
{
    return ExportSelfAsNZB(*list, std::filesystem::path(path)) == 0;
}

void EngineCommandWorld::openNZB(const std::string& path)
{
    if (fOpenNZB)
        fOpenNZB(path);
}

int EngineCommandWorld::contentState(CArticleHeader* header) { return header->GetContent(); }

bool EngineCommandWorld::hasStoredArticle(CArticleHeader* header) { return header->FindArticle() != nullptr; }

void EngineCommandWorld::reply(CArticleHeader* header, bool followup, std::int32_t snippetID)
{
    // An unset fComposer gives a null composer; the selection, or nullopt, goes along as the last
    // argument.
    if (CArticleObject* article = StoredArticle(header))
        Replies::Reply(*article, fComposer ? fComposer() : nullptr, followup, snippetID, selectedText(header));
}

void EngineCommandWorld::forward(CArticleHeader* header)
{
    if (CArticleObject* article = StoredArticle(header))
        Replies::Forward(*article, fComposer ? fComposer() : nullptr);
}

void EngineCommandWorld::showRawSource(CArticleHeader* header)
{
    if (CArticleObject* article = StoredArticle(header))
        article->ShowRawSource();
}

std::optional<std::string> EngineCommandWorld::selectedText(CArticleHeader* header)
{
    // The selection of the reader showing this very article, flattened with
    // its quotations marked; none without such a reader or selection, so a
    // reply then quotes the whole body.
    CArticleObject* article = StoredArticle(header);
    if (article == nullptr)
        return std::nullopt;
    std::string text = article->GetTextSelectionInArticleView();
    if (text.empty())
        return std::nullopt;
    return text;
}

std::int32_t EngineCommandWorld::snippetWithString(const std::string& text)
{
    CSnippetObject* snippet = CSnippetObjectList::SnippetWithString(text);
    // 0 stands for no snippet, the same convention as for rules and colours.
    return snippet != nullptr ? snippet->GetID() : 0;
}

void EngineCommandWorld::showLog(CMessageSet* set)
{
    // The set is tested here because the handler is given a reference, which cannot be null.
    if (set != nullptr && fOpenLog)
        fOpenLog(*set);
}

}  // namespace varn::ui::browser
