/*
 * Answers the set pane's questions about sets by casting the pane's opaque SetRef back to the
 * engine's set object and asking either that object or the set list. With no list or no set,
 * queries give neutral answers such as null, zero, false or empty. Progress data is narrowed into
 * a plain snapshot the cells can draw from. Renaming is the one long operation: it must find the
 * download folder while the set still has its old name, then changes the name, moves the files
 * that follow it, and commits the list last.
 */
#include "ui/setpane/EngineSetPaneSource.h"
#include "bodies/CArticleObject.h"
#include "bodies/CArticleObjectList.h"
#include "bodies/DownloadFolders.h"
#include "headers/CArticleHeader.h"

#include "network/CThreadProgressTracker.h"
#include "sets/CMessageSet.h"
#include "sets/CNZBSet.h"
#include "sets/CNewsSet.h"
#include "foundation/FileNames.h"
#include "store/ErrorLog.h"
#include "sets/CMessageSetBase.h"
#include "sets/CMessageSetList.h"
#include "sets/MessageSetWrapper.h"
#include "sets/SetListInterfaces.h"
#include "store/CReferenceObjectList.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>

namespace varn::ui::setpane {

namespace fs = std::filesystem;

namespace {

// The handle must have come from a CMessageSetBase pointer, since static_cast checks nothing at
// run time. Null stays null, and the const is dropped because the same handle serves both queries
// and changes such as setValue.
CMessageSetBase* engineSet(SetRef set)
{
    return const_cast<CMessageSetBase*>(static_cast<const CMessageSetBase*>(set));
}

}  // namespace

CMessageSetList* EngineSetPaneSource::list() const
{
    // Looked up at each call instead of being stored once, so a program list that is set after
    // this object was built is still found.
    return fList != nullptr ? fList : CMessageSetBase::sMessageSetList;
}

bool EngineSetPaneSource::hasSetList() const
{
    return list() != nullptr;
}

int EngineSetPaneSource::rootCount() const
{
    return list() != nullptr ? list()->RootCount() : 0;
}

SetRef EngineSetPaneSource::root(int index) const
{
    return list() != nullptr ? list()->GetRoot(index) : nullptr;
}

int EngineSetPaneSource::childCount(SetRef folder) const
{
    if (list() == nullptr || folder == nullptr)
        return 0;
    return list()->NumChildren(engineSet(folder)->GetID(), false, 0);
}

SetRef EngineSetPaneSource::child(SetRef folder, int index) const
{
    return list() != nullptr && folder != nullptr ? list()->GetChild(engineSet(folder), index) : nullptr;
}

SetRef EngineSetPaneSource::parentOf(SetRef set) const
{
    // A parent ID of 0 means the top level, so such a set is answered here and GetParent is not
    // asked.
    if (set == nullptr || list() == nullptr || engineSet(set)->GetParentID() == 0)
        return nullptr;
    try {
        return engineSet(set)->GetParent();
    } catch (...) {
        // If GetParent throws, the caller gets the same answer as for a top-level set.
        return nullptr;
    }
}

SetRef EngineSetPaneSource::setByID(std::int32_t id) const
{
    return list() != nullptr ? list()->GetSetByID(id) : nullptr;
}

std::int32_t EngineSetPaneSource::idOf(SetRef set) const
{
    return set != nullptr ? engineSet(set)->GetID() : 0;
}

std::int16_t EngineSetPaneSource::typeOf(SetRef set) const
{
    return set != nullptr ? engineSet(set)->GetType() : 0;
}

std::string EngineSetPaneSource::nameBytes(SetRef set) const
{
    if (set == nullptr)
        return {};
    const CString& name = engineSet(set)->GetSetName();
    // The bytes are copied into a string the caller owns; as c_str() is read, the copy ends at the
    // first zero byte.
    return std::string(name.c_str());
}

std::string EngineSetPaneSource::badgeText(SetRef set) const
{
    return set != nullptr ? engineSet(set)->GetBadgeString() : std::string();
}

bool EngineSetPaneSource::storedExpanded(SetRef folder) const
{
    return folder != nullptr && MessageSetWrapper(engineSet(folder)).expanded();
}

void EngineSetPaneSource::recordExpanded(SetRef folder, bool expanded)
{
    if (folder == nullptr)
        return;
    MessageSetWrapper wrapper(engineSet(folder));
    if (expanded)
        wrapper.didExpand();
    else
        wrapper.didCollapse();
}

bool EngineSetPaneSource::childrenHaveStatus(SetRef folder) const
{
    if (folder == nullptr || list() == nullptr)
        return false;
    std::int32_t count = 0;
    std::int64_t bytes = 0;
    list()->GetStatusOfChildren(engineSet(folder)->GetID(), 0, count, bytes, true);
    // Either total is enough: children that report bytes but a count of 0 still give the folder a
    // status.
    return count > 0 || bytes > 0;
}

bool EngineSetPaneSource::takesPartInLatestAll(SetRef set) const
{
    // Starts as false, which is also the result for a null set; a property that cannot be read
    // gives false as well.
    bool active = false;
    if (set != nullptr && !engineSet(set)->getValue(kPropActive, 'bool', &active, sizeof active))
        return false;
    return active;
}

bool EngineSetPaneSource::isComplete(SetRef set) const
{
    return set != nullptr && engineSet(set)->GetStatus() == 7;
}

bool EngineSetPaneSource::isFailed(SetRef set) const
{
    return set != nullptr && engineSet(set)->GetStatus() == kStatusFailed;
}

bool EngineSetPaneSource::isUpdating(SetRef set) const
{
    return set != nullptr && MessageSetWrapper(engineSet(set)).isUpdating();
}

std::optional<TrackerSnapshot> EngineSetPaneSource::trackerSnapshot(SetRef set) const
{
    // Only a CNewsSet is asked for a tracker; for other types the cast gives null and the result
    // is empty.
    auto* news = set != nullptr ? dynamic_cast<CNewsSet*>(engineSet(set)) : nullptr;
    const CThreadProgressTracker* tracker = news != nullptr ? news->GetProgressTracker() : nullptr;
    if (tracker == nullptr)
        return std::nullopt;
    // Everything is read in one call, so total and progress belong to the same moment while an
    // update is moving them.
    const CThreadProgressTracker::SpinnerState state = tracker->GetSpinnerState();
    // Narrows the tracker's 64-bit values to the snapshot's range: 5,000,000,000 becomes
    // 2,147,483,647 and -1 becomes 0.
    const auto clamp = [](std::int64_t value) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
    };
    TrackerSnapshot snapshot;
    snapshot.arrowsMode = state.arrowsMode;
    snapshot.temporary = state.temporary;
    snapshot.processingPhase = state.processingPhase;
    snapshot.total = clamp(state.total);
    snapshot.progress = clamp(state.progress);
    return snapshot;
}

bool EngineSetPaneSource::isDownloading(SetRef set) const
{
    SetDownloadRole* role = set != nullptr ? DownloadRoleOf(engineSet(set)) : nullptr;
    return role != nullptr && role->DownloadInProgress();
}

void EngineSetPaneSource::recalculateCounts(SetRef set)
{
    // The cast gives null both for a null set and for a set that is no CMessageSet, so one test
    // covers both.
    auto* counted = dynamic_cast<CMessageSet*>(engineSet(set));
    if (counted == nullptr)
        return;
    counted->RecalculateCounts();
    counted->SyncObjectCount();
}

// Every file move here may fail without stopping the rename: a failure is logged or ignored, and
// the set still takes the new name and is committed.
void EngineSetPaneSource::rename(SetRef set, const std::string& name)
{
    if (set == nullptr || list() == nullptr)
        return;
    CMessageSetBase* base = engineSet(set);
    const bool nzb = base->GetType() == kSetTypeNZB;
    auto* counted = dynamic_cast<CMessageSet*>(base);
    std::optional<fs::path> downloads;
    if (counted != nullptr) {
        try {
            // Has to run before the name is stored below, because the folder is recognised by the
            // set's old name, which nameBytes still returns at this point.
            downloads = followingDownloadFolder(*counted, nameBytes(set));
        } catch (...) {
            LogCurrentException("The set's download folder could not be found");
        }
    }
    if (nzb)
        if (auto* nzbSet = dynamic_cast<CNZBSet*>(base))
            renameSourceNZB(*nzbSet, name);
    base->setValue(kPropSetName, 'cstr', name.c_str());
    // A name is no fixed-width field: the whole file is rewritten.
    base->SetDirty();
    // The set's own files follow its name; NZB sets keep theirs.  A file
    // that cannot move keeps its name: the set still takes the new one.
    if (auto* headers = dynamic_cast<CMessageSet*>(base); headers != nullptr && !nzb) {
        try {
            headers->RenameDatabases();
        } catch (...) {
            LogCurrentException("The set's files could not take its new name");
        }
    }
    // The download folder takes the new name; the stored articles follow.
    if (downloads) {
        // The optional is filled only where counted was found non-null, so counted can be
        // dereferenced in this block.
        if (const auto renamed = renameFolderNoReplace(*downloads, name)) {
            if (auto* articles = dynamic_cast<CArticleObjectList*>(counted->GetArticleStore())) {
                // Runs only once the folder has moved on disk; otherwise the stored article paths
                // would name a folder that does not exist.
                articles->UpdateArticlesForPathChange(downloads->c_str(), renamed->c_str());
                try {
                    articles->CommitChanges(true, false);
                } catch (...) {
                    LogCurrentException("The set's articles could not be written after its folder was renamed");
                }
            }
        }
    }
    list()->CommitChanges(true);
}

// Judges the whole set by the first file of its first downloaded article. Any failed condition
// gives none, and the rename then leaves the folders alone.
std::optional<fs::path> EngineSetPaneSource::followingDownloadFolder(CMessageSet& set, const std::string& oldName)
{
    const std::int16_t type = set.GetType();
    if (type != kSetTypeSubscription && type != kSetTypeSearch && type != kSetTypeNZB)
        return std::nullopt;
    DownloadFolderSource& prefs = GetDownloadFolderSource();
    if (!prefs.Switch(kFolderPrefSaveNZBSubFolder))
        return std::nullopt;
    // Held until the function returns, so it spans the recount and the reads from the article
    // store.
    SMessageSetOpen open(&set);
    // Brings the counts up to date before the second count is tested just below.
    set.RecalculateCounts();
    std::int32_t second = 0;
    set.getValue(kPropSecondCount, 'long', &second, sizeof second);
    auto* articles = dynamic_cast<CArticleObjectList*>(set.GetArticleStore());
    if (second < 1 || articles == nullptr)
        return std::nullopt;
    CArticleObject* first = articles->GetFirstDownloadedArticle();
    const char* file = first != nullptr ? first->GetFilePath(0) : nullptr;
    if (file == nullptr || *file == 0)
        return std::nullopt;
    return downloadFolderNamedAfter(fs::u8path(file), oldName, prefs.Switch(kFolderPrefSaveSeriesSubFolder));
}

// With oldName "Trip", /dl/Trip/a.jpg gives /dl/Trip; with a series folder, /dl/Trip/S1/a.jpg is
// climbed one level further to the same result.
std::optional<fs::path> EngineSetPaneSource::downloadFolderNamedAfter(const fs::path& firstFile,
                                                                      const std::string& oldName, bool seriesFolder)
{
    fs::path folder = firstFile.parent_path();
    if (seriesFolder)
        folder = folder.parent_path();
    std::string safe = oldName;
    MakeMacFileName(safe);
    // The folder is compared with the file-safe form of the name, the form it would have on disk.
    // A folder called anything else does not follow this set and stays as it is.
    if (folder.empty() || safe.empty() || folder.filename().string() != safe)
        return std::nullopt;
    return folder;
}

// The check for an existing item and the move are a single renameat2 call, so nothing can appear
// at the target between the two.
std::optional<fs::path> EngineSetPaneSource::renameFolderNoReplace(const fs::path& folder, const std::string& newName)
{
    std::string safe = newName;
    MakeMacFileName(safe);
    // "." and ".." would name the parent folder or the one above it, not a new item.
    if (safe.empty() || safe == "." || safe == "..")
        return std::nullopt;
    const fs::path target = folder.parent_path() / fs::u8path(safe);
    // Two different names can become equal once made file-safe; then there is nothing to move and
    // no article path to change.
    if (target == folder)
        return std::nullopt;
    // Never over an existing file or folder, not even an empty one.
    if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return std::nullopt;
    return target;
}

bool EngineSetPaneSource::renameSourceNZB(CNZBSet& set, const std::string& name)
{
    const fs::path old = fs::u8path(set.GetNZBPath());
    std::error_code error;
    // The error_code overload reports a missing or unreadable file as false instead of throwing.
    if (set.GetNZBPath().empty() || !fs::is_regular_file(old, error))
        return false;
    // The typed name never leaves the NZB file's folder.
    std::string fileName = name;
    MakeMacFileName(fileName);
    // The extension is added after the name is made file-safe, so "Trip" becomes Trip.nzb beside
    // the old file.
    const fs::path target = old.parent_path() / fs::u8path(fileName + ".nzb");
    if (target == old)
        return false;
    // An existing file of that name is kept: the NZB file keeps its name.
    if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return false;
    // The set's recorded path changes only after the move has succeeded, so it keeps naming the
    // file that exists.
    set.SetOrigNZBFile(target);
    return true;
}

void EngineSetPaneSource::updateBadge()
{
    if (list() != nullptr)
        list()->UpdateBadge(true, false);
}

void EngineSetPaneSource::sortBySortID()
{
    if (list() != nullptr)
        list()->SortBy(0, 0, false);
}

void EngineSetPaneSource::commitChanges()
{
    if (list() != nullptr)
        list()->CommitChanges(false);
}

}  // namespace varn::ui::setpane
