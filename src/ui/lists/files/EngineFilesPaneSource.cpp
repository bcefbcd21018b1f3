/*
 * Supplies the files pane with rows, row facts and commands for one bound set. bind picks up the
 * set's full list, the list of files shown and the collections; the row, sort, move and group
 * methods work on these three and answer empty values or do nothing where one they need is absent.
 * Rows count from 0 here and from 1 in the engine's lists. Commands mostly change headers and
 * collections in memory, and the caller finishes with the matching commit or after method, which
 * writes and recounts. Files and collections each have sort IDs, and the renumbering methods
 * derive one side's order from the other's.
 */
#include "ui/lists/files/EngineFilesPaneSource.h"

#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderServices.h"
#include "network/CArticleProgressTracker.h"
#include "network/CFileSetProgressTracker.h"
#include "network/NetworkManager.h"
#include "postprocess/PostProcessChain.h"
#include "sets/CMessageSet.h"
#include "sets/CMessageSetList.h"
#include "sets/SetDownloadSpreader.h"
#include "sets/SetListInterfaces.h"
#include "sets/SetViews.h"
#include "store/ErrorLog.h"
#include "subjects/MimeTypes.h"
#include "ui/common/UserDefaultsExtensions.h"

namespace varn::ui {

namespace {

// The sort field for queue order. It is passed with descending false throughout, so the lowest
// sort ID comes first.
constexpr std::int16_t kSortIDField = 12;

// Answers null for other set types even if their class has the role, so callers must test the
// result. The set itself must not be null.
SetDownloadRole* DownloadRoleOf(CMessageSet* set)
{
    const int type = set->GetSetType();
    if (type != kFilesSetTypeNZB && type != kFilesSetTypeSubscription)
        return nullptr;
    return dynamic_cast<SetDownloadRole*>(set);
}

}  // namespace

EngineFilesPaneSource::EngineFilesPaneSource(NetworkManager* network, SetBrowser* browser,
                                             HeaderListDownload download)
    : EngineFileTasks(std::move(download)), fNetwork(network), fBrowser(browser)
{
}

// Detaching clears the set's controller only while it is still this browser. If another browser
// has attached itself in the meantime, its link stays.
void EngineFilesPaneSource::attachBrowser(CMessageSet* set, bool attach)
{
    if (set == nullptr || fBrowser == nullptr)
        return;
    if (attach)
        set->SetBrowserController(fBrowser);
    else if (set->GetBrowserController() == fBrowser)
        set->SetBrowserController(nullptr);
}

EngineFilesPaneSource::~EngineFilesPaneSource()
{
    // The child list goes before the guards let the set close.
    fFiles.reset();
}

// With defaults given, the preference is read anew at each call, so a change shows the next time a
// row is built; otherwise the fixed member answers.
bool EngineFilesPaneSource::showCompleteSubject() const
{
    if (fSubjectDefaults != nullptr)
        return fSubjectDefaults->objectForKey(QStringLiteral("ShowCompleteSubject")).toBool();
    return fShowCompleteSubject;
}

// A manager given to the constructor takes precedence over the shared one, and the other methods
// reach the network only through here.
NetworkManager& EngineFilesPaneSource::network()
{
    return fNetwork != nullptr ? *fNetwork : NetworkManager::sharedNetworkManager();
}

int EngineFilesPaneSource::setType(CMessageSet* set) { return set != nullptr ? set->GetSetType() : 0; }

bool EngineFilesPaneSource::isLoading(CMessageSet* set) { return set != nullptr && set->IsLoading(); }

// True says that the set has a full list, not that there are rows: fFiles and fCollections can
// still be empty. The collections belong to the full list and are only pointed to, so they must be
// bound anew with each set.
bool EngineFilesPaneSource::bind(CMessageSet* set)
{
    // Everything of the former set is let go before the new one is read, so an early return leaves
    // no mix of two sets. fBound is set even when there is no full list.
    fFiles.reset();
    fCollections = nullptr;
    fFull = nullptr;
    fBound = set;
    if (set == nullptr)
        return false;
    fFull = set->GetFullHeadersPtr();
    if (fFull == nullptr)
        return false;
    fFiles = set->GetCurrentFileHeadersPtr();
    fCollections = dynamic_cast<CFileSetList*>(fFull->GetCollectionList());
    // An NZB set's collections follow their first files in the queue.
    if (fFiles && fCollections != nullptr && set->GetSetType() == kFilesSetTypeNZB)
        fCollections->ResetFileSetSortIDsByHeaders(*fFiles);
    return true;
}

// Only the shown files go. fileCount then answers 0, while the collections and the full list stay
// bound.
void EngineFilesPaneSource::dropFilesList() { fFiles.reset(); }

void EngineFilesPaneSource::holdOpen(CMessageSet* set)
{
    // With null the mark goes before the guard lets go of the set, so a progress report for the
    // former set no longer matches in setUpdateProgress.
    if (set == nullptr)
        fBound = nullptr;
    fOpen.SetMessageSetWithBackgroundPurge(set);
}

// A guard apart from fOpen: the set whose progress is followed and the set on display can change
// independently.
void EngineFilesPaneSource::holdOpenForProgress(CMessageSet* set) { fProgressOpen.SetMessageSet(set); }

void EngineFilesPaneSource::takeLoadHandOver(CMessageSet* set)
{
    if (set != nullptr)
        set->TakeLoadHandOver();
}

void EngineFilesPaneSource::sortByQueuePosition()
{
    if (fFiles)
        fFiles->SortBy(kSortIDField, false);
    if (fCollections != nullptr)
        fCollections->SortBy(kSortIDField, false);
}

// View 0 shows the files flat. Any other index sets group state 3, with which sortDisplayed
// reaches the collections through the same list.
void EngineFilesPaneSource::setGroupState(int viewIndex)
{
    if (fFiles)
        fFiles->SetGroupState(viewIndex == 0 ? 0 : 3);
}

// Index 1 tells the files list and 0 the collections. Read beside setGroupState, where 0 is the
// flat files view, the index is that of the view coming in, not the one leaving.
void EngineFilesPaneSource::noLongerDisplayed(int viewIndex)
{
    if (viewIndex == 1 && fFiles)
        fFiles->NoLongerDisplayed();
    else if (viewIndex == 0 && fCollections != nullptr)
        fCollections->NoLongerDisplayed();
}

void EngineFilesPaneSource::updateProgress()
{
    if (fFiles)
        fFiles->UpdateProgress();
    if (fCollections != nullptr)
        fCollections->UpdateProgress();
}

int EngineFilesPaneSource::fileCount() { return fFiles ? static_cast<int>(fFiles->GetCount()) : 0; }

// With three files, rows 0 to 2 become articles 1 to 3, and row 3 or -1 answers null before the
// list is asked.
CArticleHeader* EngineFilesPaneSource::fileAt(int row)
{
    if (!fFiles || row < 0 || row >= fileCount())
        return nullptr;
    return fFiles->GetArticle(row + 1);
}

int EngineFilesPaneSource::rowOfFile(CArticleHeader* header)
{
    if (!fFiles || header == nullptr)
        return -1;
    // A header that is not in the list has index 0, which becomes -1, the same answer as for null.
    return static_cast<int>(fFiles->GetIndexOf(header)) - 1;
}

CArticleHeader* EngineFilesPaneSource::fileByID(std::int32_t id)
{
    return fFiles && id != 0 ? fFiles->GetArticleByID(id) : nullptr;
}

int EngineFilesPaneSource::collectionCount()
{
    return fCollections != nullptr ? static_cast<int>(fCollections->GetCount()) : 0;
}

// Same shift as in fileAt: row 0 is collection 1, and a row outside the list answers null.
CFileSet* EngineFilesPaneSource::collectionAt(int row)
{
    if (fCollections == nullptr || row < 0 || row >= collectionCount())
        return nullptr;
    return fCollections->GetFileSet(row + 1);
}

int EngineFilesPaneSource::rowOfCollection(CFileSet* collection)
{
    if (fCollections == nullptr || collection == nullptr)
        return -1;
    return static_cast<int>(fCollections->GetIndex(collection)) - 1;
}

CFileSet* EngineFilesPaneSource::collectionByID(std::int32_t id)
{
    return fCollections != nullptr ? fCollections->GetFileSetByID(id) : nullptr;
}

std::int32_t EngineFilesPaneSource::idOfFile(CArticleHeader* header) { return header->GetID(); }

std::int32_t EngineFilesPaneSource::idOfCollection(CFileSet* collection) { return collection->GetFileSetID(); }

std::vector<CArticleHeader*> EngineFilesPaneSource::filesOfCollection(CFileSet* collection)
{
    return FilesOfCollection(collection);
}

// The values are matched to FileRowState by position alone: status, content, read state, cache
// status. collectionState keeps the same order, and a new field has to be added to both.
FileRowState EngineFilesPaneSource::fileState(CArticleHeader* header)
{
    return {header->GetStatus(), header->GetContent(), header->GetState(), header->GetCacheStatus()};
}

FileRowState EngineFilesPaneSource::collectionState(CFileSet* collection)
{
    return {collection->GetStatus(), collection->GetContent(), collection->GetState(),
            collection->GetCacheStatus()};
}

// Empty when the header has no kind, the kind is not in the MIME table or its entry has no suffix.
std::string EngineFilesPaneSource::fileKindSuffix(CArticleHeader* header)
{
    const std::int16_t kind = header->GetFileAttributes().fileKind;
    if (kind == 0)
        return {};
    const MimeEntry* entry = FindByMimeSubType(static_cast<MimeSubtypeCode>(kind));
    if (entry == nullptr || entry->suffix == nullptr)
        return {};
    std::string suffix = entry->suffix;
    // The pane wants the suffix without its dot: ".jpg" becomes "jpg", and "jpg" stays as it is.
    // Only one leading dot is taken off.
    if (!suffix.empty() && suffix.front() == '.')
        suffix.erase(0, 1);
    return suffix;
}

// An empty file name counts as none, so the subject steps in. A null subject becomes an empty
// string, since a std::string must not be made from a null pointer.
std::string EngineFilesPaneSource::fileText(CArticleHeader* header)
{
    const char* name = header->GetFilename();
    if (name != nullptr && *name != 0)
        return name;
    const char* subject = header->GetSubject();
    return subject != nullptr ? subject : "";
}

// Does not depend on the complete-subject preference, unlike the name that collectionRowFacts puts
// in the row.
std::string EngineFilesPaneSource::collectionText(CFileSet* collection)
{
    return collection->GetSeriesDisplayString(true, false);
}

namespace {

// What a row shows of its file's or collection's progress tracker.
template <class Tracker>
void FillTrackerFacts(FileRowFacts& facts, Tracker& tracker)
{
    // Tells the row that the progress fields hold real values. Both tracker classes are read
    // through the same method names, so a method used here must exist in both.
    facts.hasTracker = true;
    facts.needsStop = tracker.NeedsStop();
    facts.needsResume = tracker.NeedsResume();
    facts.done = tracker.GetProgress();
    facts.total = tracker.GetTotal();
    facts.assembling = tracker.IsBusyInPhase();
    facts.par2Running = tracker.ShowsPar2Phase();
    facts.unarchiveRunning = tracker.ShowsUnArchivePhase();
    facts.statusText = tracker.GetStatusString();
    facts.speedText = tracker.GetSpeedString();
}

}  // namespace

// A null header gives the default facts with present not set, so the pane can ask for a row that
// has just gone.
FileRowFacts EngineFilesPaneSource::fileRowFacts(CArticleHeader* header)
{
    FileRowFacts facts;
    if (header == nullptr)
        return facts;
    facts.present = true;
    facts.content = header->GetContent();
    facts.status = header->GetStatus();
    facts.readState = header->GetState();
    facts.downloadingNow = header->IsDownloadingNow();
    const char* subject = header->GetSubject();
    const char* fileName = header->GetFilename();
    // Null texts are replaced by empty ones before the call. The part count and the parts seen go
    // along so that the name can tell how complete the file is.
    facts.name = fileRowName(subject != nullptr ? subject : "", fileName != nullptr ? fileName : "",
                             showCompleteSubject(), header->GetPartCount(), header->GetNumberOfPartsSeen(false));
    auto* tracker = dynamic_cast<CArticleProgressTracker*>(header->GetProgressTracker(true));
    // Without a tracker of this class the header's own status text is shown, and the progress
    // fields keep their defaults.
    if (tracker == nullptr) {
        facts.statusText = header->GetStatusString();
        return facts;
    }
    FillTrackerFacts(facts, *tracker);
    return facts;
}

// Works in two stages: what the collection knows itself is filled in first, then what its tracker
// adds. Without a tracker the contents texts, error marks and images keep their defaults.
FileRowFacts EngineFilesPaneSource::collectionRowFacts(CFileSet* collection)
{
    FileRowFacts facts;
    if (collection == nullptr)
        return facts;
    facts.present = true;
    facts.content = collection->GetContent();
    facts.status = collection->GetStatus();
    facts.readState = collection->GetState();
    facts.downloadingNow = collection->IsDownloadingNow();
    facts.name = collection->GetSeriesDisplayString(false, showCompleteSubject());
    facts.author = collection->GetAuthorDisplayString();
    facts.expired = collection->HasExpired();
    facts.hasPar2Files = collection->GetPar2Count() > 0;
    facts.hasArchiveFiles = collection->GetRARCount() > 0 || collection->GetZIPCount() > 0 ||
                            collection->GetSplitCount() > 0;
    facts.hasOtherFiles = collection->GetOtherCount() > 0;
    // The row height was measured with the same preferences.
    collection->CalculateRowHeight();
    // Asked only after the height was worked out, so that the lines shown agree with the height
    // collectionRowHeight gives the row, which comes from the same call.
    facts.par2LineShown = collection->ShowsPar2Line();
    facts.archiveLineShown = collection->ShowsArchiveLine();
    auto* tracker = dynamic_cast<CFileSetProgressTracker*>(collection->GetProgressTracker(true));
    if (tracker == nullptr) {
        collection->GetStatusString(facts.statusText);
        return facts;
    }
    FillTrackerFacts(facts, *tracker);
    facts.par2Contents = tracker->GetPar2String();
    facts.archiveContents = tracker->GetArchiveString();
    facts.otherContents = tracker->GetOtherString();
    facts.par2StatusText = tracker->GetPar2StatusString();
    facts.archiveStatusText = tracker->GetArchiveStatusString();
    facts.par2Error = collection->HasPar2Error();
    facts.archiveError = collection->HasUnArchiveError();
    std::int16_t index = 0;
    // -1 stands for no image. The info calls write index and mark by reference; index is needed
    // only to make the call.
    std::int16_t mark = -1;
    // While the phase runs its image is left alone, because the row then shows the running phase
    // instead of a result.
    if (facts.par2LineShown && !facts.par2Running) {
        collection->GetPar2StatusInfo(index, mark, false);
        facts.par2Image = mark;
    }
    // mark serves both lines and has to start over. If the PAR2 call had left 5 and the archive
    // call set nothing, the archive line would otherwise show image 5.
    mark = -1;
    if (facts.archiveLineShown && !facts.unarchiveRunning) {
        collection->GetUnArchiveStatusInfo(index, mark, false);
        facts.archiveImage = mark;
    }
    return facts;
}

int EngineFilesPaneSource::collectionRowHeight(CFileSet* collection)
{
    // The height is read as an unsigned 16-bit number. A height of 40000 held in a signed 16-bit
    // value would be -25536, and the cast brings the 40000 back.
    return static_cast<std::uint16_t>(collection->CalculateRowHeight());
}

bool EngineFilesPaneSource::fileSelected(CArticleHeader* header) { return header->IsSelected(); }

void EngineFilesPaneSource::setFileSelected(CArticleHeader* header, bool selected) { header->SetSelected(selected); }

bool EngineFilesPaneSource::collectionSelected(CFileSet* collection) { return collection->IsSelected(); }

void EngineFilesPaneSource::setCollectionSelected(CFileSet* collection, bool selected)
{
    collection->SetSelected(selected);
}

bool EngineFilesPaneSource::downloading(CMessageSet* set)
{
    // The null test has to come first, because DownloadRoleOf asks the set for its type. Sets
    // without the role count as not downloading.
    SetDownloadRole* role = set != nullptr ? DownloadRoleOf(set) : nullptr;
    return role != nullptr && role->DownloadInProgress();
}

bool EngineFilesPaneSource::postProcessing(CMessageSet* set)
{
    return set != nullptr && network().postProcessingThreadIsBusyWithSet(set);
}

// Reports come for sets other than the one shown as well; only the bound set's lists are updated.
void EngineFilesPaneSource::setUpdateProgress(CMessageSet* set)
{
    if (set == fBound)
        updateProgress();
}

void EngineFilesPaneSource::recalculateCounts(CMessageSet* set) { set->RecalculateCounts(); }

void EngineFilesPaneSource::syncObjectCount(CMessageSet* set) { set->SyncObjectCount(); }

void EngineFilesPaneSource::updateToolbar(CMessageSet* set) { set->UpdateToolbar(); }

// Writes the set's full list, not the shown one, and passes over a set that has none.
void EngineFilesPaneSource::commitChanges(CMessageSet* set)
{
    if (CArticleHeaderList* full = set->GetFullHeadersPtr())
        full->CommitChanges(false, false, false);
}

void EngineFilesPaneSource::tableState(CMessageSet* set, HeaderTableState& state) { set->GetTableState(state); }

// ---- commands ----

std::int32_t EngineFilesPaneSource::fileSortID(CArticleHeader* header) { return header->GetSortID(); }

std::int32_t EngineFilesPaneSource::collectionSortID(CFileSet* collection) { return collection->GetSortID(); }

void EngineFilesPaneSource::sortDisplayed(int field, bool descending)
{
    // In the collections view the list's group state sends the sort to the
    // collections.
    if (fFiles)
        fFiles->SortBy(static_cast<std::int16_t>(field), descending);
}

// The files are numbered first because the collections then take their order from the files' new
// numbers. Swapped, the collections would follow the old ones.
void EngineFilesPaneSource::renumberFiles()
{
    if (!fFiles)
        return;
    fFiles->ResetSortIDs();
    if (fCollections != nullptr)
        fCollections->ResetFileSetSortIDsByHeaders(*fFiles);
}

// The opposite direction of renumberFiles: here the collections lead, and their headers are
// numbered after them.
void EngineFilesPaneSource::renumberCollections()
{
    if (fCollections == nullptr)
        return;
    fCollections->ResetSortIDs();
    fCollections->ResetHeaderSortIDs();
}

void EngineFilesPaneSource::fixFileSortIDs()
{
    if (fFiles)
        fFiles->FixSortIDs();
}

void EngineFilesPaneSource::fixCollectionSortIDs()
{
    if (fCollections != nullptr)
        fCollections->FixSortIDs();
}

// Answers the position the list reports for the moved file, or the given one when no list is
// bound.
std::int32_t EngineFilesPaneSource::moveFile(CArticleHeader* header, std::int32_t position)
{
    return fFiles ? fFiles->MoveHeader(header, position) : position;
}

std::int32_t EngineFilesPaneSource::moveCollection(CFileSet* collection, std::int32_t position)
{
    if (fCollections == nullptr)
        return position;
    // The place reached is read back from the collection's sort ID, so the caller learns where it
    // really ended up.
    fCollections->MoveFileSet(collection, position);
    return collection->GetSortID();
}

void EngineFilesPaneSource::sortFilesByQueue()
{
    if (fFiles)
        fFiles->SortBy(kSortIDField, false);
}

void EngineFilesPaneSource::sortCollectionsByQueue()
{
    if (fCollections != nullptr)
        fCollections->SortBy(kSortIDField, false);
}

// The headers' numbers change without the shown list taking part, so the list is dealt with
// afterwards; done before, it would still work on the old numbers.
void EngineFilesPaneSource::renumberFilesByCollection()
{
    if (fCollections != nullptr)
        fCollections->ResetHeaderSortIDs();
    if (fFiles)
        fFiles->EstablishSortedByID();
}

// The collections get their numbers from the files first and are then sorted by them; sorting
// alone would bring back the former order.
void EngineFilesPaneSource::orderCollectionsByFiles()
{
    if (!fFiles || fCollections == nullptr)
        return;
    fCollections->ResetFileSetSortIDsByHeaders(*fFiles);
    fCollections->SortBy(kSortIDField, false);
}

// The sort, renumber and move methods call no commit themselves. The caller ends a series of them
// with this one, so a move of many rows is written once.
void EngineFilesPaneSource::commitSortIDs(CMessageSet* set)
{
    if (CArticleHeaderList* full = set->GetFullHeadersPtr())
        full->CommitSortIDs();
}

void EngineFilesPaneSource::resetDownloads(CMessageSet* set) { network().resetDownloads(set); }

// The header is stopped before the network hears of it, so whatever the manager reads from the
// header already shows the new state. resumeFile, stopCollection and resumeCollection keep the
// same order.
void EngineFilesPaneSource::stopFile(CArticleHeader* header)
{
    header->Stop();
    network().stopForArticle(header);
}

void EngineFilesPaneSource::resumeFile(CArticleHeader* header)
{
    header->Resume();
    network().resumeForArticle(header);
}

void EngineFilesPaneSource::stopCollection(CFileSet* collection)
{
    collection->Stop();
    network().stopForFileSet(collection);
}

void EngineFilesPaneSource::resumeCollection(CFileSet* collection)
{
    collection->Resume();
    network().resumeForFileSet(collection);
}

void EngineFilesPaneSource::refreshStateColumn(CMessageSet* set, CArticleHeader* header, CFileSet* collection)
{
    if (set == nullptr)
        return;
    if (header != nullptr)
        set->UpdateColumnForArticle(header, set->GetStateColumn());
    // A collection's state column lies one place before that of the files: if the set's state
    // column is 4, column 3 is redrawn here.
    if (collection != nullptr)
        set->UpdateColumnForFileSet(collection, set->GetStateColumn() - 1);
}

int EngineFilesPaneSource::activeConnections(CMessageSet* set)
{
    std::int32_t active = 0;
    std::int32_t paused = 0;
    // The call fills in both numbers; the paused connections are not part of the answer.
    network().numConnections(set, active, paused);
    return active;
}

// state must already be a value of HeaderReadState, as the cast does not check it.
void EngineFilesPaneSource::setFileState(CArticleHeader* header, int state)
{
    header->SetState(static_cast<HeaderReadState>(state));
}

void EngineFilesPaneSource::resetCollectionProgressOf(CArticleHeader* header)
{
    if (CFileSet* collection = header->GetFileSet())
        collection->ResetProgress();
}

// The mark is set on the collection's tree entry, not on the collection. False tells the caller
// that there is no entry and nothing was queued.
bool EngineFilesPaneSource::queueCollection(CFileSet* collection)
{
    CFileTreeEntry* entry = collection->GetFileTreeEntry();
    if (entry == nullptr)
        return false;
    entry->MarkForDownload(true);
    return true;
}

int EngineFilesPaneSource::unqueueCollection(CFileSet* collection) { return collection->UnQueueAll(); }

void EngineFilesPaneSource::resetCollection(CFileSet* collection) { collection->Reset(true); }

// The two switches for PAR files are read at each call, so a reset follows the user's present
// choice and not the one in force at the first download.
void ResetHeaderToDownloadAgain(CArticleHeader* header)
{
    HeaderSettings& settings = GetHeaderSettings();
    header->Reset(settings.UserDefaultSwitch(kExcludeParChecksumKey),
                  settings.UserDefaultSwitch(kExcludeParRecoveryKey));
}

void EngineFilesPaneSource::resetFile(CArticleHeader* header) { ResetHeaderToDownloadAgain(header); }

void EngineFilesPaneSource::markCollectionRead(CFileSet* collection, bool read) { collection->MarkReadState(read); }

// Labels are kept in 8 bits, so the value must lie between -128 and 127.
void EngineFilesPaneSource::setFileLabel(CArticleHeader* header, int label)
{
    header->SetLabel(static_cast<std::int8_t>(label));
}

void EngineFilesPaneSource::setCollectionLabel(CFileSet* collection, int label)
{
    collection->SetLabel(static_cast<std::int8_t>(label));
}

// The recount comes first because the redraw and the set's entry show its results. The global
// totals come last, when the set's own figures are settled. The set list and the full list can
// each be absent, and the remaining steps still run.
void RecountAfterQueueChange(CMessageSet* set)
{
    set->RecalculateCounts();
    set->RedrawCounts(true, true, false, false);
    if (gMessageSets != nullptr)
        gMessageSets->RefreshObject(set);
    if (CArticleHeaderList* full = set->GetFullHeadersPtr())
        full->CommitChanges(false, false, false);
    if (gMessageSets != nullptr)
        gMessageSets->UpdateGlobalProgressTotals(false);
}

void EngineFilesPaneSource::afterQueueChange(CMessageSet* set) { RecountAfterQueueChange(set); }

void EngineFilesPaneSource::commitNow(CMessageSet* set) { commitChanges(set); }

// The list deletes by index, so the header is looked up first. Index 0 means that it is not among
// the shown files, and nothing is deleted.
void EngineFilesPaneSource::deleteFile(CArticleHeader* header)
{
    if (!fFiles)
        return;
    const ArrayIndexT index = fFiles->GetIndexOf(header);
    if (index > 0)
        fFiles->DeleteArticle(index, true, true, true);
}

// The walk goes over a separate vector of pointers, so it does not matter that the collection
// shrinks on the way. Walking it by index, deleting file 1 of 3 would move file 2 to place 1, and
// the step to place 2 would skip it.
void EngineFilesPaneSource::deleteCollection(CFileSet* collection)
{
    if (!fFiles || fCollections == nullptr)
        return;
    // Every file of the collection goes, then the collection itself.
    for (CArticleHeader* header : filesOfCollection(collection))
        deleteFile(header);
    fCollections->RemoveFileSet(collection);
}

void EngineFilesPaneSource::afterDelete(CMessageSet* set)
{
    set->RecalculateCounts();
    set->SyncObjectCount();
    // Refreshing the entry and writing the counts both need the recount above to be done.
    if (gMessageSets != nullptr) {
        gMessageSets->RefreshObject(set);
        gMessageSets->CommitCounts();
    }
}

void EngineFilesPaneSource::afterAssemble(CMessageSet* set)
{
    // Commits the shown list here, unlike commitChanges, which goes to the full list. The set's
    // articles are written at the end, after the counts.
    if (fFiles)
        fFiles->CommitChanges(false, false, false);
    set->RecalculateCounts();
    set->RedrawCounts(true, true, false, false);
    set->CommitArticles(true, true);
}

// ---- table state ----

void EngineFilesPaneSource::saveTableState(CMessageSet* set, const HeaderTableState& state)
{
    fStateSaver.save(set, state);
}

// ---- grouping ----

namespace {

// Answers null for a missing list, a missing tree or a tree of another class, so callers need one
// test for all three.
CFileTree* TreeOf(CArticleHeaderList* full)
{
    return full != nullptr ? dynamic_cast<CFileTree*>(full->GetFileTree()) : nullptr;
}

}  // namespace

// Merges all the collections into the first. One that cannot be consolidated is skipped and stays
// as it is: of A, B and C, with B refused, C still joins A and the answer is true.
bool EngineFilesPaneSource::groupCollections(const std::vector<CFileSet*>& collections)
{
    CFileTree* tree = TreeOf(fFull);
    if (tree == nullptr || fCollections == nullptr || collections.size() < 2)
        return false;
    CFileTreeEntry* target = collections.front()->GetFileTreeEntry();
    if (target == nullptr)
        return false;
    bool moved = false;
    try {
        for (std::size_t i = 1; i < collections.size(); ++i) {
            CFileSet* merged = collections[i];
            CFileTreeEntry* root = merged->GetFileTreeEntry();
            if (root == nullptr || !root->ConsolidateWithEntry(target))
                continue;
            // Set before the clean-up below, so that an exception there still answers true and the
            // caller writes what has already moved.
            moved = true;
            // The emptied collection is taken apart in order: its headers are let go without
            // following them, and the links between it and its root are cut on both sides. Only
            // then does each leave its list or tree, and neither is touched after its own removal.
            merged->RemoveAllHeaders(false);
            root->SetFileSet(nullptr);
            merged->SetFileTreeEntry(nullptr);
            fCollections->RemoveFileSet(merged);
            tree->RemoveRoot(root);
        }
    } catch (...) {
        // What merged stays merged and is written by the caller.
        LogCurrentException("Grouping collections failed");
    }
    return moved;
}

// Builds a new collection around the first file and moves the others in one by one. Null means
// that no collection came about; otherwise the target is answered, even if a later move failed.
CFileSet* EngineFilesPaneSource::groupFiles(const std::vector<CArticleHeader*>& headers)
{
    CFileTree* tree = TreeOf(fFull);
    if (tree == nullptr || fCollections == nullptr || headers.empty())
        return nullptr;
    CArticleHeader* first = headers.front();
    // The first file leaves its series and founds one of its own.
    tree->DeletingArticle(first);
    first->ReleaseWrapper();
    // The new ID keeps AddHeader from putting the file back into the series it has just left.
    first->SetFileTreeEntryID(tree->GetNewID());
    CFileTreeEntry* entry = tree->AddHeader(first);
    CFileTreeEntry* root = entry != nullptr ? entry->GetRoot() : nullptr;
    // The entry, its root and the root's collection can each be missing, and any gap ends in the
    // one null test below.
    CFileSet* target = root != nullptr ? root->GetFileSet() : nullptr;
    if (target == nullptr)
        return nullptr;
    try {
        for (std::size_t i = 1; i < headers.size(); ++i) {
            CArticleHeader* header = headers[i];
            // The old root has to be noted before the move, because afterwards the entry leads to
            // the new one.
            CFileTreeEntry* file = header->GetFileTreeEntry();
            CFileTreeEntry* oldRoot = file != nullptr ? file->GetRoot() : nullptr;
            // Files without a tree entry cannot be moved, and those already under the new root,
            // such as a header listed twice, need no move.
            if (file == nullptr || oldRoot == root)
                continue;
            // Moving the entry takes the header out of its old collection.
            file->SetParent(root, true);
            target->AddHeader(header);
            // The header takes the series ID of the new root, so its stored ID agrees with the
            // tree and with the collection set next.
            header->SetFileTreeEntryID(root->GetSeriesID());
            header->SetFileSet(target);
            header->ReleaseWrapper();
            // An old collection goes only when its last file has left. If it had two files and
            // both are grouped, one child remains after the first move and it stays; after the
            // second there is none and it is removed.
            if (oldRoot != nullptr && oldRoot->GetChildCount() == 0) {
                if (CFileSet* emptied = oldRoot->GetFileSet()) {
                    // Same order of cutting links as in groupCollections, with the root leaving
                    // the tree last. A root without a collection skips this and is only removed.
                    emptied->RemoveAllHeaders(false);
                    oldRoot->SetFileSet(nullptr);
                    emptied->SetFileTreeEntry(nullptr);
                    fCollections->RemoveFileSet(emptied);
                }
                tree->RemoveRoot(oldRoot);
            }
        }
    } catch (...) {
        LogCurrentException("Grouping files into a collection failed");
    }
    // Also reached after an exception: the files moved so far stay in the target, and the caller
    // can write and show it.
    return target;
}

// Empty collections go before anything is written or counted. After that the progress is reset,
// the list is written, and the counts and the view are renewed.
void EngineFilesPaneSource::afterGroup(CMessageSet* set, bool collectionsView)
{
    if (fCollections != nullptr) {
        if (collectionsView)
            fCollections->CleanUpEmptyFileSets();
        fCollections->ResetProgress();
    }
    commitChanges(set);
    set->RecalculateCounts();
    set->RedrawCounts(true, true, false, false);
    set->UpdateView();
    if (collectionsView && fCollections != nullptr) {
        // In the collections view the grouping changed which files belong together, so their sort
        // IDs are made to follow the collections again. This comes after the general commit and
        // therefore needs its own commitSortIDs.
        fCollections->ResetHeaderSortIDs();
        commitSortIDs(set);
    }
}

}  // namespace varn::ui
