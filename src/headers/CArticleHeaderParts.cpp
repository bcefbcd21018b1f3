// The part table of a multi-part binary post: building it from overview
// lines and NZB segments, the statuses the download code moves through, the
// questions it asks, the amounts its progress shows, and the assembly of the
// downloaded part files into the decoded file.
//
// Entry 0 of the table is the part numbered 0 that some posters send before
// part 1; it counts as present only when its status is an article number,
// or when it has a Message-ID and has not expired.  Entries 1..n are the
// parts proper.
#include "headers/CArticleHeader.h"

#include "foundation/FileErrors.h"
#include "foundation/FileReaders.h"
#include "foundation/FileUtilities.h"
#include "foundation/LocalizedStrings.h"
#include "foundation/TextUtilities.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderCollectionSeams.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/PartMessageIDs.h"
#include "headers/PlacedSegments.h"
#include "store/ErrorLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string_view>
#include <vector>
#include <system_error>

namespace varn {

namespace {

// Read buffers of the assembly: the large one, and the one used when that
// much memory is not available.
constexpr std::size_t kAssemblyBufferSize = 589824;
constexpr std::size_t kSmallAssemblyBufferSize = 131072;
// The error of a part file that is missing at assembly time, and the
// localized text every assembly error is logged with.
constexpr OSErr kMissingPartFileErr = 528;
constexpr int kAssemblyErrorList = 6103;
constexpr int kAssemblyErrorIndex = 19;
// The interface update that reports one retrieved part.
constexpr std::int16_t kPartRetrievedUpdateCode = 35;
// Incomplete posts of NZB sets may be assembled while this is on.
constexpr std::int32_t kPrefAssembleIncompletes = 3408;
// Lines of yEnc-encoded and of older encodings, bytes per line.
constexpr std::int64_t kYEncLineBytes = 130;
constexpr std::int64_t kOtherLineBytes = 47;

// A status above 3 is the part's article number.
bool IsArticleNumber(std::int32_t status)
{
    return status > kPartDownloading;
}

std::int64_t Positive(std::int32_t bytes)
{
    return bytes > 0 ? bytes : 0;
}

// Logs each distinct failure of one assembly once.
class AssemblyErrors {
public:
    explicit AssemblyErrors(std::int32_t setID) : fSetID(setID) {}

    void Log(OSErr code)
    {
        if (!fLogged.insert(code).second)
            return;
        Str255 text;
        GetLocalizedPString(text, kAssemblyErrorList, kAssemblyErrorIndex);
        LogError(0, kErrorAreaNews, code, text, fSetID);
    }

private:
    std::int32_t fSetID;
    std::set<OSErr> fLogged;
};

// Clears the stored article's assembling flag when the assembly ends.
class SArticleAssembling {
public:
    explicit SArticleAssembling(HeaderStoredArticle* article) : fArticle(article) { fArticle->SetAssembling(true); }
    ~SArticleAssembling() { fArticle->SetAssembling(false); }
    SArticleAssembling(const SArticleAssembling&) = delete;
    SArticleAssembling& operator=(const SArticleAssembling&) = delete;

private:
    HeaderStoredArticle* fArticle;
};

class SDescriptor {
public:
    explicit SDescriptor(int fd) : fFD(fd) {}
    ~SDescriptor()
    {
        if (fFD >= 0)
            ::close(fFD);
    }
    SDescriptor(const SDescriptor&) = delete;
    SDescriptor& operator=(const SDescriptor&) = delete;
    int Get() const { return fFD; }

private:
    int fFD;
};

// Removes a file, trying again while the file system answers busy (three
// attempts in all), then by its path.
bool RemoveBusyFile(const std::filesystem::path& file)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        if (std::filesystem::remove(file, error))
            return true;
        if (error.value() != EBUSY && error.value() != ETXTBSY)
            return !std::filesystem::exists(file, error);
    }
    return ::unlink(file.c_str()) == 0;
}

}  // namespace

// ---- helpers ----------------------------------------------------------------------

bool CArticleHeader::PartZeroPresent() const
{
    if (!fParts || fPartCount < 1)
        return false;
    const std::int32_t status = PartStatusAt(0);
    return IsArticleNumber(status) || (PartIDAt(0) && status != kPartExpired);
}

std::int32_t CArticleHeader::PresentPartCount() const
{
    if (!fParts)
        return 0;
    return std::int32_t(fPartCount) + (PartZeroPresent() ? 1 : 0);
}

bool CArticleHeader::InNZBSet() const
{
    HeaderMessageSet* set = GetMessageSet();
    return set && set->GetSetType() == kSetTypeNZB;
}

// A new status for one entry; a change of a record already on disk needs a
// rewrite of the file (the part table cannot be patched in place).
void CArticleHeader::ChangePartStatus(std::int16_t index, std::int32_t status)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (index < 0 || index > fPartCount)
        return;
    if (PartStatusAt(index) != status) {
        PartSlot(index).status = status;
        StringsChanged();
    }
    MarkDirty();
}

// ---- building the table ------------------------------------------------------------

// A header whose parts were missing becomes complete once every part 1..n
// has a Message-ID; its stored article learns the content either way.
void CArticleHeader::CompletePartTable()
{
    if (fContent != kContentPartsMissing)
        return;
    // From the last part down: tables filled in order find the gap at once.
    bool all = PartTableCoversParts();
    for (int i = fPartCount; i >= 1 && all; --i)
        all = PartIDAt(i) != nullptr;
    if (all)
        SetContent(kContentComplete);
    if (Rare().storedArticle)
        Rare().storedArticle->SetContent(fContent);
}

// A part seen in an overview line.  Only a changed entry of a header whose
// record is already on disk makes the next commit compact the file: new
// headers are written whole anyway, and compacting on every header of a
// header download would rewrite the file over and over.
void CArticleHeader::SetPart(std::int16_t index, std::int64_t, std::int32_t, std::int32_t bytes,
                             HeaderMessageSet*, const char* messageID)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (index < 0 || index > fPartCount)
        return;
    // The Message-ID is measured once, for the check and the copy.
    const std::string_view id = messageID ? std::string_view(messageID) : std::string_view();
    const bool storable = messageID && IsStorableMessageID(id);
    const PartEntry* present = fParts->At(index);
    const char* old = present ? present->messageID : nullptr;
    const bool sameID = storable ? (old && id == old) : old == nullptr;
    const bool changed =
        (present && present->status != kPartNotRetrieved) || (present ? present->bytes : 0) != bytes || !sameID;
    // An entry that stays empty needs no room.
    if (present || bytes != 0 || storable) {
        PartEntry& entry = present ? *const_cast<PartEntry*>(present) : PartSlot(index);
        entry.status = kPartNotRetrieved;
        entry.bytes = bytes;
        if (!sameID) {
            if (entry.messageID)
                FreeString(entry.messageID);
            if (storable)
                entry.messageID = CopyPartMessageID(fList, fMessageID, id);
        }
    }
    if (changed)
        StringsChanged();
    MarkDirty();
    // Only a table whose parts were missing can become complete.
    if (fContent == kContentPartsMissing)
        CompletePartTable();
}

// A segment of an NZB file.  A segment without a usable Message-ID changes
// nothing.
void CArticleHeader::SetNZBPart(std::int16_t index, HeaderMessageSet*, std::int32_t bytes, const char* messageID)
{
    StoreNZBPart(index, bytes, messageID, nullptr);
}

void CArticleHeader::AdoptNZBPart(std::int16_t index, std::int32_t bytes, char* messageID)
{
    StoreNZBPart(index, bytes, messageID, messageID);
}

// owned: the list's own text to keep as it is (else the Message-ID is
// copied); the reader that made it in place has checked it already, with
// rules at least as strict as IsStorableMessageID's.
void CArticleHeader::StoreNZBPart(std::int16_t index, std::int32_t bytes, const char* messageID, char* owned)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (index < 0 || index > fPartCount || !messageID || (!owned && !IsStorableMessageID(messageID)))
        return;
    PartEntry& entry = PartSlot(index);
    const char* old = entry.messageID;
    const bool sameID = old && std::strcmp(old, messageID) == 0;
    const bool changed = entry.status != kPartNotRetrieved || entry.bytes != bytes || !sameID;
    entry.status = kPartNotRetrieved;
    entry.bytes = bytes;
    if (!sameID) {
        FreeString(entry.messageID);
        entry.messageID = owned ? owned : CopyPartMessageID(fList, fMessageID, messageID);
    }
    if (changed)
        StringsChanged();
    MarkDirty();
    CompletePartTable();
}

// ---- statuses ----------------------------------------------------------------------

void CArticleHeader::BeginDownloadingPart(std::int16_t index)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (index >= 0 && index <= fPartCount)
        PartSlot(index).status = kPartDownloading;
}

void CArticleHeader::EndDownloadingPart(std::int16_t index, std::int32_t status)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (index < 0 || index > fPartCount || PartStatusAt(index) == status)
        return;
    ChangePartStatus(index, status);
}

void CArticleHeader::SetHasPart(std::int16_t index)
{
    ChangePartStatus(index, kPartRetrieved);
}

void CArticleHeader::ExpirePart(std::int16_t index)
{
    ChangePartStatus(index, kPartExpired);
    if (index == fPartCount)
        if (HeaderMessageSet* set = GetMessageSet())
            set->AddExpiredList(this);
}

void CArticleHeader::ExpireNZBPart(std::int16_t index)
{
    ExpirePart(index);
}

void CArticleHeader::ResetParts()
{
    if (!fParts)
        return;
    // Entries outside the table are not retrieved already.
    bool changed = false;
    for (int i = 0; i < fParts->capacity; ++i) {
        PartEntry& entry = fParts->Entries()[i];
        changed = changed || entry.status != kPartNotRetrieved;
        entry.status = kPartNotRetrieved;
    }
    if (changed)
        StringsChanged();
    MarkDirty();
}

void CArticleHeader::PartRetrieved(std::int16_t index)
{
    if (HeaderProgressTracker* tracker = CurrentTracker())
        tracker->MessageFromThread(HeaderProgressTracker::kPartRetrievedMessage, nullptr);
    if (fFileSet)
        GetHeaderCollectionCalls().PartRetrieved(fFileSet);
    if (!fParts || index < 0 || index > fPartCount || PartStatusAt(index) != kPartRetrieved)
        return;
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    HeaderMessageSet* set = GetMessageSet();
    update.setID = set ? set->GetID() : Shared().setID;
    update.codes[0] = kPartRetrievedUpdateCode;
    update.value = PartBytesAt(index);
    UThreadUIUpdate::DoUIUpdate(update, 2);
}

// ---- questions -----------------------------------------------------------------------

bool CArticleHeader::HaveSeenAllParts() const
{
    if (!fParts)
        return true;
    // An entry outside the table is a part never seen.
    if (!PartTableCoversParts())
        return false;
    // From the last part down: a table filled in order finds the gap at
    // once, where a walk from part 1 would pass every part already seen on
    // each new one.
    for (int i = fPartCount; i >= 1; --i) {
        const PartEntry* entry = fParts->At(i);
        if (entry->status == kPartNotRetrieved && !entry->messageID)
            return false;
    }
    return true;
}

bool CArticleHeader::HasExpiredPart() const
{
    if (!fParts)
        return false;
    for (int i = 1; i <= fPartCount; ++i)
        if (PartStatusAt(i) == kPartExpired)
            return true;
    return false;
}

bool CArticleHeader::HasPart(std::int16_t index, bool countExpired) const
{
    if (fContent > kContentComplete)
        return true;
    if (!fParts || index < 0 || index > fPartCount)
        return false;
    const PartEntry* entry = fParts->At(index);
    if (!entry)
        return false;
    if (IsArticleNumber(entry->status))
        return true;
    return entry->messageID && (countExpired || entry->status != kPartExpired);
}

bool CArticleHeader::HasPartZero(bool countExpired) const
{
    if (fPartCount == 0)
        return false;
    return HasPart(0, countExpired);
}

bool CArticleHeader::PartAvailableForDownload(std::int16_t index, bool countExpired) const
{
    if (fContent > kContentComplete || !fParts || index < 0 || index > fPartCount || !PartIDAt(index))
        return false;
    const std::int32_t status = PartStatusAt(index);
    return IsArticleNumber(status) || status == kPartNotRetrieved || (countExpired && status == kPartExpired);
}

bool CArticleHeader::HasPartAvailable() const
{
    if (PresentPartCount() < 2)
        return false;
    for (int i = 0; i < fParts->capacity; ++i) {
        const PartEntry& entry = fParts->Entries()[i];
        if (entry.status == kPartNotRetrieved && entry.messageID && fParts->first + i <= fPartCount)
            return true;
    }
    return false;
}

std::int32_t CArticleHeader::NumPartsAvailableForDownload() const
{
    if (fContent > kContentComplete)
        return 0;
    if (PresentPartCount() < 2)
        return 1;
    std::int32_t count = 0;
    for (int i = 0; i <= fPartCount; ++i)
        if (PartStatusAt(i) == kPartNotRetrieved && PartIDAt(i))
            ++count;
    return count;
}

std::int32_t CArticleHeader::GetNumberOfPartsSeen(bool countExpired) const
{
    if (!fParts)
        return 0;
    std::int32_t count = 0;
    for (int i = 1; i <= fPartCount; ++i) {
        const std::int32_t status = PartStatusAt(i);
        if (status > kPartExpired || (PartIDAt(i) && (countExpired || status != kPartExpired)))
            ++count;
    }
    return count;
}

std::int32_t CArticleHeader::GetNumberAvailableToDownload(bool countExpired) const
{
    if (!fParts)
        return 0;
    std::int32_t count = 0;
    for (int i = 1; i <= fPartCount; ++i) {
        const std::int32_t status = PartStatusAt(i);
        if (PartIDAt(i) && (status == kPartNotRetrieved || (countExpired && status == kPartExpired)))
            ++count;
    }
    return count;
}

bool CArticleHeader::IsPartDownloading(std::int16_t index) const
{
    return fParts && index >= 0 && index <= fPartCount && PartStatusAt(index) == kPartDownloading;
}

std::int32_t CArticleHeader::NumPartsDownloading() const
{
    if (!fParts || fPartCount == 0)
        return 0;
    std::int32_t count = 0;
    for (int i = 0; i <= fPartCount; ++i)
        if (PartStatusAt(i) == kPartDownloading)
            ++count;
    return count;
}

PartCounts CArticleHeader::GetPartCounts() const
{
    PartCounts counts;
    if (PresentPartCount() < 2)
        return counts;
    for (int i = 0; i <= fPartCount; ++i) {
        switch (PartStatusAt(i)) {
        case kPartNotRetrieved:
            if (PartIDAt(i))
                ++counts.available;
            else if (i > 0)
                ++counts.missing;
            break;
        case kPartExpired: ++counts.expired; break;
        case kPartRetrieved: ++counts.retrieved; break;
        case kPartDownloading: ++counts.downloading; break;
        default: break;
        }
    }
    return counts;
}

// ---- amounts -----------------------------------------------------------------------------

std::int32_t CArticleHeader::GetAmountDownloaded(std::int64_t& bytes)
{
    const bool nzb = InNZBSet();
    bytes = 0;
    if (fContent > kContentComplete && !HasExpiredPart()) {
        bytes = GetNZBFileSize();
    } else if (nzb || fBytes > 0) {
        if (fParts)
            for (int i = 0; i <= fPartCount; ++i)
                if (PartStatusAt(i) == kPartRetrieved)
                    bytes += Positive(PartBytesAt(i));
    } else if (fPartCount > 0 && fParts) {
        const std::int64_t n = fPartCount;
        std::int64_t retrieved = 0;
        for (int i = 0; i <= fPartCount; ++i)
            if (PartStatusAt(i) == kPartRetrieved)
                ++retrieved;
        const std::int64_t k =
            std::max<std::int64_t>(2, retrieved * fLines / n) + retrieved * (n * 512 / kYEncLineBytes) / n;
        bytes = k * kYEncLineBytes;
    }
    if (bytes <= 0)
        return 0;
    const bool yEnc = nzb || (fSubject && std::strstr(fSubject, "yEnc"));
    const std::int64_t lines = bytes / (yEnc ? kYEncLineBytes : kOtherLineBytes);
    return std::int32_t(std::clamp<std::int64_t>(lines, 2, INT32_MAX));
}

std::int64_t CArticleHeader::GetProgressLines()
{
    return GetNZBFileSize() / kYEncLineBytes;
}

// ---- part files ---------------------------------------------------------------------------

void CArticleHeader::DeletePartFiles()
{
    if (!fParts || !GetMessageSet())
        return;
    for (int i = 0; i <= fPartCount; ++i) {
        if (PartStatusAt(i) != kPartRetrieved)
            continue;
        std::filesystem::path file;
        if (GetPartFSRef(std::int16_t(i), file))
            RemoveBusyFile(file);
    }
    // Watchers of the partial-files folder see the change themselves.
}

void CArticleHeader::FileDetected()
{
    if (fFileEntry)
        return;
    fFileEntry = fList->AddFileTreeReferences(this);
    if (fFileEntry)
        if (HeaderFileTree* tree = fList->GetFileTree())
            fFileSet = tree->RootCollection(fFileEntry);
}

namespace {

// The text of a head up to and with its first empty line (its header block).
std::string_view PlacedHeadBlock(std::string_view head)
{
    std::size_t at = 0;
    while (at < head.size()) {
        const std::size_t lf = head.find('\n', at);
        if (lf == std::string_view::npos)
            break;
        const std::size_t length = lf - at - (lf > at && head[lf - 1] == '\r' ? 1 : 0);
        at = lf + 1;
        if (length == 0)
            return head.substr(0, at);
    }
    return std::string_view();
}

// A key's value on the head's yEnc begin line ("name=" runs to the line's end).
std::string PlacedHeadBeginValue(std::string_view head, std::string_view key)
{
    const std::size_t begin = head.find("=ybegin ");
    if (begin == std::string_view::npos)
        return std::string();
    std::size_t end = head.find('\n', begin);
    std::string_view line = head.substr(begin, end == std::string_view::npos ? head.npos : end - begin);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::size_t nameAt = line.find(" name=");
    std::size_t at = line.find(std::string(" ") + std::string(key));
    if (at == std::string_view::npos || (key != "name=" && nameAt != std::string_view::npos && at > nameAt))
        return std::string();
    at += 1 + key.size();
    if (key == "name=")
        return std::string(line.substr(at));
    end = line.find(' ', at);
    return std::string(line.substr(at, end == std::string_view::npos ? line.npos : end - at));
}

}  // namespace

void CArticleHeader::WritePlacedPartFiles(PlacedSegments& placed)
{
    const std::string head = placed.Head();
    const std::string name = PlacedHeadBeginValue(head, "name=");
    const std::string block(PlacedHeadBlock(head));
    bool first = true;
    for (const auto& [slot, segment] : placed.Placed()) {
        std::filesystem::path file;
        if (slot > fPartCount || PartStatusAt(std::int16_t(slot)) != kPartRetrieved ||
            GetPartFSRef(std::int16_t(slot), file) || !GetPartPath(std::int16_t(slot), file))
            continue;
        // The first part file carries the header block: the decoder takes
        // the article's headers from it.
        const std::string text = placed.PartText(slot, first ? std::string_view(block) : std::string_view(), name,
                                                 fPartCount);
        first = false;
        std::filesystem::path beside = file;
        beside += ".new";
        const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw OSErr(OSErrFromErrno(errno));
        std::int64_t count = std::int64_t(text.size());
        OSErr err = FSWriteAll(fd, count, text.data());
        if (err == kNoErr && ::fsync(fd) != 0)
            err = OSErrFromErrno(errno);
        ::close(fd);
        if (err == kNoErr && ::rename(beside.c_str(), file.c_str()) != 0)
            err = OSErrFromErrno(errno);
        if (err != kNoErr) {
            ::unlink(beside.c_str());
            throw OSErr(err);
        }
    }
}

CArticleHeader::PlacedAssembly CArticleHeader::AssemblePlacedSegments(HeaderBodyDecoder& decoder,
                                                                      std::vector<OSErr>& failures,
                                                                      int& partsAssembled, bool& partMissing)
{
    PlacedSegments* placed = nullptr;
    try {
        placed = PlacedSegmentsFor(0);
    } catch (OSErr code) {
        failures.push_back(code);
        return PlacedAssembly::kNone;
    }
    if (!placed)
        return PlacedAssembly::kNone;
    // The work file is written outside any lock by the tasks of the parts
    // still downloading: it is finished only once none is.
    if (NumPartsDownloading() > 0)
        return PlacedAssembly::kBusy;
    bool partFiles = false;
    int missing = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    std::uint32_t findings = 0;
    std::vector<std::pair<int, PlacedSegments::Segment>> segments = placed->Placed();
    std::vector<const PlacedSegments::Segment*> bySlot(std::size_t(fPartCount) + 1, nullptr);
    for (const auto& [slot, segment] : segments)
        if (slot <= fPartCount)
            bySlot[std::size_t(slot)] = &segment;
    for (int i = 0; i <= fPartCount; ++i) {
        if (PartStatusAt(i) != kPartRetrieved)
            continue;
        std::filesystem::path file;
        if (GetPartFSRef(std::int16_t(i), file)) {
            partFiles = true;
        } else if (const PlacedSegments::Segment* segment = bySlot[std::size_t(i)]) {
            spans.emplace_back(segment->begin, segment->begin + segment->length);
            findings |= segment->findings;
        } else {
            ++missing;
        }
    }
    try {
        if (!partFiles) {
            placed->Finish();
            // Segments that overlap, or leave a gap in a file with every part
            // there, are not the file their sizes promise.
            std::sort(spans.begin(), spans.end());
            std::uint64_t reached = 0;
            bool overlap = false;
            for (const auto& [from, to] : spans) {
                overlap = overlap || from < reached;
                reached = std::max(reached, to);
            }
            bool gap = false;
            std::uint64_t at = 0;
            for (const auto& [from, to] : spans) {
                gap = gap || from > at;
                at = std::max(at, to);
            }
            gap = gap || at < placed->FileSize();
            bool everyPart = missing == 0;
            for (int i = 1; i <= fPartCount && everyPart; ++i)
                everyPart = PartStatusAt(i) == kPartRetrieved;
            if (overlap || (gap && everyPart))
                findings |= 1u << 4;  // the size the begin line gave is not what arrived
            unsigned char front[512];
            const std::size_t frontLength = placed->ReadFront(front, sizeof front);
            const std::string head = placed->Head();
            if (!spans.empty() &&
                decoder.AdoptDecodedFile(head, PlacedSegments::DataPath(placed->Base()), front, frontLength, findings)) {
                partsAssembled = int(spans.size());
                partMissing = missing > 0;
                ClosePlacedSegments(true);
                return PlacedAssembly::kDone;
            }
        }
        WritePlacedPartFiles(*placed);
        ClosePlacedSegments(true);
    } catch (OSErr code) {
        // Nothing placed is lost: the work file and its record stay for the
        // next try.
        failures.push_back(code);
        return PlacedAssembly::kDone;
    }
    return PlacedAssembly::kPartFiles;
}

bool CArticleHeader::AssembleParts(bool showProgress, bool final)
{
    if (fPartCount < 1 || !fParts)
        return false;
    HeaderMessageSet* set = GetMessageSet();
    if (!set)
        return false;
    HeaderSettings& settings = GetHeaderSettings();
    const bool partZero = PartZeroPresent();
    const bool allowIncomplete =
        set->GetSetType() == kSetTypeNZB && settings.PreferenceSwitch(kPrefAssembleIncompletes);

    // The counts over the whole table: a retrieved part of a post of one
    // part must be assembled as well.
    PartCounts counts;
    for (int i = 0; i <= fPartCount; ++i) {
        const std::int32_t status = PartStatusAt(i);
        if (status == kPartNotRetrieved && PartIDAt(i))
            ++counts.available;
        else if (status == kPartRetrieved)
            ++counts.retrieved;
        else if (status == kPartDownloading)
            ++counts.downloading;
    }
    if (counts.retrieved == 0)
        return false;
    const bool allRetrieved = counts.retrieved >= fPartCount + (partZero ? 1 : 0);
    const bool incompleteReady = allowIncomplete && counts.available == 0 && counts.downloading == 0;
    if (!final && !allRetrieved && !incompleteReady)
        return false;

    HeaderStoredArticle* article = FindArticle();
    if (!article)
        return false;
    SArticleAssembling assembling(article);

    SProgressAssembleParts progress;
    HeaderProgressTracker* tracker = nullptr;
    if (showProgress && fPartCount >= 3) {
        tracker = GetProgressTracker(true);
        if (tracker) {
            progress.SetArticleProgress(tracker);
            if (final)
                tracker->UpdateState();
        }
    }

    // The file work runs under the header's assembly lock; what reaches
    // other subsystems (the tracker, the error log, the header's state and
    // the set's commit) runs after it is released.
    AssemblyErrors errors(set->GetID());
    std::vector<OSErr> failures;
    std::unique_ptr<HeaderBodyDecoder> decoder;
    bool partMissing = false;
    int partsAssembled = 0;
    {
        SMutexLock lock(getAssembleMutex());
        decoder = GetHeaderDownloads().MakeAssemblyDecoder(article);
        if (!decoder)
            return false;
        const PlacedAssembly placed = AssemblePlacedSegments(*decoder, failures, partsAssembled, partMissing);
        if (placed == PlacedAssembly::kBusy)
            return false;
        if (placed == PlacedAssembly::kPartFiles)
            decoder = GetHeaderDownloads().MakeAssemblyDecoder(article);
        if (placed == PlacedAssembly::kDone) {
            try {
                decoder->Finish();
            } catch (OSErr code) {
                failures.push_back(code);
            }
        }
        if (placed != PlacedAssembly::kDone && decoder) {

            std::size_t bufferSize = kAssemblyBufferSize;
            std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
            if (!buffer) {
                bufferSize = kSmallAssemblyBufferSize;
                buffer.reset(new char[bufferSize]);
            }

            bool partUnreadable = false;
            bool decodeFailed = false;
            int partsRead = 0;
            for (int i = 0; i <= fPartCount; ++i) {
                if (PartStatusAt(i) != kPartRetrieved)
                    continue;
                std::filesystem::path file;
                if (!GetPartFSRef(std::int16_t(i), file)) {
                    partMissing = true;
                    continue;
                }
                SDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
                if (fd.Get() < 0) {
                    failures.push_back(OSErrFromErrno(errno));
                    partUnreadable = true;
                    continue;
                }
                ++partsRead;
                bool partStart = true;
                for (;;) {
                    std::int64_t length = 0;
                    try {
                        length = ReadChunkFromFileRefNum(buffer.get(), std::int64_t(bufferSize), fd.Get());
                    } catch (OSErr code) {
                        // A part that cannot be read to its end leaves the decoded
                        // file incomplete: its part files must stay.
                        failures.push_back(code);
                        partUnreadable = true;
                        break;
                    }
                    if (length <= 0)
                        break;
                    try {
                        decoder->ParseChunk(buffer.get(), std::size_t(length), partStart);
                    } catch (OSErr code) {
                        // The decoder failed on this chunk: the rest is still fed to
                        // it, but the decode counts as failed.
                        failures.push_back(code);
                        decodeFailed = true;
                    }
                    partStart = false;
                }
                ++partsAssembled;
            }
            // The last part file may end without a line end: the decoder holds
            // that line until it is told no more comes.
            try {
                decoder->Finish();
            } catch (OSErr code) {
                failures.push_back(code);
                decodeFailed = true;
            }

            if (partsRead > 0 && !partMissing && !partUnreadable && !decodeFailed && !decoder->MacDecodeFailure())
                DeletePartFiles();
        }
    }
    if (!decoder)
        return false;

    if (tracker) {
        for (int i = 0; i < partsAssembled; ++i) {
            tracker->MessageFromThread(HeaderProgressTracker::kPartAssembledMessage, nullptr);
            if (final)
                tracker->UpdateState();
        }
    }
    for (OSErr code : failures)
        errors.Log(code);

    SetState(article->GetState());
    HeaderContentState content = kContentBody;
    if (decoder->DecodedFile()) {
        if (decoder->DecodedVideo())
            content = kContentDecodedVideo;
        else if (decoder->DecodedAudio())
            content = kContentDecodedAudio;
        else if (decoder->DecodedImage())
            content = kContentDecodedImage;
        else
            content = kContentDecodedFile;
    }
    article->SetContent(content);
    SetContent(content);
    if (content != kContentBody)
        FileDetected();

    if (partMissing)
        errors.Log(kMissingPartFileErr);
    if (final) {
        progress.Done();
        if (tracker)
            tracker->UpdateState();
        set->CommitHeaders(true, true);
    }
    return true;
}

}  // namespace varn
