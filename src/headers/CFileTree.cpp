#include "headers/CFileTree.h"

#include "foundation/ProgramDate.h"
#include "foundation/TextUtilities.h"
#include "foundation/VarnTypes.h"
#include "headers/CArticleHeader.h"
#include "headers/CArticleHeaderList.h"
#include "headers/CFileSet.h"
#include "headers/CFileSetList.h"
#include "headers/FileTreeSupport.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderWrapper.h"
#include "store/ErrorLog.h"
#include "subjects/MimeTypes.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <typeinfo>

namespace varn {

namespace {

using TreeLock = std::lock_guard<TRecursiveMutex>;

// Texts taken from the analysis are cut to this many characters.
constexpr std::size_t kTextLimit = kFileTreeTextLimit;

// The text as CopyText stores it: up to its first NUL, cut to the limit.
std::string_view Cut(const std::string& text)
{
    return std::string_view(text.c_str()).substr(0, kTextLimit);
}

// The key of an author: only keys the indexes, whose candidates are
// tested in full, so any good hash serves; the library's takes the text
// eight bytes at a time.
std::uint64_t Hash64(std::string_view text)
{
    return std::hash<std::string_view>()(text);
}

std::uint64_t Combine(std::uint64_t author, std::string_view text)
{
    // The text's hash (eight bytes at a time) mixed with the author key;
    // the length keeps "ab"+"c" apart from "a"+"bc".  A key only finds
    // candidates, which are tested in full, so a collision costs a test.
    const std::uint64_t hash = std::hash<std::string_view>()(text);
    std::uint64_t key = author ^ (0x9E3779B97F4A7C15ull * (text.size() + 1)) ^ (hash * 0xBF58476D1CE4E5B9ull);
    key ^= key >> 31;
    return key * 0x94D049BB133111EBull;
}

// The key of an author's series name in the exact-name index: the name's
// hash seeded by the author key, one byte at a time, so that the keys of
// all prefixes of a name come out of one pass over it (NameHashStep).
std::uint64_t NameHashSeed(std::uint64_t author)
{
    return (author ^ 0x2545F4914F6CDD1Dull) * 1099511628211ull;
}

std::uint64_t NameHashStep(std::uint64_t hash, unsigned char c)
{
    return (hash ^ c) * 1099511628211ull;
}

std::uint64_t NameHash(std::uint64_t author, std::string_view name)
{
    std::uint64_t hash = NameHashSeed(author);
    for (unsigned char c : name)
        hash = NameHashStep(hash, c);
    return hash;
}

std::string_view TrimLeadingSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

using FileTreeScratchRoots = filetree::ScratchRoots;
using filetree::CommonPrefixLength;
using filetree::HasKeeper;
using filetree::kCanonSize;
using filetree::SameText;
using filetree::Text;

// The analysis texts of the header being filed, with their canonical
// texts: this thread's strings keep their storage from one header to the
// next (a nested filing, should one come, takes texts of its own).
struct FileTreeCanonTexts {
    FileTreeTexts texts;
    bool busy = false;
};
thread_local FileTreeCanonTexts tCanonTexts;

class FileTreeCanonScratch {
public:
    // A nested filing makes its texts in nestedTexts.
    // The thread's texts are looked up once (a thread-local object with
    // strings is reached through a call that checks it is made).
    explicit FileTreeCanonScratch(std::optional<FileTreeTexts>& nestedTexts)
        : fCanon(tCanonTexts), fOwn(!fCanon.busy), texts(fOwn ? fCanon.texts : nestedTexts.emplace())
    {
        if (fOwn)
            fCanon.busy = true;
    }
    ~FileTreeCanonScratch()
    {
        if (fOwn)
            fCanon.busy = false;
    }
    FileTreeCanonScratch(const FileTreeCanonScratch&) = delete;
    FileTreeCanonScratch& operator=(const FileTreeCanonScratch&) = delete;

private:
    FileTreeCanonTexts& fCanon;
    bool fOwn;

public:
    FileTreeTexts& texts;
};

thread_local std::vector<CFileTreeEntry*> tSpareCandidates;
thread_local std::vector<CFileTreeEntry*> tSpareChain;
// The roots a flush takes out: thousands each time, so their storage is
// kept from one flush to the next.
thread_local std::vector<CFileTreeEntry*> tSpareGone;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A series text (CopyText) is kept behind its length and the count of its
// users.
constexpr std::size_t kTextUsersBytes = sizeof(std::uint32_t);
constexpr std::size_t kTextPrefixBytes = kTextUsersBytes + sizeof(std::uint32_t);

std::size_t TextLength(const char* text)
{
    std::uint32_t length;
    std::memcpy(&length, text - kTextPrefixBytes, sizeof length);
    return length;
}

// A series text as Text gives it, with the length kept in front of it
// instead of measured.
std::string_view TextView(const char* text)
{
    return text ? std::string_view(text, TextLength(text)) : std::string_view();
}

// The key of an author's file series folded to lower case as stricmp
// compares: the series of equal file series in any case share it.
std::uint64_t FoldedCombine(std::uint64_t author, std::string_view text)
{
    char small[kCanonSize];
    std::string large;
    char* folded = small;
    if (text.size() > sizeof small) {
        large.resize(text.size());
        folded = large.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        folded[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
    return Combine(author, std::string_view(folded, text.size()));
}

// Whether two texts are equal once folded to lower case as FoldedCombine
// folds them.
bool FoldedEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// Whether a series of this name may take a header whose name shares more
// than half of it (see the near names in HeaderMatchesSeries): never when
// it ends in a digit; and since the header's name must then open with the
// same character, never one that opens with a bracket, which the near
// names refuse.
bool MayBeNearName(std::string_view name)
{
    return !name.empty() && !IsDigit(name.back()) && name.front() != '[';
}

// Whether the first count characters of a and b are the same (both hold
// at least count).
bool SamePrefix(const char* a, const char* b, std::size_t count)
{
    return count == 0 || std::memcmp(a, b, count) == 0;
}

// Equal views, told at once when they are the same characters.
bool FileTreeSameView(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.data() == b.data() || a == b);
}

}  // namespace

bool FileTreeNameKey::operator<(const FileTreeNameKey& other) const
{
    if (author != other.author)
        return author < other.author;
    // Series share one copy of equal texts: the same copy is the same name.
    if (!FileTreeSameView(name, other.name))
        return name < other.name;
    return std::less<const CFileTreeEntry*>()(root, other.root);
}

// ---- construction and tables ------------------------------------------------------------------

CFileTree::CFileTree(std::int16_t bucketCount, CArticleHeaderList* owner)
    : fBucketCount(bucketCount < 1 ? std::int16_t(1) : bucketCount),
      fBucketMask(std::int16_t(fBucketCount - 1)),
      fOwner(owner),
      fRecycler(owner, PoolRecycler::Calls::kSerializedByCaller)
{
    if (!owner)
        throw OSErr(kNilPointerErr);
}

CFileTree::~CFileTree()
{
    RemoveAll();
}

CFileSetList* CFileTree::Collections() const
{
    // Asked for every series founded and merged: the list is mostly of the
    // exact type, told by one comparison before the cast walks the bases.
    HeaderCollectionList* list = fOwner->GetCollectionList();
    if (list && typeid(*list) == typeid(CFileSetList))
        return static_cast<CFileSetList*>(list);
    return dynamic_cast<CFileSetList*>(list);
}

void CFileTree::InitializeHashTable()
{
    TreeLock lock(fMutex);
    fHasBuckets = true;
    fLastMatched = nullptr;
}

void CFileTree::DestroyHashTable()
{
    TreeLock lock(fMutex);
    fHasBuckets = false;
    fLastMatched = nullptr;
}

void CFileTree::RemoveAll()
{
    TreeLock lock(fMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFileTreeEntry* root = (*this)[i];
        if (root->Series().fGone)
            continue;
        root->ReleaseWrapperLocked();
        // The collections outlive the roots by a moment: they must not
        // reach back into them.
        if (root->Series().fFileSet && root->Series().fFileSet->GetFileTreeEntry() == root)
            root->Series().fFileSet->SetFileTreeEntry(nullptr);
        FreeChildren(SeriesOf(root));
    }
    RemoveItemsAt(std::uint32_t(GetCount()), 1);
    AdjustAllocation(0);
    fLastMatched = nullptr;
    fLastFoundByID = nullptr;
    fHashedCount = 0;
    fGoneRoots = 0;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
    fByID.Clear();
    fFileless.clear();
    fGalleries.Clear();
    fByWord.Clear();
    fByFileSeries.Clear();
    fByTrimmedFileSeries.Clear();
    fByName.clear();
    fByNearName.clear();
    fOpenNames.Clear();
    fMultiNames.Clear();
    fByExactName.Clear();
    fPendingAuthors.Clear();
    fListedAuthors.Clear();
    fSearchMemos.reset();
    fAllNames.clear();
    ForgetRecentNameGroups();
    fTexts.Clear();
    for (RecentText& recent : fRecentTexts)
        recent = RecentText();
    for (RecentText& founded : fFoundedTexts)
        founded = RecentText();
    fOrderStale = false;
    // The kept roots' blocks belong to the pool, which goes with the tree's
    // recycler.
    fSpareRoots.clear();
    fConsolidation.Clear();
    fRecycler.Forget();
}

// ---- entries ---------------------------------------------------------------------------------------

char* CFileTree::CopyText(const std::string& text)
{
    return CopyText(std::string_view(text.c_str()));
}

// A shared text is kept behind its length and the count of its users
// (see TextView), so that giving a share back looks nothing up until the
// last one goes.
namespace {

std::uint32_t TextUsers(const char* text)
{
    std::uint32_t users;
    std::memcpy(&users, text - kTextUsersBytes, sizeof users);
    return users;
}

void SetTextUsers(char* text, std::uint32_t users)
{
    std::memcpy(text - kTextUsersBytes, &users, sizeof users);
}

void SetTextLength(char* text, std::size_t length)
{
    const auto stored = std::uint32_t(length);
    std::memcpy(text - kTextPrefixBytes, &stored, sizeof stored);
}

}  // namespace

char* CFileTree::CopyText(std::string_view read)
{
    // Series of one post mostly bear the same texts (each obfuscated file
    // founds a series of its own until the consolidation): equal texts
    // share one copy, and the texts of the last series made are compared
    // before any is looked up.
    for (const RecentText& recent : fRecentTexts)
        if (recent.text && recent.size == read.size() && std::memcmp(recent.text, read.data(), read.size()) == 0) {
            SetTextUsers(recent.text, TextUsers(recent.text) + 1);
            return recent.text;
        }
    char* copy = fTexts.Find(read);
    if (copy) {
        SetTextUsers(copy, TextUsers(copy) + 1);
    } else {
        copy = static_cast<char*>(fRecycler.Allocate(kTextPrefixBytes + read.size() + 1)) + kTextPrefixBytes;
        if (!read.empty())
            std::memcpy(copy, read.data(), read.size());
        copy[read.size()] = '\0';
        SetTextLength(copy, read.size());
        SetTextUsers(copy, 1);
        try {
            fTexts.Insert(std::string_view(copy, read.size()));
        } catch (...) {
            // The unlisted copy goes back; the caller gets the error.
            fRecycler.Free(copy - kTextPrefixBytes, kTextPrefixBytes + read.size() + 1);
            throw;
        }
    }
    fRecentTexts[fNextRecentText] = RecentText{copy, read.size()};
    fNextRecentText = (fNextRecentText + 1) % kRecentTexts;
    return copy;
}

char* CFileTree::CopyFoundedText(std::string_view read, std::size_t slot)
{
    // The series of one post mostly bear the texts of the series founded
    // before them, each in the same field: that copy is compared first
    // (not by the exhaustive form, which shares texts as CopyText alone).
    if (fExhaustive)
        return CopyText(read);
    RecentText& founded = fFoundedTexts[slot];
    if (founded.text && founded.size == read.size() && std::memcmp(founded.text, read.data(), read.size()) == 0) {
        SetTextUsers(founded.text, TextUsers(founded.text) + 1);
        return founded.text;
    }
    char* copy = CopyText(read);
    founded = RecentText{copy, read.size()};
    return copy;
}

void CFileTree::FreeText(char*& text)
{
    if (text) {
        const std::uint32_t users = TextUsers(text) - 1;
        if (users > 0) {
            SetTextUsers(text, users);
        } else {
            const std::size_t size = TextLength(text);
            fTexts.Erase(std::string_view(text, size));
            for (RecentText& recent : fRecentTexts)
                if (recent.text == text)
                    recent = RecentText();
            for (RecentText& founded : fFoundedTexts)
                if (founded.text == text)
                    founded = RecentText();
            fRecycler.Free(text - kTextPrefixBytes, kTextPrefixBytes + size + 1);
        }
    }
    text = nullptr;
}

CFileTreeEntry* CFileTree::NewEntry(CArticleHeader* header, std::uint8_t kind)
{
    return ::new (fRecycler.Allocate(sizeof(CFileTreeEntry))) CFileTreeEntry(this, header, kind);
}

CFileTreeEntry::SeriesFields& CFileTree::MakeSeriesFields(CFileTreeEntry* entry)
{
    entry->fSeries = ::new (fRecycler.Allocate(sizeof(CFileTreeEntry::SeriesFields))) CFileTreeEntry::SeriesFields;
    return *entry->fSeries;
}

void CFileTree::FreeSeriesTexts(CFileTreeEntry::SeriesFields& series)
{
    FreeText(series.fSeriesName);
    FreeText(series.fFileSeries);
    FreeText(series.fFirstWord);
    FreeText(series.fCanonSeries);
    FreeText(series.fCanonFileSeries);
}

void CFileTree::FreeSeries(CFileTreeEntry* entry)
{
    if (!entry->fSeries)
        return;
    FreeSeriesTexts(*entry->fSeries);
    fRecycler.Free(entry->fSeries, sizeof(CFileTreeEntry::SeriesFields));
    entry->fSeries = nullptr;
}

void CFileTree::FreeChildren(CFileTreeEntry::SeriesFields& series)
{
    if (series.fChildren && series.fChildren != &series.fOneChild)
        fChildArrays.Give(series.fChildren, series.fChildCapacity);
    series.fChildren = nullptr;
    series.fOneChild = nullptr;
    series.fChildCount = series.fChildCapacity = 0;
}

void CFileTree::DiscardEntry(CFileTreeEntry* entry)
{
    if (!entry)
        return;
    // A wrapper made for the entry must not keep pointing at it.
    entry->ReleaseWrapperLocked();
    if (entry->fSeries)
        FreeChildren(*entry->fSeries);
    FreeSeries(entry);
    fRecycler.Free(entry, sizeof(CFileTreeEntry));
}

CFileTreeEntry* CFileTree::NewRoot(const FileTreeTexts& texts, const std::string& seriesText,
                                   const std::string& fileSeries, std::int32_t seriesID, std::int32_t keySum)
{
    CFileTreeEntry* root = nullptr;
    if (!fSpareRoots.empty() && !fExhaustive) {
        // A root that left at the last flush, made anew in its own blocks.
        const SpareRoot spare = fSpareRoots.back();
        fSpareRoots.pop_back();
        // The next kept root, long out of the cache, is written whole by
        // the next series founded: it is fetched meanwhile.
        if (!fSpareRoots.empty()) {
            const SpareRoot& next = fSpareRoots.back();
            __builtin_prefetch(next.entry, 1);
            const char* fields = reinterpret_cast<const char*>(next.series);
            for (std::size_t line = 0; line < sizeof(CFileTreeEntry::SeriesFields); line += 64)
                __builtin_prefetch(fields + line, 1);
        }
        root = ::new (spare.entry) CFileTreeEntry(this, nullptr, kFileTreeRoot);
        root->fSeries = ::new (spare.series) CFileTreeEntry::SeriesFields;
    } else {
        root = NewEntry(nullptr, kFileTreeRoot);
    }
    CFileTreeEntry::SeriesFields* fields = nullptr;
    try {
        fields = &SeriesOf(root);
        CFileTreeEntry::SeriesFields& series = *fields;
        series.fSeriesName = CopyFoundedText(Cut(texts.seriesText), 0);
        series.fFileSeries = CopyFoundedText(
            Cut(texts.fileSeries.empty() && texts.seriesText.empty() ? texts.fileName : texts.fileSeries), 1);
        series.fFirstWord = CopyFoundedText(Cut(texts.firstWord), 2);
        series.fCanonSeries = CopyFoundedText(std::string_view(seriesText.c_str()), 3);
        series.fCanonFileSeries = CopyFoundedText(std::string_view(fileSeries.c_str()), 4);
    } catch (...) {
        // The half-made root goes; the caller gets the error.
        DiscardEntry(root);
        throw;
    }
    root->fCollapsed = GetHeaderSettings().CollapseThreadsByDefault() ? 1 : 0;
    CFileTreeEntry::SeriesFields& series = *fields;
    if (seriesID > 0) {
        series.fSeriesID = seriesID;
        if (fLastSeriesID < seriesID)
            fLastSeriesID = seriesID;
    } else {
        // GetNewID without taking the lock again.
        series.fSeriesID = ++fLastSeriesID;
    }
    // The hash key: the canonical series text, else the canonical file
    // series.
    const std::string& key = seriesText.empty() ? fileSeries : seriesText;
    const std::uint16_t sum = keySum >= 0 ? std::uint16_t(keySum) : HashString(key.c_str());
    series.fBucket = std::int16_t(sum & std::uint16_t(fBucketMask));
    series.fHashSeq = ++fNextHashSeq;
    series.fOrder = ++fNextOrder;
    AppendRoot(root);
    ++fHashedCount;
    IndexRoot(root);
    return root;
}

// ---- indexes ---------------------------------------------------------------------------------------

void CFileTree::AddTo(KeyIndex& index, std::uint64_t key, CFileTreeEntry* root)
{
    index.Add(key, root);
}

void CFileTree::RemoveFrom(KeyIndex& index, std::uint64_t key, CFileTreeEntry* root)
{
    index.Remove(key, root);
}

void CFileTree::Gather(const KeyIndex& index, std::uint64_t key, std::vector<CFileTreeEntry*>& out)
{
    index.Gather(key, out);
}

void CFileTree::IndexRoot(CFileTreeEntry* root)
{
    fByID.List(root->Series().fSeriesID, root);
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    if (series.fCanonSeries && *series.fCanonSeries)
        ListName(root);
    series.fAuthorState = 0;
    series.fAuthorKey = 0;
    IndexAuthorKeys(root, true);
}

void CFileTree::UnindexRoot(CFileTreeEntry* root)
{
    fByID.Unlist(root->Series().fSeriesID, root);
    if (root->Series().fListed & kListedAllNames)
        UnlistName(root);
    IndexAuthorKeys(root, false);
}

void CFileTree::ListName(CFileTreeEntry* root)
{
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    // Series of one name share one copy of it, and the files of a few
    // posts found their series in turn: the groups of the last names are
    // known by their copies.
    FileTreeNameGroups::iterator group = fAllNames.end();
    for (FileTreeNameGroups::iterator recent : fRecentNameGroups)
        if (recent != fAllNames.end() && recent->first.data() == series.fCanonSeries) {
            group = recent;
            break;
        }
    if (group == fAllNames.end()) {
        group = fAllNames.try_emplace(std::string_view(series.fCanonSeries)).first;
        fRecentNameGroups[fNextNameGroup] = group;
        fNextNameGroup = (fNextNameGroup + 1) % kRecentNameGroups;
    }
    FileTreeNameGroup& roots = group->second;
    series.fAllNamesAt = group;
    series.fAllNamesPlace = std::uint32_t(roots.roots.size());
    roots.roots.push_back(root);
    ++roots.live;
    series.fListed |= kListedAllNames;
}

void CFileTree::ForgetRecentNameGroups()
{
    for (FileTreeNameGroups::iterator& recent : fRecentNameGroups)
        recent = fAllNames.end();
    fNextNameGroup = 0;
}

void CFileTree::UnlistName(CFileTreeEntry* root)
{
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    const FileTreeNameGroups::iterator group = series.fAllNamesAt;
    FileTreeNameGroup& roots = group->second;
    series.fListed &= std::uint8_t(~kListedAllNames);
    roots.roots[series.fAllNamesPlace] = nullptr;
    if (--roots.live == 0) {
        for (FileTreeNameGroups::iterator& recent : fRecentNameGroups)
            if (recent == group)
                recent = fAllNames.end();
        fAllNames.erase(group);
        return;
    }
    while (!roots.roots[roots.first])
        ++roots.first;
    if (roots.roots.size() > 16 && roots.live * 2 < roots.roots.size()) {
        std::size_t kept = 0;
        for (CFileTreeEntry* other : roots.roots)
            if (other) {
                SeriesOf(other).fAllNamesPlace = std::uint32_t(kept);
                roots.roots[kept++] = other;
            }
        roots.roots.resize(kept);
        roots.first = 0;
    }
}

CFileTreeEntry* CFileTree::FirstOfName(const FileTreeNameGroup& group, const CFileTreeEntry* skip)
{
    for (std::size_t i = group.first; i < group.roots.size(); ++i)
        if (group.roots[i] && group.roots[i] != skip)
            return group.roots[i];
    return nullptr;
}

// The indexes that depend on the author of the root's first file.  A root
// without files may take any header; one whose first file has no author
// takes none.  The root keeps the keys it was listed under, so that it
// leaves exactly the indexes it entered.
void CFileTree::IndexAuthorKeys(CFileTreeEntry* root, bool add)
{
    if (root->Series().fAuthorState == 0) {
        auto found = std::find(fFileless.rbegin(), fFileless.rend(), root);
        if (add && found == fFileless.rend()) {
            fFileless.push_back(root);
        } else if (!add && found != fFileless.rend()) {
            *found = fFileless.back();
            fFileless.pop_back();
        }
        return;
    }
    if (!add) {
        UnlistAuthorKeys(root);
        return;
    }
    if (root->Series().fAuthorState != 2)
        return;
    // Listed again under the keys of now (a root is listed once) when its
    // author is next searched for: most series (a series per obfuscated
    // file) are merged away before any search of their author, and the
    // indexes answer a search only for the searching header's author.
    UnlistAuthorKeys(root);
    SeriesListingChanged(root, false);
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    series.fPendingPlace = fPendingAuthors.Add(series.fAuthorKey, root);
    series.fListed |= kListedPending;
}

void CFileTree::ListPendingAuthor(std::uint64_t author)
{
    if (fPendingAuthors.Empty())
        return;
    std::vector<CFileTreeEntry*>& roots = fPendingScratch;
    roots.clear();
    fPendingAuthors.Take(author, roots);
    for (CFileTreeEntry* root : roots) {
        SeriesOf(root).fListed &= std::uint8_t(~kListedPending);
        ListAuthorKeys(root);
    }
    roots.clear();
}

void CFileTree::ListAuthorKeys(CFileTreeEntry* root)
{
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    const std::uint64_t author = series.fAuthorKey;
    SeriesListingChanged(root, false);
    const std::string_view word = TextView(series.fFirstWord);
    const std::string_view fileSeries = TextView(series.fCanonFileSeries);
    const std::string_view name = TextView(series.fCanonSeries);
    series.fWordKey = Combine(author, word);
    AddTo(fByWord, series.fWordKey, root);
    AddTo(fListedAuthors, author, root);
    series.fListed |= kListedWord;
    if (root->fDerivation == kSeriesGallery) {
        AddTo(fGalleries, series.fWordKey, root);
        series.fListed |= kListedGallery;
    }
    if (!fileSeries.empty()) {
        series.fFileSeriesKey = FoldedCombine(author, fileSeries);
        series.fTrimmedFileSeriesKey = Combine(author, TrimLeadingSpaces(fileSeries));
        AddTo(fByFileSeries, series.fFileSeriesKey, root);
        AddTo(fByTrimmedFileSeries, series.fTrimmedFileSeriesKey, root);
        series.fListed |= kListedFileSeries;
    }
    if (!name.empty()) {
        series.fNameAt = fByName.insert(NameKey{author, name, root}).first;
        series.fListed |= kListedName;
        if (MayBeNearName(name)) {
            series.fNearNameAt = fByNearName.insert(NameKey{author, name, root}).first;
            series.fListed |= kListedNearName;
        }
        series.fNameKey = NameHash(author, name);
        AddTo(fByExactName, series.fNameKey, root);
        // An equal name takes these series whatever its file series (see
        // the equal names in HeaderMatchesSeries).
        if (root->fDerivation != kSeriesByFileName || fileSeries.empty() || fileSeries == "_newzNZB") {
            AddTo(fOpenNames, series.fNameKey, root);
            series.fListed |= kListedOpenName;
        }
        if (series.fChildCount >= 2) {
            AddTo(fMultiNames, series.fNameKey, root);
            series.fIndexedMulti = 1;
        }
    }
}

void CFileTree::UnlistAuthorKeys(CFileTreeEntry* root)
{
    if (!root->fSeries)
        return;
    CFileTreeEntry::SeriesFields& series = *root->fSeries;
    const std::uint8_t listed = series.fListed;
    if (listed & ~kListedAllNames)
        SeriesListingChanged(root, true);
    if (listed & kListedPending)
        fPendingAuthors.Remove(series.fAuthorKey, series.fPendingPlace, root,
                               [](CFileTreeEntry* other, std::uint32_t place) { other->fSeries->fPendingPlace = place; });
    if (listed & kListedWord) {
        RemoveFrom(fByWord, series.fWordKey, root);
        RemoveFrom(fListedAuthors, series.fAuthorKey, root);
    }
    if (listed & kListedGallery)
        RemoveFrom(fGalleries, series.fWordKey, root);
    if (listed & kListedFileSeries) {
        RemoveFrom(fByFileSeries, series.fFileSeriesKey, root);
        RemoveFrom(fByTrimmedFileSeries, series.fTrimmedFileSeriesKey, root);
    }
    if (listed & kListedName) {
        fByName.erase(series.fNameAt);
        RemoveFrom(fByExactName, series.fNameKey, root);
    }
    if (listed & kListedNearName)
        fByNearName.erase(series.fNearNameAt);
    if (listed & kListedOpenName)
        RemoveFrom(fOpenNames, series.fNameKey, root);
    if (series.fIndexedMulti) {
        RemoveFrom(fMultiNames, series.fNameKey, root);
        series.fIndexedMulti = 0;
    }
    series.fListed = std::uint8_t(listed & kListedAllNames);
}

void CFileTree::UpdateMultiName(CFileTreeEntry* root)
{
    if (!(root->Series().fListed & kListedName))
        return;
    const bool multi = root->Series().fChildCount >= 2;
    if (multi == (root->Series().fIndexedMulti != 0))
        return;
    const std::uint64_t nameKey = root->Series().fNameKey;
    SeriesListingChanged(root, false);
    if (multi)
        AddTo(fMultiNames, nameKey, root);
    else
        RemoveFrom(fMultiNames, nameKey, root);
    SeriesOf(root).fIndexedMulti = multi ? 1 : 0;
}

void CFileTree::SeriesListingChanged(const CFileTreeEntry* root, bool leaving)
{
    if (!fSearchMemos)
        return;
    const std::uint64_t author = root->Series().fAuthorKey;
    SearchMemo* const set = SearchMemoSet(author);
    std::int8_t few = -1;
    for (SearchMemo* memo = set; memo != set + kSearchMemoWays; ++memo)
        if (memo->root && memo->author == author)
            ForgetUnlessStill(*memo, root, leaving, few);
}

void CFileTree::ForgetUnlessStill(SearchMemo& memo, const CFileTreeEntry* root, bool leaving, std::int8_t& few)
{
    // A search that tested every series of the author is forgotten, and
    // so is any when the series found changes.  A series leaving takes
    // no candidate before the one found, unless it brings the author down
    // to few series, whose search tests them all (the count still holds
    // the series leaving); one entering may be gathered.
    if (memo.source != CandidateSource::kKeys || memo.root == root) {
        memo.root = nullptr;
    } else if (leaving) {
        if (few < 0) {
            const std::uint64_t author = memo.author;
            few = fPendingAuthors.Count(author) + fListedAuthors.Count(author) <= kFewAuthorSeries + 1 ? 1 : 0;
        }
        if (few)
            memo.root = nullptr;
    } else if (MayBeCandidate(memo, root)) {
        memo.root = nullptr;
    }
}

bool CFileTree::MayBeCandidate(const SearchMemo& memo, const CFileTreeEntry* root)
{
    const CFileTreeEntry::SeriesFields& series = root->Series();
    // A search without series text asks the file series: any series may
    // be one of its candidates.
    if (memo.seriesText.empty())
        return true;
    // The texts are compared where the search asked the indexes by their
    // keys: a root the indexes would give only for a colliding key takes
    // no header that its own keys would not have found.
    // The galleries and images of the first word.
    if (std::string_view(memo.firstWord) == TextView(series.fFirstWord))
        return true;
    const std::string_view name = TextView(series.fCanonSeries);
    if (name.empty())
        return false;
    // The names that share more than half of the searched name (also
    // those that could make them too many to take all).
    const std::string_view searched(memo.seriesText);
    const std::size_t half = searched.size() / 2;
    const std::string_view shared = searched.substr(0, half + 1);
    if (name.substr(0, shared.size()) == shared)
        return true;
    // The names equal to a prefix of two to half of its characters.
    return name.size() >= 2 && name.size() <= half && searched.substr(0, name.size()) == name;
}

void CFileTree::UpdateAuthorKey(CFileTreeEntry* root)
{
    std::uint8_t state = 0;
    std::uint64_t key = 0;
    if (CArticleHeader* first = root->FirstHeaderLocked()) {
        const char* author = first->GetDisplayAuthor();
        state = author ? 2 : 1;
        key = author ? Hash64(author) : 0;
    }
    if (state == root->Series().fAuthorState && key == root->Series().fAuthorKey)
        return;
    IndexAuthorKeys(root, false);
    SeriesOf(root).fAuthorState = state;
    SeriesOf(root).fAuthorKey = key;
    IndexAuthorKeys(root, true);
}

void CFileTree::SetDerivation(CFileTreeEntry* root, std::int16_t derivation, bool updateHeaders)
{
    if (root->fDerivation == derivation)
        return;
    IndexAuthorKeys(root, false);
    root->fDerivation = derivation;
    IndexAuthorKeys(root, true);
    if (updateHeaders)
        for (std::int32_t i = 0; i < root->Series().fChildCount; ++i)
            if (CArticleHeader* header = root->Series().fChildren[i]->fHeader)
                header->SetFileTreeStatus(std::int8_t(derivation));
}

void CFileTree::RenumberRoots()
{
    FlushGoneRoots();
    // The name index is ordered by root order: it is filled again.
    fAllNames.clear();
    ForgetRecentNameGroups();
    for (ArrayIndexT i = 1; i <= GetCount(); ++i) {
        CFileTreeEntry* root = (*this)[i];
        CFileTreeEntry::SeriesFields& series = SeriesOf(root);
        series.fOrder = i;
        series.fListed &= std::uint8_t(~kListedAllNames);
        if (series.fCanonSeries && *series.fCanonSeries)
            ListName(root);
    }
    fNextOrder = GetCount();
    fOrderStale = false;
}

void CFileTree::RootsReordered()
{
    TreeLock lock(fMutex);
    fOrderStale = true;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
}

// ---- children --------------------------------------------------------------------------------------

void CFileTree::AddChild(CFileTreeEntry* root, CFileTreeEntry* child, bool append)
{
    if (root->fKind != kFileTreeRoot && root->fKind != kFileTreeUnlisted)
        return;
    // Every path below stores into the series fields (a full series already
    // has them).
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    CArticleHeader* header = child->fHeader;
    const std::uint32_t date = header ? std::uint32_t(header->GetDate()) : 0;
    if (header) {
        if (series.fEarliestDate == 0 || std::uint32_t(series.fEarliestDate) > date)
            series.fEarliestDate = date;
        if (series.fLatestDate == 0 || std::uint32_t(series.fLatestDate) < date)
            series.fLatestDate = date;
    }
    const std::int32_t count = series.fChildCount;
    if (count >= kMaxSeriesFiles) {
        root->fFull = 1;
        if (fLastMatched == root)
            fLastMatched = nullptr;
        throw OSErr(kSeriesFullErr);
    }
    if (count == kMaxSeriesFiles - 1) {
        root->fFull = 1;
        if (fLastMatched == root)
            fLastMatched = nullptr;
    }
    if (count == 1) {
        root->fCollapsed = GetHeaderSettings().GetBooleanPreference(kPrefCollapseOnSecondReply) ? 1 : 0;
        // The row now stands for the series, not for its first file.
        if (HeaderWrapper* wrapper = series.fWrapper)
            if (CArticleHeader* shown = wrapper->getHeader()) {
                if (shown->PeekWrapper() == wrapper)
                    shown->ReleaseWrapper();
                else
                    wrapper->setHeader(nullptr);
            }
    }

    std::int32_t position = count;
    CFileTreeEntry** children = series.fChildren;
    if (append || !header) {
        if (header && count > 0) {
            CArticleHeader* last = children[count - 1]->fHeader;
            if (!last || std::uint32_t(last->GetDate()) > date)
                series.fDatesSorted = 0;
        }
        if (!header)
            series.fDatesSorted = 0;
    } else if (series.fDatesSorted && count > 0 && std::uint32_t(children[count - 1]->fHeader->GetDate()) <= date) {
        // Files mostly come in date order: none is later than the last.
        position = count;
    } else if (series.fDatesSorted) {
        // The files are in date order: the first later one by halving.
        std::int32_t low = 0, high = count;
        while (low < high) {
            const std::int32_t middle = (low + high) / 2;
            if (std::uint32_t(children[middle]->fHeader->GetDate()) > date)
                high = middle;
            else
                low = middle + 1;
        }
        position = low;
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            CArticleHeader* other = children[i]->fHeader;
            if (other && std::uint32_t(other->GetDate()) > date) {
                position = i;
                break;
            }
        }
    }

    if (count == 0 && series.fChildCapacity == 0) {
        // The first file lies in the series fields: most series (one per
        // obfuscated file until the consolidation) never list a second.
        series.fOneChild = child;
        series.fChildren = &series.fOneChild;
        series.fChildCapacity = 1;
    } else if (count == series.fChildCapacity) {
        // Grows by half or a third, to the next size of the tree's arrays
        // (FileTreeChildArrays): the arrays are not taken from the heap,
        // where arrays that keep growing and being given back would leave
        // the pool full of holes that every later allocation walks, and a
        // big group's arrays fill huge pages.
        const std::int32_t capacity = FileTreeChildArrays::CapacityFor(count + 1);
        CFileTreeEntry** grown = nullptr;
        try {
            grown = fChildArrays.Take(capacity);
        } catch (const std::bad_alloc&) {
            throw OSErr(kNilPointerErr);
        }
        if (position > 0)
            std::memcpy(grown, children, std::size_t(position) * sizeof(CFileTreeEntry*));
        grown[position] = child;
        if (count > position)
            std::memcpy(grown + position + 1, children + position, std::size_t(count - position) * sizeof(CFileTreeEntry*));
        // The slots past the count are written as files arrive and never
        // read before: they are not cleared.
        if (children == &series.fOneChild)
            series.fOneChild = nullptr;
        else
            fChildArrays.Give(children, series.fChildCapacity);
        series.fChildren = grown;
        series.fChildCapacity = capacity;
    } else {
        if (count > position)
            std::memmove(children + position + 1, children + position,
                         std::size_t(count - position) * sizeof(CFileTreeEntry*));
        children[position] = child;
    }
    series.fChildCount = count + 1;
    child->fParent = root;
    if (position == 0)
        UpdateAuthorKey(root);
    UpdateMultiName(root);
}

void CFileTree::RemoveChild(CFileTreeEntry* root, CFileTreeEntry* child, bool tellCollection)
{
    const std::int32_t count = root->Series().fChildCount;
    if (count == 0)
        return;
    CFileTreeEntry::SeriesFields& series = SeriesOf(root);
    CFileTreeEntry** children = series.fChildren;
    std::int32_t index = -1;
    CArticleHeader* header = child->fHeader;
    if (series.fDatesSorted && header) {
        const std::uint32_t date = header->GetDate();
        std::int32_t low = 0, high = count;
        while (low < high) {
            const std::int32_t middle = (low + high) / 2;
            if (std::uint32_t(children[middle]->fHeader->GetDate()) < date)
                low = middle + 1;
            else
                high = middle;
        }
        for (std::int32_t i = low; i < count; ++i)
            if (children[i] == child) {
                index = i;
                break;
            }
    }
    if (index < 0)
        for (std::int32_t i = count - 1; i >= 0; --i)
            if (children[i] == child) {
                index = i;
                break;
            }
    if (index < 0)
        return;
    if (count - 1 > index)
        std::memmove(children + index, children + index + 1, std::size_t(count - 1 - index) * sizeof(CFileTreeEntry*));
    children[count - 1] = nullptr;
    series.fChildCount = count - 1;
    if (count == 1) {
        FreeChildren(series);
        series.fDatesSorted = 1;
    }
    child->fParent = nullptr;
    if (index == 0)
        UpdateAuthorKey(root);
    UpdateMultiName(root);
    if (tellCollection && header && series.fFileSet)
        series.fFileSet->HeaderDeleted(header);
    NoteMaybeLoner(root);
}

void CFileTree::MoveEntry(CFileTreeEntry* entry, CFileTreeEntry* parent, bool append, bool tellOldCollection)
{
    if (!parent || parent == entry->fParent)
        return;
    if (parent->Series().fChildCount >= kMaxSeriesFiles) {
        // Refused before anything moves: the entry stays where it was.
        parent->fFull = 1;
        if (fLastMatched == parent)
            fLastMatched = nullptr;
        throw OSErr(kSeriesFullErr);
    }
    if (CFileTreeEntry* old = entry->fParent)
        RemoveChild(old, entry, tellOldCollection);
    AddChild(parent, entry, append);
}

CFileTreeEntry* CFileTree::JoinSeries(CFileTreeEntry* root, CArticleHeader* header)
{
    if (root->Series().fChildCount >= kMaxSeriesFiles) {
        root->fFull = 1;
        if (fLastMatched == root)
            fLastMatched = nullptr;
        return nullptr;
    }
    // The collection and its header list lie elsewhere in memory: they
    // are fetched while the entry is made and listed.
    CFileSet* collection = root->Series().fFileSet;
    if (collection)
        collection->PrefetchForAdding();
    CFileTreeEntry* entry = NewEntry(header, kFileTreeFile);
    if (collection)
        collection->PrefetchHeaderList();
    try {
        AddChild(root, entry, false);
    } catch (...) {
        // The unlisted entry goes; the caller gets the error.
        DiscardEntry(entry);
        throw;
    }
    if (CFileSet* set = root->Series().fFileSet) {
        set->AddHeader(header);
        if (set->NumHeadersInSet() == 1)
            NoteMaybeLoner(root);
    }
    header->SetFileTreeEntryID(root->Series().fSeriesID);
    header->SetFileTreeEntry(entry);
    header->SetFileSet(root->Series().fFileSet);
    return entry;
}

// ---- placing ----------------------------------------------------------------------------------------

std::int32_t CFileTree::GetNewID()
{
    TreeLock lock(fMutex);
    return ++fLastSeriesID;
}

CFileTreeEntry* CFileTree::GetFileTreeEntryByID(std::int32_t id)
{
    TreeLock lock(fMutex);
    if (id <= 0 || id > fLastSeriesID)
        return nullptr;
    if (fLastFoundByID && fLastFoundByID->Series().fSeriesID == id && !fLastFoundByID->Series().fGone)
        return fLastFoundByID;
    CFileTreeEntry* found = fByID.Find(id);
    if (!found || found->Series().fGone)
        return nullptr;
    fLastFoundByID = found;
    return fLastFoundByID;
}

CFileTreeEntry* CFileTree::AddHeader(CArticleHeader* header)
{
    if (!header)
        return nullptr;
    TreeLock lock(fMutex);
    return AddHeaderLocked(header);
}

void CFileTree::PlaceHeader(CArticleHeader* header)
{
    if (!header)
        return;
    CFileTreeEntry* entry = nullptr;
    CFileSet* collection = nullptr;
    {
        TreeLock lock(fMutex);
        entry = AddHeaderLocked(header);
        if (entry)
            if (CFileTreeEntry* root = entry->RootLocked())
                collection = root->Series().fFileSet;
    }
    header->SetFileTreeEntry(entry);
    header->SetFileSet(collection);
}

// Written out in both callers: the lock and the filing are one call for
// every header placed.
[[gnu::always_inline]] inline CFileTreeEntry* CFileTree::AddHeaderLocked(CArticleHeader* header)
{
    FileTreeAnalyzer& analyzer = GetFileTreeAnalyzer();
    const std::int32_t storedID = header->GetFileTreeEntryID();

    // A loaded header rejoins the series its record names.
    if (storedID > 0)
        if (CFileTreeEntry* root = GetFileTreeEntryByID(storedID)) {
            const std::int8_t status = header->GetFileTreeStatus();
            if (status != kSeriesByFileName)
                SetDerivation(root, status, false);
            if (status == kSeriesBySubject && root->Series().fFileSet)
                root->Series().fFileSet->SetUsesFileNameSeries(false);
            analyzer.EstablishFilename(header);
            return JoinSeries(root, header);
        }

    // The texts go into this thread's scratch texts (a nested call, should
    // one come, takes its own).  An analysis worked out ahead comes
    // prepared (PrepareFileTreeTexts); any other is prepared here.
    std::optional<FileTreeTexts> nestedTexts;
    FileTreeCanonScratch scratch(nestedTexts);
    FileTreeTexts& texts = scratch.texts;
    texts.prepared = false;
    if (!analyzer.Parse(header, texts) || !texts.filePost)
        return nullptr;
    PrepareFileTreeTexts(texts);
    const std::string& seriesText = texts.canonSeries;
    const std::string& fileSeries = texts.canonFileSeries;
    // The series search keeps whether the series text keeps a number here.
    std::int8_t* keeper = &texts.keeper;
    // The sum of the text that chooses the hash bucket.
    const std::int32_t keySum = texts.keySum;

    if (storedID <= 0) {
        std::int16_t matchKind = 0;
        if (CFileTreeEntry* root = FindSeries(header, texts, seriesText, fileSeries, texts.firstWord, matchKind,
                                              keeper, keySum)) {
            if (matchKind == kSeriesByFileName && texts.fileName.compare(0, 3, "IMG") == 0 &&
                IsKnownImageType(texts.fileKind))
                matchKind = kSeriesBySubject;
            header->SetFileTreeStatus(std::int8_t(matchKind));
            SetDerivation(root, matchKind, true);
            if (matchKind != kSeriesByFileName && root->Series().fFileSet)
                root->Series().fFileSet->SetUsesFileNameSeries(false);
            return JoinSeries(root, header);
        }
    }

    // A new series with a new collection.
    CFileTreeEntry* root = NewRoot(texts, seriesText, fileSeries, storedID, keySum);
    CFileSet* set = nullptr;
    try {
        CFileSetList* sets = Collections();
        if (sets && !fExhaustive) {
            // Made in the block of a merged series' collection when the
            // list keeps one.
            set = sets->MakeFileSet(0, texts.seriesText.c_str(), root->Series().fFileSeries);
        } else {
            set = CFileSet::Make(0, texts.seriesText.c_str(), fOwner, sets ? sets->GetRecycler() : nullptr);
            set->SetSeriesFromFileName(root->Series().fFileSeries);
        }
        set->SetFileTreeEntry(root);
        if (set->GetFileSetID() == 0)
            set->SetFileSetID(root->Series().fSeriesID);
        if (sets) {
            const std::int32_t lastID = sets->GetLastFileSetID();
            set->SetSortID(sets->GetNextSortID());
            sets->SetNextSortID(lastID);
            if (storedID <= 0)
                sets->SetLastFileSetID(root->Series().fSeriesID);
        }
        SeriesOf(root).fFileSet = set;
        // The members of a series keep its derivation as their status; a
        // reloaded header founding its series again brings the one it had.
        if (storedID > 0 && header->GetFileTreeStatus() != kSeriesByFileName) {
            SetDerivation(root, header->GetFileTreeStatus(), false);
            if (header->GetFileTreeStatus() == kSeriesBySubject)
                set->SetUsesFileNameSeries(false);
        } else {
            header->SetFileTreeStatus(std::int8_t(root->fDerivation));
        }
        CFileTreeEntry* entry = JoinSeries(root, header);
        if (sets)
            sets->AddFileSet(set);
        fConsolidation.NoteFoundedName(root, header);
        return entry;
    } catch (...) {
        // The series just founded goes whole; the caller gets the error.
        if (set) {
            set->SetFileTreeEntry(nullptr);
            set->RemoveAllHeaders(true);
            CFileSet::DeallocateFileSet(set);
        }
        SeriesOf(root).fFileSet = nullptr;
        header->SetFileTreeEntry(nullptr);
        header->SetFileSet(nullptr);
        DeleteRootEntry(root);
        FlushGoneRoots();
        throw;
    }
}

// ---- the series search --------------------------------------------------------------------------------

CFileTree::CandidateSource CFileTree::CollectCandidates(CArticleHeader* header, const FileTreeTexts& texts, const std::string& seriesText,
                                  const std::string& fileSeries, const std::string& firstWord, const char* authorText,
                                  std::uint64_t author, std::vector<CFileTreeEntry*>& candidates)
{
    candidates.clear();
    // A header that already carries the status of gathered single files
    // may join any such series: those are not indexed by name.
    if (fExhaustive || header->GetFileTreeStatus() == kSeriesOfSender) {
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            candidates.push_back((*this)[i]);
        return CandidateSource::kAny;
    }
    candidates.insert(candidates.end(), fFileless.begin(), fFileless.end());
    // Every other series has a first file whose author must equal the
    // header's.
    if (!authorText)
        return CandidateSource::kAny;
    // An author of few series: all of them are tested, whether listed by
    // their keys yet or not.
    if (fPendingAuthors.Count(author) + fListedAuthors.Count(author) <= kFewAuthorSeries) {
        fPendingAuthors.Gather(author, candidates);
        Gather(fListedAuthors, author, candidates);
        return CandidateSource::kAllOfAuthor;
    }
    // The author's waiting roots: read where they wait (each is tested
    // below against the texts its keys would be made of) unless they were
    // read often enough, then listed.
    std::vector<CFileTreeEntry*>& waiting = fWaitingScratch;
    waiting.clear();
    if (fPendingAuthors.Read(author, waiting) >= kPendingReads) {
        waiting.clear();
        ListPendingAuthor(author);
    }
    const bool image = ImageKind(texts.fileKind);
    Gather(fGalleries, Combine(author, firstWord), candidates);
    if (image && !firstWord.empty())
        Gather(fByWord, Combine(author, firstWord), candidates);
    for (CFileTreeEntry* root : waiting)
        if ((root->fDerivation == kSeriesGallery || (image && !firstWord.empty())) &&
            std::string_view(firstWord) == TextView(root->Series().fFirstWord))
            candidates.push_back(root);
    if (seriesText.empty()) {
        // Only the file series can decide.
        Gather(fByTrimmedFileSeries, Combine(author, fileSeries), candidates);
        const std::string_view trimmed = TrimLeadingSpaces(fileSeries);
        const std::size_t info = fileSeries.find(" info");
        const std::string_view beforeInfo =
            info != std::string::npos ? std::string_view(fileSeries).substr(0, info) : std::string_view();
        if (!fileSeries.empty()) {
            Gather(fByFileSeries, FoldedCombine(author, fileSeries), candidates);
            if (trimmed.size() != fileSeries.size())
                Gather(fByFileSeries, FoldedCombine(author, trimmed), candidates);
            if (info != std::string::npos)
                Gather(fByFileSeries, FoldedCombine(author, beforeInfo), candidates);
        }
        for (CFileTreeEntry* root : waiting) {
            const std::string_view theirs = TextView(root->Series().fCanonFileSeries);
            if (theirs.empty())
                continue;
            if (TrimLeadingSpaces(theirs) == std::string_view(fileSeries) ||
                (!fileSeries.empty() &&
                 (FoldedEqual(theirs, fileSeries) ||
                  (trimmed.size() != fileSeries.size() && FoldedEqual(theirs, trimmed)) ||
                  (info != std::string::npos && FoldedEqual(theirs, beforeInfo)))))
                candidates.push_back(root);
        }
        return CandidateSource::kKeys;
    }
    // Names decide only when one name begins the other or the two share
    // more than half of the header's name.
    const std::string_view name(seriesText);
    const std::size_t half = name.size() / 2;
    const std::string_view shared = name.substr(0, half + 1);
    // The names equal to a prefix of two to half of the header's name, by
    // the hash of each prefix (a colliding root is merely tested too).
    std::uint64_t hash = NameHashSeed(author);
    for (std::size_t length = 1; length <= half; ++length) {
        hash = NameHashStep(hash, static_cast<unsigned char>(name[length - 1]));
        if (length >= 2)
            Gather(fByExactName, hash, candidates);
    }
    for (CFileTreeEntry* root : waiting) {
        const std::string_view theirs = TextView(root->Series().fCanonSeries);
        if (theirs.size() >= 2 && theirs.size() <= half && name.substr(0, theirs.size()) == theirs)
            candidates.push_back(root);
    }
    // A few names sharing more than half are all tested; when there are
    // many (one poster's long run of series), only those that can accept.
    constexpr std::size_t kFewNames = 24;
    const std::size_t start = candidates.size();
    std::size_t taken = 0;
    bool many = false;
    for (auto it = fByName.lower_bound(NameKey{author, shared, nullptr});
         !many && it != fByName.end() && it->author == author && it->name.substr(0, shared.size()) == shared; ++it) {
        many = ++taken > kFewNames;
        candidates.push_back(const_cast<CFileTreeEntry*>(it->root));
    }
    for (auto root = waiting.begin(); !many && root != waiting.end(); ++root)
        if (TextView((*root)->Series().fCanonSeries).substr(0, shared.size()) == shared) {
            many = ++taken > kFewNames;
            candidates.push_back(*root);
        }
    if (many) {
        candidates.resize(start);
        // The narrower walk asks the indexes alone.
        if (!waiting.empty())
            ListPendingAuthor(author);
        CollectNameCandidates(author, texts, name, fileSeries, candidates);
        return CandidateSource::kAny;
    }
    return CandidateSource::kKeys;
}

void CFileTree::CollectNameCandidates(std::uint64_t author, const FileTreeTexts& texts, std::string_view name,
                                      const std::string& fileSeries, std::vector<CFileTreeEntry*>& candidates)
{
    const std::size_t half = name.size() / 2;
    // The names equal to a longer prefix of the header's name, by hash.
    std::uint64_t hash = NameHashSeed(author);
    for (std::size_t length = 1; length < name.size(); ++length) {
        hash = NameHashStep(hash, static_cast<unsigned char>(name[length - 1]));
        if (length > half && length >= 2)
            Gather(fByExactName, hash, candidates);
    }
    hash = NameHashStep(hash, static_cast<unsigned char>(name.back()));
    // The equal names.  Every one may take the header unless it is quoted
    // or keeps a number, and is neither an image, a sound file, the NZB
    // file nor numbered as a release: then only the series not named by a
    // file series other than the header's, or listing several files when
    // the header's file does not look like part of a collection.
    const std::string& fileName = texts.fileName;
    const bool keeper = HasKeeper(std::string(name).c_str());
    const bool everyEqualName = (!texts.quotedName && !keeper) || ImageKind(texts.fileKind) ||
                                AudioKind(texts.fileKind) || fileName == "_newzNZB.nfo" ||
                                (!texts.quotedName && texts.releaseNumbering);
    if (everyEqualName) {
        Gather(fByExactName, hash, candidates);
    } else {
        Gather(fOpenNames, hash, candidates);
        if (!fileSeries.empty())
            Gather(fByFileSeries, FoldedCombine(author, fileSeries), candidates);
        if (!fileName.empty() && !IsLikelyPartOfCollection(fileName.c_str()))
            Gather(fMultiNames, hash, candidates);
    }
    // The longer names the header's name begins (after every equal one: no
    // name holds a NUL).
    std::string after(name);
    after.push_back('\0');
    for (auto it = fByName.lower_bound(NameKey{author, after, nullptr});
         it != fByName.end() && it->author == author && it->name.substr(0, name.size()) == name; ++it)
        candidates.push_back(const_cast<CFileTreeEntry*>(it->root));
    // The near names: the other names sharing more than half (none takes
    // a header whose name opens with a bracket or whose file series was a
    // generic one, and none that ends in a digit takes any).
    if (name.front() == '[' || texts.genericFileSeries)
        return;
    // Only names that may be near names are walked (fByNearName): a name
    // ending in a digit takes no near name, and one opening with a bracket
    // shares no first character with this one.
    const std::string_view shared = name.substr(0, half + 1);
    for (auto it = fByNearName.lower_bound(NameKey{author, shared, nullptr});
         it != fByNearName.end() && it->author == author && it->name < name; ++it)
        candidates.push_back(const_cast<CFileTreeEntry*>(it->root));
    for (auto it = fByNearName.lower_bound(NameKey{author, after, nullptr});
         it != fByNearName.end() && it->author == author && it->name.substr(0, shared.size()) == shared; ++it)
        if (it->name.substr(0, name.size()) != name)
            candidates.push_back(const_cast<CFileTreeEntry*>(it->root));
}

CFileTreeEntry* CFileTree::FindSeriesForHeader(CArticleHeader* header, const FileTreeTexts& texts,
                                               const std::string& seriesText, const std::string& fileSeries,
                                               const std::string& firstWord, std::int16_t& matchKind)
{
    TreeLock lock(fMutex);
    return FindSeries(header, texts, seriesText, fileSeries, firstWord, matchKind, nullptr, -1);
}

CFileTreeEntry* CFileTree::FindSeries(CArticleHeader* header, const FileTreeTexts& texts,
                                      const std::string& seriesText, const std::string& fileSeries,
                                      const std::string& firstWord, std::int16_t& matchKind, std::int8_t* keeper,
                                      std::int32_t keySum)
{
    matchKind = 0;
    if (!header)
        return nullptr;
    if (seriesText.empty() && fileSeries.empty() && firstWord.empty())
        return nullptr;
    if (header->IsObfuscatedPost())
        return nullptr;
    const char* authorText = header->GetDisplayAuthor();
    // The series test of every candidate asks whether the header's series
    // text keeps a number: it is worked out once for the search.
    // A given answer slot (the canonical text's in this thread's cache)
    // keeps it for the next files of the same series text too.  The
    // header's author is read once for the search as well.
    struct SearchTextScope {
        CFileTree& tree;
        const std::string* previousText;
        std::int8_t previousKeeper;
        std::int8_t* previousSlot;
        const CArticleHeader* previousHeader;
        const char* previousAuthor;
        SearchTextScope(CFileTree& t, const std::string& text, std::int8_t* slot, const CArticleHeader* header,
                        const char* author)
            : tree(t),
              previousText(t.fSearchSeries),
              previousKeeper(t.fSearchKeeper),
              previousSlot(t.fSearchKeeperSlot),
              previousHeader(t.fSearchHeader),
              previousAuthor(t.fSearchAuthor)
        {
            tree.fSearchSeries = &text;
            tree.fSearchKeeper = -1;
            tree.fSearchKeeperSlot = slot;
            tree.fSearchHeader = header;
            tree.fSearchAuthor = author;
        }
        ~SearchTextScope()
        {
            tree.fSearchSeries = previousText;
            tree.fSearchKeeper = previousKeeper;
            tree.fSearchKeeperSlot = previousSlot;
            tree.fSearchHeader = previousHeader;
            tree.fSearchAuthor = previousAuthor;
        }
    } searchText(*this, seriesText, keeper, header, authorText);
    std::int16_t flag = 0;
    const CFileTreeEntry* refused = nullptr;
    const std::uint64_t author = authorText ? Hash64(authorText) : 0;
    if (fLastMatched) {
        if (fLastMatched->fFull || fLastMatched->Series().fGone) {
            fLastMatched = nullptr;
        } else if (OtherAuthorsSeries(fLastMatched, authorText, author)) {
            // Interleaved posts of several posters: the series that took
            // the last file is mostly another poster's, told by its key
            // without reading its first file.
            assert(!MatchesSeriesLocked(fLastMatched, header, texts, seriesText, fileSeries, firstWord, matchKind,
                                        flag));
            refused = fLastMatched;
        } else if (MatchesSeriesLocked(fLastMatched, header, texts, seriesText, fileSeries, firstWord, matchKind,
                                       flag)) {
            return fLastMatched;
        } else {
            refused = fLastMatched;
        }
    }
    if (fOrderStale)
        RenumberRoots();
    const bool image = ImageKind(texts.fileKind);
    // The author's remembered search (see SearchMemo), where it may answer.
    const bool mayRemember = authorText && fHasBuckets && fFileless.empty() && !fExhaustive &&
                             header->GetFileTreeStatus() != kSeriesOfSender;
    if (mayRemember && fSearchMemos) {
        SearchMemo* const set = SearchMemoSet(author);
        for (SearchMemo* memo = set; memo != set + kSearchMemoWays; ++memo) {
            CFileTreeEntry* root = memo->root;
            if (!root || !memo->SameSearch(author, image, seriesText, fileSeries, firstWord))
                continue;
            if (root != refused && !root->fFull && !root->Series().fGone &&
                MatchesSeriesLocked(root, header, texts, seriesText, fileSeries, firstWord, matchKind, flag)) {
                memo->used = ++fSearchMemoClock;
                return fLastMatched = root;
            }
            break;
        }
    }

    FileTreeScratchRoots candidateRoots(tSpareCandidates);
    std::vector<CFileTreeEntry*>& candidates = candidateRoots.roots;
    const CandidateSource source =
        CollectCandidates(header, texts, seriesText, fileSeries, firstWord, authorText, author, candidates);
    const bool rememberable = mayRemember && source != CandidateSource::kAny;
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const CFileTreeEntry* root) { return root->Series().fGone || root->fFull; }),
                     candidates.end());

    // The hash chain of the header's name first, newest series first ...
    const std::string& key = seriesText.empty() ? fileSeries : seriesText;
    const std::uint16_t sum = keySum >= 0 ? std::uint16_t(keySum) : HashString(key.c_str());
    const std::int16_t bucket = std::int16_t(sum & std::uint16_t(fBucketMask));
    FileTreeScratchRoots chainRoots(tSpareChain);
    std::vector<CFileTreeEntry*>& chain = chainRoots.roots;
    if (fHasBuckets)
        for (CFileTreeEntry* root : candidates)
            if (root->Series().fBucket == bucket)
                chain.push_back(root);
    std::sort(chain.begin(), chain.end(),
              [](const CFileTreeEntry* a, const CFileTreeEntry* b) { return a->Series().fHashSeq > b->Series().fHashSeq; });
    // The test that takes a header as a gallery image makes the series a
    // gallery, which lists it anew: such a search is not remembered.
    const bool frontWasGallery = !chain.empty() && chain.front()->fDerivation == kSeriesGallery;
    for (CFileTreeEntry* root : chain)
        if (MatchesSeriesLocked(root, header, texts, seriesText, fileSeries, firstWord, matchKind, flag)) {
            if (rememberable && root == chain.front() && (frontWasGallery || matchKind != kSeriesGallery)) {
                if (!fSearchMemos)
                    fSearchMemos = std::make_unique<SearchMemo[]>(kSearchMemoSets * kSearchMemoWays);
                // The same search again, else a free place, else the
                // least recent.
                SearchMemo* const set = SearchMemoSet(author);
                SearchMemo* place = nullptr;
                for (SearchMemo* memo = set; memo != set + kSearchMemoWays && !place; ++memo)
                    if (memo->root && memo->SameSearch(author, image, seriesText, fileSeries, firstWord))
                        place = memo;
                for (SearchMemo* memo = set; memo != set + kSearchMemoWays && !place; ++memo)
                    if (!memo->root)
                        place = memo;
                if (!place) {
                    place = set;
                    for (SearchMemo* memo = set + 1; memo != set + kSearchMemoWays; ++memo)
                        if (memo->used < place->used)
                            place = memo;
                }
                SearchMemo& memo = *place;
                memo.used = ++fSearchMemoClock;
                memo.author = author;
                memo.root = root;
                memo.image = image;
                memo.source = source;
                memo.seriesText = seriesText;
                memo.fileSeries = fileSeries;
                memo.firstWord = firstWord;
            }
            return fLastMatched = root;
        }
    // ... then every series in root-array order.
    std::sort(candidates.begin(), candidates.end(),
              [](const CFileTreeEntry* a, const CFileTreeEntry* b) { return a->Series().fOrder < b->Series().fOrder; });
    for (CFileTreeEntry* root : candidates)
        if (MatchesSeriesLocked(root, header, texts, seriesText, fileSeries, firstWord, matchKind, flag))
            return fLastMatched = root;
    fLastMatched = nullptr;
    matchKind = 0;
    return nullptr;
}

bool CFileTree::OtherAuthorsSeries(const CFileTreeEntry* root, const char* authorText, std::uint64_t author)
{
    // A root of a keyed author keeps the key of its first file's author
    // (UpdateAuthorKey): another key is another author, whom the series
    // test refuses.
    const CFileTreeEntry::SeriesFields& series = root->Series();
    return authorText && series.fAuthorState == 2 && series.fAuthorKey != author;
}

namespace {

// Whether each of the first file kinds is an image (bit 0) or a sound
// (bit 1), worked out once: the kinds of a group's files alternate from
// one series test to the next.
constexpr std::size_t kTabledKinds = 1024;

const std::array<std::uint8_t, kTabledKinds>& KindTable()
{
    static const std::array<std::uint8_t, kTabledKinds> table = [] {
        std::array<std::uint8_t, kTabledKinds> kinds{};
        for (std::size_t kind = 0; kind < kTabledKinds; ++kind)
            kinds[kind] = std::uint8_t((IsKnownImageType(std::int16_t(kind)) ? 1 : 0) |
                                       (IsKnownAudioType(std::int16_t(kind)) ? 2 : 0));
        return kinds;
    }();
    return table;
}

}  // namespace

void CFileTree::KnowKind(std::int16_t kind)
{
    if (kind == fKnownKind)
        return;
    fKnownKind = kind;
    if (kind >= 0 && std::size_t(kind) < kTabledKinds) {
        const std::uint8_t known = KindTable()[std::size_t(kind)];
        fKnownImage = (known & 1) != 0;
        fKnownAudio = (known & 2) != 0;
        return;
    }
    fKnownImage = IsKnownImageType(kind);
    fKnownAudio = IsKnownAudioType(kind);
}

bool CFileTree::SearchSeriesHasKeeper(const std::string& seriesText)
{
    if (&seriesText != fSearchSeries)
        return HasKeeper(seriesText.c_str());
    std::int8_t& known = fSearchKeeperSlot ? *fSearchKeeperSlot : fSearchKeeper;
    if (known < 0)
        known = HasKeeper(seriesText.c_str()) ? 1 : 0;
    return known != 0;
}

bool CFileTree::HeaderMatchesSeries(CFileTreeEntry* root, CArticleHeader* header, const FileTreeTexts& texts,
                                    const std::string& seriesText, const std::string& fileSeries,
                                    const std::string& firstWord, std::int16_t& matchKind, std::int16_t& flag)
{
    TreeLock lock(fMutex);
    return MatchesSeriesLocked(root, header, texts, seriesText, fileSeries, firstWord, matchKind, flag);
}

bool CFileTree::MatchesSeriesLocked(CFileTreeEntry* root, CArticleHeader* header, const FileTreeTexts& texts,
                                    const std::string& seriesText, const std::string& fileSeries,
                                    const std::string& firstWord, std::int16_t& matchKind, std::int16_t& flag)
{
    flag = 0;
    if (!root || !header)
        return false;
    const std::int16_t derivation = root->fDerivation;
    matchKind = derivation;
    const std::string& sh = seriesText;
    const std::string& fh = fileSeries;
    // The series' texts are read only where a rule reads them (their
    // lengths are kept in front of them): the series name once its first
    // two characters are the header's, the first word for the gallery
    // rules.
    const char* const seText = root->Series().fCanonSeries;
    auto newKind = [derivation](std::int16_t t) {
        return derivation == kSeriesByFileName || derivation < t ? t : derivation;
    };

    // The author of the series' first file must be the header's.
    if (root->Series().fChildCount > 0) {
        CArticleHeader* first = root->FirstHeaderLocked();
        const char* theirs = first ? first->GetDisplayAuthor() : nullptr;
        if (!SameText(theirs, header == fSearchHeader ? fSearchAuthor : header->GetDisplayAuthor()))
            return false;
    }
    if (derivation == kSeriesGallery)
        return std::string_view(firstWord) == TextView(root->Series().fFirstWord);
    if (derivation == kSeriesOfSender && header->GetFileTreeStatus() == kSeriesOfSender) {
        matchKind = kSeriesOfSender;
        return true;
    }

    const std::string_view fe = TextView(root->Series().fCanonFileSeries);
    std::int16_t t = 0;
    bool equalFileSeries = false;
    if (!fe.empty()) {
        if (fh.size() == fe.size() && SamePrefix(fh.data(), fe.data(), fe.size())) {
            if (sh.empty()) {
                matchKind = derivation <= 0 ? std::int16_t(kSeriesByFileName) : derivation;
                return true;
            }
            equalFileSeries = true;
            t = 1;
        } else if (derivation == kSeriesByFileName && sh.empty()) {
            const std::size_t info = fh.find(" info");
            if (TrimLeadingSpaces(fh) == fe || TrimLeadingSpaces(fe) == std::string_view(fh) ||
                (info != std::string::npos && std::string_view(fh).substr(0, info) == fe)) {
                matchKind = derivation;
                return true;
            }
        }
    }

    // The first two characters alike (strncmp's answer: seText is not
    // empty, so an equal first character is not the end of sh).
    bool namesDecide = seText && *seText && seText[0] == sh.c_str()[0] && seText[1] == sh.c_str()[1];
    if (namesDecide) {
        const std::string_view se = TextView(seText);
        const bool sameName = sh.size() == se.size() && SamePrefix(sh.data(), se.data(), se.size());
        const bool keeper = SearchSeriesHasKeeper(sh);
        const std::size_t m = std::min(sh.size(), se.size());
        if (!texts.quotedName && !equalFileSeries && !keeper && (m > 5 || se.size() <= sh.size()) &&
            (sameName || SamePrefix(sh.data(), se.data(), m))) {
            matchKind = newKind(t);
            return true;
        }
        // An equal name keeps a number as the header's does.
        if (keeper && !sameName && !HasKeeper(seText))
            return false;
        if (!sameName) {
            // Near names: posted within a day of the series, sharing most of
            // the name.
            namesDecide = false;
            const ProgramDate date = header->GetDate();
            const bool near = DateWithin(date, root->Series().fEarliestDate, kNearNameDays, 0) ||
                              DateWithin(date, root->Series().fLatestDate, kNearNameDays, 0);
            const std::size_t p = near ? CommonPrefixLength(sh.c_str(), root->Series().fCanonSeries) : 0;
            if (p > 0) {
                const bool headerLonger = sh.size() > se.size();
                const std::string_view longer = headerLonger ? std::string_view(sh) : se;
                const std::size_t shorter = std::min(sh.size(), se.size());
                if (p == shorter) {
                    const std::string_view rest = longer.substr(p);
                    if (rest.size() >= 5 && rest.substr(0, 4) == " of " && (IsDigit(rest[4]) || rest[4] == '*')) {
                        matchKind = derivation;
                        return true;
                    }
                }
                const std::size_t difference = sh.size() > se.size() ? sh.size() - se.size() : se.size() - sh.size();
                bool accept = p > sh.size() / 2 && p > difference;
                accept = accept && !(p < longer.size() && IsDigit(longer[p]));
                accept = accept && !IsDigit(se.back());
                accept = accept && sh[0] != '[';
                std::int16_t position = 0;
                if (accept && header->GetSubject() &&
                    UMessageUtils::SeriesHasNumericIdentifier(header->GetSubject(), &position))
                    accept = std::size_t(position) <= sh.size();
                accept = accept && !texts.genericFileSeries;
                if (accept) {
                    matchKind = derivation;
                    return true;
                }
            }
        }
        if (namesDecide) {
            // Equal names.
            const bool image = ImageKind(texts.fileKind);
            bool audio = AudioKind(texts.fileKind);
            if (audio && !fe.empty() && !texts.fileName.empty()) {
                const std::string& name = texts.fileName;
                if (name.size() > fh.size() + 1 && name.compare(0, fh.size(), fh) == 0 && name[fh.size()] == ' ' &&
                    IsDigit(name[fh.size() + 1]))
                    audio = false;
            }
            if (image || audio) {
                matchKind = derivation == kSeriesByFileName || derivation < 0 ? std::int16_t(kSeriesBySubject)
                                                                              : derivation;
                return true;
            }
            if (equalFileSeries || fe.empty() || derivation != kSeriesByFileName) {
                matchKind = newKind(t);
                return true;
            }
            matchKind = newKind(t);
            const std::string& name = texts.fileName;
            return name == "_newzNZB.nfo" || fe == "_newzNZB" || stricmp(fh.c_str(), root->Series().fCanonFileSeries) == 0 ||
                   (!name.empty() && root->Series().fChildCount >= 2 && !IsLikelyPartOfCollection(name.c_str())) ||
                   (!texts.quotedName && texts.releaseNumbering);
        }
    }

    // Gallery: images of one poster whose subjects share their first word.
    CFileSet* set = root->Series().fFileSet;
    if (!firstWord.empty() && ImageKind(texts.fileKind) && set &&
        set->GetImageCount() == set->NumHeadersInSet() &&
        std::string_view(firstWord) == TextView(root->Series().fFirstWord) &&
        (!texts.releaseNumbering || (!SearchSeriesHasKeeper(sh) && !HasKeeper(root->Series().fSeriesName)))) {
        SetDerivation(root, kSeriesGallery, true);
        matchKind = kSeriesGallery;
        return true;
    }
    matchKind = derivation;
    return false;
}

// ---- merging (FileTreeConsolidation.cpp) ---------------------------------------------------------------

std::string CFileTree::OwnerFileName() const
{
    return fOwner ? fOwner->GetFilePath().filename().string() : std::string();
}

void CFileTree::ConsolidateFileTreeEntries()
{
    fConsolidation.Consolidate();
}

void CFileTree::ConsolidateLonersBySeries()
{
    fConsolidation.MergeLonersBySeries();
}

void CFileTree::ConsolidateLonersByAuthor()
{
    fConsolidation.MergeLonersByAuthor();
}

// ---- removing ------------------------------------------------------------------------------------------

void CFileTree::DeleteRootEntry(CFileTreeEntry* root)
{
    if (!root || root->Series().fGone)
        return;
    if (fLastFoundByID == root)
        fLastFoundByID = nullptr;
    if (fLastMatched == root)
        fLastMatched = nullptr;
    fConsolidation.RootLeaving();
    UnindexRoot(root);
    --fHashedCount;
    root->ReleaseWrapperLocked();
    if (root->Series().fFileSet && root->Series().fFileSet->GetFileTreeEntry() == root)
        root->Series().fFileSet->SetFileTreeEntry(nullptr);
    SeriesOf(root).fFileSet = nullptr;
    FreeChildren(SeriesOf(root));
    FreeSeriesTexts(SeriesOf(root));
    SeriesOf(root).fGone = 1;
    ++fGoneRoots;
}

void CFileTree::FlushGoneRoots()
{
    if (fGoneRoots == 0)
        return;
    const ArrayIndexT count = GetCount();
    ArrayIndexT kept = 0;
    FileTreeScratchRoots flushed(tSpareGone);
    std::vector<CFileTreeEntry*>& gone = flushed.roots;
    // Read and moved down in the array's storage itself (the item
    // accessor is a call for each item).
    CFileTreeEntry** items = count > 0 ? &(*this)[1] : nullptr;
    // Each root's entry and series fields are read, scattered in memory:
    // they are fetched a few roots ahead.
    constexpr ArrayIndexT kEntriesAhead = 16, kSeriesAhead = 8;
    for (ArrayIndexT i = 0; i < count; ++i) {
        if (i + kEntriesAhead < count)
            __builtin_prefetch(items[i + kEntriesAhead]);
        if (i + kSeriesAhead < count)
            if (const CFileTreeEntry::SeriesFields* series = items[i + kSeriesAhead]->fSeries)
                __builtin_prefetch(&series->fGone);
        CFileTreeEntry* root = items[i];
        if (root->Series().fGone)
            gone.push_back(root);
        else
            items[kept++] = root;
    }
    RemoveItemsAt(std::uint32_t(count - kept), kept + 1);
    // The room stays for the series of the next batch and half as many
    // again (a batch founds about as many series as the last one went),
    // so that the array is not grown again, copied into fresh pages, while
    // the batch founds them.  Keeping it is only a saving: when refused,
    // the array stays as it is.
    try {
        AdjustAllocation(std::uint32_t(count - kept) + std::uint32_t(count / 2));
    } catch (OSErr) {
    }
    // Gone roots are kept whole (entry and series blocks) for the roots of
    // the next batch, up to a bound; the rest go back to the recycler.
    for (CFileTreeEntry* root : gone) {
        if (root->fSeries && !fExhaustive && fSpareRoots.size() < kMostSpareRoots) {
            // DeleteRootEntry gave back the texts and the files' array when
            // the root went: mostly nothing is left to give back here.
            CFileTreeEntry::SeriesFields& series = *root->fSeries;
            if (series.fSeriesName || series.fFileSeries || series.fFirstWord || series.fCanonSeries ||
                series.fCanonFileSeries)
                FreeSeriesTexts(series);
            if (series.fChildren || series.fOneChild || series.fChildCount || series.fChildCapacity)
                FreeChildren(series);
            try {
                fSpareRoots.push_back(SpareRoot{root, root->fSeries});
                continue;
            } catch (const std::bad_alloc&) {
                // Keeping it is only a saving: it goes back as before.
            }
        }
        FreeSeries(root);
        fRecycler.Free(root, sizeof(CFileTreeEntry));
    }
    fGoneRoots = 0;
    fLastRootIndex = 0;
    fLastDisplayIndex = 0;
}

void CFileTree::AppendRoot(CFileTreeEntry* root)
{
    if (AppendsInPlace(sizeof root) && HasRoomForOne())
        StoreAtEnd(&root);
    else
        AddItem(root);
}

void CFileTree::RemoveRoot(CFileTreeEntry* root)
{
    TreeLock lock(fMutex);
    DeleteRootEntry(root);
    FlushGoneRoots();
}

void CFileTree::DeletingArticle(CArticleHeader* header)
{
    if (!header)
        return;
    TreeLock lock(fMutex);
    CFileTreeEntry* entry = header->GetFileTreeEntry();
    if (!entry || entry->fTree != this)
        return;
    CFileTreeEntry* root = nullptr;
    if (entry->fKind == kFileTreeRoot) {
        root = entry;
    } else {
        root = entry->fParent;
        if (root)
            RemoveChild(root, entry, true);
        header->SetFileTreeEntry(nullptr);
        header->SetFileSet(nullptr);
        DiscardEntry(entry);
        if (!root || root->Series().fChildCount > 0)
            return;
    }
    if (CFileSet* set = root->Series().fFileSet) {
        try {
            set->RemoveAllHeaders(true);
            if (CFileSetList* sets = Collections())
                sets->RemoveFileSet(set);
        } catch (...) {
            LogCurrentException("Removing a collection failed");
        }
    }
    DeleteRootEntry(root);
}

// ---- roots ----------------------------------------------------------------------------------------------

std::int32_t CFileTree::GetRootCount()
{
    TreeLock lock(fMutex);
    FlushGoneRoots();
    return GetCount();
}

CFileTreeEntry* CFileTree::GetEntry(std::int32_t index)
{
    TreeLock lock(fMutex);
    FlushGoneRoots();
    if (index < 0 || index >= GetCount())
        return nullptr;
    return (*this)[index + 1];
}

void CFileTree::SetCollapseState(bool collapsed)
{
    TreeLock lock(fMutex);
    for (ArrayIndexT i = 1; i <= GetCount(); ++i)
        (*this)[i]->fCollapsed = collapsed ? 1 : 0;
}

// ---- the header list's view --------------------------------------------------------------------------------

void CFileTree::CreateTables()
{
    InitializeHashTable();
}

CFileSet* CFileTree::RootCollection(CFileTreeEntry* entry)
{
    return entry && entry->fTree == this ? entry->GetFileSetFromRoot() : nullptr;
}

bool CFileTree::EntryHasRoot(const CFileTreeEntry* entry)
{
    if (!entry || entry->fTree != this)
        return false;
    TreeLock lock(fMutex);
    return entry->fKind != kFileTreeUnlisted && entry->RootLocked() != nullptr;
}

bool CFileTree::CollectionSeriesName(CFileSet* collection, std::string& name)
{
    if (!collection)
        return false;
    TreeLock lock(fMutex);
    name = collection->GetSeriesName();
    return !name.empty();
}

void CFileTree::HeaderGoing(CArticleHeader* header)
{
    DeletingArticle(header);
}

void CFileTree::Consolidate()
{
    ConsolidateFileTreeEntries();
}

void CFileTree::Clear()
{
    TreeLock lock(fMutex);
    RemoveAll();
    DestroyHashTable();
}

}  // namespace varn
