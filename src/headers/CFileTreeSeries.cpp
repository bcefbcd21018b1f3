// What the file tree offers the article list in series mode: the rows of a
// display list, the values a series row shows (summed or taken from its
// files), the commands on every file of a series, the series text, and the
// sorting of series.
//
// Every query holds the tree mutex: the list views ask on the main thread
// while download and header workers change the series.
#include "headers/CFileTree.h"
#include "headers/CFileTreeEntry.h"

#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderWrapper.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace varn {

namespace {

using TreeLock = std::lock_guard<TRecursiveMutex>;

constexpr std::int32_t kPrefSkipRecovery = 3212;
constexpr std::int32_t kPrefSkipIndex = 3215;
constexpr std::int32_t kSetCachesFiles = 8209;
// Limits the base text in GetSeriesDisplayString, counted in bytes. A series name joined in
// afterwards is not counted against it.
constexpr std::size_t kMaxSeriesText = 254;

// Whether the list shows every file of every series.
bool ShowsEverything(const CArticleHeaderList* list)
{
    return !list || list->IsPrimaryList() || list->IsFilesList();
}

// A null header is in no list, not even when every file is shown. Only a list that limits the
// series is asked through HeaderShouldBeInList.
bool InList(CArticleHeaderList* list, CArticleHeader* header)
{
    if (!header)
        return false;
    return ShowsEverything(list) || list->HeaderShouldBeInList(header, false);
}

// The second test is a range, so it depends on the order of the state values: everything from
// kStateExpiredUnread up to kStateExpiredRead counts, expired unread files included.
bool IsReadOrExpired(HeaderReadState state)
{
    return state == kStateRead || (state >= kStateExpiredUnread && state <= kStateExpiredRead);
}

std::string LowerCased(std::string text)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // result is undefined.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return LowerCased(text).find(LowerCased(part)) != std::string::npos;
}

// A missing string becomes an empty one, since a std::string must not be built from a null
// pointer.
std::string DisplayText(int index)
{
    const char* text = GetDisplayString(6200, index);
    return text ? text : "";
}

}  // namespace

// ---- files of a series -------------------------------------------------------------------

template <class Visit>
void CFileTreeEntry::ForEachFileHeader(Visit visit) const
{
    // A file entry offers its own header, if it has one. A root offers at most one header per
    // listed child and skips children that yield none. The visitor cannot end the walk, so callers
    // that want just the first match keep a flag and ignore the later calls.
    if (fKind != kFileTreeRoot) {
        if (fHeader)
            visit(fHeader);
        return;
    }
    for (std::int32_t i = 0; i < Series().fChildCount; ++i)
        if (CArticleHeader* header = Series().fChildren[i]->FirstHeaderLocked())
            visit(header);
}

// The entry's own header wins if it qualifies; otherwise the children are asked in order, each
// through this same method. Every level locks again, which works because the tree mutex is
// recursive. With downloadedOnly, a header whose content is below kContentBody does not end the
// search, it is just passed over.
CArticleHeader* CFileTreeEntry::GetFirstHeader(bool downloadedOnly) const
{
    TreeLock lock(fTree->fMutex);
    if (fHeader && (!downloadedOnly || fHeader->GetContent() >= kContentBody))
        return fHeader;
    for (std::int32_t i = 0; i < Series().fChildCount; ++i)
        if (CArticleHeader* header = Series().fChildren[i]->GetFirstHeader(downloadedOnly))
            return header;
    return nullptr;
}

// A null list answers null here, although ShowsEverything treats it as all files. Callers that
// accept no list, such as GetHeaderCount, put the tree's owner in its place first.
CArticleHeader* CFileTreeEntry::GetFirstHeaderPresent(CArticleHeaderList* list, bool downloadedOnly) const
{
    if (!list)
        return nullptr;
    if (ShowsEverything(list))
        return GetFirstHeader(downloadedOnly);
    TreeLock lock(fTree->fMutex);
    if (fHeader && (!downloadedOnly || fHeader->GetContent() >= kContentBody) && InList(list, fHeader))
        return fHeader;
    for (std::int32_t i = 0; i < Series().fChildCount; ++i) {
        // Each child proposes one header, and that one is then tested against the list. A child
        // whose proposal is not in the list is skipped as a whole.
        CArticleHeader* header = Series().fChildren[i]->GetFirstHeader(downloadedOnly);
        if (header && InList(list, header))
            return header;
    }
    return nullptr;
}

// Walks the children backwards and looks only at their own headers, not below them. An entry
// without such a child answers its own header, which may be null.
CArticleHeader* CFileTreeEntry::GetLastHeader() const
{
    TreeLock lock(fTree->fMutex);
    for (std::int32_t i = Series().fChildCount - 1; i >= 0; --i)
        if (CArticleHeader* header = Series().fChildren[i]->fHeader)
            return header;
    return fHeader;
}

// ---- rows ----------------------------------------------------------------------------------

std::int32_t CFileTreeEntry::GetHeaderCount(CArticleHeaderList* list) const
{
    // Works from the root even when asked of a file entry. For a limiting list it counts one run
    // of rows: it starts at the series' first header present and stops at the first entry of
    // another series, so the list must be in series order. With rows A1 A2 B1 A3, series A counts
    // 2.
    TreeLock lock(fTree->fMutex);
    const CFileTreeEntry* root = RootLocked();
    if (list && list->IsFilesList())
        return root->Series().fChildCount;
    CArticleHeaderList* shown = list ? list : fTree->fOwner;
    CArticleHeader* first = root->GetFirstHeaderPresent(shown, false);
    if (!first || !shown)
        return 0;
    // List positions start at 1, so 0 means that the header is not in the list.
    ArrayIndexT index = shown->GetIndexOf(first);
    if (!index)
        return 0;
    std::int32_t count = 0;
    for (; index <= shown->GetCount(); ++index) {
        CFileTreeEntry* entry = shown->GetArticle(index)->GetFileTreeEntry();
        // Headers without an entry, or with one in another tree, neither count nor end the run.
        if (!entry || entry->fTree != fTree)
            continue;
        if (entry->RootLocked() != root)
            break;
        ++count;
    }
    return count;
}

// Besides answering, this rebinds the wrapper of the series row: with exactly one file the wrapper
// stands for that file's header, otherwise it stands for none. A call therefore changes wrapper
// state although the method is const.
bool CFileTreeEntry::HeaderCountIsOne(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    const CFileTreeEntry* root = RootLocked();
    const bool one = list && list->IsFilesList() ? root->Series().fChildCount == 1 : GetHeaderCount(list) == 1;
    // The series row stands for its only file.
    if (HeaderWrapper* wrapper = root->Series().fWrapper) {
        CArticleHeader* header = one ? root->GetFirstHeaderPresent(list ? list : fTree->fOwner, false) : nullptr;
        CArticleHeader* previous = wrapper->getHeader();
        // The former header gives up its wrapper only if it still holds this one. If it has
        // received another wrapper since, that one must stay.
        if (previous && previous != header && previous->PeekWrapper() == wrapper)
            previous->ReleaseWrapper();
        wrapper->setHeader(header);
        if (header)
            header->SetWrapper(wrapper);
    }
    return one;
}

bool CFileTreeEntry::IsExpandableForList(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    if (fKind != kFileTreeRoot)
        return false;
    // Without a filter the number of listed files decides, whatever part of them the list holds.
    if (!list || !list->IsFiltered())
        return Series().fChildCount > 1;
    CArticleHeader* first = GetFirstHeaderPresent(list, false);
    const ArrayIndexT index = first ? list->GetIndexOf(first) : 0;
    if (!index)
        return false;
    // In a filtered list the first later row that has an entry decides: if it belongs to this
    // series, at least two files are shown together and the row can open. Like GetHeaderCount,
    // this relies on the files of a series being adjacent.
    for (ArrayIndexT i = index + 1; i <= list->GetCount(); ++i)
        if (CFileTreeEntry* entry = list->GetArticle(i)->GetFileTreeEntry())
            return entry->RootLocked() == this;
    return false;
}

// Drops everything derived from a former row layout. Clearing fRowList is what makes
// GetRootEntryForList build the rows anew on its next call for a limiting list.
void CFileTree::InvalidateRootIndicesForCurrentList()
{
    TreeLock lock(fMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        SeriesOf((*this)[i]).fDisplayRootIndex = -1;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
    fRowRoots.clear();
    fRowList = nullptr;
}

// Rebuilds the row table that GetRootEntryForList reads. A null list just clears it. The primary
// and all-files lists need no table, as their rows are the roots themselves, so fRowList stays
// null for them.
std::int32_t CFileTree::GetEntryCountForList(CArticleHeaderList* list)
{
    TreeLock lock(fMutex);
    InvalidateRootIndicesForCurrentList();
    if (!list)
        return 0;
    // Removed roots stay in the array until they are flushed, and without this they would be
    // counted as rows.
    FlushGoneRoots();
    if (list->IsPrimaryList() || list->IsFilesList())
        return GetCount();
    CFileTreeEntry* previous = nullptr;
    for (ArrayIndexT i = 1; i <= list->GetCount(); ++i) {
        CFileTreeEntry* entry = list->GetArticle(i)->GetFileTreeEntry();
        if (!entry || entry->fTree != this)
            continue;
        CFileTreeEntry* root = entry->RootLocked();
        // Only neighbouring headers of the same root share a row. Headers of roots A A B A give
        // three rows, with A keeping display index 2 from its last run; a list in series order
        // gives one row per series.
        if (root == previous)
            continue;
        previous = root;
        SeriesOf(root).fDisplayRootIndex = std::int32_t(fRowRoots.size());
        fRowRoots.push_back(root);
    }
    // Set only once the rows are complete, because a matching fRowList is taken to mean that
    // fRowRoots is valid for that list.
    fRowList = list;
    return std::int32_t(fRowRoots.size());
}

// Rows are 0-based, and a row outside the table answers null. The table is rebuilt only when
// another list asks; a change inside the same list is picked up after GetEntryCountForList or
// InvalidateRootIndicesForCurrentList has run.
CFileTreeEntry* CFileTree::GetRootEntryForList(CArticleHeaderList* list, std::int32_t row)
{
    if (!list || row < 0)
        return nullptr;
    TreeLock lock(fMutex);
    if (list->IsPrimaryList() || list->IsFilesList())
        return GetEntry(row);
    if (fRowList != list)
        GetEntryCountForList(list);
    return std::size_t(row) < fRowRoots.size() ? fRowRoots[std::size_t(row)] : nullptr;
}

// Clears the flag on the roots alone; the selection of file entries and headers is left as it is.
void CFileTree::EliminateSelections()
{
    TreeLock lock(fMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->fSelected = 0;
}

// ---- values --------------------------------------------------------------------------------

std::int64_t CFileTreeEntry::GetTotalSize(CArticleHeaderList* list) const
{
    // The list limits only a series. A file entry adds its own header whether or not the list
    // holds it, and the same goes for the lines and the score below.
    TreeLock lock(fTree->fMutex);
    std::int64_t sum = 0;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (fKind != kFileTreeRoot || InList(list, header))
            sum += header->GetEstimatedFileSize();
    });
    return sum;
}

std::int64_t CFileTreeEntry::GetTotalLines(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    std::int64_t sum = 0;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (fKind != kFileTreeRoot || InList(list, header))
            sum += header->GetLines();
    });
    return sum;
}

std::int32_t CFileTreeEntry::GetTotalScore(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    std::int32_t sum = 0;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (fKind != kFileTreeRoot || InList(list, header))
            sum += header->GetScore();
    });
    return sum;
}

bool CFileTreeEntry::HasUnreadBody(CArticleHeaderList* list) const
{
    return HasUnreadBodyForCountType(0, list);
}

// Only headers in kStateUnread are considered. Type 1 accepts any content, type 2 only content
// equal to kContentComplete, and other types, such as the 0 passed by HasUnreadBody, only content
// above it. The first hit is kept, since later visits return before they can overwrite it.
bool CFileTreeEntry::HasUnreadBodyForCountType(std::int16_t countType, CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    bool any = false;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (any || header->GetState() != kStateUnread || (fKind == kFileTreeRoot && !InList(list, header)))
            return;
        const HeaderContentState content = header->GetContent();
        any = countType == 1 || (countType == 2 ? content == kContentComplete : content > kContentComplete);
    });
    return any;
}

// A file entry answers its header's status directly. A series answers 0 when the message set does
// not cache files, else the first status 2 or 3 among its files in the list. Without one, the last
// file visited decides: statuses 1, 3, 0 give 3, but 1, 0 give 0.
std::int8_t CFileTreeEntry::GetCacheStatus(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    if (fKind != kFileTreeRoot)
        return fHeader ? fHeader->GetCacheStatus() : 0;
    CArticleHeaderList* owner = fTree->fOwner;
    HeaderMessageSet* set = owner ? owner->GetMessageSet() : nullptr;
    if (!set || set->GetShortProperty(kSetCachesFiles) == 0)
        return 0;
    std::int8_t last = 0;
    bool found = false;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (found || !InList(list, header))
            return;
        last = header->GetCacheStatus();
        found = last == 2 || last == 3;
    });
    return last;
}

// A series shows the highest decoded content among its files in the list. Content 1 is reported
// only while nothing decoded has been found, and a decoded file that compares higher replaces it
// later. With neither, kContentComplete remains, as it does for a series without files in the
// list.
HeaderContentState CFileTreeEntry::GetContent(CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    if (fKind != kFileTreeRoot)
        return fHeader ? fHeader->GetContent() : kContentComplete;
    HeaderContentState value = kContentComplete;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (!InList(list, header))
            return;
        const HeaderContentState content = header->GetContent();
        if (content >= kContentDecodedFile && content <= kContentDecodedVideo && content > value)
            value = content;
        else if (content == 1 && value == kContentComplete)
            value = 1;
    });
    return value;
}

// A series takes the color of its first file in the list, even if that file has none and later
// ones do. File entries answer 0.
std::int32_t CFileTreeEntry::GetColorIDForMask(std::uint8_t kind, CArticleHeaderList* list) const
{
    TreeLock lock(fTree->fMutex);
    if (fKind != kFileTreeRoot)
        return 0;
    CArticleHeader* first = nullptr;
    ForEachFileHeader([&](CArticleHeader* header) {
        if (!first && InList(list, header))
            first = header;
    });
    return first ? first->GetColorIDForMask(kind) : 0;
}

// Counts kStateMarked alone. ShouldMark also looks at kStateExpiredMarked, so a series holding
// only expired marked files has no marked file here and still answers false there.
std::int32_t CFileTreeEntry::GetNumMarked() const
{
    TreeLock lock(fTree->fMutex);
    std::int32_t count = 0;
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) { count += header->GetState() == kStateMarked ? 1 : 0; });
    return count;
}

bool CFileTreeEntry::HasUnread() const
{
    TreeLock lock(fTree->fMutex);
    bool any = false;
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) { any = any || header->GetState() == kStateUnread; });
    return any;
}

bool CFileTreeEntry::HasMarked() const
{
    return GetNumMarked() > 0;
}

// Looks at content alone: a file already read still counts as long as its body is not there.
bool CFileTreeEntry::HasDownloadable() const
{
    TreeLock lock(fTree->fMutex);
    bool any = false;
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) { any = any || header->GetContent() < kContentBody; });
    return any;
}

bool CFileTreeEntry::IsDownloadingNow() const
{
    TreeLock lock(fTree->fMutex);
    bool any = false;
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) { any = any || header->IsDownloadingNow(); });
    return any;
}

// A series without files answers true, because nothing in it is marked.
bool CFileTreeEntry::ShouldMark() const
{
    TreeLock lock(fTree->fMutex);
    if (fKind != kFileTreeRoot)
        return false;
    bool marked = false;
    ForEachFileHeader([&](CArticleHeader* header) {
        marked = marked || header->GetState() == kStateMarked || header->GetState() == kStateExpiredMarked;
    });
    return !marked;
}

// Any field other than 1 is treated as the subject. For a series the derivation selects which
// stored name that is: the file series for kSeriesByFileName, the series name for every other
// derivation. Missing text comes back empty, which SortRootsLocked takes as having no key.
std::string CFileTreeEntry::GetStringField(std::int16_t field) const
{
    TreeLock lock(fTree->fMutex);
    if (fKind != kFileTreeRoot) {
        if (!fHeader)
            return {};
        const char* text = field == 1 ? fHeader->GetDisplayAuthor() : fHeader->GetSortSubject();
        return text ? text : "";
    }
    if (field == 1) {
        CArticleHeader* first = nullptr;
        ForEachFileHeader([&](CArticleHeader* header) {
            if (!first)
                first = header;
        });
        const char* author = first ? first->GetDisplayAuthor() : nullptr;
        return author ? author : "";
    }
    return fDerivation == kSeriesByFileName ? GetFileSeries() : GetSeriesName();
}

// Sums use all files, while the other fields use only the files in the list. A true result with
// key 0 is possible, for instance when no shown file has a date; false means that no file is shown
// or the field is not numeric.
bool CFileTreeEntry::GetNumericFieldForList(std::int16_t field, CArticleHeaderList* list, std::int64_t& key) const
{
    TreeLock lock(fTree->fMutex);
    std::vector<CArticleHeader*> files;
    ForEachFileHeader([&](CArticleHeader* header) { files.push_back(header); });
    std::vector<CArticleHeader*> shown;
    for (CArticleHeader* header : files)
        if (InList(list, header))
            shown.push_back(header);
    key = 0;
    switch (field) {
    case 4:
    case 16:
    case 17:
        // Sums always run over every file of the series.
        for (CArticleHeader* header : files)
            key += field == 4 ? header->GetLines() : field == 16 ? header->GetScore() : header->GetEstimatedFileSize();
        return true;
    case 3:
        // Goes from the last shown file backwards, so the series sorts by the date of its last
        // dated file in child order, which need not be its latest date.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if ((*it)->GetDate() != 0) {
                key = (*it)->GetDate();
                return true;
            }
        return !shown.empty();
    case 2:
    case 7:
    case 11:
        for (CArticleHeader* header : shown) {
            std::int64_t value = field == 2 ? header->GetGroupID() : field == 11 ? header->GetAccountID()
                                                                                 : header->GetLabel();
            // An unlabelled file gets 11 so that it does not count as having no value. For labels
            // the first shown file thus always decides: labels 0 and 3 give 11, not 3.
            if (field == 7 && value == 0)
                value = 11;
            if (value != 0) {
                key = value;
                return true;
            }
        }
        return !shown.empty();
    default: return false;
    }
}

// Resolves to the root first, so a file entry shows the text of its series. Gallery and sender
// series return early with their own text; a gallery without a first word continues with the
// general rules.
std::string CFileTreeEntry::GetSeriesDisplayString(bool append) const
{
    TreeLock lock(fTree->fMutex);
    const CFileTreeEntry* root = RootLocked();
    const std::int32_t files = root->Series().fChildCount;
    const std::int16_t derivation = root->fDerivation;
    const std::string seriesName = root->GetSeriesName();
    if (derivation == kSeriesGallery && !root->GetFirstWord().empty())
        return root->GetFirstWord();
    if (derivation == kSeriesOfSender) {
        const std::string author = root->GetStringField(1);
        if (author.empty())
            return DisplayText(44);
        const std::string format = DisplayText(45);
        // The author is put in by hand at the first %s, so percent signs in a name have no effect.
        // A format without the slot is shown as it is, without the author.
        const std::size_t slot = format.find("%s");
        return slot == std::string::npos ? format : format.substr(0, slot) + author + format.substr(slot + 2);
    }
    const std::string fileSeries = root->GetFileSeries();
    // The file series is preferred when the series is named by file name, lists a single file or
    // has no series name. In the other cases, and whenever the file series is empty, the series
    // name is used.
    std::string text = !fileSeries.empty() && (derivation == kSeriesByFileName || files == 1 || seriesName.empty())
                           ? fileSeries
                           : seriesName;
    if (text.size() > kMaxSeriesText)
        text.resize(kMaxSeriesText);
    if (append && files != 1 && derivation == kSeriesByFileName && !seriesName.empty()) {
        // Joins the two names without repeating one inside the other, ignoring case. Series name
        // "Holiday" with file series "img" gives "Holiday img"; series name "Big Part Set" with
        // "part" gives just "Big Part Set".
        if (!ContainsNoCase(text, seriesName)) {
            if (ContainsNoCase(seriesName, text))
                text = seriesName;
            else
                text = seriesName + " " + text;
        }
    }
    if (text.empty())
        text = seriesName;
    if (text.empty())
        text = DisplayText(44);
    return text;
}

std::string CFileTreeEntry::GetSeriesDisplayString() const
{
    return GetSeriesDisplayString(GetHeaderSettings().UserDefaultSwitch("ShowCompleteSubject"));
}

// ---- commands ----------------------------------------------------------------------------------

// The commands below collect the series' headers under the tree lock and
// change them after releasing it: header setters reach the list, the views
// and the collections, which must not run under the tree's lock.

std::vector<CArticleHeader*> CFileTreeEntry::RootFileHeaders()
{
    // The result is a copy of the pointers, so setters that change the series cannot disturb a
    // caller's loop. Files listed after the copy was made are not reached by that command.
    std::vector<CArticleHeader*> headers;
    TreeLock lock(fTree->fMutex);
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) { headers.push_back(header); });
    return headers;
}

// Works in two passes because the direction depends on the whole series: the first counts files
// that are marked, read, expired or have a body, the second applies one direction to all. With one
// marked and two unread files and no force, all three become unread and the answer is false.
bool CFileTreeEntry::MarkForDownload(bool force)
{
    if (fKind != kFileTreeRoot)
        return false;
    const std::vector<CArticleHeader*> headers = RootFileHeaders();
    std::int32_t done = 0;
    for (CArticleHeader* header : headers) {
        const HeaderReadState state = header->GetState();
        if (state == kStateMarked || IsReadOrExpired(state) || header->GetContent() >= kContentBody)
            ++done;
    }
    const bool unmark = !force && done > 0;
    for (CArticleHeader* header : headers) {
        // Files with a body, and read or expired ones, keep their state in both directions,
        // although they counted towards the decision to unmark.
        if (header->GetContent() >= kContentBody || IsReadOrExpired(header->GetState()))
            continue;
        if (unmark)
            header->SetState(kStateUnread);
        else if (header->ShouldQueueWithFileset())
            header->SetState(kStateMarked);
    }
    // Reports the direction chosen, not whether a header changed: a series without files answers
    // true.
    return !unmark;
}

// Only unread and expired unread files change, so a file marked for download keeps its mark.
void CFileTreeEntry::MarkAsRead()
{
    for (CArticleHeader* header : RootFileHeaders())
        if (header->GetState() == kStateUnread || header->GetState() == kStateExpiredUnread)
            header->SetState(kStateRead);
}

// Replied and forwarded files also go back to plain unread and lose that state. Expired and marked
// files stay as they are.
void CFileTreeEntry::MarkAsUnRead()
{
    for (CArticleHeader* header : RootFileHeaders()) {
        const HeaderReadState state = header->GetState();
        if (state == kStateRead || state == kStateReplied || state == kStateForwarded)
            header->SetState(kStateUnread);
    }
}

void CFileTreeEntry::SetLabel(std::int8_t label)
{
    for (CArticleHeader* header : RootFileHeaders())
        header->SetLabel(label);
}

void CFileTreeEntry::Colorize(std::uint8_t kind, std::int32_t colorID, bool exclusive)
{
    for (CArticleHeader* header : RootFileHeaders())
        header->Colorize(kind, colorID, exclusive);
}

void CFileTreeEntry::RemoveColor()
{
    for (CArticleHeader* header : RootFileHeaders())
        header->RemoveColor();
}

// The collection is reset even when the headers are not, and after them when both are. The lock
// covers only the gathering of the pointers; both resets run once it is released.
void CFileTreeEntry::Reset(bool resetHeaders)
{
    if (fKind != kFileTreeRoot)
        return;
    std::vector<CArticleHeader*> headers;
    CFileSet* collection;
    {
        TreeLock lock(fTree->fMutex);
        if (resetHeaders)
            ForEachFileHeader([&](CArticleHeader* header) { headers.push_back(header); });
        collection = Series().fFileSet;
    }
    if (resetHeaders) {
        HeaderSettings& services = GetHeaderSettings();
        const bool skipIndex = services.GetBooleanPreference(kPrefSkipIndex);
        const bool skipRecovery = services.GetBooleanPreference(kPrefSkipRecovery);
        for (CArticleHeader* header : headers)
            header->Reset(skipIndex, skipRecovery);
    }
    if (collection)
        collection->Reset(false);
}

void CFileTreeEntry::SetSelected(bool selected, bool propagate)
{
    TreeLock lock(fTree->fMutex);
    fSelected = selected ? 1 : 0;
    // Only a collapsed series passes the selection on to its files. When it is expanded, only the
    // row's own flag changes.
    if (propagate && fKind == kFileTreeRoot && fCollapsed)
        ForEachFileHeader([selected](CArticleHeader* header) { header->SetSelected(selected); });
}

namespace {

// The stored article of a file whose decoded files are cached.
HeaderStoredArticle* CachedArticle(CArticleHeader* header)
{
    // Null has two causes here: the cache status is neither 2 nor 3, or the header finds no stored
    // article. Callers skip the file in both cases.
    const std::int8_t status = header->GetCacheStatus();
    return status == 2 || status == 3 ? header->FindArticle() : nullptr;
}

}  // namespace

bool CFileTreeEntry::AddMissingCachedFiles(CArticleHeaderList* list)
{
    TreeLock lock(fTree->fMutex);
    bool any = false;
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) {
            if (!InList(list, header))
                return;
            if (HeaderStoredArticle* article = CachedArticle(header))
                any = article->AddMissingCachedFiles() || any;
        });
    return any;
}

void CFileTreeEntry::VerifyCachedFiles(std::int32_t& verified, std::int32_t& failed)
{
    // Cleared before anything else, so the caller gets 0 and 0 for a file entry as well.
    verified = failed = 0;
    TreeLock lock(fTree->fMutex);
    if (fKind == kFileTreeRoot)
        ForEachFileHeader([&](CArticleHeader* header) {
            if (HeaderStoredArticle* article = CachedArticle(header)) {
                std::int32_t good = 0;
                std::int32_t bad = 0;
                article->VerifyCachedFiles(good, bad);
                verified += good;
                failed += bad;
            }
        });
}

// Goes through all files even after one fails, and a 2 is final: a later success only raises 0 to
// 1. Files answering 1, 2, 1 therefore give 2 for the series.
std::int16_t CFileTreeEntry::SaveCachedFiles()
{
    if (fKind != kFileTreeRoot)
        return 0;
    // Moving files is slow and reaches the stored articles: the tree's lock
    // is not held meanwhile.
    std::int16_t result = 0;
    for (CArticleHeader* header : RootFileHeaders()) {
        HeaderStoredArticle* article = CachedArticle(header);
        if (article == nullptr)
            continue;
        const std::int32_t saved = article->SaveCachedFiles();
        if (saved == 0)
            continue;
        if (saved != 1) {
            // The files that did not move stay in the cache, still cached.
            result = 2;
            continue;
        }
        if (result == 0)
            result = 1;
        // A file with parts gone from the cache stays cached, so that they
        // can be fetched again.
        std::int32_t present = 0;
        std::int32_t missing = 0;
        article->VerifyCachedFiles(present, missing);
        if (missing == 0)
            header->SetCacheStatus(1);
    }
    return result;
}

// ---- sorting -------------------------------------------------------------------------------------

void CFileTree::SortRootsLocked(std::int16_t field, CArticleHeaderList* list)
{
    // Sorts the roots by the direction in fAscending, which must be set beforehand, as SortList
    // does. Removed roots are flushed first so that no key is computed for them. Fewer than two
    // roots, or a field without a sort key, leaves the order untouched.
    FlushGoneRoots();
    const ArrayIndexT count = GetCount();
    if (count < 2 || field < 0 || field > 17)
        return;
    const bool text = field == 0 || field == 1;
    const bool numeric = field == 2 || field == 3 || field == 4 || field == 7 || field == 11 || field == 16 ||
                         field == 17;
    if (!text && !numeric)
        return;

    // Each root's key is computed once, before sorting, so the comparisons need no further queries
    // on the series.
    struct Keyed {
        CFileTreeEntry* root;
        std::string text;
        std::int64_t number;
    };
    std::vector<Keyed> kept;
    std::vector<CFileTreeEntry*> keyless;
    kept.reserve(std::size_t(count));
    for (ArrayIndexT i = 1; i <= count; ++i) {
        CFileTreeEntry* root = (*this)[i];
        Keyed keyed{root, {}, 0};
        bool has = false;
        if (text) {
            // With a limiting list the author comes from the first file that the list shows. If
            // there is none, or it has no author, the series' own first file supplies it below.
            if (field == 1 && list && !ShowsEverything(list)) {
                CArticleHeader* first = root->GetFirstHeaderPresent(list, false);
                const char* author = first ? first->GetDisplayAuthor() : nullptr;
                keyed.text = author ? author : "";
            }
            if (keyed.text.empty())
                keyed.text = root->GetStringField(field);
            has = !keyed.text.empty();
        } else {
            has = root->GetNumericFieldForList(field, list, keyed.number);
            // A series with no file in the list still gets a key from all its files. Without this
            // it would end up among the keyless roots and be removed.
            if (!has && list)
                has = root->GetNumericFieldForList(field, nullptr, keyed.number);
        }
        if (has)
            kept.push_back(std::move(keyed));
        else
            keyless.push_back(root);
    }

    // Descending order swaps the comparison instead of reversing the result, so roots with equal
    // keys keep their former order in both directions.
    const bool ascending = fAscending != 0;
    if (text)
        std::stable_sort(kept.begin(), kept.end(), [ascending](const Keyed& a, const Keyed& b) {
            const int order = stricmp(a.text.c_str(), b.text.c_str());
            return ascending ? order < 0 : order > 0;
        });
    else
        std::stable_sort(kept.begin(), kept.end(), [ascending](const Keyed& a, const Keyed& b) {
            return ascending ? a.number < b.number : a.number > b.number;
        });

    // Roots without a key are deleted from the tree, not sorted to the end. This waits until the
    // loop over the array is done, and the flush then closes the gaps so that the kept roots fit
    // the remaining slots exactly.
    for (CFileTreeEntry* root : keyless)
        DeleteRootEntry(root);
    FlushGoneRoots();
    // The kept roots are exactly those left in the array.
    for (std::size_t i = 0; i < kept.size() && ArrayIndexT(i) < GetCount(); ++i)
        (*this)[ArrayIndexT(i + 1)] = kept[i].root;
    // Each root stores its place in the array, so the places must be renewed after the slots were
    // overwritten.
    RenumberRoots();
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
}

void CFileTree::SortBySeries(CArticleHeaderList* list, std::int16_t field)
{
    // The roots are sorted with no list, so the keys come from whole series. The list is then
    // rewritten: X A1 B1 A2 with series A before B becomes A1 A2 B1 X.
    if (!list)
        return;
    TreeLock lock(fMutex);
    SortRootsLocked(field, nullptr);
    // Every file of the tree in series order first, then whatever else the
    // list holds in its former order: each header stays exactly once.
    const ArrayIndexT count = list->GetCount();
    std::vector<CArticleHeader*> original;
    original.reserve(std::size_t(count));
    for (ArrayIndexT i = 1; i <= count; ++i)
        original.push_back(list->GetArticle(i));
    // Counts occurrences instead of noting mere presence, since a list may hold a header twice.
    // The tree pass uses one occurrence per visit and the second pass appends what is left, so
    // ordered ends up as long as the list and the final loop fills every slot.
    std::unordered_map<CArticleHeader*, std::int32_t> remaining;
    remaining.reserve(original.size());
    for (CArticleHeader* header : original)
        ++remaining[header];
    std::vector<CArticleHeader*> ordered;
    ordered.reserve(original.size());
    for (ArrayIndexT r = 1; r <= GetCount(); ++r)
        (*this)[r]->ForEachFileHeader([&](CArticleHeader* header) {
            auto found = remaining.find(header);
            if (found != remaining.end() && found->second > 0) {
                --found->second;
                ordered.push_back(header);
            }
        });
    for (CArticleHeader* header : original) {
        auto found = remaining.find(header);
        if (found->second > 0) {
            --found->second;
            ordered.push_back(header);
        }
    }
    for (std::size_t i = 0; i < ordered.size(); ++i)
        (*list)[ArrayIndexT(i + 1)] = ordered[i];
}

// Orders the list in place by swaps, with series keys taken from the files in the list. Slots
// before p are finished. For X A1 B1 A2 and series A before B, A1 swaps with X, A2 swaps with X
// again and B1 already fits, giving A1 A2 B1 X. Headers outside the tree may change their relative
// order, unlike in SortBySeries.
void CFileTree::SortSecondaryList(CArticleHeaderList* list, std::int16_t field, std::int32_t count)
{
    if (!list)
        return;
    TreeLock lock(fMutex);
    SortRootsLocked(field, list);
    list->UpdateCurrentListValues();
    const ArrayIndexT total = list->GetCount();
    std::unordered_map<CArticleHeader*, ArrayIndexT> position;
    position.reserve(std::size_t(total));
    // Filled from the end so that a header held twice maps to its first position.
    for (ArrayIndexT i = total; i >= 1; --i)
        position[list->GetArticle(i)] = i;
    // Placing stops once p reaches the limit. When the limit is the whole list, the last slot
    // needs no swap, as only one header is left for it.
    const ArrayIndexT limit = std::min<ArrayIndexT>(count, total);
    ArrayIndexT p = 1;
    for (ArrayIndexT r = 1; r <= GetCount() && p < limit; ++r)
        (*this)[r]->ForEachFileHeader([&](CArticleHeader* header) {
            if (p >= limit)
                return;
            auto found = position.find(header);
            // Skips headers that the list does not hold and those already placed before p.
            if (found == position.end() || found->second < p)
                return;
            const ArrayIndexT q = found->second;
            if (q != p) {
                CArticleHeader* moved = list->GetArticle(p);
                list->ForceSwapItems(p, q);
                // Both moved headers need their new positions, or a later swap would pick the
                // wrong slot. The displaced header is already in the map, so this inserts nothing
                // and the iterator found stays valid.
                position[moved] = q;
                found->second = p;
            }
            ++p;
        });
}

void CFileTree::SortList(CArticleHeaderList& list, std::int16_t field, bool ascending, bool secondary)
{
    // Must come before either sort, because SortRootsLocked reads the direction from the tree and
    // not from an argument.
    SetAscending(ascending);
    if (secondary)
        SortSecondaryList(&list, field, list.GetCount());
    else
        SortBySeries(&list, field);
}

// Accepts a null root, which counts as having nothing unread.
bool CFileTree::RootHasUnread(const CFileTreeEntry* root)
{
    return root && root->HasUnread();
}

}  // namespace varn
