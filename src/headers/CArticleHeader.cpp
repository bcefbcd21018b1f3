#include "headers/CArticleHeader.h"

#include "foundation/FileNames.h"
#include "foundation/TextUtilities.h"
#include "foundation/UThreadUIUpdate.h"
#include "headers/CArticleHeaderList.h"
#include "headers/HeaderArticleSeams.h"
#include "headers/HeaderFileNames.h"
#include "headers/HeaderMessageSet.h"
#include "headers/HeaderServices.h"
#include "headers/HeaderTreeSeams.h"
#include "headers/PartMessageIDs.h"
#include "headers/PlacedSegments.h"
#include "platform/MainThreadQueue.h"
#include "store/DebugLog.h"
#include "subjects/MimeTypes.h"
#include "subjects/PartInfo.h"
#include "subjects/SubjectNames.h"
#include "subjects/UInternet.h"
#include "subjects/UMessageUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <memory>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varn {

namespace {

constexpr std::size_t kFullHeaderBufferSize = 32768;
constexpr std::size_t kMaxPartFilenameLength = 181;
// The interface update that redraws a header whose read state changed.
constexpr std::int16_t kHeaderStateUpdateCode = 62;

bool IsControlByte(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

void CopyOut(const char* text, void* value, std::size_t size)
{
    char* out = static_cast<char*>(value);
    if (!text)
        text = "";
    std::size_t length = Utf8CutLength(text, std::strlen(text), size - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

// The body of a field of a full header block, continuation lines joined.
std::string FieldBody(const char* header, const char* name)
{
    long offset = 0;
    long length = 0;
    if (!UInternet::FindField(name, header, &offset, &length))
        return {};
    std::string_view field(header + offset, std::size_t(length));
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos)
        return {};
    field.remove_prefix(colon + 1);
    std::string body;
    bool pendingBlank = false;
    for (char c : field) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            pendingBlank = !body.empty();
            continue;
        }
        if (pendingBlank)
            body += ' ';
        pendingBlank = false;
        body += c;
    }
    return body;
}

}  // namespace

// ---- free helpers ----------------------------------------------------------------

bool IsStorableMessageID(std::string_view text)
{
    if (text.size() < 2 || text.size() > kMaxMessageIDLength)
        return false;
    if (text.front() != '<' || text.back() != '>')
        return false;
    // Every byte from 0x21 to 0x7E, eight at a time: a byte of 0x80 or
    // more shows in its high bit; below that, one of 0x7F turns 0x80 plus
    // 1, and one below 0x21 stays below 0x80 plus 0x5F (no byte carries
    // into the next).
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = kOnes * 0x80;
    const char* at = text.data();
    std::size_t left = text.size();
#if defined(__SSE2__)
    // An ID of sixteen bytes or more (nearly every one) is read sixteen at a
    // time: read as signed, a byte is visible when it is above 0x20 and below
    // 0x7F (bytes of 0x80 or more are negative).  The last bytes are read in
    // one more block that ends with the text.
    if (left >= 16) {
        auto visible = [](const char* block) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            const __m128i good = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x20)),
                                               _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)));
            return _mm_movemask_epi8(good) == 0xFFFF;
        };
        for (; left > 16; at += 16, left -= 16)
            if (!visible(at))
                return false;
        return visible(at + left - 16);
    }
#endif
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        const std::uint64_t low = word & ~kHighs;
        if (((word | (low + kOnes) | ~(low + kOnes * 0x5F)) & kHighs) != 0)
            return false;
    }
    for (; left > 0; ++at, --left)
        if (static_cast<unsigned char>(*at) <= 0x20 || static_cast<unsigned char>(*at) >= 0x7F)
            return false;
    return true;
}

std::string CapReferences(std::string_view references)
{
    std::string text(references);
    for (char& c : text)
        if (IsControlByte(static_cast<unsigned char>(c)))
            c = ' ';
    if (text.size() <= kMaxReferencesLength)
        return text;
    // Drop whole Message-IDs from the front (the oldest ancestors) until the
    // rest fits; a text without separators keeps its end.
    std::size_t start = text.size() - kMaxReferencesLength;
    std::size_t cut = text.find_first_of(" <", start);
    if (cut != std::string::npos && cut > start && text[cut - 1] != ' ' && text[cut] == '<')
        start = cut;
    else if (cut != std::string::npos && text[cut] == ' ')
        start = cut;
    while (start < text.size() && text[start] == ' ')
        ++start;
    return text.substr(start);
}

// ---- storage ---------------------------------------------------------------------

void* CArticleHeader::operator new(std::size_t size, CArticleHeaderList* list)
{
    if (!list)
        throw OSErr(kNilPointerErr);
    void* block = list->Allocate(size);
    if (!block)
        throw OSErr(kNilPointerErr);
    return block;
}

void CArticleHeader::operator delete(void* block, CArticleHeaderList* list) noexcept
{
    if (list && block)
        list->DeallocateObject(block);
}

void CArticleHeader::operator delete(void*) noexcept
{
    DebugMessage("CArticleHeader::operator delete: Can't explicitly delete CArticleHeaders");
}

CArticleHeader::CArticleHeader(CArticleHeaderList* list) : fList(list)
{
    if (!list)
        throw OSErr(kNilPointerErr);
}

CArticleHeader::CArticleHeader(CArticleHeaderList* list, const char* from, const char* subject,
                               const char* messageID, std::int32_t groupID, std::int32_t setID,
                               std::int64_t articleNumber, std::int32_t lines, std::int32_t bytes,
                               ProgramDate date, const char* xref)
    : CArticleHeader(list)
{
    // The texts are shared and copied under one hold of the pool.
    CArticleHeaderList::PoolHold hold(*list);
    InitializeFromOverview(from, messageID, groupID, setID, articleNumber, lines, bytes, date, xref);
    SetSubjectFields(subject ? subject : "");
}

CArticleHeader::CArticleHeader(CArticleHeaderList* list, const char* from, const char* subject,
                               const char* messageID, std::int32_t groupID, std::int32_t setID,
                               std::int64_t articleNumber, std::int32_t lines, std::int32_t bytes,
                               ProgramDate date, const char* xref, const PartInfo* subjectPart,
                               SubjectCopy subjectCopy)
    : CArticleHeader(list)
{
    // The texts are shared and copied under one hold of the pool.
    CArticleHeaderList::PoolHold hold(*list);
    InitializeFromOverview(from, messageID, groupID, setID, articleNumber, lines, bytes, date, xref);
    SetSubjectFieldsWith(subject ? subject : "", subjectPart, subjectCopy);
}

void CArticleHeader::InitializeFromOverview(const char* from, const char* messageID, std::int32_t groupID,
                                            std::int32_t setID, std::int64_t articleNumber, std::int32_t lines,
                                            std::int32_t bytes, ProgramDate date, const char* xref)
{
    fArticleNumber = articleNumber;
    fLines = lines;
    fBytes = bytes;
    fDate = date;
    // The shared fields are named once, all four together.
    HeaderSharedFields shared;
    shared.groupID = groupID;
    shared.setID = setID;
    shared.from = SenderStorage(from ? from : "");
    bool numbered = false;
    // Measured once, for the shared copy and the crosspost count.
    const std::string_view xrefText = xref ? std::string_view(xref) : std::string_view();
    if (!xrefText.empty())
        shared.xref = XrefStorage(xrefText, numbered);
    SetFlag(kFlagAuthorInterned, false);
    ReplaceShared(shared, true, numbered);
    if (messageID) {
        std::string_view id(messageID);
        while (!id.empty() && (id.front() == ' ' || id.front() == '\t'))
            id.remove_prefix(1);
        // (A C string holds no NUL, which strchr would also have matched.)
        while (!id.empty() && (id.back() == ' ' || id.back() == '\t' || id.back() == '\r' || id.back() == '\n'))
            id.remove_suffix(1);
        if (IsStorableMessageID(id)) {
            // Part of a C string, the ID holds no NUL: it is copied as measured.
            CArticleHeaderList* list = fList;
            if (char* copy = list->AllocateString(id.size())) {
                std::memcpy(copy, id.data(), id.size());
                copy[id.size()] = '\0';
                fMessageID = copy;
            }
        }
    }
    // The stored Xref has the colons of the text (what it leaves off, the
    // article number, has none): they are counted in the text at hand.
    if (!xrefText.empty())
        fCrosspostCount = fType == kHeaderTypeMail ? 0 : CrosspostCountOf(xrefText);
    UpdateDisplayAuthor(256);
}

CArticleHeader::~CArticleHeader()
{
    DebugMessage("CArticleHeader destructor should never be called");
}

char* CArticleHeader::CopyCleanText(const char* text, std::size_t maxLength) const
{
    if (!text)
        return nullptr;
    std::size_t length = std::strlen(text);
    if (maxLength != std::string_view::npos && length > maxLength)
        length = Utf8CutLength(text, length, maxLength);
    return CopyCleanText(std::string_view(text, length));
}

char* CArticleHeader::CopyCleanText(std::string_view text) const
{
    char* copy = fList->AllocateString(text.size());
    if (!copy)
        throw OSErr(kNilPointerErr);
    for (std::size_t i = 0; i < text.size(); ++i)
        copy[i] = IsControlByte(static_cast<unsigned char>(text[i])) ? ' ' : text[i];
    copy[text.size()] = 0;
    return copy;
}

void CArticleHeader::FreeString(char*& text)
{
    // A file name kept as a range of the subject outlives it as a copy.
    if (&text == &fSubject) {
        DetachFilenameFromSubject();
        if (Flag(kFlagSubjectInterned)) {
            SetFlag(kFlagSubjectInterned, false);
            text = nullptr;
            return;
        }
    }
    // A part entry may point to the header's Message-ID (PartMessageIDs.h):
    // that text goes back to the pool once, when neither uses it any more.
    if (text && fMessageID && fParts) {
        if (&text != &fMessageID && text == fMessageID) {
            text = nullptr;
            return;
        }
        if (&text == &fMessageID)
            for (int i = 0; i < fParts->capacity; ++i)
                if (fParts->Entries()[i].messageID == text) {
                    text = nullptr;
                    return;
                }
    }
    if (text) {
        fList->DeallocateObject(text);
        text = nullptr;
    }
}

void CArticleHeader::ReleaseStorage()
{
    ReplaceShared(HeaderSharedFields(), false, false);
    FreeDisplayAuthor();
    FreeSortSubject();
    FreeFilename();
    FreeString(fSubject);
    FreeString(fMessageID);
    if (HeaderRareFields* rare = RareIfAny())
        FreeString(rare->references);
    ReleasePartTable();
    if (Rare().colorIDs) {
        fList->DeallocateObject(Rare().colorIDs);
        RareToSet().colorIDs = nullptr;
    }
    ReleaseGallery();
    ReleaseWrapper();
    ClosePlacedSegments(false);
    // The header goes back to the pool next: its rare fields go first.
    if (HeaderRareFields* rare = fRare.exchange(nullptr, std::memory_order_acq_rel))
        fList->DeallocateObject(rare);
}

const HeaderRareFields CArticleHeader::kNoRareFields{};

HeaderRareFields& CArticleHeader::RareToSet()
{
    if (HeaderRareFields* rare = fRare.load(std::memory_order_acquire))
        return *rare;
    void* block = fList->Allocate(sizeof(HeaderRareFields));
    if (!block)
        throw OSErr(kNilPointerErr);
    auto* fresh = ::new (block) HeaderRareFields;
    // Two threads may set a first rare field at once: one block wins.
    HeaderRareFields* expected = nullptr;
    if (fRare.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
        return *fresh;
    fList->DeallocateObject(fresh);
    return *expected;
}

void CArticleHeader::SetStoredArticle(HeaderStoredArticle* article)
{
    if (article)
        RareToSet().storedArticle = article;
    else if (HeaderRareFields* rare = RareIfAny())
        rare->storedArticle = nullptr;
}

void CArticleHeader::RelinquishWrapper()
{
    if (HeaderRareFields* rare = RareIfAny())
        rare->wrapper = nullptr;
}

// ---- dirty tracking ----------------------------------------------------------------

void CArticleHeader::MarkDirty()
{
    // A header already dirty (a download adds part after part to one) is
    // only read: the marking is a locked write.
    if (!Flag(kFlagDirty) && (fFlags.fetch_or(kFlagDirty) & kFlagDirty) == 0)
        fList->IncrementDirtyCount();
}

void CArticleHeader::StringsChanged(bool always)
{
    if (always || GetRecordOffset() != 0)
        fList->SetCompactionNeeded();
}

// ---- numbers -------------------------------------------------------------------------

void CArticleHeader::SetID(std::int32_t id)
{
    fID = id;
    // As in MarkDirty: a header already marked is only read.
    if (!Flag(kFlagDirty))
        fFlags.fetch_or(kFlagDirty);
}

void CArticleHeader::SetFileTreeEntryID(std::int32_t id)
{
    if (fFileTreeOrIdentityID != id) {
        fFileTreeOrIdentityID = id;
        MarkDirty();
    }
}

void CArticleHeader::SetAliasID(std::int32_t id)
{
    if (fType == kHeaderTypeOutgoing || fType == kHeaderTypeOutgoingSent)
        SetFileTreeEntryID(id);
}

std::int32_t CArticleHeader::GetAliasID()
{
    if (fType != kHeaderTypeOutgoing && fType != kHeaderTypeOutgoingSent)
        return 0;
    // A header without identity takes its draft's and keeps it.
    if (fFileTreeOrIdentityID == 0) {
        if (HeaderStoredArticle* draft = FindArticle()) {
            if (const std::int32_t identity = draft->GetIdentityID(); identity != 0)
                SetAliasID(identity);
        }
    }
    return fFileTreeOrIdentityID;
}

void CArticleHeader::SetArticleNumber(std::int64_t number)
{
    if (fArticleNumber != number) {
        DetachXrefFromNumber();
        fArticleNumber = number;
        MarkDirty();
    }
}

void CArticleHeader::SetGroupID(std::int32_t groupID)
{
    if (GetGroupID() != groupID) {
        HeaderSharedFields shared = Shared();
        shared.groupID = groupID;
        fShared = fList->ShareFields(shared);
        MarkDirty();
    }
}

void CArticleHeader::SetSortID(std::int32_t sortID)
{
    if (GetSortID() != sortID) {
        StoreSortID(sortID);
        MarkDirty();
    }
}

void CArticleHeader::SetSetID(std::int32_t setID)
{
    if (GetSetID() != setID) {
        HeaderSharedFields shared = Shared();
        shared.setID = setID;
        fShared = fList->ShareFields(shared);
        MarkDirty();
    }
}

void CArticleHeader::StoreSortID(std::int32_t sortID)
{
    if (sortID != 0)
        RareToSet().sortID = sortID;
    else if (HeaderRareFields* rare = RareIfAny())
        rare->sortID = 0;
}

void CArticleHeader::SetDate(ProgramDate date)
{
    fDate = date;
    MarkDirty();
}

void CArticleHeader::SetStoredArticleID(std::int32_t id)
{
    if (GetStoredArticleID() != id) {
        StoreStoredArticleID(id);
        MarkDirty();
        CArticleHeaderList::ImageCountsChanged();
    }
}

void CArticleHeader::StoreStoredArticleID(std::int32_t id)
{
    if (id != 0)
        RareToSet().storedArticleID = id;
    else if (HeaderRareFields* rare = RareIfAny())
        rare->storedArticleID = 0;
}

void CArticleHeader::SetScore(std::int16_t score)
{
    if (fScore != score) {
        fScore = score;
        MarkDirty();
    }
}

// ---- state bytes ---------------------------------------------------------------------

void CArticleHeader::SetType(HeaderType type)
{
    if (type < 0 || type > 6)
        return;
    if (fType != type) {
        fType = type;
        MarkDirty();
    }
    if (fType == kHeaderTypeMail)
        fCrosspostCount = 0;
    if ((fType == kHeaderTypeNews || fType == kHeaderTypeMail) && !HasDisplayAuthor())
        UpdateDisplayAuthor(512);
}

void CArticleHeader::SetContent(HeaderContentState content)
{
    if (content < 0 || content > 15)
        return;
    if (fContent != content) {
        // The gallery counts a header without a body as one item.
        if ((fContent < kContentBody) != (content < kContentBody))
            CArticleHeaderList::ImageCountsChanged();
        fContent = content;
        MarkDirty();
    }
}

void CArticleHeader::SetState(HeaderReadState state)
{
    if (state < 0 || state > 9)
        return;
    if (fState != state) {
        fState = state;
        MarkDirty();
    }
    if (fThreadEntry && platform::MainThreadQueue::InMainThread())
        GetHeaderRedraws().RefreshThreadTreeEntry(fThreadEntry);
}

void CArticleHeader::ts_SetState(HeaderReadState state)
{
    if (state < 0 || state > 9)
        return;
    if (fState != state) {
        fState = state;
        MarkDirty();
    }
    HeaderMessageSet* set = GetMessageSet();
    UIUpdate update;
    UThreadUIUpdate::InitUIUpdateStruct(update);
    update.setID = set ? set->GetID() : Shared().setID;
    update.headerID = fID;
    update.codes[0] = kHeaderStateUpdateCode;
    UThreadUIUpdate::DoUIUpdate(update, 1);
}

void CArticleHeader::SetLabel(std::int8_t label)
{
    if (label < 0 || label > 19)
        return;
    if (fLabel != label) {
        fLabel = label;
        MarkDirty();
    }
}

// The status bytes are stored as '0' + value: values that would give a
// control character or a tab are refused.
void CArticleHeader::SetCacheStatus(std::int8_t status)
{
    if (status < 0 || status > 63)
        return;
    if (fCacheStatus != status) {
        fCacheStatus = status;
        MarkDirty();
    }
}

void CArticleHeader::SetWatchStatus(std::int8_t status)
{
    if (status < 0 || status > 63)
        return;
    if (fWatchStatus != status) {
        fWatchStatus = status;
        MarkDirty();
    }
}

void CArticleHeader::SetFileTreeStatus(std::int8_t status)
{
    if (status < 0 || status > 63)
        return;
    if (fFileTreeStatus != status) {
        fFileTreeStatus = status;
        MarkDirty();
    }
}

// ---- colours ---------------------------------------------------------------------------

void CArticleHeader::Colorize(std::uint8_t kind, std::int32_t colorID, bool exclusive)
{
    if (kind == 0 || kind > kColorAuthorText || !std::has_single_bit(unsigned(kind)))
        return;
    const int bit = std::countr_zero(unsigned(kind));
    if (colorID == kColorIDClear) {
        if (Rare().colorIDs)
            Rare().colorIDs[bit] = 0;
        fColorMask &= std::uint8_t(~kind);
    } else {
        if (!Rare().colorIDs) {
            RareToSet().colorIDs = fList->AllocateLongArray(kColorKindCount);
            if (!Rare().colorIDs)
                throw OSErr(kNilPointerErr);
            std::fill(Rare().colorIDs, Rare().colorIDs + kColorKindCount, 0);
        }
        Rare().colorIDs[bit] = colorID;
        fColorMask |= kind;
        if (exclusive) {
            if (kind == kColorRowBackground)
                fColorMask &= 0xEB;
            else if (kind == kColorRowText)
                fColorMask &= 0xD7;
        }
    }
    StringsChanged(true);
    MarkDirty();
}

void CArticleHeader::RemoveColor()
{
    if (fColorMask != 0) {
        fColorMask = 0;
        StringsChanged();
        MarkDirty();
    }
}

std::int32_t CArticleHeader::GetColorIDForMask(std::uint8_t kind) const
{
    if (!Rare().colorIDs || !(fColorMask & kind) || !std::has_single_bit(unsigned(kind)) || kind > kColorAuthorText)
        return 0;
    return Rare().colorIDs[std::countr_zero(unsigned(kind))];
}

int CArticleHeader::NumColorFields() const
{
    return std::popcount(unsigned(fColorMask & 0x3F));
}

int CArticleHeader::GetColorIDArrayIndexForIndex(int index) const
{
    int seen = 0;
    for (int bit = 0; bit < kColorKindCount; ++bit) {
        if (fColorMask & (1u << bit)) {
            if (seen == index)
                return bit;
            ++seen;
        }
    }
    return -1;
}

// ---- texts -----------------------------------------------------------------------------

void CArticleHeader::UpdateDisplayAuthor(std::size_t limit)
{
    if (fType != kHeaderTypeNews && fType != kHeaderTypeMail)
        return;
    FreeDisplayAuthor();
    if (!Shared().from)
        return;
    // An interned sender keeps its display name beside it, so the name is
    // worked out once per sender rather than once per header.
    const bool shared = Flag(kFlagFromInterned) && limit == kInternedAuthorLimit;
    if (shared) {
        if (SharedSenderAuthor(Shared().from)) {
            SetFlag(kFlagAuthorInterned, true);
            return;
        }
    }
    char buffer[512] = {};
    UMessageUtils::CanonizeSender(Shared().from, buffer, std::min(limit, sizeof buffer));
    if (shared) {
        const char* author = InternCleanText(buffer);
        fList->SetInternedSenderAuthor(Shared().from, author);
        SetFlag(kFlagAuthorInterned, true);
        return;
    }
    char* own = CopyCleanText(buffer, std::string_view::npos);
    RareToSet().displayAuthor = own;
}

void CArticleHeader::FreeDisplayAuthor()
{
    // A shared display name belongs to the list.
    SetFlag(kFlagAuthorInterned, false);
    if (HeaderRareFields* rare = RareIfAny())
        FreeString(rare->displayAuthor);
}

namespace {

// Whether some byte is below 0x20 or is 0x7F.  Eight bytes at a time: a
// byte below 0x20 sets its top bit in (word - 0x20...) while its own top
// bit is clear, and a 0x7F turns to zero in (word ^ 0x7F...).  Either test
// answers a whole word exactly (a borrow flags only bytes above a found
// one).
bool HasControlByte(std::string_view text)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const char* at = text.data();
    std::size_t left = text.size();
#if defined(__SSE2__)
    // A text of sixteen bytes or more is read sixteen at a time: a byte is
    // below 0x20 where the lesser of it and 0x1F is the byte itself.  The
    // last bytes are read in one more block that ends with the text (it
    // reads some bytes a second time).
    if (left >= 16) {
        auto any = [](const char* block) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
            const __m128i deleted = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F));
            return _mm_movemask_epi8(_mm_or_si128(low, deleted)) != 0;
        };
        for (; left >= 16; at += 16, left -= 16)
            if (any(at))
                return true;
        return left > 0 && any(at + left - 16);
    }
#endif
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        const std::uint64_t deleted = word ^ (kOnes * 0x7F);
        if ((((word - kOnes * 0x20) & ~word) | ((deleted - kOnes) & ~deleted)) & kHighs)
            return true;
    }
    for (; left > 0; ++at, --left)
        if (IsControlByte(static_cast<unsigned char>(*at)))
            return true;
    return false;
}

}  // namespace

// The number of colons of an Xref text (one per group), at most 255.
std::uint8_t CArticleHeader::CrosspostCountOf(std::string_view xref)
{
    std::size_t colons = 0;
    const char* at = xref.data();
    std::size_t left = xref.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: a colon's byte compares as all ones (-1), so
    // subtracting the comparison counts it in its lane.  The lanes are
    // summed before they can overflow, and at the end; the last bytes are
    // read in a block that ends with the text, with the bytes already
    // counted masked off.
    if (left >= 16) {
        static constexpr char kLastBytes[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const __m128i colon = _mm_set1_epi8(':');
        const __m128i zero = _mm_setzero_si128();
        auto sum = [zero](__m128i lanes) {
            const __m128i halves = _mm_sad_epu8(lanes, zero);
            return std::size_t(_mm_cvtsi128_si32(halves)) + std::size_t(_mm_extract_epi16(halves, 4));
        };
        auto matches = [colon](const char* block) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), colon);
        };
        __m128i lanes = zero;
        int blocks = 0;
        for (; left > 16; at += 16, left -= 16) {
            lanes = _mm_sub_epi8(lanes, matches(at));
            if (++blocks == 254) {
                colons += sum(lanes);
                lanes = zero;
                blocks = 0;
            }
        }
        const __m128i fresh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastBytes + left));
        lanes = _mm_sub_epi8(lanes, _mm_and_si128(matches(at + left - 16), fresh));
        return std::uint8_t(std::min<std::size_t>(colons + sum(lanes), 255));
    }
#endif
    for (; left > 0; ++at, --left)
        colons += *at == ':' ? 1 : 0;
    return std::uint8_t(std::min<std::size_t>(colons, 255));
}

namespace {

// The text with each control byte turned into a space; a text without any
// comes back as it stands, and only one with some is copied into clean.
std::string_view WithoutControlBytes(std::string_view text, std::string& clean)
{
    if (!HasControlByte(text))
        return text;
    clean.assign(text);
    for (char& c : clean)
        if (IsControlByte(static_cast<unsigned char>(c)))
            c = ' ';
    return clean;
}

}  // namespace

const char* CArticleHeader::InternCleanText(const char* text)
{
    return InternCleanText(std::string_view(text));
}

const char* CArticleHeader::InternCleanText(std::string_view text)
{
    // Most texts repeat the one shared last (a group's Xref prefix), which
    // holds no control byte: such a text needs no cleaning.
    if (const char* known = fList->FindCleanText(text))
        return known;
    // Most others hold no control byte either: they are looked up as they
    // stand, without a cleaned copy.
    std::string clean;
    text = WithoutControlBytes(text, clean);
    const char* shared = fList->InternCleanedText(text);
    if (!shared)
        throw OSErr(kNilPointerErr);
    return shared;
}

char* CArticleHeader::SenderStorage(const char* from)
{
    std::string_view text(from);
    // A sender equal to a shared copy holds no control byte (see
    // InternCleanText).
    if (const char* known = fList->FindInternedSender(text))
        return const_cast<char*>(known);
    std::string clean;
    text = WithoutControlBytes(text, clean);
    const char* shared = fList->InternSender(text);
    if (!shared)
        throw OSErr(kNilPointerErr);
    return const_cast<char*>(shared);
}

void CArticleHeader::SetSenderText(const char* from)
{
    // The shared display name goes with the shared sender.
    SetFlag(kFlagAuthorInterned, false);
    HeaderSharedFields shared = Shared();
    shared.from = SenderStorage(from);
    ReplaceShared(shared, true, Flag(kFlagXrefNumbered));
}

const HeaderSharedFields& CArticleHeader::Shared() const
{
    return fList->SharedFieldsAt(fShared);
}

void CArticleHeader::ReplaceShared(const HeaderSharedFields& next, bool fromInterned, bool xrefNumbered)
{
    // Number 0 is always the empty combination (a new header's): it needs
    // no look-up.
    const HeaderSharedFields old = fShared != 0 ? Shared() : HeaderSharedFields();
    const bool oldFromOwn = old.from && !Flag(kFlagFromInterned);
    const bool oldXrefOwn = old.xref && !Flag(kFlagXrefNumbered);
    fShared = fList->ShareFields(next);
    SetFlag(kFlagFromInterned, fromInterned && next.from);
    SetFlag(kFlagXrefNumbered, xrefNumbered && next.xref);
    // Texts of the header's own go back to the pool once nothing names them.
    if (oldFromOwn && old.from != next.from)
        fList->DeallocateObject(old.from);
    if (oldXrefOwn && old.xref != next.xref)
        fList->DeallocateObject(old.xref);
}

void CArticleHeader::SetCrosspostFromXref()
{
    const char* xref = Shared().xref;
    if (fType == kHeaderTypeMail || !xref) {
        fCrosspostCount = 0;
        return;
    }
    fCrosspostCount = CrosspostCountOf(xref);
}

void CArticleHeader::SetFrom(const char* from)
{
    if (!from)
        from = "";
    const char* old = Shared().from;
    if (old && std::strcmp(old, from) == 0)
        return;
    const bool hadAuthor = HasDisplayAuthor();
    SetFlag(kFlagAuthorInterned, false);
    HeaderSharedFields shared = Shared();
    shared.from = CopyCleanText(from, std::string_view::npos);
    ReplaceShared(shared, false, Flag(kFlagXrefNumbered));
    if (hadAuthor)
        UpdateDisplayAuthor(512);
    MarkDirty();
    StringsChanged();
}

void CArticleHeader::SetTo(const char* to)
{
    const bool hadAuthor = HasDisplayAuthor();
    SetFlag(kFlagAuthorInterned, false);
    HeaderSharedFields shared = Shared();
    shared.from = CopyCleanText(to ? to : "", std::string_view::npos);
    ReplaceShared(shared, false, Flag(kFlagXrefNumbered));
    if (hadAuthor)
        UpdateDisplayAuthor(512);
    MarkDirty();
    StringsChanged(true);
}

bool CArticleHeader::SetMessageID(const char* messageID)
{
    std::string_view id = messageID ? std::string_view(messageID) : std::string_view();
    while (!id.empty() && std::strchr(" \t\r\n", id.front()))
        id.remove_prefix(1);
    while (!id.empty() && std::strchr(" \t\r\n", id.back()))
        id.remove_suffix(1);
    const bool valid = IsStorableMessageID(id);
    if (!valid)
        id = {};
    std::string_view old = fMessageID ? std::string_view(fMessageID) : std::string_view();
    if (old == id)
        return valid;
    const bool inTables = Flag(kFlagInTables);
    if (inTables)
        fList->HeaderKeysChanging(this);
    FreeString(fMessageID);
    if (!id.empty())
        fMessageID = fList->CopyString(id.data(), id.size());
    if (inTables)
        fList->HeaderKeysChanged(this);
    MarkDirty();
    StringsChanged();
    return valid;
}

void CArticleHeader::StoreXref(std::string_view text)
{
    bool numbered = false;
    HeaderSharedFields shared = Shared();
    shared.xref = XrefStorage(text, numbered);
    ReplaceShared(shared, Flag(kFlagFromInterned), numbered);
}

char* CArticleHeader::XrefStorage(std::string_view text, bool& numbered)
{
    numbered = false;
    if (fArticleNumber > 0) {
        // The text ends with ':' and the number's decimal digits: as many
        // digits as the number has (worked out from its bit width), reading
        // as the number.  A leading zero would read as less than it.
        static constexpr auto kPowersOfTen = [] {
            std::array<std::uint64_t, 20> powers{};
            powers[0] = 1;
            for (std::size_t i = 1; i < powers.size(); ++i)
                powers[i] = powers[i - 1] * 10;
            return powers;
        }();
        const auto article = std::uint64_t(fArticleNumber);
        const unsigned estimate = unsigned(std::bit_width(article)) * 1233 >> 12;
        const std::size_t number = estimate + 1 - (article < kPowersOfTen[estimate] ? 1 : 0);
        bool ends = text.size() > number + 1 && text[text.size() - number - 1] == ':';
        std::uint64_t value = 0;
        for (std::size_t i = text.size() - number; ends && i < text.size(); ++i) {
            const auto digit = std::uint64_t(static_cast<unsigned char>(text[i])) - '0';
            ends = digit <= 9;
            value = value * 10 + digit;
        }
        if (ends && value == article) {
            const std::string_view prefix = text.substr(0, text.size() - number);
            // A NUL inside the text would end the shared copy early.
            if (prefix.find('\0') == std::string_view::npos) {
                numbered = true;
                // While a file loads, the prefix is mostly the one a recent
                // record had (a shared copy, without control bytes).
                LoadRecentTexts* const load = fList->LoadRecent();
                RecentTexts* recent = load ? &load->xrefs : nullptr;
                const char* shared = recent ? recent->Find(prefix) : nullptr;
                if (!shared) {
                    shared = InternCleanText(prefix);
                    // A prefix with control bytes has a shorter clean copy:
                    // it is not kept, as it could never be found as it stands.
                    if (recent && std::strlen(shared) == prefix.size())
                        recent->Note(shared, prefix.size());
                }
                return const_cast<char*>(shared);
            }
        }
    }
    return CopyCleanText(text);
}

void CArticleHeader::DetachXrefFromNumber()
{
    if (!Flag(kFlagXrefNumbered))
        return;
    HeaderSharedFields shared = Shared();
    shared.xref = CopyCleanText(XrefText());
    ReplaceShared(shared, Flag(kFlagFromInterned), false);
}

std::string CArticleHeader::XrefText() const
{
    std::string text;
    GetXref(text);
    return text;
}

bool CArticleHeader::GetXref(std::string& text) const
{
    text.clear();
    const char* xref = Shared().xref;
    if (!xref)
        return false;
    text.append(xref);
    if (Flag(kFlagXrefNumbered)) {
        char digits[24];
        const auto [end, error] = std::to_chars(digits, digits + sizeof digits, fArticleNumber);
        if (error == std::errc())
            text.append(digits, end);
    }
    return true;
}

void CArticleHeader::SetXref(const char* xref)
{
    std::string_view text = xref ? std::string_view(xref) : std::string_view();
    const std::string old = XrefText();
    if (old == text)
        return;
    if (text.empty()) {
        HeaderSharedFields shared = Shared();
        shared.xref = nullptr;
        ReplaceShared(shared, Flag(kFlagFromInterned), false);
    } else {
        StoreXref(text);
    }
    SetCrosspostFromXref();
    MarkDirty();
    StringsChanged();
}

void CArticleHeader::SetFilename(const char* name)
{
    std::string_view text = name ? std::string_view(name) : std::string_view();
    std::string clean;
    text = WithoutControlBytes(text, clean);
    if (FileNameView() == text && HasFilename() == (name != nullptr))
        return;
    FreeFilename();
    if (name)
        PlaceFilename(text);
    MarkDirty();
    StringsChanged();
}

std::string_view CArticleHeader::FileNameView() const
{
    const std::uint32_t range = fFileNameRange.load(std::memory_order_relaxed);
    if (range == kNoFileNameRange) {
        const char* own = Rare().fileName;
        return own ? std::string_view(own) : std::string_view();
    }
    const char* subject = fSubject;
    if (!subject)
        return {};
    // Clamped to the subject, which another thread may be replacing: only
    // the bytes up to the name's end are measured.
    const std::size_t size = ::strnlen(subject, (range >> 16) + (range & 0xFFFFu));
    const std::size_t offset = std::min<std::size_t>(range >> 16, size);
    return std::string_view(subject + offset, std::min<std::size_t>(range & 0xFFFFu, size - offset));
}

const char* CArticleHeader::GetFilename() const
{
    if (fFileNameRange.load(std::memory_order_relaxed) == kNoFileNameRange)
        return Rare().fileName;
    // A caller may keep the text while the subject changes: it gets the
    // list's shared copy, which stays.  The header itself reads the range.
    const char* shared = fList->InternText(FileNameView());
    if (!shared)
        throw OSErr(kNilPointerErr);
    return shared;
}

std::uint32_t CArticleHeader::FileNameRangeIn(const char* subject, std::string_view name)
{
    if (!subject)
        return kNoFileNameRange;
    const std::size_t at = std::string_view(subject).find(name);
    if (at == std::string_view::npos || at > 0xFFFFu || name.size() > 0xFFFFu)
        return kNoFileNameRange;
    // (The one range that would read as none is kept as a copy.)
    return std::uint32_t(at) << 16 | std::uint32_t(name.size());
}

std::uint32_t CArticleHeader::FilenamePlacement(const char* subject, std::string_view name)
{
    static_assert(kNoFilenamePlacement == kNoFileNameRange);
    // An empty name or one with control bytes goes the usual way.
    if (name.empty() || HasControlByte(name))
        return kNoFilenamePlacement;
    return FileNameRangeIn(subject, name);
}

void CArticleHeader::SetFilenamePlaced(const char* name, std::uint32_t placement)
{
    if (!name || placement == kNoFilenamePlacement) {
        SetFilename(name);
        return;
    }
    // The name is clean and is the subject's text at placement: the same
    // as SetFilename, without looking for it again.  A header that already
    // has that name is left as it is.
    const std::uint32_t current = fFileNameRange.load(std::memory_order_relaxed);
    if (current == placement)
        return;
    if (HasFilename() && FileNameView() == std::string_view(name))
        return;
    FreeFilename();
    fFileNameRange.store(placement, std::memory_order_relaxed);
    MarkDirty();
    StringsChanged();
}

void CArticleHeader::PlaceFilename(std::string_view name)
{
    // Most names are the quoted name of the subject: they cost no text of
    // their own.
    if (const std::uint32_t range = FileNameRangeIn(fSubject, name); range != kNoFileNameRange) {
        if (HeaderRareFields* rare = RareIfAny())
            FreeString(rare->fileName);
        fFileNameRange.store(range, std::memory_order_relaxed);
        return;
    }
    char* copy = CopyCleanText(name);
    fFileNameRange.store(kNoFileNameRange, std::memory_order_relaxed);
    HeaderRareFields& rare = RareToSet();
    FreeString(rare.fileName);
    rare.fileName = copy;
}

void CArticleHeader::FreeFilename()
{
    fFileNameRange.store(kNoFileNameRange, std::memory_order_relaxed);
    if (HeaderRareFields* rare = RareIfAny())
        FreeString(rare->fileName);
}

void CArticleHeader::DetachFilenameFromSubject()
{
    if (fFileNameRange.load(std::memory_order_relaxed) == kNoFileNameRange)
        return;
    const std::string name(FileNameView());
    char* copy = CopyCleanText(name);
    HeaderRareFields& rare = RareToSet();
    FreeString(rare.fileName);
    rare.fileName = copy;
    fFileNameRange.store(kNoFileNameRange, std::memory_order_relaxed);
}

void CArticleHeader::RejoinFilenameToSubject()
{
    HeaderRareFields* rare = RareIfAny();
    if (!rare || !rare->fileName || !fSubject)
        return;
    const std::string name(rare->fileName);
    PlaceFilename(name);
}

void CArticleHeader::SetReferencesText(const char* references)
{
    if (HeaderRareFields* rare = RareIfAny())
        FreeString(rare->references);
    if (references && *references) {
        std::string capped = CapReferences(references);
        RareToSet().references = fList->CopyString(capped.data(), capped.size());
    }
}

std::string CArticleHeader::GetReferences() const
{
    std::string out;
    // A reader (the rules, the views) must not disturb what the header
    // file's writer has recorded: the tree is only peeked at.
    if (fThreadEntry) {
        if (HeaderThreadTree* tree = fList->GetThreadTree())
            if (tree->PeekReferences(this, out))
                return out;
    }
    return Rare().references ? std::string(Rare().references) : std::string();
}

void CArticleHeader::SetSortSubject(const char* canonized)
{
    // The canonized subject is the subject's end in lower case, unless the
    // subject was cut.  Every comparison of sort subjects ignores ASCII
    // case, so the end of the subject itself serves and no second copy is
    // kept; a sort subject that is not such an end gets its own copy.
    FreeSortSubject();
    const std::size_t sortLength = std::strlen(canonized);
    const std::size_t subjectLength = fSubject ? std::strlen(fSubject) : 0;
    if (fSubject && sortLength <= subjectLength && subjectLength - sortLength <= std::size_t(INT16_MAX)) {
        const char* tail = fSubject + (subjectLength - sortLength);
        bool same = true;
        for (std::size_t i = 0; same && i < sortLength; ++i) {
            const unsigned char a = static_cast<unsigned char>(tail[i]);
            const unsigned char b = static_cast<unsigned char>(canonized[i]);
            same = a == b || (IsControlByte(b) && a == ' ') || (a >= 'A' && a <= 'Z' && a + 32 == b);
        }
        if (same) {
            fSortOffset = std::int16_t(subjectLength - sortLength);
            return;
        }
    }
    char* copy = CopyCleanText(canonized, std::string_view::npos);
    RareToSet().sortSubject = copy;
}

void CArticleHeader::FreeSortSubject()
{
    // A sort subject that is the end of the subject is no text of its own.
    fSortOffset = -1;
    if (HeaderRareFields* rare = RareIfAny())
        FreeString(rare->sortSubject);
}

void CArticleHeader::SetSubjectStorage(std::string_view text, std::int16_t strippedLength, SubjectCopy copy)
{
    const bool share = strippedLength >= 0 && copy == SubjectCopy::kShare;
    if (text.size() > kMaxSubjectLength) {
        std::size_t start = Utf8NextBoundary(text.data(), text.size(), text.size() - kMaxSubjectLength);
        text.remove_prefix(start);
    }
    // Most subjects are short and hold no control byte (one pass over the
    // text tells): such a subject is stored as it stands, and its canonized
    // form is its whole end behind the skipped prefixes, so the sort offset
    // is found on the text itself, without a lower-case copy to compare.
    if (text.size() <= kMaxSubjectLength && !HasControlByte(text)) {
        const std::size_t sortStart = SortSubjectStart(text);
        // The new text is stored before the old one goes: the text may be
        // the header's own subject.  The segments of a multi-part post
        // repeat its stripped subject: they share one copy.
        char* stored = nullptr;
        if (share) {
            stored = const_cast<char*>(fList->InternSubject(text));
        } else if ((stored = fList->AllocateString(text.size())) != nullptr) {
            std::memcpy(stored, text.data(), text.size());
            stored[text.size()] = '\0';
        }
        if (!stored)
            throw OSErr(kNilPointerErr);
        const bool inTables = Flag(kFlagInTables);
        if (inTables)
            fList->HeaderKeysChanging(this);
        FreeSortSubject();
        FreeString(fSubject);
        fSubject = stored;
        if (share)
            SetFlag(kFlagSubjectInterned, true);
        RejoinFilenameToSubject();
        fSortOffset = std::int16_t(sortStart);
        fStrippedLength = strippedLength < 0
                              ? std::int16_t(-1)
                              : std::int16_t(std::min<std::size_t>(std::size_t(strippedLength), text.size()));
        if (inTables)
            fList->HeaderKeysChanged(this);
        return;
    }
    // The rest (a control byte, or a subject that bytes which are no UTF-8
    // kept longer) is canonized into a buffer.  The cut subject fits a
    // buffer on the stack (a copy on the heap only where it is longer); the
    // canonizer reads it NUL-terminated.
    char buffer[kMaxSubjectLength + 1];
    std::string longer;
    const char* subject = buffer;
    if (text.size() < sizeof buffer) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    } else {
        longer.assign(text);
        subject = longer.c_str();
    }
    char sortBuffer[kMaxSubjectLength + 1];
    UMessageUtils::CanonizeSubject(subject, sortBuffer, sizeof sortBuffer);
    const bool inTables = Flag(kFlagInTables);
    if (inTables)
        fList->HeaderKeysChanging(this);
    FreeSortSubject();
    FreeString(fSubject);
    if (share) {
        std::string clean;
        const std::string_view cleaned = WithoutControlBytes(std::string_view(subject, text.size()), clean);
        const char* shared = fList->InternSubject(cleaned);
        if (!shared)
            throw OSErr(kNilPointerErr);
        fSubject = const_cast<char*>(shared);
        SetFlag(kFlagSubjectInterned, true);
    } else {
        fSubject = CopyCleanText(std::string_view(subject, text.size()));
    }
    RejoinFilenameToSubject();
    SetSortSubject(sortBuffer);
    fStrippedLength = strippedLength < 0 ? std::int16_t(-1)
                                         : std::int16_t(std::min<std::size_t>(std::size_t(strippedLength),
                                                                              std::strlen(fSubject)));
    if (inTables)
        fList->HeaderKeysChanged(this);
}

void CArticleHeader::SetSubjectFields(const char* subject)
{
    if (!subject)
        subject = "";
    PartInfo info;
    InitPartInfo(&info);
    const bool found = MightContainPart(subject) && GetPartInfo(subject, &info);
    SetSubjectFieldsWith(subject, found ? &info : nullptr);
}

void CArticleHeader::SetSubjectFieldsWith(const char* subject, const PartInfo* info, SubjectCopy copy)
{
    std::string_view text(subject);
    std::int16_t stripped = -1;
    if (info) {
        bool accept = !info->loose;
        if (info->loose) {
            std::uint16_t offset = 0;
            accept = GetSuffixFromSubject(subject, &offset) != nullptr && (info->zeroBased || fLines >= 20);
        }
        if (accept) {
            std::size_t baseLength = std::strlen(info->baseSubject);
            if (!(info->part == 1 && info->totalAsWritten == 1))
                text = std::string_view(info->baseSubject, baseLength);
            stripped = std::int16_t(std::min<std::size_t>(baseLength, std::size_t(kMaxStrippedSubjectLength)));
        }
    }
    SetSubjectStorage(text, stripped, copy);
}

std::size_t CArticleHeader::SortSubjectStart(std::string_view subject)
{
    // As the canonizer does on its lower-case copy: drop reply and repost
    // prefixes and runs of punctuation and white space, again and again.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    auto punctuationOrWhite = [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return (u > ' ' && u < 0x7F && !(u >= '0' && u <= '9') && !(u >= 'a' && u <= 'z') &&
                !(u >= 'A' && u <= 'Z')) ||
               c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    std::size_t at = 0;
    auto drop = [&](std::string_view prefix) {
        if (subject.size() - at < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (lower(subject[at + i]) != prefix[i])
                return false;
        at += prefix.size();
        return true;
    };
    for (;;) {
        if (drop("re:") || drop("re ") || drop("fwd:"))
            continue;
        if (at < subject.size() && lower(subject[at]) == 'r') {
            if (drop("repost:") || drop("rep:") || drop("rp") || drop("reposts") || drop("repost"))
                continue;
        } else if (at < subject.size() && punctuationOrWhite(subject[at])) {
            while (at < subject.size() && punctuationOrWhite(subject[at]))
                ++at;
            continue;
        }
        return at;
    }
}

void CArticleHeader::SetSubjectFieldsFromDisk(const char* subject)
{
    std::string_view text = subject ? std::string_view(subject) : std::string_view();
    FreeSortSubject();
    FreeString(fSubject);
    // The segments of a multi-file post repeat one subject record after
    // record: while a file loads, a subject equal to a recent record's
    // shares its copy and costs its bytes once.
    // A kept copy holds no control byte: a text equal to one a recent
    // record had needs no cleaning (one with control bytes is looked for
    // cleaned).  A copy that a second header takes becomes shared: neither
    // header frees it.
    LoadRecentTexts* load = fList->LoadRecent();
    RecentTexts::Entry* entry = load ? load->subjects.FindEntry(text) : nullptr;
    if (load && !entry) {
        std::string clean;
        const std::string_view cleaned = WithoutControlBytes(text, clean);
        if (cleaned.data() != text.data())
            entry = load->subjects.FindEntry(cleaned);
    }
    if (entry) {
        if (entry->owner) {
            entry->owner->SetFlag(kFlagSubjectInterned, true);
            entry->owner = nullptr;
        }
        fSubject = const_cast<char*>(entry->text);
        SetFlag(kFlagSubjectInterned, true);
    } else {
        fSubject = CopyCleanText(text);
        if (load)
            load->pendingSubject = RecentTexts::Entry{fSubject, text.size(), this};
    }
    RejoinFilenameToSubject();
    if (text.size() <= kMaxSubjectLength) {
        // The canonized subject of a subject this short is its whole end
        // behind the skipped prefixes: the sort offset is found on the
        // subject itself, without a lower-case copy to compare.
        fSortOffset = std::int16_t(SortSubjectStart(std::string_view(fSubject, text.size())));
    } else {
        char sortBuffer[kMaxSubjectLength + 1];
        UMessageUtils::CanonizeSubject(fSubject, sortBuffer, sizeof sortBuffer);
        SetSortSubject(sortBuffer);
    }
    fStrippedLength = -1;
    if (fPartCount > 0)
        fStrippedLength = std::int16_t(std::min<std::size_t>(text.size(), std::size_t(kMaxStrippedSubjectLength)));
}

void CArticleHeader::SetSubject(const char* subject, bool analyse)
{
    if (analyse) {
        SetSubjectFields(subject);
    } else {
        SetSubjectStorage(subject ? subject : "", -1);
    }
    MarkDirty();
    StringsChanged(!analyse);
}

bool CArticleHeader::GetStrippedSubject(std::string& out) const
{
    if (fStrippedLength < 0 || !fSubject)
        return false;
    out.assign(StrippedSubjectView());
    return true;
}

std::string_view CArticleHeader::StrippedSubjectView() const
{
    if (fStrippedLength < 0 || !fSubject)
        return {};
    // The subject is measured no further than the stripped length.
    return std::string_view(fSubject, ::strnlen(fSubject, std::size_t(fStrippedLength)));
}

std::int16_t CArticleHeader::GetStrippedSubjectHash() const
{
    if (fStrippedLength < 0 || !fSubject)
        return 0;
    std::string stripped(StrippedSubjectView());
    return std::int16_t(HashString(stripped.c_str()));
}

// ---- parts ---------------------------------------------------------------------------

CArticleHeader::PartTable CArticleHeader::sNoPartEntries;

// A new table stores no entry: the entries are made as parts arrive
// (PartSlot).
void CArticleHeader::CreateParts(std::int16_t count)
{
    if (count < 0)
        count = 0;
    ReleasePartTable();
    fParts = &sNoPartEntries;
    fPartCount = count;
}

std::size_t CArticleHeader::PartTableBytes(std::int16_t count)
{
    const std::size_t bytes = sizeof(PartTable) + std::size_t(std::max<std::int16_t>(count, 0)) * sizeof(PartEntry);
    return (bytes + 15) & ~std::size_t(15);
}

void CArticleHeader::UsePartTable(void* block)
{
    if (!block || fParts != &sNoPartEntries || fPartCount < 1)
        return;
    auto* table = new (block) PartTable;
    table->first = 1;
    table->capacity = fPartCount;
    PartEntry* entries = table->Entries();
    std::fill(entries, entries + fPartCount, PartEntry{nullptr, kPartNotRetrieved, 0});
    fParts = table;
}

// The first entry stored gets a table of its own; the next one outside it
// a table of every part (from 0 when part 0 is stored).  The replaced table
// is not given back (see the class comment).
CArticleHeader::PartEntry& CArticleHeader::PartSlot(int index)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (PartEntry* entry = fParts->At(index))
        return *entry;
    const PartTable& old = *fParts;
    int first = index;
    int end = index + 1;
    if (old.capacity > 0) {
        first = std::min({int(old.first), index, 1});
        end = std::max({int(fPartCount) + 1, old.first + old.capacity, index + 1});
    }
    const std::size_t capacity = std::size_t(end - first);
    void* block = fList->Allocate(sizeof(PartTable) + capacity * sizeof(PartEntry));
    if (!block)
        throw OSErr(kNilPointerErr);
    auto* table = new (block) PartTable;
    table->first = std::int16_t(first);
    table->capacity = std::int16_t(capacity);
    PartEntry* entries = table->Entries();
    std::fill(entries, entries + capacity, PartEntry{nullptr, kPartNotRetrieved, 0});
    if (old.capacity > 0)
        std::copy(old.Entries(), old.Entries() + old.capacity, entries + (old.first - first));
    fParts = table;
    return entries[index - first];
}

void CArticleHeader::ReleasePartTable()
{
    if (!fParts)
        return;
    PartTable* table = fParts;
    fParts = nullptr;
    if (table == &sNoPartEntries)
        return;
    // FreeString consults fParts for Message-IDs shared with the header's
    // own: it is cleared, so every entry's text is released once here.
    for (int i = 0; i < table->capacity; ++i) {
        char*& id = table->Entries()[i].messageID;
        if (id && id == fMessageID)
            id = nullptr;
        FreeString(id);
    }
    fList->DeallocateObject(table);
}

void CArticleHeader::GetPartIDs(std::int16_t index, std::int32_t& bytes, std::int32_t& status) const
{
    bytes = 0;
    status = 0;
    if (!fParts || index < 0 || index > fPartCount)
        return;
    bytes = PartBytesAt(index);
    status = PartStatusAt(index);
}

const char* CArticleHeader::GetPartMessageIDs(std::int16_t index) const
{
    if (!fParts || index < 0 || index > fPartCount)
        return nullptr;
    return PartIDAt(index);
}

void CArticleHeader::ClonePart(std::int16_t index, std::int32_t status, std::int32_t bytes, const char* messageID)
{
    if (!fParts)
        throw OSErr(kNilPointerErr);
    if (index < 0 || index > fPartCount)
        return;
    const bool storable = messageID && IsStorableMessageID(messageID);
    // An entry that stays empty needs no room.
    if (fParts->At(index) || status != kPartNotRetrieved || bytes != 0 || storable) {
        PartEntry& entry = PartSlot(index);
        entry.status = status;
        entry.bytes = bytes;
        FreeString(entry.messageID);
        if (storable)
            entry.messageID = CopyPartMessageID(fList, fMessageID, messageID);
    }
    StringsChanged(true);
    MarkDirty();
}

std::string CArticleHeader::GetPartFilename(std::int16_t index, std::int16_t* majorType) const
{
    HeaderMessageSet* set = GetMessageSet();
    if (!set)
        throw OSErr(kNilPointerErr);
    char name[kSubjectNameBufferSize] = {};
    char series[kSubjectNameBufferSize] = {};
    const char* subject = fSubject ? fSubject : "";
    MimeSubtypeCode kind = ExtractFileInfoFromSubject(subject, name, series);
    if (name[0] == 0 || kind == 0) {
        std::size_t length = Utf8CutLength(subject, std::strlen(subject), kSubjectNameChars);
        std::memcpy(name, subject, length);
        name[length] = 0;
    }
    if (majorType)
        *majorType = GetMIMEContentType(kind);
    MakeMacFileNameC(name);
    // The subject is outside input: no bytes that are not UTF-8, no control
    // bytes, no separators.
    std::string safeName = MakeSafeFileComponent(name);
    std::vector<char> text(safeName.size() + 64);
    std::snprintf(text.data(), text.size(), "%s %d_%d [%d/%d]", safeName.c_str(), int(set->GetID()), int(fID),
                  int(index), int(fPartCount));
    TruncateString(text.data(), kMaxPartFilenameLength);
    // The name as the file system stores it: "/" is the path separator
    // there, so the part counter "[i/n]" is kept as "[i:n]".
    std::string fileName(text.data());
    std::replace(fileName.begin(), fileName.end(), '/', ':');
    return MakeSafeFileComponent(fileName);
}

bool CArticleHeader::GetPartPath(std::int16_t index, std::filesystem::path& file) const
{
    std::filesystem::path folder = GetHeaderSettings().PartialFilesFolder();
    if (folder.empty() || !GetMessageSet())
        return false;
    std::filesystem::path candidate = folder / GetPartFilename(index);
    if (!PathStaysUnder(candidate, folder))
        return false;
    file = candidate;
    return true;
}

bool CArticleHeader::GetPlacedSegmentsBase(std::filesystem::path& base) const
{
    std::filesystem::path folder = GetHeaderSettings().PartialFilesFolder();
    HeaderMessageSet* set = GetMessageSet();
    if (folder.empty() || !set)
        return false;
    // The set and the header make the name unique; the start of the part
    // file name (the subject's file name) makes it readable.
    std::string stem = GetPartFilename(0);
    if (const std::size_t counter = stem.rfind(" ["); counter != std::string::npos)
        stem.resize(counter);
    stem.resize(Utf8CutLength(stem.data(), stem.size(), 100));
    const std::string name =
        std::to_string(set->GetID()) + "_" + std::to_string(fID) + " " + stem + " segments";
    std::filesystem::path candidate = folder / MakeSafeFileComponent(name);
    if (!PathStaysUnder(candidate, folder))
        return false;
    base = candidate;
    return true;
}

PlacedSegments* CArticleHeader::PlacedSegmentsFor(std::uint64_t fileSize)
{
    if (PlacedSegments* placed = Rare().placedSegments)
        return placed;
    if (!fParts || fPartCount < 1)
        return nullptr;
    std::filesystem::path base;
    if (!GetPlacedSegmentsBase(base))
        return nullptr;
    std::unique_ptr<PlacedSegments> placed = PlacedSegments::OpenExisting(base);
    if (!placed && fileSize > 0)
        placed = PlacedSegments::Create(base, fPartCount + 1, fileSize);
    if (!placed)
        return nullptr;
    RareToSet().placedSegments = placed.get();
    return placed.release();
}

void CArticleHeader::ClosePlacedSegments(bool discard)
{
    HeaderRareFields* rare = RareIfAny();
    if (!rare)
        return;
    PlacedSegments* placed = rare->placedSegments;
    rare->placedSegments = nullptr;
    if (placed && discard)
        placed->Discard();
    delete placed;
}

bool CArticleHeader::GetPartFSRef(std::int16_t index, std::filesystem::path& file) const
{
    std::filesystem::path candidate;
    std::error_code error;
    if (!GetPartPath(index, candidate) || !std::filesystem::is_regular_file(candidate, error))
        return false;
    file = candidate;
    return true;
}

// ---- links -----------------------------------------------------------------------------

HeaderMessageSet* CArticleHeader::GetMessageSet() const
{
    return fList->GetMessageSet();
}

TMutex& CArticleHeader::getAssembleMutex()
{
    // 64 locks picked by address: two headers share one only by chance,
    // and then merely wait for each other.
    struct alignas(64) Stripe {
        TMutex mutex{kLockRankHeaderAssemble};
    };
    static Stripe stripes[64];
    const auto address = reinterpret_cast<std::uintptr_t>(this);
    return stripes[(address >> 6) % 64].mutex;
}

// ---- properties --------------------------------------------------------------------

bool CArticleHeader::getValue(std::int32_t key, OSType type, void* value)
{
    auto wrongTag = [] {
        DebugMessage("CArticleHeader::getValue: Wrong tag");
        return false;
    };
    auto putLong = [&](std::int32_t v) {
        if (type != kTypeLong)
            return wrongTag();
        *static_cast<std::int32_t*>(value) = v;
        return true;
    };
    auto putByte = [&](std::int8_t v) {
        if (type != kTypeText)
            return wrongTag();
        *static_cast<std::int8_t*>(value) = v;
        return true;
    };
    auto putString = [&](const char* text) {
        if (type == kTypeStringPtr) {
            *static_cast<const char**>(value) = text;
            return true;
        }
        if (type == kTypeCString) {
            CopyOut(text, value, kCStringValueSize);
            return true;
        }
        return wrongTag();
    };
    if (!value)
        return false;
    switch (key) {
    case kKeyLines: return putLong(fLines);
    case kKeyBytes: return putLong(fBytes);
    case kKeyID: return putLong(fID);
    case kKeyFileTreeID:
    case kKeyIdentityID: return putLong(fFileTreeOrIdentityID);
    case kKeyGroupID: return putLong(Shared().groupID);
    case kKeySetID: return putLong(Shared().setID);
    case kKeyStoredArticleID: return putLong(GetStoredArticleID());
    case kKeySortID: return putLong(GetSortID());
    case kKeyArticleNumber:
        if (type != kTypeComp)
            return wrongTag();
        *static_cast<std::int64_t*>(value) = fArticleNumber;
        return true;
    case kKeyDate:
        if (type != kTypeMagnitude)
            return wrongTag();
        *static_cast<std::uint32_t*>(value) = fDate;
        return true;
    case kKeyType: return putByte(fType);
    case kKeyContent: return putByte(fContent);
    case kKeyState: return putByte(fState);
    case kKeyLabel: return putByte(fLabel);
    case kKeyCacheStatus: return putByte(fCacheStatus);
    case kKeyWatchStatus: return putByte(fWatchStatus);
    case kKeyColorMask: return putByte(std::int8_t(fColorMask));
    case kKeyFileTreeStatus: return putByte(fFileTreeStatus);
    case kKeyCrosspostCount:
        if (type == kTypeLong)
            *static_cast<std::int32_t*>(value) = fCrosspostCount;
        else if (type == kTypeShort)
            *static_cast<std::int16_t*>(value) = fCrosspostCount;
        else
            return wrongTag();
        return true;
    case kKeyXref:
        // A numbered Xref has no whole text of its own to point at: it is
        // only copied out.
        if (Flag(kFlagXrefNumbered)) {
            if (type != kTypeCString)
                return wrongTag();
            return putString(XrefText().c_str());
        }
        return putString(Shared().xref);
    case kKeyFrom: return putString(Shared().from);
    case kKeySubject: return putString(fSubject);
    case kKeySortSubject: return putString(GetSortSubject());
    case kKeyMessageID: return putString(fMessageID);
    case kKeyPartCount:
    case kKeyScore:
        if (type != kTypeShort)
            return wrongTag();
        *static_cast<std::int16_t*>(value) = key == kKeyScore ? fScore : fPartCount;
        return true;
    case kKeyReferences: {
        if (type != kTypeCString)
            return wrongTag();
        std::string references = GetReferences();
        CopyOut(references.c_str(), value, kReferencesValueSize);
        return true;
    }
    case kKeyPath:
    case kKeyUserAgent:
    case kKeyOrganization:
    case kKeyNewsgroups:
    case kKeyUsenetProvider: {
        if (type != kTypeCString)
            return wrongTag();
        static const char* const kFields[] = {"Path", "User-Agent", "Organization", "Newsgroups",
                                              "X-Usenet-Provider"};
        std::string body;
        HeaderMessageSet* set = GetMessageSet();
        if (set && (Rare().storedArticle || GetStoredArticleID() != 0)) {
            std::vector<char> full(kFullHeaderBufferSize, 0);
            if (set->GetStoredArticleFullHeaders(this, full.data(), full.size()))
                body = FieldBody(full.data(), kFields[key - kKeyPath]);
        }
        CopyOut(body.c_str(), value, kCStringValueSize);
        return true;
    }
    case kKeyFileName: return putString(HasFilename() ? GetFilename() : fSubject);
    case kKeyFileSuffix: {
        const char* suffix = GetFileSuffix();
        return putString(suffix ? suffix : fSubject);
    }
    case kKeySeriesName: {
        if (type != kTypeStringPtr && type != kTypeCString)
            return wrongTag();
        std::string series;
        if (fFileSet)
            if (HeaderFileTree* tree = fList->GetFileTree())
                tree->CollectionSeriesName(fFileSet, series);
        if (series.empty())
            return putString(fSubject);
        if (type == kTypeStringPtr)
            return putString(fSubject);
        CopyOut(series.c_str(), value, kCStringValueSize);
        return true;
    }
    default:
        DebugMessage("CArticleHeader::getValue: Unsupported tag");
        return false;
    }
}

bool CArticleHeader::setValue(std::int32_t key, OSType type, const void* value)
{
    auto wrongType = [] {
        DebugMessage("CArticleHeader::setValue: Wrong type");
        return false;
    };
    if (!value)
        return false;
    switch (key) {
    case kKeyFileTreeID:
    case kKeyIdentityID:
    case kKeySortID: {
        if (type != kTypeLong)
            return wrongType();
        std::int32_t v = *static_cast<const std::int32_t*>(value);
        if (key == kKeySortID)
            StoreSortID(v);
        else
            fFileTreeOrIdentityID = v;
        break;
    }
    case kKeyDate:
        if (type != kTypeMagnitude)
            return wrongType();
        fDate = *static_cast<const std::uint32_t*>(value);
        break;
    case kKeyContent:
    case kKeyState:
    case kKeyScore:
    case kKeyCacheStatus:
    case kKeyWatchStatus:
    case kKeyColorMask:
    case kKeyFileTreeStatus: {
        if (type != kTypeShort)
            return wrongType();
        const std::int16_t v = *static_cast<const std::int16_t*>(value);
        const std::int8_t low = std::int8_t(v & 0xFF);
        switch (key) {
        case kKeyContent: SetContent(low); break;
        case kKeyState: SetState(low); break;
        case kKeyScore: fScore = v; break;
        case kKeyCacheStatus: SetCacheStatus(low); break;
        case kKeyWatchStatus: SetWatchStatus(low); break;
        case kKeyFileTreeStatus: SetFileTreeStatus(low); break;
        case kKeyColorMask: {
            const std::uint8_t mask = std::uint8_t(v & 0x3F);
            if (mask && !Rare().colorIDs) {
                RareToSet().colorIDs = fList->AllocateLongArray(kColorKindCount);
                if (!Rare().colorIDs)
                    throw OSErr(kNilPointerErr);
                std::fill(Rare().colorIDs, Rare().colorIDs + kColorKindCount, 0);
            }
            if (mask != fColorMask)
                StringsChanged();
            fColorMask = mask;
            break;
        }
        }
        break;
    }
    default:
        DebugMessage("CArticleHeader::setValue: Unsupported tag");
        return false;
    }
    MarkDirty();
    return true;
}

// ---- archiving -------------------------------------------------------------------------

CArticleHeader* CArticleHeader::CloneForArchive(HeaderMessageSet* target)
{
    if (!target || target == GetMessageSet())
        return nullptr;
    CArticleHeaderList* list = target->GetHeaderList();
    if (!list || list == fList)
        return nullptr;
    CArticleHeader* copy = new (list) CArticleHeader(list);
    try {
        copy->fDate = fDate;
        copy->fLines = fLines;
        copy->fBytes = fBytes;
        copy->fLabel = fLabel;
        copy->fContent = fContent;
        copy->fState = fState;
        copy->fFileTreeOrIdentityID = fFileTreeOrIdentityID;
        copy->fArticleNumber = fArticleNumber;
        copy->fType = fType == kHeaderTypeOutgoing ? kHeaderTypeOutgoingSent : fType;
        HeaderSharedFields copied;
        copied.groupID = Shared().groupID;
        copied.setID = Shared().setID;
        copied.from = copy->CopyCleanText(Shared().from ? Shared().from : "", std::string_view::npos);
        copy->ReplaceShared(copied, false, false);
        copy->UpdateDisplayAuthor(256);
        copy->fColorMask = fColorMask;
        copy->fCacheStatus = fCacheStatus;
        copy->fFileTreeStatus = fFileTreeStatus;
        if (fMessageID)
            copy->fMessageID = list->CopyString(fMessageID);
        if (Shared().xref) {
            copy->StoreXref(XrefText());
            copy->SetCrosspostFromXref();
        }
        if (fType == kHeaderTypeMail || fType == kHeaderTypeOutgoing)
            copy->SetSubjectStorage(fSubject ? fSubject : "", -1);
        else
            copy->SetSubjectFields(fSubject ? fSubject : "");
        if (fColorMask) {
            copy->RareToSet().colorIDs = list->AllocateLongArray(kColorKindCount);
            if (!copy->Rare().colorIDs)
                throw OSErr(kNilPointerErr);
            std::fill(copy->Rare().colorIDs, copy->Rare().colorIDs + kColorKindCount, 0);
            for (int bit = 0; bit < kColorKindCount; ++bit)
                if (fColorMask & (1u << bit))
                    copy->Rare().colorIDs[bit] = Rare().colorIDs ? Rare().colorIDs[bit] : 0;
        }
        if (fType == kHeaderTypeNews && fPartCount > 0 && fParts) {
            copy->CreateParts(fPartCount);
            for (std::int16_t i = 0; i <= fPartCount; ++i)
                copy->ClonePart(i, PartStatusAt(i), PartBytesAt(i), PartIDAt(i));
        }
        copy->StoreStoredArticleID(0);
    } catch (...) {
        // The half-made copy goes back to the list; the caller gets the error.
        list->DeallocateHeader(copy);
        throw;
    }
    return copy;
}

}  // namespace varn
